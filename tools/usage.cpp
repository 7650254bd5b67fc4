// The usage of qxdb, with its table of properties.
#include "tools/usage.h"

#include <algorithm>

#include "tools/property_table.h"

namespace {

// Assembles the help from a fixed introduction, one line for each entry of KnownProperties and a
// fixed closing part. The property lines come from the table that session.cpp also uses for its
// listing and for checking names, so a new entry appears in the help without a change here.
// KindTag ends such a line with the accepted values and brings its own leading space; plain text
// gets no tag.
std::string_view KindTag(ValueKind kind) {
    switch (kind) {
        case ValueKind::kWholeNumber:
            return " [number]";
        case ValueKind::kSmallNumber:
            return " [-32768 to 32767]";
        case ValueKind::kTrueFalse:
            return " [true/false]";
        case ValueKind::kText:
            break;
    }
    return "";
}

// A raw string keeps line breaks and backslashes as typed, and a closing parenthesis followed by a
// double quote would end it early. The last line break lets the first property start on its own
// line. The actions and options are plain text here, so a change to the command line needs a
// matching edit.
constexpr char kIntroduction[] =
    R"(qxdb: works the QuorvixDb component the way a script does: it creates QuorvixDb.QXDb
through COM and calls every member by name through IDispatch.

usage: qxdb [--component PATH] [--password] [--register] [NAME=VALUE | ACTION]...

Everything runs from left to right: a setting applies to the actions after it, and every
action runs, in order, until one fails. With settings and no action, qxdb prints the
properties below.

Actions:
  --open               run Sql and print its rows as a table
  --execute STATEMENT  run a statement; --execute - reads it from standard input
  --get NAME           print one property as NAME=VALUE

Options:
  --password           ask for the password at the terminal (no echo); without a terminal,
                       the first line of standard input is the password, taken without a
                       prompt, and the rest is the SQL of Sql=- or --execute -
  --register           register the component in the registry, then run the rest; each
                       user runs it once (qxdb also registers by itself on first use)
  --component PATH     work this component file instead of the one qxdb was built or
                       installed with
  -h, --help           print this text

Properties (NAME=VALUE; names in any case; Sql=- reads standard input):
)";

// The line break right after the opening parenthesis makes the blank line under the properties.
// Types 4 and 5 are the values of kTypeSqlite and kTypeMySql in session.cpp, and the exit codes
// are those of ExitCode; both must be kept in step by hand.
constexpr char kRest[] =
    R"(
Types and what each needs:
  0, 3   ADO over unixODBC: ConnectionString is an ODBC connection string, such as
         DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=FILE or DSN=NAME
  4      SQLite: ConnectionString is the database file, created when missing
  5      MySQL or MariaDB: Server, User, Database, and the password if the server asks
  1      Oracle: Database is the service name, with User and the password; the client
         library, libclntsh.so, is found through the API value of HKLM\SOFTWARE\ORACLE
  2      Sybase: Server is a server of the client's configuration (FreeTDS's freetds.conf),
         with User, the password and Database; the client libraries, libcs.so and
         libct.so (or FreeTDS's libct.so.4), need the key HKLM\SOFTWARE\SYBASE\Setup;
         Sql=exec NAME PARAMETERS calls a procedure; a NULL reads as an empty text
  99     the in-memory recordset: not available in this build

Output: one row a line, columns aligned. Inside a value a backslash shows as \\, a tab as
\t, CR as \r, LF as \n and other control bytes as \xHH, so the table stays a table; a NULL
shows as \N (a text never does: its backslash would be doubled). Type 4 gives SQL NULL as
the text NULL. Bytes show as hexadecimal (0x424D...) where the type gives bytes (0 and 3);
types 4 and 5 give every value as text. Passwords in printed properties and errors are
dropped.

Environment:
  QXDB_PASSWORD     the password (--password takes precedence); never shown
  QX_REGISTRY_FILE  the registry file (default ~/.config/qxplatform/registry)

Exit codes: 0 success, 1 a database failure (the component's text is printed), 2 a usage
error.
)";

}  // namespace

std::string UsageText() {
    // The longest name sets the column, so this pass has to finish before the first line is built.
    size_t width = 0;
    for (const PropertyInfo& property : KnownProperties())
        width = std::max(width, property.name.size());
    std::string text = kIntroduction;
    for (const PropertyInfo& property : KnownProperties()) {
        // With a longest name of 16, a name of 3 gets 16 - 3 + 2 = 15 spaces and the longest gets
        // 2, so the help begins after 20 characters on both lines.
        text +=
            "  " + std::string(property.name) + std::string(width - property.name.size() + 2, ' ');
        text += std::string(property.help);
        text += KindTag(property.kind);
        text += "\n";
    }
    return text + kRest;
}
