/*
 * Turns a SQLite failure into the ORA error a client expects. Lock conflicts are recognised by the
 * result code, the rest by the wording of SQLite's message, and names found in it are upper-cased
 * for the ORA text. The tests run in order and the first match wins, so the mapping depends on
 * SQLite's exact English phrases.
 */
#include "tests/oci_standin/sqlite_errors.h"

#include <sqlite3.h>

#include <cctype>

namespace standin {

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string After(const std::string& text, const std::string& head) {
    return text.substr(head.size());
}

// "t.c" as ("T"."C"), the way ORA-01400 names a column.
std::string QuotedColumn(const std::string& qualified) {
    const std::string upper = Upper(qualified);
    const size_t dot = upper.find('.');
    if (dot == std::string::npos) return "\"" + upper + "\"";
    return "\"" + upper.substr(0, dot) + "\".\"" + upper.substr(dot + 1) + "\"";
}

}  // namespace

ErrorRecord OraFromSqlite(int rc, const std::string& message) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // which is SQLITE_BUSY.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Ora(kResourceBusy);
    if (StartsWith(message, "no such table: ")) return Ora(kNoSuchTable);
    if (StartsWith(message, "no such column: "))
        return Ora(kInvalidIdentifier, Upper(After(message, "no such column: ")));
    if (StartsWith(message, "no such function: "))
        return Ora(kInvalidIdentifier, Upper(After(message, "no such function: ")));
    if (message.find("already exists") != std::string::npos) return Ora(kNameInUse);
    // The columns are passed on as SQLite lists them: "t.a, t.b" becomes "T.A, T.B".
    if (StartsWith(message, "UNIQUE constraint failed: "))
        return Ora(kUniqueViolated, Upper(After(message, "UNIQUE constraint failed: ")));
    if (StartsWith(message, "NOT NULL constraint failed: "))
        return Ora(kCannotInsertNull, QuotedColumn(After(message, "NOT NULL constraint failed: ")));
    if (StartsWith(message, "CHECK constraint failed: "))
        return Ora(kCheckViolated, Upper(After(message, "CHECK constraint failed: ")));
    if (StartsWith(message, "FOREIGN KEY constraint failed")) return Ora(kParentKeyMissing);
    if (message.find("syntax error") != std::string::npos ||
        message.find("incomplete input") != std::string::npos)
        return Ora(kInvalidStatement);
    // Whatever matched no phrase keeps SQLite's own message, so the cause stays visible.
    return Ora(kInternal, message);
}

}  // namespace standin
