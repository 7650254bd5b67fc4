#include "backends/sybase/sybase_backend.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_listed_client.h"
#include "core/log/db_log.h"
#include "core/module/component_text.h"
#include "core/module/module.h"
#include "core/module/text_format.h"
#include "core/object/qxdb.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn_list.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/message_box.h"

namespace {

constexpr SHORT kNotifyOpen = 0;
constexpr SHORT kNotifyClose = 1;
constexpr UINT kIdConnectNew = 34551;
constexpr UINT kIdConnectReused = 34552;
constexpr UINT kIdConnectFailed = 34553;
constexpr UINT kIdQueryClosed = 34554;
constexpr UINT kIdCloseFailed = 34555;
constexpr UINT kIdCloseDropped = 34556;
constexpr UINT kIdExecLost = 34557;
constexpr UINT kIdExecCleared = 34558;
constexpr UINT kIdExecFailed = 34559;
constexpr UINT kIdQueryOpened = 34560;
constexpr UINT kIdUnknownType = 34561;
constexpr UINT kIdQueryOpenFailed = 34562;
constexpr UINT kIdQueryReleased = 34563;
constexpr UINT kIdOpenLost = 34564;
constexpr UINT kIdOpenCleared = 34565;
constexpr UINT kIdOpenFailed = 34566;

// A failed test inside a guarded part.
struct SybaseFailure {};

bool IsCharacter(CS_INT type) {
    return type == CS_CHAR_TYPE || type == CS_LONGCHAR_TYPE || type == CS_TEXT_TYPE ||
           type == CS_VARCHAR_TYPE;
}

bool IsNumber(CS_INT type) {
    return (type >= CS_TINYINT_TYPE && type <= CS_BIT_TYPE) ||
           (type >= CS_MONEY_TYPE && type <= CS_DECIMAL_TYPE) || type == 20;
}

void* ZeroFilled(size_t bytes) {
    void* buffer = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (buffer == nullptr) throw SybaseFailure{};
    return buffer;
}

}  // namespace

void SybaseBackend::Warning(const std::string& text) const {
    TheLog().Write(db_.LogName().c_str(), db_.Silent(), text.c_str(), 0, kLogWarning);
}

bool SybaseBackend::IsProcedureCall() const {
    return !db_.ParameterList().empty();
}

int SybaseBackend::CheckErr_Sybase(const char* name, CS_RETCODE status) {
    if (status == CS_SUCCEED) return 1;
    if (status == CS_END_DATA && std::strcmp(name, "ct_fetch") == 0) {
        m_eof = 1;
        return 1;
    }
    Warning(FormatText("%s failed! (%d)", {name, static_cast<int>(status)}));
    return 0;
}

// ---- Connection

int SybaseBackend::Connect_Inter_Sybase(BSTR* errorText) {
    if (m_sybConn != nullptr) return 1;
    int isNew = 0;
    GlobalConnRef entry = GlobalConnList_Acquire(
        static_cast<SHORT>(db_.Type()), db_.Server().get(), db_.Database().get(),
        db_.ConnectionString().get(), db_.User().get(), db_.Password().get(), &isNew, errorText);
    if (!entry) {
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdConnectFailed));
        db_.Signal();
        return 0;
    }
    db_.NotifyHost(kNotifyOpen, ResourceText(isNew ? kIdConnectNew : kIdConnectReused));
    m_sybConn = SybaseConnectionOf(*entry);
    db_.SetListEntry(std::move(entry));
    return m_sybConn != nullptr ? 1 : 0;
}

// Asks the connection itself (a small batch on it), so that a dead connection is found.
int SybaseBackend::TestConnectionOfSybase() {
    std::string text = "Test Connection Of Sybase...select 1...";
    const SybaseFunctionTable& ct = SybaseFunctions();
    CS_COMMAND* probe = nullptr;
    bool alive = m_sybConn != nullptr && SybaseLibrariesLoaded() &&
                 ct.ct_cmd_alloc(m_sybConn, &probe) == CS_SUCCEED;
    if (alive) {
        char sql[] = "select 1";
        alive = ct.ct_command(probe, CS_LANG_CMD, sql, CS_NULLTERM, CS_UNUSED) == CS_SUCCEED &&
                ct.ct_send(probe) == CS_SUCCEED;
        ct.ct_cancel(nullptr, probe, CS_CANCEL_ALL);
        ct.ct_cmd_drop(probe);
    }
    Warning(text + (alive ? "valid!" : "invalid!"));
    return alive ? 1 : 0;
}

