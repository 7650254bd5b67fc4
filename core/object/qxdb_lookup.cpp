// The select-list alias resolver and the one-call value lookup (toName). Both work on the
// object's SQL text; texts are ANSI in the process's code page where the SQL tools need it.
#include <string>
#include <string_view>
#include <vector>

#include "core/object/qxdb.h"
#include "core/sql/select_items.h"
#include "core/sql/sql_tokenizer.h"
#include "core/sql/sql_tools.h"
#include "core/sql/string_utils_ansi.h"
#include "core/sql/string_utils_wide.h"
#include "platform/codepage/codepage.h"
#include "platform/variant/variant.h"

namespace {

std::u16string_view View(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Replaces the caller's result text, freeing what it held; the text may be the old one.
void SetResult(BSTR* result, std::u16string_view text) {
    if (result == nullptr) return;
    const BSTR fresh = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    SysFreeString(*result);
    *result = fresh;
}

bool IsWord(const SqlToken& token, std::string_view keyword, UINT page) {
    return sqltext::EqualsIgnoreCase(token.word, keyword, page);
}

// "name=value" split at "=": the name and the value (empty when there is none; pieces after
// a second "=" are ignored). False for an empty item, which names nothing.
bool SplitItem(const qx::Bstr& item, qx::Bstr* name, qx::Bstr* value) {
    std::vector<qx::Bstr> pieces;
    uint32_t count = 0;
    SplitW(&pieces, item.get(), 2, &count, u"=");
    if (count == 0) return false;
    *name = std::move(pieces[0]);
    *value = count > 1 ? std::move(pieces[1]) : qx::Bstr(u"");
    return true;
}

// Puts the object's Sql back as it was when the lookup began, on every way out.
class SqlKeeper {
  public:
    explicit SqlKeeper(IQXDb& db) : db_(db) { db_.get_Sql(kept_.Out()); }
    ~SqlKeeper() { db_.put_Sql(kept_.get()); }
    SqlKeeper(const SqlKeeper&) = delete;
    SqlKeeper& operator=(const SqlKeeper&) = delete;

  private:
    IQXDb& db_;
    qx::Bstr kept_;
};

}  // namespace

// ---- Alias resolver

HRESULT QXDb::ResolveSelectAlias(SHORT mode, BSTR name, BSTR* result, LONG* index) {
    if (index != nullptr) *index = -1;
    if (m_Sql.empty() || SysStringLen(name) == 0) {
        SetResult(result, u"");
        return E_FAIL;
    }
    auto fail = [&] {
        SetResult(result, View(name));
        return E_FAIL;
    };

    const UINT page = GetACP();
    const std::string source =
        m_Select.empty() ? m_Sql.ToAnsi() : "SELECT " + m_Select.ToAnsi() + " FROM ";
    const std::vector<SqlToken> clauses = SqlTokenize(source, kSqlClauseKeywords, page);
    if (clauses.size() < 2 || !IsWord(clauses[0], "select", page) ||
        !IsWord(clauses[1], "from", page))
        return fail();
    const size_t listStart = clauses[0].position + 6;
    if (clauses[1].position < listStart) return fail();
    const std::string_view list =
        std::string_view(source).substr(listStart, clauses[1].position - listStart);

    LONG fieldIndex = -1;
    if (mode == 0) static_cast<IQXDbInternal*>(this)->FindFieldEx(name, &fieldIndex, nullptr);

    const std::string sought = qx::WideToAnsi(View(name), page);
    static constexpr std::string_view kComma[] = {","};
    const std::vector<SqlToken> commas = SqlTokenize(list, kComma, page);
    size_t itemStart = 0;
    // The end record closes the last item.
    for (size_t i = 0; i < commas.size(); ++i) {
        const std::string_view item = list.substr(itemStart, commas[i].position - itemStart);
        itemStart = commas[i].position + 1;
        if (mode == 0 && fieldIndex >= 0 && static_cast<LONG>(i) != fieldIndex) continue;

        const SelectItem parts = SplitAtAs(item, page);
        const std::string namePart = NamePart(parts.expression, page);
        const std::string* found = nullptr;
        if (mode == 0)
            found = fieldIndex >= 0 || sought == parts.alias ? &namePart : nullptr;
        else
            found = sought == namePart ? &parts.alias : nullptr;
        if (found != nullptr) {
            SetResult(result, qx::AnsiToWide(*found, page));
            if (index != nullptr) *index = static_cast<LONG>(i);
            return S_OK;
        }
    }
    return fail();
}

HRESULT QXDb::ResolveSelectAlias_Forward(BSTR name, BSTR* result) {
    return static_cast<IQXDbInternal*>(this)->ResolveSelectAlias(0, name, result, nullptr);
}

// ---- Value lookup

bool QXDb::ReplaceBraceParams(const qx::Bstr* items, size_t count) {
    std::u16string output;
    std::u16string placeholder;
    bool inside = false;
    bool replaced = false;
    for (const char16_t c : m_Sql.view()) {
        if (!inside) {
            if (c == u'{')
                inside = true;
            else if (c != u'}')
                output += c;
            continue;
        }
        if (c != u'}') {
            placeholder += c;
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            qx::Bstr itemName, value;
            if (SplitItem(items[i], &itemName, &value) && itemName.view() == placeholder) {
                output += value.view();
                replaced = true;
                break;
            }
        }
        placeholder.clear();
        inside = false;
    }
    // An unterminated "{" has taken the rest of the text with it.
    if (replaced) put_Sql(qx::Bstr(output).get());
    return replaced;
}

void QXDb::AddWhereParams(const qx::Bstr* items, size_t count) {
    const UINT page = GetACP();
    std::string sql = m_Sql.ToAnsi(page);
    for (size_t i = 0; i < count; ++i) {
        qx::Bstr name, value;
        if (!SplitItem(items[i], &name, &value)) continue;
        // Values are SQL text as the caller wrote them: quotes and escaping are the caller's.
        const std::string condition = name.ToAnsi(page) + " = " + value.ToAnsi(page);
        InsertWhereCondition(sql, condition, SqlTokenize(sql, kSqlClauseKeywords, page));
    }
    put_Sql(qx::Bstr::FromAnsi(sql, page).get());
}

bool QXDb::LookupValueText(const VARIANT& value, BSTR* out) {
    if (out == nullptr) return false;
    if (value.vt == VT_BSTR) {
        *out =
            value.bstrVal ? SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal)) : nullptr;
        return true;
    }
    VARIANT source = value;  // VarFormat takes its input by a non-const pointer
    OLECHAR noFormat[] = u"";
    BSTR text = nullptr;
    if (FAILED(VarFormat(&source, noFormat, 0, 0, VAR_FORMAT_NOSUBSTITUTE, &text))) return false;
    *out = text;
    return true;
}

