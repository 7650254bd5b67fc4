// Text tools that splice pieces into a SQL statement at the keyword positions SqlTokenize
// found (tokenized with kSqlClauseKeywords). Each rewrites `sql` in place and leaves a
// statement without its anchor keyword unchanged. All text is ANSI in the given code page.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/sql/sql_tokenizer.h"

// «select a from t» + "b" gives «select a, b from t»: after the item before the keyword that
// follows the first "select".
void InsertSelectItem(std::string& sql, std::string_view item, std::span<const SqlToken> tokens);

// «… from t where …» + "u" gives «… from t,u where …».
void InsertFromItem(std::string& sql, std::string_view item, std::span<const SqlToken> tokens);

// An existing condition becomes «where ( old ) AND condition »; without a "where" the clause
// « WHERE condition » goes before the keyword that follows the first "from".
void InsertWhereCondition(std::string& sql, std::string_view condition,
                          std::span<const SqlToken> tokens);

// Puts items first (before) or last in the first "order by" clause, or appends
// « ORDER BY items»; existing items that the new ones repeat are dropped. Remove mode takes
// the clause out, up to the next keyword.
void InsertOrderBy(std::string& sql, std::string_view items, std::span<const SqlToken> tokens,
                   bool before, bool remove, UINT codePage = CP_ACP);

// As InsertOrderBy for "group by"; without one the clause goes before the first "order".
// Existing items are kept.
void InsertGroupBy(std::string& sql, std::string_view items, std::span<const SqlToken> tokens,
                   bool before, bool remove);

// Everything between the first "select" and the next keyword becomes « items ».
void ReplaceSelectList(std::string& sql, std::string_view items, std::span<const SqlToken> tokens);

// Drops from the comma-separated `existing` every item that starts with the column of a new
// item (its first word, ignoring case) or holds that column followed by whitespace; the rest is
// trimmed of whitespace and rejoined with ",".
void RemoveRepeatedOrderItems(std::string& existing, std::string_view newItems,
                              UINT codePage = CP_ACP);

// «exec name params…»: true when something follows "exec "; *nameStart is the offset of the
// procedure name, *paramStart the offset of the second word, or 0 when there is none.
bool IsExecStatement(std::string_view sql, size_t* nameStart, size_t* paramStart);

// The older clause tools: the items of an existing "order by" / "group by" clause are
// replaced with `items`, or « ORDER BY items » / « GROUP BY items » is appended.
void AppendOrderByOld(std::string& sql, std::string_view items, std::span<const SqlToken> tokens);
void AppendGroupByOld(std::string& sql, std::string_view items, std::span<const SqlToken> tokens);
