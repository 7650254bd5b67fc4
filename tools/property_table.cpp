// The host tool's table of QXDb's properties and the look-up of names close to a slip.
#include "tools/property_table.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// Holds the constant table of properties and answers questions from it: look-up by name,
// suggestions for a mistyped name and words for a kind of value. The pointers, span and views it
// returns refer to static data, so they stay valid for the whole run. Names are compared without
// regard to case, through Lower. The table's order shows in the suggestions, where equally close
// names keep it.
constexpr std::array kProperties = {
    PropertyInfo{"Type", ValueKind::kWholeNumber,
                 "the data source: 0 ADO, 3 SQL Server (ADO), 4 SQLite, 5 MySQL", true},
    PropertyInfo{"ConnectionString", ValueKind::kText,
                 "Types 0, 3: ODBC connection string; Type 4: database file", true},
    PropertyInfo{"Server", ValueKind::kText, "Type 5: host, host:port or host,port", true},
    PropertyInfo{"Database", ValueKind::kText, "Type 5: the database", true},
    PropertyInfo{"User", ValueKind::kText, "Type 5: the user name", true},
    PropertyInfo{"Password", ValueKind::kText,
                 "never on the command line: $QXDB_PASSWORD or --password", false},
    PropertyInfo{"Charset", ValueKind::kText,
                 "Type 5: character set (empty: that of the ANSI code page)", true},
    PropertyInfo{"Sql", ValueKind::kText, "the query that --open runs (- reads standard input)",
                 true},
    PropertyInfo{"Filter", ValueKind::kText, "SQL text added to the query's WHERE clause", true},
    PropertyInfo{"Sort", ValueKind::kText, "SQL text put first in the query's ORDER BY", true},
    PropertyInfo{"Select", ValueKind::kText, "SQL select list that replaces the query's own", true},
    PropertyInfo{"Silence", ValueKind::kTrueFalse,
                 "0: message boxes go to standard error; default 1", true},
    PropertyInfo{"FetchCount", ValueKind::kWholeNumber, "rows per fetch batch (Sybase, Oracle)",
                 true},
    PropertyInfo{"UseBdo", ValueKind::kSmallNumber, "stored and saved only", true},
    PropertyInfo{"BdoId", ValueKind::kText, "stored and saved only", true},
    PropertyInfo{"BdoName", ValueKind::kText, "stored and saved only", true},
    PropertyInfo{"BdoAlias", ValueKind::kText, "stored and saved only", true},
};

// The cast to unsigned char matters where char is signed: a byte above 127 would reach tolower as
// a negative number, which is undefined.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Edits between two names ignoring case, a swap of neighbours counting as one.
size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the fewest edits that turn the first i characters of a into the first j of b. The
    // extra row and column stand for the empty prefix, and the last cell is the answer.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Reaching the empty prefix takes one deletion per character; the next loop does the same for
    // insertions.
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            // The three choices are to delete from a, to insert from b, and to replace or keep the
            // character.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two crossed neighbours cost one edit instead of two replacements. For "Tpye" and
            // "Type", at i = 3 and j = 3, the cell becomes d[1][1] + 1 = 1. The tests on i and j
            // keep the indexes from going below zero.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::span<const PropertyInfo> KnownProperties() {
    return kProperties;
}

// Null when the table has no such name.
const PropertyInfo* FindProperty(std::string_view name) {
    for (const PropertyInfo& property : kProperties)
        if (EqualNoCase(property.name, name)) return &property;
    return nullptr;
}

std::vector<std::string_view> SimilarPropertyNames(std::string_view name) {
    // Short names tolerate one slip, longer ones two; a start of three letters or more counts.
    const size_t tolerated = name.size() <= 4 ? 1 : 2;
    std::vector<std::pair<size_t, std::string_view>> close;
    for (const PropertyInfo& property : kProperties) {
        const size_t distance = Distance(name, property.name);
        // A name that only begins with the typed text ranks behind all names within tolerance.
        // "Conn" tolerates 1 and is 12 edits from ConnectionString, so it enters as a prefix with
        // rank 2.
        if (distance <= tolerated)
            close.emplace_back(distance, property.name);
        else if (name.size() >= 3 && StartsWithNoCase(property.name, name))
            close.emplace_back(tolerated + 1, property.name);
    }
    // Stability keeps table order among equals: "Bdo" gives BdoId, BdoName and BdoAlias, all with
    // rank 2.
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> names;
    for (const auto& entry : close)
        names.push_back(entry.second);
    return names;
}

std::string_view KindWords(ValueKind kind) {
    switch (kind) {
        case ValueKind::kWholeNumber:
            return "a whole number";
        case ValueKind::kSmallNumber:
            return "a whole number from -32768 to 32767";
        case ValueKind::kTrueFalse:
            return "true or false (or 1 or 0)";
        // Leaves the switch for the return below, which also gives callers an answer for a value
        // outside the enum.
        case ValueKind::kText:
            break;
    }
    return "text";
}

bool IsPasswordName(std::string_view name) {
    return EqualNoCase(name, "Password");
}
