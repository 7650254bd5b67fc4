// Contexts: allocation, CT-Library's start and end on them, their properties and callbacks,
// and the CS-Library calls that the stand-in accepts without carrying them.
#include <cstring>
#include <type_traits>

#include "tests/doubles/ctlib/standin.h"

namespace {

// Gives a test its context handle and holds the state that hangs on it: version, message
// callbacks, locales, connection limit and open connections. A context goes through cs_ctx_alloc,
// ct_init, ct_exit and cs_ctx_drop in that order, and the initialised and exited flags enforce it.
// The configuration and callback routines change fields under the context's mutex. Several
// routines first ask standin::Injected about their own name and fail when it says so, which lets a
// test exercise a caller's error path.
constexpr char kVersionText[] = "QuorvixDb CT-Library stand-in 1.0";

// Shared by cs_ctx_alloc and ct_init. Each call checks its own argument, so ct_init does not
// compare its version with the one stored at allocation.
bool KnownVersion(CS_INT version) {
    return version == CS_VERSION_100 || version == CS_VERSION_110;
}

}  // namespace

STANDIN_API CS_RETCODE cs_ctx_alloc(CS_INT version, CS_CONTEXT** context) {
    if (context == nullptr) return CS_FAIL;
    *context = nullptr;
    // The caller's pointer is already null at this point, so a refused version or an injected
    // failure cannot leave it holding an old handle.
    if (!KnownVersion(version) || standin::Injected("cs_ctx_alloc")) return CS_FAIL;
    // The caller owns the context until cs_ctx_drop hands it back.
    auto made = std::make_unique<_cs_context>();
    made->version = version;
    *context = made.release();
    return CS_SUCCEED;
}

