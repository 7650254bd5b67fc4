// The Sybase back-end's hold on its connection: the connect through the process-wide
// connection list, the connection test and the clean-up after a failed one, the close of the
// open query, and the last message that GetError reports.
#include "backends/sybase/sybase_backend.h"

#include <string>

#include "backends/sybase/sybase_backend_texts.h"
#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_listed_client.h"
#include "core/log/db_log.h"
#include "core/module/component_text.h"
#include "core/module/module.h"
#include "core/object/qxdb.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn_list.h"
#include "platform/codepage/codepage.h"

using namespace sybase_text;

void SybaseBackend::Warning(const std::string& text) const {
    TheLog().Write(db_.LogName().c_str(), db_.Silent(), text.c_str(), 0, kLogWarning);
}

// The catalogue queries of a schema list are queries, whatever the object's SQL was.
bool SybaseBackend::IsProcedureCall() const {
    return !m_listingCatalogue && !db_.ParameterList().empty();
}

int SybaseBackend::CheckErr_Sybase(const char* name, CS_RETCODE status) {
    if (status == CS_SUCCEED) return 1;
    if (status == CS_END_DATA && std::string_view(name) == "ct_fetch") {
        m_eof = 1;
        return 1;
    }
    Warning(std::string("[CheckErr_Sybase Error info]") + name);
    return 0;
}

void SybaseBackend::GiveBackListEntry() {
    if (db_.ListEntry()) GlobalConnList_Release(db_.ListEntry().get());
    db_.SetListEntry({});
}

void SybaseBackend::ForgetDeadEntry() {
    if (!db_.ListEntry() || !db_.ListEntry()->Dead()) return;
    m_sybConn = nullptr;
    m_command = nullptr;
    m_commandIsCursor = false;
    m_eof = 1;
    GiveBackListEntry();
}

int SybaseBackend::Connect_Inter_Sybase(BSTR* errorText) {
    ForgetDeadEntry();
    if (m_sybConn != nullptr) return 1;
    int isNew = 0;
    GlobalConnRef entry = GlobalConnList_Acquire(
        static_cast<SHORT>(db_.Type()), db_.Server().get(), db_.Database().get(),
        db_.ConnectionString().get(), db_.User().get(), db_.Password().get(), &isNew, errorText);
    CS_CONNECTION* connection = entry ? SybaseConnectionOf(*entry) : nullptr;
    if (connection == nullptr) {
        db_.NotifyHost(kNotifyOpen, ResourceText(kConnectFailed));
        db_.Signal();
        return 0;
    }
    db_.NotifyHost(kNotifyOpen, ResourceText(isNew ? kConnectNew : kConnectReused));
    m_sybConn = connection;
    db_.SetListEntry(std::move(entry));
    return 1;
}

// Asks the connection itself with a small batch, so that a dead connection is found (the
// context's version would answer whatever became of the connection).
int SybaseBackend::TestConnectionOfSybase() {
    const SybaseFunctionTable& ct = SybaseFunctions();
    CS_COMMAND* probe = nullptr;
    bool alive = m_sybConn != nullptr && SybaseLibrariesLoaded() &&
                 ct.ct_cmd_alloc(m_sybConn, &probe) == CS_SUCCEED;
    if (alive) {
        char sql[] = "select 1";
        CS_INT type = 0;
        alive = ct.ct_command(probe, CS_LANG_CMD, sql, CS_NULLTERM, CS_UNUSED) == CS_SUCCEED &&
                ct.ct_send(probe) == CS_SUCCEED && ct.ct_results(probe, &type) == CS_SUCCEED;
        ct.ct_cancel(nullptr, probe, CS_CANCEL_ALL);
        ct.ct_cmd_drop(probe);
    }
    Warning(std::string("Test Connection Of Sybase...select 1...") +
            (alive ? "valid!" : "invalid!"));
    return alive ? 1 : 0;
}

// The list's reference counts keep an entry that another object holds valid: FreeAll marks it
// dead and takes it out of the list, and its connection closes and its memory goes only when
// its holder gives it back. This object's own entry closes as it gives its use back here.
void SybaseBackend::CleanUpAfterFailedTest(BSTR* errorText, UINT errorId, UINT warningId) {
    {
        CritSecLock poolLock(&Config().poolLock);
        db_.GetConnPool().ReleaseAll();
        db_.SetPooledConnection(nullptr);
        GlobalConnList_FreeAll(GlobalConnList_Head());
        GlobalConnList_ResetHead();
        GiveBackListEntry();
    }
    m_sybConn = nullptr;
    m_command = nullptr;
    m_commandIsCursor = false;
    SetOut(errorText, ResourceText(errorId));
    Warning(qx::WideToAnsi(ResourceText(warningId)));
}