void QXDb::ReadLookupValue(SHORT column, BSTR* value) {
    VARIANT_BOOL eof = VARIANT_TRUE;
    if (FAILED(IsEOF(&eof))) eof = VARIANT_TRUE;
    LONG count = 0;
    QXField* fields = nullptr;
    if (FAILED(static_cast<IQXDbInternal*>(this)->GetFields(&count, &fields))) count = 0;
    if (column < count && eof == VARIANT_FALSE) {
        GetValues();
        // The records as GetValues left them: the array may have been made anew.
        if (static_cast<size_t>(column) < m_fields.size())
            LookupValueText(m_fields[static_cast<size_t>(column)].value, value);
    }
    Close();
}

HRESULT QXDb::toName(SHORT sIndex, BSTR bstrParams, BSTR* pValue) {
    if (sIndex < 0) return S_FALSE;
    const SqlKeeper keeper(*this);

    if (SysStringLen(bstrParams) > 0) {
        std::vector<qx::Bstr> items;
        uint32_t count = 0;
        SplitW(&items, bstrParams, CountTokensW(bstrParams, u";"), &count, u";");
        if (count > 0 && !ReplaceBraceParams(items.data(), count))
            AddWhereParams(items.data(), count);
    }

    // A failed open keeps its error text in the object, for GetError.
    qx::Bstr openError;
    if (static_cast<IQXDbInternal*>(this)->OpenInternal(openError.Out()) == S_OK)
        ReadLookupValue(sIndex, pValue);
    return S_OK;
}