// The list's reference counts keep an entry that another object holds valid: it is marked
// dead and taken out of the list, and freed only when its holder gives it back.
void SybaseBackend::CleanUpAfterFailedTest(BSTR* errorText, UINT errorId, UINT warningId) {
    {
        CritSecLock poolLock(&Config().poolLock);
        db_.GetConnPool().ReleaseAll();
        db_.SetPooledConnection(nullptr);
        GlobalConnList_FreeAll(GlobalConnList_Head());
        GlobalConnList_ResetHead();
    }
    db_.SetListEntry({});
    m_sybConn = nullptr;
    m_command = nullptr;
    SetOut(errorText, ResourceText(errorId));
    Warning(qx::WideToAnsi(ResourceText(warningId)));
}

HRESULT SybaseBackend::Connect() {
    qx::Bstr text;
    const int ok = Connect_Inter_Sybase(text.Out());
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

void SybaseBackend::End() {
    Close_Inter_Sybase();
    m_sybConn = nullptr;
}

// ---- Close

int SybaseBackend::Close_Inter_Sybase() {
    db_.FreeFields();
    m_formats.clear();
    if (m_command == nullptr) return 1;
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (!SybaseLibrariesLoaded()) throw SybaseFailure{};
        if (!CheckErr_Sybase("<Close_Inter_Sybase>ct_cancel",
                             ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL)))
            throw SybaseFailure{};
        if (!IsProcedureCall()) {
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
        db_.NotifyHost(kNotifyClose, ResourceText(kIdQueryClosed));
        db_.Trace("<Close_Inter_Sybase>Close");
        return 1;
    } catch (const SybaseFailure&) {
        db_.NotifyHost(kNotifyClose, ResourceText(kIdCloseFailed));
        db_.Signal();
        if (db_.ListEntry()) GlobalConnList_Remove(db_.ListEntry().get());
        db_.SetListEntry({});
        m_sybConn = nullptr;
        m_command = nullptr;
        db_.Trace(qx::WideToAnsi(ResourceText(kIdCloseDropped)));
        return 0;
    }
}

HRESULT SybaseBackend::Close() {
    Close_Inter_Sybase();
    return S_OK;
}

// ---- Open

CS_INT SybaseBackend::SybaseDisplayLength(CS_INT datatype, CS_INT maxlength,
                                          const CS_DATAFMT& format) {
    CS_INT width = 12;
    switch (datatype) {
        case CS_CHAR_TYPE:
        case CS_TEXT_TYPE:
        case CS_IMAGE_TYPE:
        case CS_VARCHAR_TYPE:
            width = maxlength < 1024 ? maxlength : 1024;
            break;
        case CS_BINARY_TYPE:
        case CS_VARBINARY_TYPE:
            width = 2 * maxlength + 2 < 1024 ? 2 * maxlength + 2 : 1024;
            break;
        case CS_TINYINT_TYPE:
        case CS_BIT_TYPE:
            width = 3;
            break;
        case CS_SMALLINT_TYPE:
            width = 6;
            break;
        case CS_INT_TYPE:
            width = 11;
            break;
        case CS_REAL_TYPE:
        case CS_FLOAT_TYPE:
            width = 20;
            break;
        case CS_DATETIME_TYPE:
        case CS_DATETIME4_TYPE:
            width = 30;
            break;
        case CS_MONEY_TYPE:
        case CS_MONEY4_TYPE:
            width = 24;
            break;
        case CS_NUMERIC_TYPE:
        case CS_DECIMAL_TYPE:
            width = 79;
            break;
        default:
            break;
    }
    const CS_INT named = static_cast<CS_INT>(strnlen(format.name, sizeof format.name)) + 1;
    return named > width ? named : width;
}