// As in Client-Library, a context that CT-Library started on must be ended with ct_exit first.
STANDIN_API CS_RETCODE cs_ctx_drop(CS_CONTEXT* context) {
    if (context == nullptr) return CS_FAIL;
    // A context that was allocated but never given to ct_init may be dropped directly; once
    // initialised, it needs a successful ct_exit.
    if (context->initialised && !context->exited) return CS_FAIL;
    // Connections refer back to their context, as ct_callback relies on, so the context must not
    // go while one is still registered.
    if (!context->connections.empty()) return CS_FAIL;
    // Takes ownership back from the caller, so the context is deleted on return together with the
    // locales it holds. The handle is dead after a success and still valid after a CS_FAIL.
    std::unique_ptr<_cs_context> dropped(context);
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE cs_config(CS_CONTEXT* context, CS_INT action, CS_INT property,
                                 CS_VOID* buffer, CS_INT /*buflen*/, CS_INT* /*outlen*/) {
    if (context == nullptr || property != CS_MESSAGE_CB || standin::Injected("cs_config"))
        return CS_FAIL;
    std::lock_guard<std::mutex> lock(context->mutex);
    switch (action) {
        case CS_SET:
            // For CS_SET the buffer argument is the function pointer itself, while for CS_GET it
            // is the address of a variable that receives the pointer. Setting null has the same
            // effect as CS_CLEAR.
            context->csMessages = reinterpret_cast<CS_CSLIBMSG_FUNC>(buffer);
            return CS_SUCCEED;
        case CS_CLEAR:
            context->csMessages = nullptr;
            return CS_SUCCEED;
        case CS_GET:
            if (buffer == nullptr) return CS_FAIL;
            *static_cast<CS_CSLIBMSG_FUNC*>(buffer) = context->csMessages;
            return CS_SUCCEED;
        default:
            return CS_FAIL;
    }
}

STANDIN_API CS_RETCODE cs_loc_alloc(CS_CONTEXT* context, CS_LOCALE** locale) {
    if (context == nullptr || locale == nullptr) return CS_FAIL;
    std::lock_guard<std::mutex> lock(context->mutex);
    // The context owns the locale. Each one is a separate allocation, so handles given out earlier
    // stay valid when the vector grows.
    context->locales.push_back(std::make_unique<_cs_locale>());
    *locale = context->locales.back().get();
    return CS_SUCCEED;
}

// Locales are taken and ignored: the stand-in has one way of writing dates and numbers.
STANDIN_API CS_RETCODE cs_locale(CS_CONTEXT* context, CS_INT action, CS_LOCALE* locale,
                                 CS_INT /*type*/, CS_CHAR* /*buffer*/, CS_INT /*buflen*/,
                                 CS_INT* /*outlen*/) {
    if (context == nullptr || locale == nullptr) return CS_FAIL;
    return action == CS_SET ? CS_SUCCEED : CS_FAIL;
}

STANDIN_API CS_RETCODE cs_dt_info(CS_CONTEXT* context, CS_INT /*action*/, CS_LOCALE* /*locale*/,
                                  CS_INT /*type*/, CS_INT /*item*/, CS_VOID* /*buffer*/,
                                  CS_INT /*buflen*/, CS_INT* /*outlen*/) {
    // The refusal is also reported through the context, so a caller that ignores the return code
    // still leaves a trace; without a context there is nothing to report through.
    if (context != nullptr)
        standin::CsLibMessage(context, CS_SV_API_FAIL, standin::Packed(2, 1, CS_SV_API_FAIL, 3),
                              "cs_dt_info: the stand-in does not carry date information");
    return CS_FAIL;
}

STANDIN_API CS_RETCODE cs_set_convert(CS_CONTEXT* context, CS_INT /*action*/, CS_INT /*srctype*/,
                                      CS_INT /*desttype*/, CS_CONV_FUNC* /*func*/) {
    if (context != nullptr)
        standin::CsLibMessage(context, CS_SV_API_FAIL, standin::Packed(2, 1, CS_SV_API_FAIL, 3),
                              "cs_set_convert: the stand-in does not carry conversion routines");
    return CS_FAIL;
}

STANDIN_API CS_RETCODE ct_init(CS_CONTEXT* context, CS_INT version) {
    // An exited context cannot be started again, but a repeated ct_init before ct_exit succeeds
    // and changes nothing.
    if (context == nullptr || !KnownVersion(version) || context->exited ||
        standin::Injected("ct_init"))
        return CS_FAIL;
    context->initialised = true;
    return CS_SUCCEED;
}

// Open connections keep a context from ending unless the exit is forced, which closes them.
STANDIN_API CS_RETCODE ct_exit(CS_CONTEXT* context, CS_INT option) {
    if (context == nullptr || !context->initialised) return CS_FAIL;
    std::lock_guard<std::mutex> lock(context->mutex);
    // The whole map is checked before anything is cleared, so a refused exit leaves every
    // connection in place.
    for (const auto& [handle, connection] : context->connections)
        if (connection->open && option != CS_FORCE_EXIT) return CS_FAIL;
    // Connections that are allocated but not open go too, even without CS_FORCE_EXIT. The empty
    // map is what lets cs_ctx_drop pass its own check later.
    context->connections.clear();
    context->exited = true;
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_config(CS_CONTEXT* context, CS_INT action, CS_INT property,
                                 CS_VOID* buffer, CS_INT buflen, CS_INT* outlen) {
    if (context == nullptr || buffer == nullptr || standin::Injected("ct_config")) return CS_FAIL;
    std::lock_guard<std::mutex> lock(context->mutex);
    if (property == CS_MAX_CONNECT) {
        if (action == CS_SET) context->maxConnect = *static_cast<CS_INT*>(buffer);
        if (action == CS_GET) *static_cast<CS_INT*>(buffer) = context->maxConnect;
        return action == CS_SET || action == CS_GET ? CS_SUCCEED : CS_FAIL;
    }
    if (property == CS_VERSION && action == CS_GET) {
        // sizeof counts the terminator, so the text of 33 characters gives length 33 and needs a
        // buffer of at least 34 bytes.
        const CS_INT length = static_cast<CS_INT>(sizeof kVersionText - 1);
        // Written before the size check, so a caller whose buffer is too small still learns the
        // length, without the terminator.
        if (outlen != nullptr) *outlen = length;
        if (buflen <= length) return CS_FAIL;
        std::memcpy(buffer, kVersionText, sizeof kVersionText);
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

STANDIN_API CS_RETCODE ct_callback(CS_CONTEXT* context, CS_CONNECTION* connection, CS_INT action,
                                   CS_INT type, CS_VOID* func) {
    if ((context == nullptr && connection == nullptr) || standin::Injected("ct_callback"))
        return CS_FAIL;
    if (type != CS_CLIENTMSG_CB && type != CS_SERVERMSG_CB) return CS_FAIL;
    // When both handles are given the connection wins, and its callbacks are the ones set or read.
    // The lock is the owning context's in either case, so one mutex covers both levels.
    _cs_context* owner = connection ? connection->context : context;
    std::lock_guard<std::mutex> lock(owner->mutex);
    // References to the chosen level's slots let the set and get branches below serve both levels.
    // CS_GET returns just that level's pointer: a connection without a callback gives null, not
    // its context's callback.
    CS_CLIENTMSG_FUNC& client = connection ? connection->clientMessages : owner->clientMessages;
    CS_SERVERMSG_FUNC& server = connection ? connection->serverMessages : owner->serverMessages;
    if (action == CS_SET) {
        if (type == CS_CLIENTMSG_CB) client = reinterpret_cast<CS_CLIENTMSG_FUNC>(func);
        if (type == CS_SERVERMSG_CB) server = reinterpret_cast<CS_SERVERMSG_FUNC>(func);
        return CS_SUCCEED;
    }
    if (action == CS_GET && func != nullptr) {
        *static_cast<CS_VOID**>(func) = type == CS_CLIENTMSG_CB
                                            ? reinterpret_cast<CS_VOID*>(client)
                                            : reinterpret_cast<CS_VOID*>(server);
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

// Ties each exported routine to its function pointer type, so a changed signature stops the build
// instead of failing in a call through a mismatched pointer.
static_assert(std::is_same_v<decltype(&cs_ctx_alloc), cs_ctx_alloc_fn>);
static_assert(std::is_same_v<decltype(&cs_ctx_drop), cs_ctx_drop_fn>);
static_assert(std::is_same_v<decltype(&cs_config), cs_config_fn>);
static_assert(std::is_same_v<decltype(&cs_loc_alloc), cs_loc_alloc_fn>);
static_assert(std::is_same_v<decltype(&cs_locale), cs_locale_fn>);
static_assert(std::is_same_v<decltype(&cs_dt_info), cs_dt_info_fn>);
static_assert(std::is_same_v<decltype(&cs_set_convert), cs_set_convert_fn>);
static_assert(std::is_same_v<decltype(&ct_init), ct_init_fn>);
static_assert(std::is_same_v<decltype(&ct_exit), ct_exit_fn>);
static_assert(std::is_same_v<decltype(&ct_config), ct_config_fn>);
static_assert(std::is_same_v<decltype(&ct_callback), ct_callback_fn>);
