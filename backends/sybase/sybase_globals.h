// Process-wide state of the Sybase client: the table of CT-Library and CS-Library entry
// points, the two library modules, the one CT-Library context that the process's connections
// share, and the last message of the libraries, which GetError reports for Sybase.
#pragma once

#include <cstdint>
#include <string>

#include "backends/sybase/ct_library.h"
#include "platform/win32/types.h"

// The 31 entry points, in the order they are resolved: the first nine from the CS library, the
// rest from the CT library. Null until resolved; ct_keydata alone may stay null.
struct SybaseFunctionTable {
    cs_ctx_alloc_fn cs_ctx_alloc = nullptr;
    cs_ctx_drop_fn cs_ctx_drop = nullptr;
    cs_config_fn cs_config = nullptr;
    cs_loc_alloc_fn cs_loc_alloc = nullptr;
    cs_locale_fn cs_locale = nullptr;
    cs_dt_info_fn cs_dt_info = nullptr;
    cs_dt_crack_fn cs_dt_crack = nullptr;
    cs_set_convert_fn cs_set_convert = nullptr;
    cs_convert_fn cs_convert = nullptr;
    ct_init_fn ct_init = nullptr;
    ct_config_fn ct_config = nullptr;
    ct_con_alloc_fn ct_con_alloc = nullptr;
    ct_con_drop_fn ct_con_drop = nullptr;
    ct_con_props_fn ct_con_props = nullptr;
    ct_connect_fn ct_connect = nullptr;
    ct_cmd_alloc_fn ct_cmd_alloc = nullptr;
    ct_cancel_fn ct_cancel = nullptr;
    ct_cmd_drop_fn ct_cmd_drop = nullptr;
    ct_command_fn ct_command = nullptr;
    ct_send_fn ct_send = nullptr;
    ct_res_info_fn ct_res_info = nullptr;
    ct_results_fn ct_results = nullptr;
    ct_cursor_fn ct_cursor = nullptr;
    ct_keydata_fn ct_keydata = nullptr;
    ct_describe_fn ct_describe = nullptr;
    ct_bind_fn ct_bind = nullptr;
    ct_fetch_fn ct_fetch = nullptr;
    ct_close_fn ct_close = nullptr;
    ct_exit_fn ct_exit = nullptr;
    ct_param_fn ct_param = nullptr;
    ct_callback_fn ct_callback = nullptr;
};

// Filled by LoadSybaseLibrarys; callers use it only after a load that returned 1.
SybaseFunctionTable& SybaseFunctions();

struct SybaseModules {
    HMODULE ct = nullptr;
    HMODULE cs = nullptr;
};
// The loaded state: the libraries count as loaded while both handles are set.
SybaseModules& SybaseLibraryModules();

// Empties the shared context and both module handles (process attach).
void ResetSybaseGlobals();
// 1 when both libraries are loaded and every required entry point is resolved, else 0.
int LoadSybaseLibrarys();
// True while both libraries are loaded, so that entry points may be called.
bool SybaseLibrariesLoaded();
// Ends CT-Library on the shared context, drops it and frees both libraries (unload check).
void UnloadSybaseLibrarys();

// The one CT-Library context of the process; null until the first connect sets one up.
CS_CONTEXT*& SybaseSharedContext();
// Makes the context the shared one. A context shared before stays alive until the unload,
// since connections made on it may still be open.
void PublishSybaseContext(CS_CONTEXT* context);
// Ends and drops every context that was shared once and has been replaced since; the unload
// calls it while the libraries are still loaded.
void EndReplacedSybaseContexts();

// The last server or client message of the libraries, written by the message handlers of any
// thread; read and written under a lock of its own.
struct SybaseMessage {
    int32_t number = 0;
    std::u16string text;
};
SybaseMessage SybaseLastMessage();
void KeepSybaseLastMessage(int32_t number, std::u16string text);
// The object's error clearing: number 0, no text.
void ClearSybaseLastMessage();