int SybaseBackend::Open_Inter_Sybase(const std::u16string& sql, BSTR* errorText) {
    if (!Connect_Inter_Sybase(errorText)) {
        m_eof = 1;
        return 0;
    }
    Close_Inter_Sybase();
    m_eof = 1;
    m_rowsRead = 0;
    m_batchRows = 0;
    const int32_t rows = db_.FetchCount() > 0 ? db_.FetchCount() : 2;
    m_rowsPerBatch = rows;
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (m_sybConn == nullptr || !SybaseLibrariesLoaded()) throw SybaseFailure{};
        if (!CheckErr_Sybase("ct_cmd_alloc", ct.ct_cmd_alloc(m_sybConn, &m_command)))
            throw SybaseFailure{};
        if (IsProcedureCall()) {
            // Procedure calls are not carried yet: the open fails with its usual texts.
            Warning("procedure calls are not carried by this build");
            throw SybaseFailure{};
        }
        std::string text = qx::WideToAnsi(sql);
        char name[] = "qxdb20";
        if (!CheckErr_Sybase("ct_cursor - CS_CURSOR_DECLARE",
                             ct.ct_cursor(m_command, CS_CURSOR_DECLARE, name, CS_NULLTERM,
                                          text.data(), CS_NULLTERM, CS_READ_ONLY)) ||
            !CheckErr_Sybase("ct_cursor", ct.ct_cursor(m_command, CS_CURSOR_ROWS, nullptr,
                                                       CS_UNUSED, nullptr, CS_UNUSED, rows)) ||
            !CheckErr_Sybase("ct_cursor - CS_CURSOR_OPEN",
                             ct.ct_cursor(m_command, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr,
                                          CS_UNUSED, CS_UNUSED)))
            throw SybaseFailure{};
        if (!CheckErr_Sybase("ct_send", ct.ct_send(m_command))) throw SybaseFailure{};
        bool rowsCame = false;
        CS_INT type = 0;
        while (ct.ct_results(m_command, &type) == CS_SUCCEED) {
            if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT) {
                rowsCame = true;
                break;  // the rows are read below; the next ct_results would refuse
            }
            if (type != CS_PARAM_RESULT && type != CS_STATUS_RESULT && type != CS_CMD_DONE &&
                type != CS_CMD_SUCCEED && type != CS_CMD_FAIL)
                break;
        }
        if (!rowsCame) throw SybaseFailure{};
        CS_INT columns = 0;
        if (!CheckErr_Sybase("ct_res_info",
                             ct.ct_res_info(m_command, CS_NUMDATA, &columns, CS_UNUSED, nullptr)) ||
            columns < 1)
            throw SybaseFailure{};
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdQueryOpened) +
                                        std::u16string(db_.EffectiveSql().view()));
        m_formats.assign(static_cast<size_t>(columns), CS_DATAFMT{});
        if (!db_.Fields().Allocate(static_cast<size_t>(columns))) throw SybaseFailure{};
        for (CS_INT i = 1; i <= columns; ++i) {
            QXField& record = db_.Fields()[static_cast<size_t>(i - 1)];
            CS_DATAFMT& format = m_formats[static_cast<size_t>(i - 1)];
            if (!CheckErr_Sybase("ct_describe", ct.ct_describe(m_command, i, &format)))
                throw SybaseFailure{};
            format.count = rows;
            record.lengths = static_cast<int32_t*>(ZeroFilled(sizeof(int32_t) * rows));
            record.indicators = static_cast<int16_t*>(ZeroFilled(sizeof(int16_t) * rows));
            SetFieldName(record, qx::AnsiToWide(std::string(
                                     format.name, strnlen(format.name, sizeof format.name))));
            const CS_INT datatype = format.datatype;
            void* target = nullptr;
            if (IsCharacter(datatype) || IsNumber(datatype)) {
                if (IsNumber(datatype)) {
                    record.numeric = 1;
                    // Room for the sign and the terminator, which counts inside the length.
                    format.maxlength = SybaseDisplayLength(datatype, format.maxlength, format) + 1;
                    format.datatype = CS_CHAR_TYPE;
                    format.format = CS_FMT_NULLTERM;
                }
                record.length = format.maxlength;
                record.dataBuffer = ZeroFilled(static_cast<size_t>(format.maxlength + 1) * rows);
                target = record.dataBuffer;
            } else if (datatype == CS_DATETIME_TYPE || datatype == CS_DATETIME4_TYPE) {
                const bool full = datatype == CS_DATETIME_TYPE;
                record.dateKind = full ? 1 : 2;
                const size_t slots = static_cast<size_t>(format.maxlength > 0 ? format.maxlength : 1);
                void* buffer = ZeroFilled(slots * rows * (full ? 8 : 4));
                (full ? record.datetimeBuffer : record.datetime4Buffer) = buffer;
                target = buffer;
            } else {
                Warning(qx::WideToAnsi(FormatText(ResourceText(kIdUnknownType), {datatype})));
                continue;
            }
            if (!CheckErr_Sybase("ct_bind", ct.ct_bind(m_command, i, &format, target,
                                                       record.lengths, record.indicators)))
                throw SybaseFailure{};
        }
        db_.Fields().SetCount(static_cast<size_t>(columns));
        m_row = 0;
        m_batchRow = 0;
        m_eof = 0;
        CS_INT read = 0;
        if (!CheckErr_Sybase("ct_fetch",
                             ct.ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read)))
            throw SybaseFailure{};
        m_batchRows = read;
        m_rowsRead = read;
        if (db_.FetchCount() != rows) db_.put_FetchCount(rows);
        if (read == 0 || (m_haveCount && db_.CountResult() <= 0)) m_eof = 1;
        m_row = 1;
        return 1;
    } catch (const SybaseFailure&) {
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdQueryOpenFailed) +
                                        std::u16string(db_.EffectiveSql().view()));
        db_.Signal();
        m_eof = 1;
        Warning("throw process in Open_Inter_Sybase");
        if (m_command != nullptr && SybaseLibrariesLoaded()) {
            ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL);
            if (CheckErr_Sybase("<Open_Inter_Sybase>ct_cmd_drop", ct.ct_cmd_drop(m_command))) {
                db_.NotifyHost(kNotifyClose, ResourceText(kIdQueryReleased) +
                                                 std::u16string(db_.EffectiveSql().view()));
                m_command = nullptr;
            }
        }
        if (!TestConnectionOfSybase()) {
            CleanUpAfterFailedTest(errorText, kIdOpenLost, kIdOpenCleared);
            return 0;
        }
        SetOut(errorText, ResourceText(kIdOpenFailed));
        return 0;
    }
}

