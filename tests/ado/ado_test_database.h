// The database an ADO back-end test works in, for the driver its program was built for: a
// fresh SQLite file through Debian's SQLite ODBC driver, or a schema of this process's own on
// the run's PostgreSQL server through psqlODBC (the tests of a run share its one database).
// A connection of the test's own stands beside the object's, to seed tables and read back.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ado/ado_wrappers.h"
#include "platform/codepage/codepage.h"
#include "tests/support/test_env.h"

namespace qxtest {

#if defined(QX_ADO_TEST_POSTGRES)
inline constexpr bool kPostgres = true;
#else
inline constexpr bool kPostgres = false;
#endif

// The value for the driver of this program, where the two dialects differ.
template <class T>
T ByDriver(T sqlite, T postgres) {
    if constexpr (kPostgres) return postgres;
    return sqlite;
}

inline constexpr char kSqliteDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The folder whose odbcinst.ini names the drivers: the server's for PostgreSQL (see
// tests/postgres/start_server.sh); SQLite is loaded by its path.
inline std::string PostgresServerFolder() {
    const char* folder = std::getenv("QX_POSTGRES_SERVER_DIR");
    return folder != nullptr ? folder : "";
}

class AdoTestDatabase {
  public:
    // folder: the test's own temporary folder, where a SQLite database file is made.
    explicit AdoTestDatabase(const std::string& folder) {
        if constexpr (kPostgres) {
            const std::map<std::string, std::string> facts = ServerFacts();
            const std::u16string schema = u"qx_" + Ascii(std::to_string(getpid()));
            prefix_ = u"DRIVER={PostgreSQL Unicode};Server=" + Ascii(facts.at("host")) + u";Port=" +
                      Ascii(facts.at("port")) + u";Database=" + Ascii(facts.at("database")) +
                      u";Uid=" + Ascii(facts.at("user")) + u";";
            password_ = Ascii(facts.at("password"));
            // Booleans as booleans rather than "1"/"0" text, bytea as long binary whatever
            // the driver's default, and every session in the schema of this process.
            suffix_ =
                u";BoolsAsChar=0;ByteaAsLongVarBinary=1;ConnSettings=SET search_path TO " + schema;
            side_.Open(prefix_ + u"Pwd=" + password_);
            // A schema left by a run that was killed goes first.
            Exec(u"DROP SCHEMA IF EXISTS " + schema + u" CASCADE");
            Exec(u"CREATE SCHEMA " + schema);
            Exec(u"SET search_path TO " + schema);
            dropAtEnd_ = u"DROP SCHEMA " + schema + u" CASCADE";
            connectionString_ = prefix_ + u"Pwd=" + password_ + suffix_;
            failingSuffix_ = suffix_;  // with a wrong password
        } else {
            prefix_ = u"DRIVER=" + Ascii(kSqliteDriver) + u";";
            connectionString_ = prefix_ + u"Database=" + qx::Utf8ToWide(folder + "/data.db");
            side_.Open(connectionString_);
            failingSuffix_ = u";Database=" + qx::Utf8ToWide(folder + "/no-such-folder/x.db");
        }
    }
    ~AdoTestDatabase() {
        if (dropAtEnd_.empty()) return;
        try {
            Exec(u"SET lock_timeout = '10s'");
            Exec(dropAtEnd_);
        } catch (const qx::ComError&) {
            // The next run of this process id drops it.
        }
    }
    AdoTestDatabase(const AdoTestDatabase&) = delete;
    AdoTestDatabase& operator=(const AdoTestDatabase&) = delete;

    const std::u16string& ConnectionString() const { return connectionString_; }

    // A connection string with a password in it that cannot connect (a wrong password, or a
    // database file in a missing folder), and the same with the password's value left out.
    struct Failing {
        std::u16string text;
        std::u16string shown;
    };
    Failing FailingConnectionString(std::u16string_view secret) const {
        return {prefix_ + u"Pwd=" + std::u16string(secret) + failingSuffix_,
                prefix_ + u"Pwd=" + failingSuffix_};
    }

    void Exec(std::u16string_view sql) const { side_.Execute(sql, nullptr, adCmdText); }
    qx::ado::RecordsetPtr Query(std::u16string_view sql) const {
        qx::ado::RecordsetPtr rs = qx::ado::RecordsetPtr::Create();
        rs.PutCursorLocation(adUseClient);
        rs.Open(sql, side_, adOpenStatic, adLockOptimistic, adCmdText);
        return rs;
    }
    const qx::ado::ConnectionPtr& Side() const { return side_; }

    // A long binary column's declared type and a literal of the bytes.
    static std::u16string BinaryType() { return ByDriver(u"longvarbinary", u"bytea"); }
    static std::u16string BinaryLiteral(const std::vector<BYTE>& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::u16string hex;
        for (BYTE b : bytes) {
            hex += static_cast<char16_t>(digits[b >> 4]);
            hex += static_cast<char16_t>(digits[b & 15]);
        }
        return ByDriver(u"x'" + hex + u"'", u"'\\x" + hex + u"'::bytea");
    }

  private:
    static std::u16string Ascii(const std::string& text) {
        return std::u16string(text.begin(), text.end());
    }
    // start_server.sh leaves one key=value a line in <folder>/connection.
    static std::map<std::string, std::string> ServerFacts() {
        std::map<std::string, std::string> facts;
        std::istringstream lines(ReadFile(PostgresServerFolder() + "/connection"));
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                facts[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return facts;
    }

    qx::ado::ConnectionPtr side_ = qx::ado::ConnectionPtr::Create();
    std::u16string prefix_, suffix_, password_, connectionString_, failingSuffix_;
    std::u16string dropAtEnd_;
};

}  // namespace qxtest
