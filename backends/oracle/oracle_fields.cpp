// The field records of Type 1: filled from the open query's current row, and the values of
// records that carry a raw buffer of their own.
#include <cstdio>
#include <string>

#include "backends/oracle/oracle_backend.h"
#include "core/log/db_log.h"
#include "core/object/qxdb.h"
#include "oraclient/column.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr int32_t kNumberLength = 22;
constexpr int32_t kDateLength = 8;

BSTR NewText(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR DateText(const oraclient::datetime& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.get_year(),
                  static_cast<int>(date.get_month()), date.get_day(), date.get_hour(),
                  date.get_minute(), date.get_second());
    return NewText(qx::AnsiToWide(text));
}

// The record's description by the column's kind, with a value of that kind that holds
// nothing: 0 for a number, a null string for a date or a text.
void DescribeEmpty(QXField& field, const oraclient::column& column) {
    switch (column.get_type()) {
        case oraclient::CK_NUMBER:
            field.numeric = 1;
            field.scale = column.get_scale();
            field.length = kNumberLength;
            field.value.vt = VT_R8;
            field.value.dblVal = 0.0;
            break;
        case oraclient::CK_DATE:
            field.numeric = 0;
            field.dateKind = 1;
            field.length = kDateLength;
            field.value.vt = VT_BSTR;
            field.value.bstrVal = nullptr;
            break;
        default:
            field.numeric = 0;
            field.length = static_cast<int32_t>(column.get_size());
            field.value.vt = VT_BSTR;
            field.value.bstrVal = nullptr;
            break;
    }
}

}  // namespace

// Before the first row and past the last one the records hold their kinds with no value:
// there is no row to read, and a slot beyond the rows fetched holds no value of this query.
void OracleBackend::FillQXFields() {
    db_.Trace("FillQXFields...");
    if (!m_query) return;
    const uint32_t count = m_query->get_column_count();
    QXFieldArray& fields = db_.Fields();
    if (count != 0) {
        if (fields.size() != count && !fields.Allocate(count)) throw std::bad_alloc();
        const bool noRow = m_query->get_rows_fetched() == 0 || !m_query->has_current_row();
        for (uint32_t i = 0; i < count; ++i) {
            QXField& field = fields[i];
            const oraclient::column& column = *(*m_query)[static_cast<uint16_t>(i + 1)];
            VariantClear(&field.value);
            FreeFieldBuffers(field);
            SetFieldName(field, qx::AnsiToWide(column.get_name()));
            if (noRow) {
                DescribeEmpty(field, column);
                continue;
            }
            if (column.is_null()) {
                field.value.vt = VT_NULL;
                continue;
            }
            switch (column.get_type()) {
                case oraclient::CK_NUMBER: {
                    const double number = column.as_double();
                    field.numeric = 1;
                    field.scale = column.get_scale();
                    field.length = kNumberLength;
                    field.value.vt = VT_R8;
                    field.value.dblVal = number;
                    break;
                }
                case oraclient::CK_DATE: {
                    BSTR text = DateText(column.as_datetime());
                    field.numeric = 0;
                    field.dateKind = 1;
                    field.length = kDateLength;
                    field.value.vt = VT_BSTR;
                    field.value.bstrVal = text;
                    break;
                }
                default: {
                    BSTR text = NewText(qx::AnsiToWide(column.as_string()));
                    field.numeric = 0;
                    field.length = static_cast<int32_t>(column.get_size());
                    field.value.vt = VT_BSTR;
                    field.value.bstrVal = text;
                    break;
                }
            }
        }
    }
    db_.Trace("FillQXFields Finished!");
}

// A date kind other than 0 reads the raw buffer as Oracle's 7-byte DATE (century and year
// with 100 added, month, day, and hour, minute and second with 1 added); otherwise it holds
// a text of UTF-16 units.
int OracleBackend::GetValues_Oracle() {
    db_.Trace("GetValues_Oracle...");
    for (QXField& field : db_.Fields()) {
        if (field.numeric != 0 || field.rawBuffer == nullptr) continue;
        VariantClear(&field.value);
        if (field.indicator == -1) continue;
        if (field.dateKind != 0) {
            const auto* date = static_cast<const unsigned char*>(field.rawBuffer);
            char text[64];
            std::snprintf(text, sizeof text, "%02d%02d-%02d-%02d %02d:%02d:%02d", date[0] - 100,
                          date[1] - 100, date[2], date[3], date[4] - 1, date[5] - 1, date[6] - 1);
            field.value.vt = VT_BSTR;
            field.value.bstrVal = NewText(qx::AnsiToWide(text));
        } else {
            field.value.vt = VT_BSTR;
            field.value.bstrVal = SysAllocString(static_cast<const OLECHAR*>(field.rawBuffer));
        }
    }
    return 1;
}