// The count comes first only for a query: a procedure is never run twice.
void SybaseBackend::OpenCount() {
    m_haveCount = false;
    db_.SetCountResult(0);
    if (IsProcedureCall()) return;
    const std::u16string text =
        u"SELECT COUNT(*) from (" + std::u16string(db_.EffectiveSql().view()) + u") QXttt";
    qx::Bstr errorText;
    if (!Open_Inter_Sybase(text, errorText.Out())) return;
    GetValues_Inter_Sybase();
    int32_t count = 0;
    if (!db_.Fields().empty() && db_.Fields().size() > 0 &&
        db_.Fields()[0].value.vt == VT_BSTR && db_.Fields()[0].value.bstrVal != nullptr)
        count = static_cast<int32_t>(std::atol(qx::WideToAnsi(db_.Fields()[0].value.bstrVal).c_str()));
    const bool read = m_rowsRead > 0;
    Close_Inter_Sybase();
    db_.SetCountResult(count);
    m_haveCount = read;
}

HRESULT SybaseBackend::Open(BSTR* errorText) {
    const int ok = Open_Inter_Sybase(std::u16string(db_.EffectiveSql().view()), errorText);
    if (IsProcedureCall()) m_haveCount = false;
    return ok ? S_OK : E_FAIL;
}

// ---- Values and moves

int SybaseBackend::GetValues_Inter_Sybase() {
    const SybaseFunctionTable& ct = SybaseFunctions();
    const size_t slot = static_cast<size_t>(m_batchRow);
    for (QXField& record : db_.Fields()) {
        VariantClear(&record.value);
        if (m_row == 0 || slot >= static_cast<size_t>(m_rowsPerBatch)) continue;
        const bool isNull = record.indicators != nullptr && record.indicators[slot] == -1;
        if (record.dateKind == 1 || record.dateKind == 2) {
            std::u16string text;
            CS_DATEREC date{};
            void* value = record.dateKind == 1
                              ? static_cast<void*>(static_cast<char*>(record.datetimeBuffer) + slot * 8)
                              : static_cast<void*>(static_cast<char*>(record.datetime4Buffer) + slot * 4);
            if (!isNull) {
                if (!CheckErr_Sybase("cs_dt_crack",
                                     ct.cs_dt_crack(SybaseSharedContext(),
                                                    record.dateKind == 1 ? CS_DATETIME_TYPE
                                                                         : CS_DATETIME4_TYPE,
                                                    value, &date))) {
                    MessageBoxA(nullptr, "cs_dt_crack FAILED", "ERROR", 0x10);
                } else if (date.dateyear != 1900) {
                    text = qx::AnsiToWide(FormatText(
                        "%d-%02d-%02d %02d:%02d:%02d",
                        {date.dateyear, date.datemonth + 1, date.datedmonth, date.datehour,
                         date.dateminute, date.datesecond}));
                }
            }
            record.value.vt = VT_BSTR;
            record.value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        } else if (record.dataBuffer != nullptr) {
            std::string text;
            if (!isNull) {
                const size_t width = static_cast<size_t>(record.length);
                const char* start = static_cast<const char*>(record.dataBuffer) + slot * width;
                size_t bytes = strnlen(start, width);
                const int32_t copied = record.lengths ? record.lengths[slot] : 0;
                const size_t limit = copied > 0 ? static_cast<size_t>(copied) : 0;
                if (bytes > limit) bytes = limit;
                text.assign(start, bytes);
            }
            const std::u16string wide = qx::AnsiToWide(text);
            record.value.vt = VT_BSTR;
            record.value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        }
    }
    return 1;
}

