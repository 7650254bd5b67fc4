/*
 * Turns what the Sybase libraries report into log lines and into the last message kept for
 * GetError. Detail and status arrive separately: the libraries call the handlers with a full
 * message record, while CheckErr_Sybase sees just the return code and logs the name of the call.
 * Each handler builds its text from fixed-size record fields through Field, logs it through
 * SybaseWarning, and returns CS_SUCCEED even when memory runs out.
 */
#include "backends/sybase/sybase_messages.h"

#include <cstring>
#include <string_view>

#include "backends/sybase/sybase_globals.h"
#include "core/log/db_log.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr char kServerTag[] = "[QuorvixDB: Sybase server message]";
constexpr char kClientTag[] = "[QuorvixDB: Sybase Client Library error]";
constexpr char kCsLibTag[] = "[QuorvixDB: Sybase CS-Library error]";
// Compared for equality, not as a threshold, so severities below 10 are still logged and kept.
constexpr CS_INT kIgnoredServerSeverity = 10;

// A text field of a message record: up to its first NUL, never past the field, and never past
// the length the record gives when it gives one.
std::string_view Field(const CS_CHAR* field, size_t capacity, CS_INT length = -1) {
    // The smaller of two limits wins. With "abc" in the field, a length of 2 gives "ab", a length
    // of 9 gives "abc", and the default of -1 leaves the length to the NUL or the capacity.
    size_t size = strnlen(field, capacity);
    if (length >= 0 && static_cast<size_t>(length) < size) size = static_cast<size_t>(length);
    return {field, size};
}

std::string Number(CS_INT value) {
    return std::to_string(value);
}

// The operating-system part of a client or CS-Library message, when it has one.
bool HasOsText(const CS_CLIENTMSG& message) {
    return message.osstringlen >= 1;
}
std::string_view OsText(const CS_CLIENTMSG& message) {
    return Field(message.osstring, sizeof message.osstring, message.osstringlen);
}

}  // namespace

void SybaseWarning(const std::string& text) {
    TheLog().Write(nullptr, 1, text.c_str(), 0, kLogWarning);
}

int CheckErr_Sybase(const char* name, CS_RETCODE status) {
    if (status == CS_SUCCEED) return 1;
    // The end of the rows is a normal outcome of ct_fetch, so a fetch loop must look at the status
    // itself to know when to stop. The name is matched by its text, so the caller has to spell it
    // exactly.
    if (status == CS_END_DATA && std::strcmp(name, "ct_fetch") == 0) return 1;
    try {
        SybaseWarning(std::string("[CheckErr_Sybase Error info]") + name);
    } catch (...) {
        // No memory for the line: the status is still reported.
    }
    return 0;
}

// The handlers are called from inside the libraries: nothing may leave them.
CS_RETCODE SybaseServerMsgCallback(CS_CONTEXT*, CS_CONNECTION*, CS_SERVERMSG* message) {
    if (message == nullptr || message->severity == kIgnoredServerSeverity) return CS_SUCCEED;
    try {
        std::string text = "number(" + Number(message->msgnumber) + ") severity(" +
                           Number(message->severity) + ") state(" + Number(message->state) +
                           ") line(" + Number(message->line) + ")\nDescription:\n    ";
        text += Field(message->text, sizeof message->text);
        text += "\n";
        if (message->svrnlen > 0) {
            text += "\nServer name:";
            text += Field(message->svrname, sizeof message->svrname, message->svrnlen);
        }
        if (message->proclen > 0) {
            text += "\nProcedure name:";
            text += Field(message->proc, sizeof message->proc, message->proclen);
        }
        text += kServerTag;
        SybaseWarning(text);
        // The kept text is the whole logged text, tag included, converted to wide characters. It
        // comes last, so a failed allocation earlier on leaves the previous message in place.
        KeepSybaseLastMessage(message->msgnumber, qx::AnsiToWide(text));
    } catch (...) {
    }
    return CS_SUCCEED;
}

CS_RETCODE SybaseClientMsgCallback(CS_CONTEXT*, CS_CONNECTION*, CS_CLIENTMSG* message) {
    if (message == nullptr) return CS_SUCCEED;
    try {
        // A client message number packs four values into one integer; the CS_ macros take out
        // severity, number, origin and layer.
        const CS_MSGNUM number = message->msgnumber;
        std::string text = "severity(" + Number(CS_SEVERITY(number)) + ")\nnumber(" +
                           Number(CS_NUMBER(number)) + ")\norigin(" + Number(CS_ORIGIN(number)) +
                           ")\nlayer(" + Number(CS_LAYER(number)) + ")\nDescription:\n    ";
        text += Field(message->msgstring, sizeof message->msgstring);
        text += "\n";
        text += kClientTag;
        // Every client message is logged; only a fatal one replaces the last message.
        SybaseWarning(text);
        if (message->severity == CS_SV_FATAL)
            KeepSybaseLastMessage(CS_NUMBER(number), qx::AnsiToWide(text));
        // The operating system's part gets a log line of its own and is not added to the kept
        // message.
        if (HasOsText(*message)) {
            std::string os = "Operating system error number(" + Number(message->osnumber) +
                             "):\nDescription:\n    ";
            os += OsText(*message);
            os += "\n";
            os += kClientTag;
            SybaseWarning(os);
        }
    } catch (...) {
    }
    return CS_SUCCEED;
}

CS_RETCODE SybaseCsLibMsgCallback(CS_CONTEXT*, CS_CLIENTMSG* message) {
    if (message == nullptr) return CS_SUCCEED;
    try {
        // Packed in the same way as a client message number, since both libraries fill a
        // CS_CLIENTMSG.
        const CS_MSGNUM number = message->msgnumber;
        std::string text = "severity(" + Number(CS_SEVERITY(number)) + ") layer(" +
                           Number(CS_LAYER(number)) + ") origin(" + Number(CS_ORIGIN(number)) +
                           ") number(" + Number(CS_NUMBER(number)) + ")\nDescription:\n    ";
        text += Field(message->msgstring, sizeof message->msgstring);
        text += "\n";
        text += kCsLibTag;
        SybaseWarning(text);
        if (HasOsText(*message)) {
            std::string os = "Operating System Error: ";
            os += OsText(*message);
            os += "\n";
            os += kCsLibTag;
            SybaseWarning(os);
        }
    } catch (...) {
    }
    return CS_SUCCEED;
}
