/*
 * Splices items, conditions and clauses into a SQL statement at the byte offsets a token list
 * supplies. An edit looks up its anchor keyword through Keywords, works out where the text before
 * the cut ends and the text after it begins, and has Join build the new statement from those
 * views. The offsets describe the statement as it was tokenized, so once an edit has changed the
 * text, the list is stale and the statement must be tokenized again before the next edit.
 */
#include "core/sql/sql_tools.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The token list with bounds that hold even for a list that does not fit the text: an
// offset past the end of the text counts as the end.
class Keywords {
  public:
    // Stores views only. Assigning to the string behind text invalidates them, so the edits below
    // make that assignment their last use of the object.
    Keywords(std::string_view text, std::span<const SqlToken> tokens)
        : text_(text), tokens_(tokens) {}

    size_t count() const { return tokens_.size(); }
    // The first record spelling keyword, or kNone.
    size_t Find(std::string_view keyword) const {
        for (size_t k = 0; k < tokens_.size(); ++k)
            if (Is(k, keyword)) return k;
        return kNone;
    }
    // Checks k itself, so callers may ask about the record after a match without a bounds test.
    // Pos has no such check and needs k below count().
    bool Is(size_t k, std::string_view keyword) const {
        return k < tokens_.size() && sqltext::EqualsIgnoreCase(tokens_[k].word, keyword, CP_UTF8);
    }
    size_t Pos(size_t k) const { return std::min(tokens_[k].position, text_.size()); }
    bool IsEnd(size_t k) const { return k + 1 == tokens_.size(); }
    // Where an item list before record k ends: one byte before the keyword (its separator),
    // or the end of the text for the end record.
    size_t CutBefore(size_t k) const {
        // In «select a from t» the "from" stands at 9, so the cut is at 8 and the blank stays with
        // the tail. The end record has no separator before it, and at offset 0 there is no byte to
        // step back over.
        const size_t p = Pos(k);
        return IsEnd(k) || p == 0 ? p : p - 1;
    }

    std::string_view Head(size_t x) const { return text_.substr(0, std::min(x, text_.size())); }
    std::string_view Tail(size_t x) const {
        return x >= text_.size() ? std::string_view() : text_.substr(x);
    }
    std::string_view Between(size_t from, size_t to) const {
        to = std::min(to, text_.size());
        return from < to ? text_.substr(from, to - from) : std::string_view();
    }

  private:
    std::string_view text_;
    std::span<const SqlToken> tokens_;
};

// Copies the pieces into a fresh string, so they may be views into the very statement the caller
// then overwrites with the result.
std::string Join(std::initializer_list<std::string_view> pieces) {
    size_t size = 0;
    for (std::string_view p : pieces)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : pieces)
        out.append(p);
    return out;
}

// Pieces between ","; an empty text has none, empty pieces count. A "," is never a trail
// byte (those start at 0x40), so a byte scan is exact under 936 too.
std::vector<std::string_view> SplitAtComma(std::string_view text) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        pieces.push_back(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // The piece after the last comma is pushed before the loop ends, so "a," gives "a" and "".
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

// Whitespace at both ends; no whitespace byte can be a trail byte.
std::string_view Trim(std::string_view s) {
    size_t first = 0;
    size_t end = s.size();
    while (first < end && sqltext::IsSpace(s[first]))
        ++first;
    while (end > first && sqltext::IsSpace(s[end - 1]))
        --end;
    return s.substr(first, end - first);
}

// The first word: the text up to its first whitespace byte.
std::string_view FirstWord(std::string_view s) {
    size_t end = 0;
    while (end < s.size() && !sqltext::IsSpace(s[end]))
        ++end;
    return s.substr(0, end);
}

bool StartsWithIgnoreCase(std::string_view item, std::string_view column, UINT page) {
    return item.size() >= column.size() &&
           sqltext::EqualsIgnoreCase(column, item.substr(0, column.size()), page);
}

// A case-sensitive search for sought followed by a whitespace byte that only matches where a
// character begins.
bool ContainsWordAtCharacter(std::string_view item, std::string_view sought, UINT page) {
    // The strict comparison leaves room for the whitespace byte read just after the match.
    // Stepping by whole characters keeps a trail byte from being taken for the start of the word.
    for (size_t i = 0; i + sought.size() < item.size(); i += sqltext::CharBytes(item, i, page))
        if (item.compare(i, sought.size(), sought) == 0 &&
            sqltext::IsSpace(item[i + sought.size()]))
            return true;
    return false;
}

void AppendOldClause(std::string& sql, std::string_view items, std::span<const SqlToken> tokens,
                     std::string_view keyword, std::string_view clause) {
    const Keywords t(sql, tokens);
    const size_t k = t.Find(keyword);
    // The keyword counts as a clause only with "by" right after it and one more record to mark
    // where the old items end; otherwise a new clause is appended.
    if (k != kNone && k + 2 < t.count() && t.Is(k + 1, "by")) {
        sql = Join({t.Head(t.Pos(k + 1) + 2), " ", items, " ", t.Tail(t.Pos(k + 2))});
        return;
    }
    sql = Join({sql, clause, items, " "});
}

}  // namespace

