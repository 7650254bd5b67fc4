// How the stand-in reports: client and server messages through the callbacks of the
// connection (else of its context), CS-Library messages through the context's callback.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/doubles/ctlib/standin.h"

namespace standin {

namespace {

// Packs a severity, a number and a text into a CT-Library message structure and hands it to a
// callback. The reporting functions copy the callback pointer under the context's mutex, let go of
// the mutex, build the structure on the stack and then call, so a callback may reach code that
// takes the mutex again. Without a callback the message is dropped. The structure lives only for
// the call, so a callback must copy what it keeps. ApiFailure reports through ClientMessage.
template <size_t N>
CS_INT CopyText(CS_CHAR (&field)[N], std::string_view text) {
    // Cuts the text to leave room for the terminator: "abcdef" in a field of 4 becomes "abc" and a
    // 0, and 3 is returned. An empty view may have a null data pointer, hence the size test before
    // memcpy.
    const size_t size = std::min(text.size(), N - 1);
    if (size > 0) std::memcpy(field, text.data(), size);
    field[size] = 0;
    return static_cast<CS_INT>(size);
}

CS_CLIENTMSG MakeClientMessage(CS_INT severity, CS_MSGNUM number, std::string_view text,
                               CS_INT osNumber, std::string_view osText) {
    CS_CLIENTMSG message{};
    message.severity = severity;
    message.msgnumber = number;
    message.msgstringlen = CopyText(message.msgstring, text);
    message.osnumber = osNumber;
    message.osstringlen = CopyText(message.osstring, osText);
    return message;
}

}  // namespace

void ClientMessage(_cs_connection* connection, CS_INT severity, CS_MSGNUM number,
                   std::string_view text, CS_INT osNumber, std::string_view osText) {
    CS_CLIENTMSG_FUNC callback = nullptr;
    _cs_context* context = connection->context;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        callback =
            connection->clientMessages ? connection->clientMessages : context->clientMessages;
    }
    CS_CLIENTMSG message = MakeClientMessage(severity, number, text, osNumber, osText);
    if (callback) callback(context, connection, &message);
}

void ContextClientMessage(_cs_context* context, CS_INT severity, CS_MSGNUM number,
                          std::string_view text) {
    CS_CLIENTMSG_FUNC callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        callback = context->clientMessages;
    }
    CS_CLIENTMSG message = MakeClientMessage(severity, number, text, 0, {});
    // The null connection tells the callback that the message belongs to the context alone.
    if (callback) callback(context, nullptr, &message);
}

void ServerMessage(_cs_connection* connection, CS_MSGNUM number, CS_INT severity, CS_INT state,
                   CS_INT line, std::string_view text) {
    CS_SERVERMSG_FUNC callback = nullptr;
    _cs_context* context = connection->context;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        callback =
            connection->serverMessages ? connection->serverMessages : context->serverMessages;
    }
    CS_SERVERMSG message{};
    message.msgnumber = number;
    message.severity = severity;
    message.state = state;
    message.line = line;
    message.textlen = CopyText(message.text, text);
    message.svrnlen = CopyText(message.svrname, connection->server);
    if (callback) callback(context, connection, &message);
}

void CsLibMessage(_cs_context* context, CS_INT severity, CS_MSGNUM number, std::string_view text) {
    CS_CSLIBMSG_FUNC callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        callback = context->csMessages;
    }
    CS_CLIENTMSG message = MakeClientMessage(severity, number, text, 0, {});
    if (callback) callback(context, &message);
}

CS_RETCODE ApiFailure(_cs_connection* connection, std::string_view routine,
                      std::string_view problem) {
    const std::string text =
        std::string(routine) + "(): user api layer: external error: " + std::string(problem);
    // The severity goes in twice, as its own argument and as bits 8 to 15 of the number, so both
    // must stay the same constant.
    ClientMessage(connection, CS_SV_API_FAIL, Packed(1, 1, CS_SV_API_FAIL, 16), text);
    return CS_FAIL;
}

std::string TextArgument(const CS_VOID* buffer, CS_INT length) {
    if (buffer == nullptr) return {};
    const char* text = static_cast<const char*>(buffer);
    // CS_NULLTERM is a marker, not a byte count, so it is tested before the sign. Otherwise
    // exactly length bytes are copied, zeros among them included.
    if (length == CS_NULLTERM) return text;
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

bool Injected(std::string_view routine) {
    const char* names = std::getenv("QX_CTLIB_STANDIN_FAIL");
    if (names == nullptr) return false;
    // Commas around both the list and the name make only whole names match: "ct_init" is found in
    // "cs_ctx_alloc,ct_init", but "ct_in" is not. A space after a comma would prevent a match.
    const std::string list = std::string(",") + names + ",";
    return list.find("," + std::string(routine) + ",") != std::string::npos;
}

std::string ServersRoot() {
    const char* root = std::getenv("QX_CTLIB_STANDIN_ROOT");
    return root ? root : "";
}

}  // namespace standin
