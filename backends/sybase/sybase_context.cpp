/*
 * Builds and tears down a CT-Library context through the entry points in SybaseFunctions, which
 * must be resolved before either function runs. Set-up goes in order: allocate, initialise, set
 * the connection limit, then install the message handlers. CheckErr_Sybase judges each step, and
 * the first failure ends the sequence and undoes what was made. The caller owns the context it
 * receives.
 */
#include "backends/sybase/sybase_context.h"

#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_messages.h"
#include "core/module/module.h"

namespace {

template <class Function>
CS_VOID* Callback(Function function) {
    return reinterpret_cast<CS_VOID*>(function);
}

}  // namespace

CS_CONTEXT* SetUpSybaseContext() {
    const SybaseFunctionTable& ct = SybaseFunctions();
    CS_CONTEXT* context = nullptr;
    if (!CheckErr_Sybase("cs_ctx_alloc", ct.cs_ctx_alloc(CS_VERSION_110, &context)) ||
        context == nullptr)
        return nullptr;
    // CT-Library never started on this context, so it is dropped without the ct_exit that
    // EndSybaseContext would make first.
    if (!CheckErr_Sybase("ct_init", ct.ct_init(context, CS_VERSION_110))) {
        CheckErr_Sybase("cs_ctx_drop", ct.cs_ctx_drop(context));
        return nullptr;
    }
    CS_INT connectionMax = Config().connection_max;
    // The && chain stops at the first step that fails.
    const bool ready =
        CheckErr_Sybase("ct_config", ct.ct_config(context, CS_SET, CS_MAX_CONNECT, &connectionMax,
                                                  CS_UNUSED, nullptr)) &&
        CheckErr_Sybase("cs_config",
                        ct.cs_config(context, CS_SET, CS_MESSAGE_CB,
                                     Callback(&SybaseCsLibMsgCallback), CS_UNUSED, nullptr)) &&
        CheckErr_Sybase("ct_callback", ct.ct_callback(context, nullptr, CS_SET, CS_CLIENTMSG_CB,
                                                      Callback(&SybaseClientMsgCallback))) &&
        CheckErr_Sybase("ct_callback", ct.ct_callback(context, nullptr, CS_SET, CS_SERVERMSG_CB,
                                                      Callback(&SybaseServerMsgCallback)));
    if (ready) return context;
    // A context half set up would serve every later connect without its handlers.
    EndSybaseContext(context);
    return nullptr;
}

void EndSybaseContext(CS_CONTEXT* context) {
    if (context == nullptr) return;
    const SybaseFunctionTable& ct = SybaseFunctions();
    // This order matters: CT-Library must leave the context before CS-Library can free it.
    CheckErr_Sybase("ct_exit", ct.ct_exit(context, CS_FORCE_EXIT));
    CheckErr_Sybase("cs_ctx_drop", ct.cs_ctx_drop(context));
}
