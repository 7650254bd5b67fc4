// The Sybase back-end's queries: the open as a read-only cursor (or a procedure call) with
// every column bound as an array of one batch's rows, the count query before it, the values
// of the current row and the batch step of MoveNext.
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/sybase/sybase_backend.h"
#include "backends/sybase/sybase_backend_texts.h"
#include "backends/sybase/sybase_globals.h"
#include "core/module/component_text.h"
#include "core/module/text_format.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/message_box.h"

using namespace sybase_text;

namespace {

bool IsCharacter(CS_INT type) {
    return type == CS_CHAR_TYPE || type == CS_LONGCHAR_TYPE || type == CS_TEXT_TYPE ||
           type == CS_VARCHAR_TYPE;
}

// The types that the library turns into text at fetch time; 20 is the code after the
// decimal type, which the component reads as a number too.
bool IsNumber(CS_INT type) {
    return (type >= CS_TINYINT_TYPE && type <= CS_BIT_TYPE) ||
           (type >= CS_MONEY_TYPE && type <= CS_DECIMAL_TYPE) || type == 20;
}

constexpr CS_INT kFloatTextWidth = 24;

void* ZeroFilled(size_t bytes) {
    void* buffer = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (buffer == nullptr) throw SybaseFailure{};
    return buffer;
}

std::u16string ColumnName(const CS_DATAFMT& format) {
    return qx::AnsiToWide(std::string(format.name, strnlen(format.name, sizeof format.name)));
}

BSTR TextValue(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

// The width of a value as text. The numbers' widths hold a sign (-2147483648 takes 11
// characters); the open binds them one wider, since the terminator of a null-terminated
// binding counts inside the bound length.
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

int SybaseBackend::Open_Inter_Sybase(const std::u16string& sql, BSTR* errorText,
                                     std::optional<int32_t> countLimit) {
    // Nothing of the query before is left to read or count, also when the connect fails.
    m_eof = 1;
    m_rowsRead = 0;
    m_batchRows = 0;
    m_isProcedure = IsProcedureCall();
    if (!Connect_Inter_Sybase(errorText)) return 0;
    Close_Inter_Sybase();
    m_eof = 1;
    m_row = 0;
    m_batchRow = 0;
    m_rowsRead = 0;
    m_batchRows = 0;
    m_countLimit = countLimit;
    const int32_t rows = db_.FetchCount() > 0 ? db_.FetchCount() : 2;
    m_rowsPerBatch = rows;
    const SybaseFunctionTable& ct = SybaseFunctions();
    try {
        if (!SybaseLibrariesLoaded()) throw SybaseFailure{};
        if (!CheckErr_Sybase("ct_cmd_alloc", ct.ct_cmd_alloc(m_sybConn, &m_command)))
            throw SybaseFailure{};
        if (m_isProcedure) {
            if (!SendRpc_Sybase(m_command, db_.ProcedureName(), db_.ParameterList()))
                throw SybaseFailure{};
        } else {
            std::string text = qx::WideToAnsi(sql);
            char name[] = "qxdb20";
            m_commandIsCursor = true;
            if (!CheckErr_Sybase("ct_cursor - CS_CURSOR_DECLARE",
                                 ct.ct_cursor(m_command, CS_CURSOR_DECLARE, name, CS_NULLTERM,
                                              text.data(), CS_NULLTERM, CS_READ_ONLY)) ||
                !CheckErr_Sybase("ct_cursor", ct.ct_cursor(m_command, CS_CURSOR_ROWS, nullptr,
                                                           CS_UNUSED, nullptr, CS_UNUSED, rows)) ||
                !CheckErr_Sybase("ct_cursor - CS_CURSOR_OPEN",
                                 ct.ct_cursor(m_command, CS_CURSOR_OPEN, nullptr, CS_UNUSED,
                                              nullptr, CS_UNUSED, CS_UNUSED)))
                throw SybaseFailure{};
        }
        if (!CheckErr_Sybase("ct_send", ct.ct_send(m_command))) throw SybaseFailure{};
        // The rows of the first row or cursor result are read below: the loop stops there, as
        // a further ct_results would be refused while they are pending.
        bool rowsCame = false;
        CS_INT type = 0;
        while (ct.ct_results(m_command, &type) == CS_SUCCEED) {
            if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT) {
                rowsCame = true;
                break;
            }
            if (type != CS_PARAM_RESULT && type != CS_STATUS_RESULT && type != CS_CMD_DONE &&
                type != CS_CMD_SUCCEED && type != CS_CMD_FAIL)
                break;
        }
        if (!rowsCame && !m_isProcedure) throw SybaseFailure{};
        CS_INT columns = 0;
        if (!CheckErr_Sybase("ct_res_info",
                             ct.ct_res_info(m_command, CS_NUMDATA, &columns, CS_UNUSED, nullptr)) ||
            columns < 1)
            throw SybaseFailure{};
        db_.NotifyHost(kNotifyOpen,
                       ResourceText(kQueryOpened) + std::u16string(db_.EffectiveSql().view()));
        m_formats.assign(static_cast<size_t>(columns), CS_DATAFMT{});
        if (!db_.Fields().Allocate(static_cast<size_t>(columns))) throw SybaseFailure{};
        db_.Fields().SetCount(static_cast<size_t>(columns));
        for (CS_INT i = 1; i <= columns; ++i) {
            QXField& record = db_.Fields()[static_cast<size_t>(i - 1)];
            CS_DATAFMT& format = m_formats[static_cast<size_t>(i - 1)];
            if (!CheckErr_Sybase("ct_describe", ct.ct_describe(m_command, i, &format)))
                throw SybaseFailure{};
            format.count = rows;
            record.lengths = static_cast<int32_t*>(ZeroFilled(sizeof(int32_t) * rows));
            record.indicators = static_cast<int16_t*>(ZeroFilled(sizeof(int16_t) * rows));
            SetFieldName(record, ColumnName(format));
            const CS_INT datatype = format.datatype;
            void* target = nullptr;
            if (IsCharacter(datatype) || IsNumber(datatype)) {
                if (IsNumber(datatype)) {
                    record.numeric = 1;
                    // One more than the display width: the terminator counts inside the
                    // bound length. A float's text can take 24 characters
                    // (-1.7976931348623157e+308), more than its display width.
                    CS_INT width = SybaseDisplayLength(datatype, format.maxlength, format);
                    if ((datatype == CS_REAL_TYPE || datatype == CS_FLOAT_TYPE) &&
                        width < kFloatTextWidth)
                        width = kFloatTextWidth;
                    format.maxlength = width + 1;
                    format.datatype = CS_CHAR_TYPE;
                    format.format = CS_FMT_NULLTERM;
                }
                if (format.maxlength < 1) format.maxlength = 1;
                // Counted in size_t: a text column's maximum length can be the largest CS_INT.
                record.dataBuffer = ZeroFilled((static_cast<size_t>(format.maxlength) + 1) *
                                               static_cast<size_t>(rows));
                target = record.dataBuffer;
            } else if (datatype == CS_DATETIME_TYPE || datatype == CS_DATETIME4_TYPE) {
                const bool full = datatype == CS_DATETIME_TYPE;
                record.dateKind = full ? 1 : 2;
                const size_t length =
                    static_cast<size_t>(format.maxlength > 0 ? format.maxlength : 1);
                void* buffer = ZeroFilled(length * rows * (full ? 8 : 4));
                (full ? record.datetimeBuffer : record.datetime4Buffer) = buffer;
                target = buffer;
            } else {
                Warning(qx::WideToAnsi(FormatText(ResourceText(kUnknownType), {datatype})));
                continue;
            }
            if (!CheckErr_Sybase("ct_bind", ct.ct_bind(m_command, i, &format, target,
                                                       record.lengths, record.indicators)))
                throw SybaseFailure{};
        }
        CS_INT read = 0;
        m_eof = 0;
        if (!CheckErr_Sybase("ct_fetch",
                             ct.ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read)))
            throw SybaseFailure{};
        m_batchRows = read;
        m_rowsRead = read;
        if (db_.FetchCount() != rows) db_.put_FetchCount(rows);
        if (read == 0 || (m_countLimit && *m_countLimit <= 0)) m_eof = 1;
        m_row = 1;
        return 1;
    } catch (const SybaseFailure&) {
        db_.NotifyHost(kNotifyOpen,
                       ResourceText(kQueryOpenFailed) + std::u16string(db_.EffectiveSql().view()));
        db_.Signal();
        m_eof = 1;
        Warning("throw process in Open_Inter_Sybase");
        if (m_command != nullptr && SybaseLibrariesLoaded()) {
            // Pending results would make the drop fail: they go first.
            SybaseFunctions().ct_cancel(nullptr, m_command, CS_CANCEL_ALL);
            if (CheckErr_Sybase("<Open_Inter_Sybase>ct_cmd_drop",
                                SybaseFunctions().ct_cmd_drop(m_command))) {
                db_.NotifyHost(kNotifyClose, ResourceText(kQueryReleased) +
                                                 std::u16string(db_.EffectiveSql().view()));
                m_command = nullptr;
                m_commandIsCursor = false;
            }
        }
        if (!TestConnectionOfSybase()) {
            CleanUpAfterFailedTest(errorText, kOpenLost, kOpenCleared);
            return 0;
        }
        SetOut(errorText, ResourceText(kOpenFailed));
        return 0;
    }
}

