// What the MySQL tests share: the run's server (started by the mysql_server fixture, its
// folder in $QX_MYSQL_SERVER_DIR), private servers for tests that stop theirs, scratch
// databases, and Type 5 objects with small helpers around their requests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/qxdb_fixture.h"
#include "tests/support/test_env.h"

namespace qxmysql {

inline int PortIn(const std::string& folder) {
    if (!qxtest::Exists(folder + "/port")) return 0;
    return std::atoi(qxtest::ReadFile(folder + "/port").c_str());
}

// The port of the run's server; 0 (and a failure) when no fixture started one.
inline int SharedPort() {
    const char* folder = std::getenv("QX_MYSQL_SERVER_DIR");
    const int port = folder != nullptr ? PortIn(folder) : 0;
    if (port == 0)
        ADD_FAILURE() << "no server: run under ctest (fixture mysql_server), or start one with "
                         "tests/mysql/start_server.sh and set QX_MYSQL_SERVER_DIR";
    return port;
}

inline std::u16string ServerText(int port, char16_t separator = u':') {
    return u"127.0.0.1" + std::u16string(1, separator) + qx::Utf8ToWide(std::to_string(port));
}

// A server of a test's own, for tests that stop it: started in a temporary folder, stopped
// and removed at the end of the scope.
class PrivateServer {
  public:
    PrivateServer() { Start(); }
    ~PrivateServer() { Run("stop_server.sh", ""); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Start again after Stop(): the same data and port.
    bool Start() {
        const bool ok = Run("start_server.sh", "");
        port = PortIn(folder.path());
        return ok && port != 0;
    }
    bool Stop() { return Run("stop_server.sh", " --keep-data"); }

    qxtest::TempDir folder;
    int port = 0;

  private:
    bool Run(const char* script, const char* options) {
        const std::string command = std::string(QX_MYSQL_SCRIPTS) + "/" + script + " '" +
                                    folder.path() + "'" + options + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }
};

inline qx::ComPtr<IQXDb> MySqlDb(const std::u16string& server, std::u16string_view database,
                                 std::u16string_view user = u"root",
                                 std::u16string_view password = u"",
                                 std::u16string_view charset = u"") {
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    EXPECT_EQ(db->put_Type(qxDBMySQL), S_OK);
    qxtest::Put(db.get(), &IQXDb::put_Server, server);
    qxtest::Put(db.get(), &IQXDb::put_Database, database);
    qxtest::Put(db.get(), &IQXDb::put_User, user);
    qxtest::Put(db.get(), &IQXDb::put_Password, password);
    qxtest::Put(db.get(), &IQXDb::put_Charset, charset);
    return db;
}

// Execute; the error-description argument's text in *error.
inline HRESULT Exec(IQXDb* db, std::u16string_view sql, std::u16string* error = nullptr) {
    qx::Bstr statement{sql};
    qx::Bstr text;
    const HRESULT hr = db->Execute(statement.get(), text.Out());
    if (error) *error = text.view();
    return hr;
}

inline HRESULT Open(IQXDb* db, std::u16string_view sql) {
    qxtest::Put(db, &IQXDb::put_Sql, sql);
    return db->Open();
}

inline bool Eof(IQXDb* db) {
    VARIANT_BOOL value = 0;
    EXPECT_EQ(db->IsEOF(&value), S_OK);
    return value == VARIANT_TRUE;
}

inline LONG Count(IQXDb* db) {
    LONG n = -1;
    EXPECT_EQ(db->GetCount(&n), S_OK);
    return n;
}

inline LONG Columns(IQXDb* db) {
    LONG n = -1;
    EXPECT_EQ(db->get_FieldCount(&n), S_OK);
    return n;
}

// A value as the tests compare it: its text, "<null>" for a null string (SQL NULL) and
// "<empty>" for no value at all.
inline std::u16string Text(const qx::Variant& value) {
    if (value.vt() == VT_EMPTY) return u"<empty>";
    if (value.vt() != VT_BSTR) return u"<type " + qx::Utf8ToWide(std::to_string(value.vt())) + u">";
    if (value.get().bstrVal == nullptr) return u"<null>";
    return std::u16string(qx::Bstr(value.get().bstrVal).view());
}

// GetValues, then every column's value by index.
inline std::vector<std::u16string> Row(IQXDb* db) {
    EXPECT_EQ(db->GetValues(), S_OK);
    std::vector<std::u16string> row;
    const LONG columns = Columns(db);
    for (LONG c = 0; c < columns; ++c) {
        qx::Variant value;
        EXPECT_EQ(db->get_FieldValue(qx::Variant::Int(c).get(), value.Out()), S_OK);
        row.push_back(Text(value));
    }
    return row;
}

// Every row from the current one to the end, each through GetValues, then MoveNext.
inline std::vector<std::vector<std::u16string>> Rows(IQXDb* db) {
    std::vector<std::vector<std::u16string>> rows;
    for (int guard = 0; !Eof(db) && guard < 1000; ++guard) {
        rows.push_back(Row(db));
        EXPECT_EQ(db->MoveNext(), S_OK);
    }
    return rows;
}

// A database of the test's own on a server, dropped at the end of the scope.
class ScratchDatabase {
  public:
    explicit ScratchDatabase(int port) : admin_(MySqlDb(ServerText(port), u"mysql")) {
        static std::atomic<int> serial{0};
        name = u"qx_" + qx::Utf8ToWide(std::to_string(getpid()) + "_" + std::to_string(++serial));
        std::u16string error;
        EXPECT_EQ(
            Exec(admin_.get(), u"create database " + name + u" character set utf8mb4", &error),
            S_OK)
            << qx::WideToUtf8(error);
    }
    ~ScratchDatabase() { Exec(admin_.get(), u"drop database if exists " + name); }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Runs a statement as root, failing the test when it fails.
    void Admin(std::u16string_view sql) {
        std::u16string error;
        EXPECT_EQ(Exec(admin_.get(), sql, &error), S_OK) << qx::WideToUtf8(error);
    }

    std::u16string name;

  private:
    qx::ComPtr<IQXDb> admin_;
};

}  // namespace qxmysql