void InsertSelectItem(std::string& sql, std::string_view item, std::span<const SqlToken> tokens) {
    const Keywords t(sql, tokens);
    const size_t k = t.Find("select");
    // Needs a record after "select", be it a keyword or the end record, to know where the list
    // stops.
    if (k == kNone || k + 1 >= t.count()) return;
    const size_t p = t.CutBefore(k + 1);
    sql = Join({t.Head(p), ", ", item, t.Tail(p)});
}

void InsertFromItem(std::string& sql, std::string_view item, std::span<const SqlToken> tokens) {
    const Keywords t(sql, tokens);
    const size_t k = t.Find("from");
    if (k == kNone || k + 1 >= t.count()) return;
    // The head stops before the separator and the tail starts at the keyword itself, so the blank
    // between them is dropped and the one added after item replaces it.
    sql = Join({t.Head(t.CutBefore(k + 1)), ",", item, " ", t.Tail(t.Pos(k + 1))});
}

void InsertWhereCondition(std::string& sql, std::string_view condition,
                          std::span<const SqlToken> tokens) {
    const Keywords t(sql, tokens);
    size_t k = t.Find("where");
    if (k != kNone && k + 1 < t.count()) {
        // 5 is the length of "where". The old condition is put in parentheses so that an OR inside
        // it cannot bind more loosely than the added AND: «where a=1 or b=2» with "c=3" gives
        // «where ( a=1 or b=2) AND c=3 ».
        const size_t c = t.Pos(k) + 5;
        const size_t r = t.Pos(k + 1);
        sql = Join({t.Head(c), " (", t.Between(c, r), ") AND ", condition, " ", t.Tail(r)});
        return;
    }
    k = t.Find("from");
    if (k == kNone || k + 1 >= t.count()) return;
    const size_t c = t.Pos(k + 1);
    sql = Join({t.Head(c), " WHERE ", condition, " ", t.Tail(c)});
}

void InsertOrderBy(std::string& sql, std::string_view items, std::span<const SqlToken> tokens,
                   bool before, bool remove, UINT codePage) {
    const Keywords t(sql, tokens);
    const size_t k = t.Find("order");
    const bool found = k != kNone;
    size_t c = sql.size();
    size_t r = sql.size();
    if (found) {
        if (k + 2 >= t.count() || !t.Is(k + 1, "by")) return;
        if (remove) {
            // Drops everything from "order" up to the record after "by"; the blank before "order"
            // stays.
            sql = Join({t.Head(t.Pos(k)), t.Tail(t.Pos(k + 2))});
            return;
        }
        // 3 skips "by" and its separator, so new items land right before the first old one. When
        // adding last, the separator before the next record is left out, since glue supplies a
        // blank.
        c = before ? t.Pos(k + 1) + 3 : t.CutBefore(k + 2);
        r = before ? c : t.Pos(k + 2);
    } else if (remove) {
        return;
    }
    // A copy, because the duplicate removal rewrites its argument while sql must stay intact for
    // the views Join still reads.
    std::string rest(t.Tail(r));
    RemoveRepeatedOrderItems(rest, items, codePage);
    const std::string_view lead = !found ? " ORDER BY " : before ? "" : ", ";
    // Removal can leave nothing: putting "a desc" before the items of «order by a» empties rest,
    // and a separator would then dangle at the end.
    const std::string_view glue = rest.empty() ? "" : before ? ", " : " ";
    sql = Join({t.Head(c), lead, items, glue, rest});
}