// The count query runs for a query only: a procedure call is never run twice. A count is
// kept only when the count query read one.
void SybaseBackend::OpenCount() {
    m_pendingCount.reset();
    db_.SetCountResult(0);
    if (IsProcedureCall()) return;
    const std::u16string text =
        u"SELECT COUNT(*) from (" + std::u16string(db_.EffectiveSql().view()) + u") QXttt";
    qx::Bstr errorText;
    if (!Open_Inter_Sybase(text, errorText.Out())) {
        // The query itself may still open: the count's failure stays in the log only, so
        // that GetError after a good open does not report it.
        ClearSybaseLastMessage();
        return;
    }
    GetValues_Inter_Sybase();
    const bool read = m_rowsRead > 0 && !db_.Fields().empty() && db_.Fields().size() > 0;
    int32_t count = 0;
    if (read && db_.Fields()[0].value.vt == VT_BSTR && db_.Fields()[0].value.bstrVal != nullptr)
        count =
            static_cast<int32_t>(std::atol(qx::WideToAnsi(db_.Fields()[0].value.bstrVal).c_str()));
    Close_Inter_Sybase();
    db_.SetCountResult(count);
    if (read) m_pendingCount = count;
}

HRESULT SybaseBackend::Open(BSTR* errorText) {
    const std::optional<int32_t> count = m_pendingCount;
    m_pendingCount.reset();
    return Open_Inter_Sybase(std::u16string(db_.EffectiveSql().view()), errorText, count) ? S_OK
                                                                                          : E_FAIL;
}

