// The Sybase back-end's statements without a result to read: Execute as one language
// command, and the three transactions.
#include <string>

#include "backends/sybase/sybase_backend.h"
#include "backends/sybase/sybase_backend_texts.h"
#include "backends/sybase/sybase_globals.h"
#include "core/module/component_text.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"

using namespace sybase_text;

int SybaseBackend::Execute_Inter_Sybase(BSTR sql, BSTR* errorText) {
    if (!Connect_Inter_Sybase(errorText)) return 0;
    Close_Inter_Sybase();
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (!SybaseLibrariesLoaded()) throw SybaseFailure{};
        if (!CheckErr_Sybase("ct_cmd_alloc", ct.ct_cmd_alloc(m_sybConn, &m_command)))
            throw SybaseFailure{};
        std::string text = qx::WideToAnsi(qx::Bstr(sql).view());
        if (!CheckErr_Sybase("ct_command", ct.ct_command(m_command, CS_LANG_CMD, text.data(),
                                                         CS_NULLTERM, CS_UNUSED)) ||
            !CheckErr_Sybase("ct_send", ct.ct_send(m_command)))
            throw SybaseFailure{};
        CS_INT type = 0;
        CS_RETCODE status = CS_SUCCEED;
        bool rowsCame = false;
        while ((status = ct.ct_results(m_command, &type)) == CS_SUCCEED) {
            // Rows are not read: the next ct_results is refused while they are pending. A
            // procedure's return status, its output parameters and compute rows are rows too.
            if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT || type == CS_PARAM_RESULT ||
                type == CS_STATUS_RESULT || type == CS_COMPUTE_RESULT)
                rowsCame = true;
            if (type != CS_ROW_RESULT && type != CS_CURSOR_RESULT && type != CS_PARAM_RESULT &&
                type != CS_STATUS_RESULT && type != CS_COMPUTE_RESULT && type != CS_CMD_DONE &&
                type != CS_CMD_SUCCEED)
                throw SybaseFailure{};
        }
        // A CS_FAIL right after rows is their pending state: the command stays the object's
        // until the next close. Any other CS_FAIL is a failure, never a success.
        if (status == CS_FAIL) {
            if (!rowsCame) throw SybaseFailure{};
            return 1;
        }
        CheckErr_Sybase("cmd_drop", ct.ct_cmd_drop(m_command));
        m_command = nullptr;
        return 1;
    } catch (const SybaseFailure&) {
        DropCommand();
        Warning("throw process in Execute_Inter_Sybase");
        if (!TestConnectionOfSybase()) {
            CleanUpAfterFailedTest(errorText, kExecLost, kExecCleared);
            return 0;
        }
        SetOut(errorText, ResourceText(kExecFailed));
        return 0;
    }
}

HRESULT SybaseBackend::Execute(BSTR sql, BSTR* errorText) {
    return Execute_Inter_Sybase(sql, errorText) ? S_OK : E_FAIL;
}

// An open query is closed first, so that its command is never lost under the transaction's.
int SybaseBackend::Transaction(const char* commandText) {
    // The connect's text becomes the last message, so that a failed transaction call says why.
    qx::Bstr connectText;
    if (!Connect_Inter_Sybase(connectText.Out())) {
        if (!connectText.view().empty())
            KeepSybaseLastMessage(SybaseLastMessage().number, std::u16string(connectText.view()));
        return 0;
    }
    Close_Inter_Sybase();
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (!SybaseLibrariesLoaded()) throw SybaseFailure{};
        if (!CheckErr_Sybase("ct_cmd_alloc", ct.ct_cmd_alloc(m_sybConn, &m_command)))
            throw SybaseFailure{};
        std::string text = commandText;
        if (!CheckErr_Sybase("ct_command", ct.ct_command(m_command, CS_LANG_CMD, text.data(),
                                                         CS_NULLTERM, CS_UNUSED)) ||
            !CheckErr_Sybase("ct_send", ct.ct_send(m_command)))
            throw SybaseFailure{};
        CS_INT type = 0;
        CS_RETCODE status = CS_SUCCEED;
        while ((status = ct.ct_results(m_command, &type)) == CS_SUCCEED)
            if (type != CS_STATUS_RESULT && type != CS_CMD_DONE && type != CS_CMD_SUCCEED)
                throw SybaseFailure{};
        if (status != CS_END_RESULTS) throw SybaseFailure{};
        CheckErr_Sybase("cmd_drop", ct.ct_cmd_drop(m_command));
        m_command = nullptr;
        return 1;
    } catch (const SybaseFailure&) {
        DropCommand();
        Warning("throw process in Execute_Inter_Sybase");
        if (!TestConnectionOfSybase()) CleanUpAfterFailedTest(nullptr, kExecLost, kExecCleared);
        return 0;
    }
}

// A failed transaction command is E_FAIL, its server message the last message that GetError
// reports: a failure is never reported as success.
HRESULT SybaseBackend::BeginTrans() {
    return Transaction("begin transaction") ? S_OK : E_FAIL;
}

HRESULT SybaseBackend::CommitTrans() {
    return Transaction("commit transaction") ? S_OK : E_FAIL;
}

HRESULT SybaseBackend::RollbackTrans() {
    return Transaction("rollback transaction") ? S_OK : E_FAIL;
}