void InsertGroupBy(std::string& sql, std::string_view items, std::span<const SqlToken> tokens,
                   bool before, bool remove) {
    const Keywords t(sql, tokens);
    const size_t k = t.Find("group");
    const bool found = k != kNone;
    size_t c = sql.size();
    size_t r = sql.size();
    if (found) {
        // An "order"-style half clause is not completed: "group" without "by", or with no record
        // after it, leaves the statement alone.
        if (k + 2 >= t.count() || !t.Is(k + 1, "by")) return;
        if (remove) {
            sql = Join({t.Head(t.Pos(k)), t.Tail(t.Pos(k + 2))});
            return;
        }
        c = before ? t.Pos(k + 1) + 3 : t.CutBefore(k + 2);
        r = before ? c : t.Pos(k + 2);
    } else if (remove) {
        return;
    } else if (const size_t j = t.Find("order"); j != kNone) {
        // An "order" at offset 0 has no byte before it to cut at.
        c = r = t.Pos(j) > 0 ? t.Pos(j) - 1 : 0;
    }
    // Adding "b" last to «group by a order by a» cuts at 10 and resumes at 11, which gives «group
    // by a,b order by a».
    const std::string_view lead = !found ? " GROUP BY " : before ? "" : ",";
    const std::string_view glue = found && before ? "," : " ";
    sql = Join({t.Head(c), lead, items, glue, t.Tail(r)});
}

void ReplaceSelectList(std::string& sql, std::string_view items, std::span<const SqlToken> tokens) {
    const Keywords t(sql, tokens);
    const size_t k = t.Find("select");
    // Unlike InsertSelectItem this needs two records after "select", so with a list closed by its
    // end record a real keyword must follow: «select 1» stays as it is.
    if (k == kNone || k + 2 >= t.count()) return;
    const size_t c = t.Pos(k) + 6;
    sql = Join({t.Head(c), " ", items, " ", t.Tail(t.Pos(k + 1))});
}

void RemoveRepeatedOrderItems(std::string& existing, std::string_view newItems, UINT codePage) {
    const UINT page = sqltext::ResolvePage(codePage);
    // These are views into existing, which therefore must not change until joined is complete.
    std::vector<std::string_view> kept = SplitAtComma(existing);
    for (std::string_view& item : kept)
        item = Trim(item);
    for (std::string_view item : SplitAtComma(newItems)) {
        const std::string_view column = FirstWord(Trim(item));
        // An empty column would match the start of every old item and drop them all.
        if (column.empty()) continue;
        // For the new item "id desc" the column is "id": an old "ID asc" goes by its start, and
        // "t.id asc" because "id" is followed by a blank there.
        std::erase_if(kept, [&](std::string_view old) {
            return StartsWithIgnoreCase(old, column, page) ||
                   ContainsWordAtCharacter(old, column, page);
        });
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += ',';
        joined.append(kept[i]);
    }
    existing = std::move(joined);
}

bool IsExecStatement(std::string_view sql, size_t* nameStart, size_t* paramStart) {
    // Only blanks matter here, and a blank is never a trail byte: bytes are exact under 936.
    size_t name = 0;
    size_t params = 0;
    bool exec = sql.size() > 4 && sqltext::EqualsIgnoreCase(sql.substr(0, 4), "exec", CP_UTF8) &&
                sql[4] == ' ';
    if (exec) {
        // The name cannot start before offset 5, so 0 is free to mean "none" in both results.
        size_t i = 5;
        while (i < sql.size() && sql[i] == ' ')
            ++i;
        exec = i < sql.size();
        if (exec) {
            name = i;
            for (size_t j = i + 1; j < sql.size(); ++j) {
                // A non-blank after a blank starts the second word: «exec p 1» gives name 5 and
                // parameters 7. Starting at i + 1 keeps the name itself from matching.
                if (sql[j] != ' ' && sql[j - 1] == ' ') {
                    params = j;
                    break;
                }
            }
        }
    }
    if (nameStart != nullptr) *nameStart = name;
    if (paramStart != nullptr) *paramStart = params;
    return exec;
}

void AppendOrderByOld(std::string& sql, std::string_view items, std::span<const SqlToken> tokens) {
    AppendOldClause(sql, items, tokens, "order", " ORDER BY ");
}

void AppendGroupByOld(std::string& sql, std::string_view items, std::span<const SqlToken> tokens) {
    AppendOldClause(sql, items, tokens, "group", " GROUP BY ");
}