// Reads the current slot. A NULL (indicator -1) reads as an empty string, as the date of
// 1900-01-01 does; at the end, or in a slot the last fetch did not fill, every value is
// empty.
int SybaseBackend::GetValues_Inter_Sybase() {
    const SybaseFunctionTable& ct = SybaseFunctions();
    const size_t slot = static_cast<size_t>(m_batchRow);
    const bool haveRow =
        m_row > 0 && !m_eof && m_batchRow < m_batchRows && m_batchRow < m_rowsPerBatch;
    size_t column = 0;
    for (QXField& record : db_.Fields()) {
        const CS_DATAFMT* format = column < m_formats.size() ? &m_formats[column] : nullptr;
        ++column;
        VariantClear(&record.value);
        if (!haveRow) continue;
        const bool isNull = record.indicators != nullptr && record.indicators[slot] == -1;
        if (record.dateKind == 1 || record.dateKind == 2) {
            std::u16string text;
            const bool full = record.dateKind == 1;
            void* value = full ? static_cast<void*>(static_cast<char*>(record.datetimeBuffer) +
                                                    slot * sizeof(CS_DATETIME))
                               : static_cast<void*>(static_cast<char*>(record.datetime4Buffer) +
                                                    slot * sizeof(CS_DATETIME4));
            CS_DATEREC date{};
            if (isNull) {
            } else if (!CheckErr_Sybase("cs_dt_crack",
                                        ct.cs_dt_crack(SybaseSharedContext(),
                                                       full ? CS_DATETIME_TYPE : CS_DATETIME4_TYPE,
                                                       value, &date))) {
                // The date record is undefined then: the value stays an empty string.
                MessageBoxA(nullptr, "cs_dt_crack FAILED", "ERROR", 0x10);
            } else if (date.dateyear != 1900) {
                char formatted[64];
                std::snprintf(formatted, sizeof formatted, "%d-%02d-%02d %02d:%02d:%02d",
                              static_cast<int>(date.dateyear), static_cast<int>(date.datemonth + 1),
                              static_cast<int>(date.datedmonth), static_cast<int>(date.datehour),
                              static_cast<int>(date.dateminute), static_cast<int>(date.datesecond));
                text = qx::AnsiToWide(formatted);
            }
            record.value.vt = VT_BSTR;
            record.value.bstrVal = TextValue(text);
        } else if (record.dataBuffer != nullptr && format != nullptr) {
            std::string text;
            if (!isNull) {
                const size_t width = static_cast<size_t>(format->maxlength);
                const char* start = static_cast<const char*>(record.dataBuffer) + slot * width;
                size_t bytes = strnlen(start, width);
                const int32_t copied = record.lengths ? record.lengths[slot] : 0;
                const size_t limit = copied > 0 ? static_cast<size_t>(copied) : 0;
                text.assign(start, bytes < limit ? bytes : limit);
            }
            record.value.vt = VT_BSTR;
            record.value.bstrVal = TextValue(qx::AnsiToWide(text));
        }
    }
    return 1;
}

HRESULT SybaseBackend::GetValues() {
    GetValues_Inter_Sybase();
    return S_OK;
}

// The end of the rows is the server's end of data, or the count when the count query found
// one and it comes first; a slot that the last fetch did not fill is never shown as a row.
HRESULT SybaseBackend::MoveNext() {
    ForgetDeadEntry();
    if (m_command == nullptr || m_eof) {
        m_eof = 1;
        return S_OK;
    }
    ++m_row;
    if (++m_batchRow >= m_rowsPerBatch) m_batchRow = 0;
    if (m_countLimit && *m_countLimit < m_row) {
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

// A procedure call has no count query: its count is the rows read so far.
HRESULT SybaseBackend::GetCount(LONG* count) {
    *count = m_isProcedure ? m_rowsRead : db_.CountResult();
    return S_OK;
}