HRESULT SybaseBackend::GetValues() {
    GetValues_Inter_Sybase();
    return S_OK;
}

// The end of the rows is the server's end of data, or the count when the count query found
// one first; a slot that the last fetch did not fill is never shown as a row.
HRESULT SybaseBackend::MoveNext() {
    if (m_command == nullptr || m_eof) {
        m_eof = 1;
        return S_OK;
    }
    ++m_row;
    if (++m_batchRow >= m_rowsPerBatch) m_batchRow = 0;
    if (m_haveCount && db_.CountResult() < m_row) {
        m_eof = 1;
        return S_OK;
    }
    if (m_batchRow == 0) {
        CS_INT read = 0;
        const CS_RETCODE status =
            SybaseFunctions().ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read);
        m_batchRows = status == CS_SUCCEED ? read : 0;
        m_rowsRead += m_batchRows;
    }
    if (m_batchRow >= m_batchRows) m_eof = 1;
    return S_OK;
}

HRESULT SybaseBackend::IsEOF(VARIANT_BOOL* value) {
    *value = m_eof ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SybaseBackend::GetCount(LONG* count) {
    *count = IsProcedureCall() ? m_rowsRead : db_.CountResult();
    return S_OK;
}

// ---- Statements and transactions

int SybaseBackend::Execute_Inter_Sybase(BSTR sql, BSTR* errorText) {
    if (!Connect_Inter_Sybase(errorText)) return 0;
    Close_Inter_Sybase();
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (m_sybConn == nullptr || !SybaseLibrariesLoaded()) throw SybaseFailure{};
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
            if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT) {
                // Its rows are not read: they go, and the loop goes on.
                rowsCame = true;
                ct.ct_cancel(nullptr, m_command, CS_CANCEL_CURRENT);
                continue;
            }
            if (type != CS_PARAM_RESULT && type != CS_STATUS_RESULT &&
                type != CS_COMPUTE_RESULT && type != CS_CMD_DONE && type != CS_CMD_SUCCEED)
                throw SybaseFailure{};
        }
        // A CS_FAIL after rows keeps the command; any other CS_FAIL is a failure.
        if (status == CS_FAIL) {
            if (!rowsCame) throw SybaseFailure{};
            return 1;
        }
        CheckErr_Sybase("cmd_drop", ct.ct_cmd_drop(m_command));
        m_command = nullptr;
        return 1;
    } catch (const SybaseFailure&) {
        if (m_command != nullptr && SybaseLibrariesLoaded()) {
            CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL));
            CheckErr_Sybase("ct_cmd_drop", ct.ct_cmd_drop(m_command));
        }
        m_command = nullptr;
        Warning("throw process in Execute_Inter_Sybase");
        if (!TestConnectionOfSybase()) {
            CleanUpAfterFailedTest(errorText, kIdExecLost, kIdExecCleared);
            return 0;
        }
        SetOut(errorText, ResourceText(kIdExecFailed));
        return 0;
    }
}

HRESULT SybaseBackend::Execute(BSTR sql, BSTR* errorText) {
    return Execute_Inter_Sybase(sql, errorText) ? S_OK : E_FAIL;
}

// An open query is closed first, so that its command is never lost.
int SybaseBackend::Transaction(const char* commandText) {
    if (!Connect_Inter_Sybase(nullptr)) return 0;
    Close_Inter_Sybase();
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (m_sybConn == nullptr || !SybaseLibrariesLoaded()) throw SybaseFailure{};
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
        if (m_command != nullptr && SybaseLibrariesLoaded()) {
            CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, m_command, CS_CANCEL_ALL));
            CheckErr_Sybase("ct_cmd_drop", ct.ct_cmd_drop(m_command));
        }
        m_command = nullptr;
        Warning("throw process in Execute_Inter_Sybase");
        if (!TestConnectionOfSybase()) CleanUpAfterFailedTest(nullptr, kIdExecLost, kIdExecCleared);
        return 0;
    }
}

// A failed commit or rollback is E_FAIL with its text: a failure is never reported as success.
HRESULT SybaseBackend::BeginTrans() {
    return Transaction("begin transaction") ? S_OK : E_FAIL;
}
HRESULT SybaseBackend::CommitTrans() {
    return Transaction("commit transaction") ? S_OK : E_FAIL;
}
HRESULT SybaseBackend::RollbackTrans() {
    return Transaction("rollback transaction") ? S_OK : E_FAIL;
}