void SybaseBackend::DropCommand() {
    if (m_command != nullptr && SybaseLibrariesLoaded()) {
        const SybaseFunctionTable& ct = SybaseFunctions();
        CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL));
        CheckErr_Sybase("ct_cmd_drop", ct.ct_cmd_drop(m_command));
    }
    m_command = nullptr;
    m_commandIsCursor = false;
}

HRESULT SybaseBackend::Connect() {
    qx::Bstr text;
    const int ok = Connect_Inter_Sybase(text.Out());
    // The connect's own request hands its text to the process's last message, which GetError
    // reports for this Type.
    if (!ok && !text.view().empty())
        KeepSybaseLastMessage(SybaseLastMessage().number, std::u16string(text.view()));
    return ok ? S_OK : E_FAIL;
}

void SybaseBackend::GetError(LONG* code, BSTR* text) {
    const SybaseMessage last = SybaseLastMessage();
    if (code) *code = last.number;
    SetOut(text, last.text);
}

std::u16string SybaseBackend::DescribeConnection() const {
    return u"\r\nServer: " + std::u16string(db_.Server().view()) + u"\r\nDatabase: " +
           std::u16string(db_.Database().view());
}

// The open query's columns were bound into the freed records: the query is at its end, and
// no fetch may write into them again.
void SybaseBackend::FieldsFreed() {
    m_formats.clear();
    m_eof = 1;
    m_batchRows = 0;
}

void SybaseBackend::End() {
    Close_Inter_Sybase();
    m_sybConn = nullptr;
}

int SybaseBackend::Close_Inter_Sybase() {
    ForgetDeadEntry();
    db_.FreeFields();
    m_formats.clear();
    m_eof = 1;
    if (m_command == nullptr) return 1;
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (!SybaseLibrariesLoaded()) throw SybaseFailure{};
        if (!CheckErr_Sybase("<Close_Inter_Sybase>ct_cancel",
                             ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL)))
            throw SybaseFailure{};
        if (m_commandIsCursor) {
            CheckErr_Sybase("<Close_Inter_Sybase>ct_cursor - CS_CURSOR_CLOSE(CS_DEALLOC)",
                            ct.ct_cursor(m_command, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr,
                                         CS_UNUSED, CS_DEALLOC));
            if (!CheckErr_Sybase("<Close_Inter_Sybase>ct_send", ct.ct_send(m_command)))
                throw SybaseFailure{};
            CS_INT type = 0;
            while (ct.ct_results(m_command, &type) == CS_SUCCEED) {
                if (type == CS_STATUS_RESULT) {
                    ct.ct_cancel(nullptr, m_command, CS_CANCEL_CURRENT);
                } else if (type != CS_CMD_DONE && type != CS_CMD_SUCCEED) {
                    CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL));
                    break;
                }
            }
        }
        if (!CheckErr_Sybase("ct_cancel in Connect_Inter_Sybase",
                             ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL)))
            throw SybaseFailure{};
        if (!CheckErr_Sybase("ct_cmd_drop in Connect_Inter_Sybase", ct.ct_cmd_drop(m_command)))
            throw SybaseFailure{};
        m_command = nullptr;
        m_commandIsCursor = false;
        db_.NotifyHost(kNotifyClose, ResourceText(kQueryClosed));
        db_.Trace("<Close_Inter_Sybase>Close");
        return 1;
    } catch (const SybaseFailure&) {
        db_.NotifyHost(kNotifyClose, ResourceText(kCloseFailed));
        db_.Signal();
        if (db_.ListEntry()) GlobalConnList_Remove(db_.ListEntry().get());
        GiveBackListEntry();  // the removed entry closes with this object's use
        m_sybConn = nullptr;
        m_command = nullptr;
        m_commandIsCursor = false;
        db_.Trace(qx::WideToAnsi(ResourceText(kCloseDropped)));
        return 0;
    }
}

HRESULT SybaseBackend::Close() {
    Close_Inter_Sybase();
    return S_OK;
}
