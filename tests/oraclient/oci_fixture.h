// The ground every test of the Oracle client layer stands on: a registry file, a services
// folder of SQLite files for the stand-in client library, a message-box sink that records,
// and the stand-in's own counters. The layer finds the stand-in through the registry, as its
// search does on a machine with an Oracle client.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "oraclient/connection.h"
#include "oraclient/error.h"
#include "oraclient/oci_library.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/msgbox/message_box.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace ocitest {

inline const std::string kStandinDir = QX_OCI_STANDIN_DIR;
inline const std::string kLackingDir = QX_OCI_STANDIN_LACKING_DIR;

struct Box {
    std::string text;
    std::string caption;
    UINT type;
};

// Runs SQL on a store file directly, beside the stand-in; fails the test on an error.
inline void Store(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db)) << file;
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(SQLITE_OK, rc) << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

// The first column of the first row, as the store holds it (UTF-8).
inline std::string StoredText(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string text = "<none>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
        text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return text;
}

inline void SetText(const char* path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
}

inline void CreateKey(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
}

class OciTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QxRegUseFile(registry_.c_str());
        qxtest::MakeDirs(services_);
        QxSetMessageBoxSink(&OciTest::RecordBox, this, &previousSink_, &previousContext_);
    }

    void TearDown() override {
        FreeOciLibrary();
        QxSetMessageBoxSink(previousSink_, previousContext_, nullptr, nullptr);
        QxRegUseFile(nullptr);
        QxSetAnsiCodePage(0);
    }

    // The registry names the stand-in's folder as the Oracle client's "API" folder.
    void UseStandin(const std::string& folder = kStandinDir) {
        SetText("SOFTWARE\\ORACLE\\KEY_OraClient", "API", folder);
    }

    // A service of the stand-in with the users given as "name/password" and an empty table
    // of tests.
    std::string MakeService(const std::string& name,
                            const std::vector<std::string>& users = {"SCOTT/tiger"}) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string file = services_ + "/" + lower + ".db";
        std::string sql =
            "CREATE TABLE oci_users(username TEXT, password TEXT, expires_in_days INTEGER);";
        for (const std::string& user : users) {
            const size_t slash = user.find('/');
            sql += "INSERT INTO oci_users(username, password) VALUES ('" + user.substr(0, slash) +
                   "', '" + user.substr(slash + 1) + "');";
        }
        Store(file, sql);
        return file;
    }

    // A connection logged on as SCOTT to ORCL, which the caller made with MakeService.
    std::unique_ptr<oraclient::connection> LogOn(const char* charset = nullptr) {
        return std::make_unique<oraclient::connection>("ORCL", "SCOTT", "tiger", charset, 100,
                                                       OCI_OBJECT, false);
    }

    // The stand-in's count of OCI calls and of live handles.
    unsigned long StandinCalls() const { return StandinCounter("QxOciStandinCalls"); }
    unsigned long LiveHandles() const { return StandinCounter("QxOciStandinLiveHandles"); }

    static int RecordBox(void* context, HWND, LPCSTR text, LPCSTR caption, UINT type) {
        static_cast<OciTest*>(context)->boxes_.push_back({text, caption, type});
        return IDOK;
    }

    qxtest::TempDir dir_;
    std::string registry_ = dir_ / "registry";
    std::string services_ = dir_ / "services";
    qxtest::ScopedEnv servicesEnv_{"QX_OCI_SERVICES", services_.c_str()};
    std::vector<Box> boxes_;

  private:
    unsigned long StandinCounter(const char* name) const {
        const OciFunctionTable* table = LoadedOci();
        if (table == nullptr) return 0;
        using Counter = unsigned long (*)();
        const auto counter = qx::ProcAs<Counter>(GetProcAddress(table->module, name));
        return counter != nullptr ? counter() : 0;
    }

    QxMessageBoxSink previousSink_ = nullptr;
    void* previousContext_ = nullptr;
};

// The error a statement raises, or a failure when it raises none.
template <class Action>
oraclient::error ErrorOf(Action action) {
    try {
        action();
    } catch (const oraclient::error& e) {
        return e;
    }
    ADD_FAILURE() << "no error was raised";
    return oraclient::error(oraclient::EC_INTERNAL, __FILE__, __LINE__, "none raised");
}

}  // namespace ocitest
