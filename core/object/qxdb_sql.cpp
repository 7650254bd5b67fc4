// The object's SQL text: the effective statement of an Open and the Tools_ methods, which
// convert to ANSI, apply one text tool and convert back.
#include <algorithm>

#include "core/object/qxdb.h"
#include "core/sql/sql_tokenizer.h"
#include "core/sql/sql_tools.h"

namespace {

// Room of the procedure-name and parameter-list buffers that a procedure call sends; a
// longer text is refused rather than cut, which would call a different procedure.
constexpr size_t kMaxProcedureName = 99;
constexpr size_t kMaxParameterList = 10239;

std::u16string_view View(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

bool IsNullOrEmpty(BSTR text) {
    return SysStringLen(text) == 0;
}

// Applies one tool to the caller's text and hands back a new string in its place; a null
// text counts as empty.
template <class Tool>
HRESULT RewriteSql(BSTR* pSQL, Tool tool) {
    if (pSQL == nullptr) return S_OK;
    std::string sql = qx::WideToAnsi(View(*pSQL));
    const std::vector<SqlToken> tokens = SqlTokenize(sql, kSqlClauseKeywords);
    tool(sql, tokens);
    SysFreeString(*pSQL);
    *pSQL = qx::Bstr::FromAnsi(sql).Detach();
    return S_OK;
}

}  // namespace

qx::Bstr QXDb::BuildEffectiveSql(const qx::Bstr& sql, const qx::Bstr& filter, const qx::Bstr& sort,
                                 const qx::Bstr& select, std::string* procName,
                                 std::string* params) {
    procName->clear();
    params->clear();
    if (sql.empty()) return sql;
    std::string text = sql.ToAnsi();

    size_t nameStart = 0;
    size_t paramStart = 0;
    if (sql.length() > 6 && IsExecStatement(text, &nameStart, &paramStart)) {
        if (paramStart > 0) {
            // Of several blanks before the parameters, all but the last stay in the name.
            const size_t nameEnd = paramStart - 1;
            if (nameEnd - nameStart > kMaxProcedureName ||
                text.size() - paramStart > kMaxParameterList)
                return qx::Bstr();
            procName->assign(text, nameStart, nameEnd - nameStart);
            params->assign(text, paramStart);
        }
        return sql;
    }

    // A null property is not an empty one: it skips the short cut and the text takes the
    // round trip through the code page.
    auto emptyNotNull = [](const qx::Bstr& b) { return !b.is_null() && b.empty(); };
    if (emptyNotNull(filter) && emptyNotNull(sort) && emptyNotNull(select)) return sql;

    if (!filter.empty())
        InsertWhereCondition(text, filter.ToAnsi(), SqlTokenize(text, kSqlClauseKeywords));
    if (!sort.empty())
        InsertOrderBy(text, sort.ToAnsi(), SqlTokenize(text, kSqlClauseKeywords), true, false);
    if (!select.empty())
        ReplaceSelectList(text, select.ToAnsi(), SqlTokenize(text, kSqlClauseKeywords));
    return qx::Bstr::FromAnsi(text);
}

qx::Bstr QXDb::ConstructSql() {
    return BuildEffectiveSql(m_Sql, m_Filter, m_Sort, m_Select, &m_procName, &m_rpcParams);
}

bool QXDb::ConstructSqlToBuffer(OLECHAR* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return false;
    const qx::Bstr sql = ConstructSql();
    buffer[0] = 0;
    if (sql.is_null() && !m_Sql.is_null()) return false;
    const std::u16string_view text = sql.view();
    if (text.size() >= capacity) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

HRESULT QXDb::Tools_InsertSelect(BSTR* pSQL, BSTR Select) {
    if (IsNullOrEmpty(Select)) return S_OK;
    const std::string item = qx::WideToAnsi(View(Select));
    return RewriteSql(pSQL, [&](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertSelectItem(sql, item, tokens);
    });
}

HRESULT QXDb::Tools_InsertFrom(BSTR* pSQL, BSTR from) {
    if (IsNullOrEmpty(from)) return S_OK;
    const std::string item = qx::WideToAnsi(View(from));
    return RewriteSql(pSQL, [&](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertFromItem(sql, item, tokens);
    });
}

HRESULT QXDb::Tools_InsertWhere(BSTR* pSQL, BSTR where) {
    if (IsNullOrEmpty(where)) return S_OK;
    const std::string condition = qx::WideToAnsi(View(where));
    return RewriteSql(pSQL, [&](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertWhereCondition(sql, condition, tokens);
    });
}

HRESULT QXDb::Tools_InsertGroupBy(BSTR* pSQL, BSTR groupby, VARIANT_BOOL before) {
    if (IsNullOrEmpty(groupby)) return S_OK;
    const std::string items = qx::WideToAnsi(View(groupby));
    return RewriteSql(pSQL, [&](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertGroupBy(sql, items, tokens, before != 0, false);
    });
}

HRESULT QXDb::Tools_InsertOrderBy(BSTR* pSQL, BSTR orderby, VARIANT_BOOL before) {
    if (IsNullOrEmpty(orderby)) return S_OK;
    const std::string items = qx::WideToAnsi(View(orderby));
    return RewriteSql(pSQL, [&](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertOrderBy(sql, items, tokens, before != 0, false);
    });
}

HRESULT QXDb::Tools_RemoveGroupBy(BSTR* pSQL) {
    return RewriteSql(pSQL, [](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertGroupBy(sql, {}, tokens, false, true);
    });
}

HRESULT QXDb::Tools_RemoveOrderBy(BSTR* pSQL) {
    return RewriteSql(pSQL, [](std::string& sql, const std::vector<SqlToken>& tokens) {
        InsertOrderBy(sql, {}, tokens, false, true);
    });
}
