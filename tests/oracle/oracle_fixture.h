// The ground of the Oracle back-end's tests: the component attached with a log, the registry
// naming the stand-in OCI client library's folder as the Oracle client's, a services folder
// of SQLite stores for it, a message-box sink that records, and helpers that work Type 1
// objects through IQXDb.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "backends/oracle/oracle_backend.h"
#include "core/log/db_log.h"
#include "oraclient/oci_library.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/message_box.h"
#include "platform/registry/registry.h"
#include "tests/support/qxdb_fixture.h"

namespace qxoracle {

inline const std::string kStandinDir = QX_OCI_STANDIN_DIR;
inline const std::string kLackingDir = QX_OCI_STANDIN_LACKING_DIR;

using Strings = std::vector<std::u16string>;

// Runs SQL on a store directly, beside the stand-in.
inline void Store(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db)) << file;
    char* message = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message))
        << (message ? message : "") << "\n"
        << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

// A value as the tests compare it: its text (a number converted), or what kind of nothing.
inline std::u16string Cell(const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY:
            return u"<empty>";
        case VT_NULL:
            return u"<VT_NULL>";
        case VT_BSTR:
            return value.bstrVal == nullptr
                       ? u"<null BSTR>"
                       : std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
        default: {
            qx::Variant text;
            if (VariantChangeType(text.ptr(), &value, 0, VT_BSTR) != S_OK) return u"<other>";
            return std::u16string(qx::Bstr(text.get().bstrVal).view());
        }
    }
}

class OracleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qxtest::MakeDirs(services_);
        qxtest::MakeDirs(component.dir / "logs");
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        UseClientIn(kStandinDir);
        component.Attach();
        QxSetMessageBoxSink(&OracleTest::RecordBox, this, &previousSink_, &previousContext_);
        store_ = MakeService("ORCL", {"SCOTT/tiger", "ADAMS/wood"});
    }
    void TearDown() override {
        QxSetMessageBoxSink(previousSink_, previousContext_, nullptr, nullptr);
        QxSetAnsiCodePage(0);
    }

    // The registry names this folder as the Oracle client's "API" folder.
    void UseClientIn(const std::string& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORACLE\\KEY_Stand", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, "API", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
        RegCloseKey(key);
    }

    // A service of the stand-in: a store with the users given as "name/password".
    std::string MakeService(const std::string& name, const std::vector<std::string>& users) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string file = services_ + "/" + lower + ".db";
        std::string sql = "CREATE TABLE oci_users(username, password, expires_in_days);";
        for (const std::string& user : users) {
            const size_t slash = user.find('/');
            sql += "INSERT INTO oci_users VALUES ('" + user.substr(0, slash) + "', '" +
                   user.substr(slash + 1) + "', NULL);";
        }
        Store(file, sql);
        return file;
    }

    // A Type 1 object on ORCL.
    qx::ComPtr<IQXDb> Db(std::u16string_view user = u"SCOTT",
                         std::u16string_view password = u"tiger") {
        qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
        EXPECT_EQ(db->put_Type(qxDBOracle), S_OK);
        qxtest::Put(db.get(), &IQXDb::put_Database, u"ORCL");
        qxtest::Put(db.get(), &IQXDb::put_User, user);
        qxtest::Put(db.get(), &IQXDb::put_Password, password);
        return db;
    }
    static OracleBackend& Backend(const qx::ComPtr<IQXDb>& db) {
        return dynamic_cast<OracleBackend&>(qxtest::Impl(db).BackendOf(qxDBOracle));
    }

    static HRESULT Exec(IQXDb* db, std::u16string_view sql, std::u16string* argument = nullptr) {
        qx::Bstr statement{sql};
        qx::Bstr text;
        const HRESULT hr = db->Execute(statement.get(), text.Out());
        if (argument != nullptr) *argument = text.view();
        return hr;
    }
    static HRESULT Open(IQXDb* db, std::u16string_view sql, bool count = false) {
        qxtest::Put(db, &IQXDb::put_Sql, sql);
        return count ? db->Open_Count() : db->Open();
    }
    static bool Eof(IQXDb* db) {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ(db->IsEOF(&value), S_OK);
        return value == VARIANT_TRUE;
    }
    static LONG Count(IQXDb* db) {
        LONG n = -1;
        EXPECT_EQ(db->GetCount(&n), S_OK);
        return n;
    }
    // The first column of every row of a query, read by a new object: through a session of
    // its own, which sees committed data only.
    std::vector<std::u16string> Committed(std::u16string_view sql) {
        qx::ComPtr<IQXDb> other = Db();
        std::vector<std::u16string> ids;
        EXPECT_EQ(Open(other.get(), sql), S_OK)
            << qx::WideToUtf8(qxtest::ErrorOf(other.get()).text);
        for (int guard = 0; !Eof(other.get()) && guard < 1000; ++guard) {
            qx::Variant value;
            EXPECT_EQ(other->get_FieldValue(qx::Variant::Int(0).get(), value.Out()), S_OK);
            ids.push_back(Cell(value.get()));
            EXPECT_EQ(other->MoveNext(), S_OK);
        }
        return ids;
    }

    std::u16string LogText() {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return qx::AnsiToWide(qxtest::ReadFile(path));
    }
    // The stand-in's handles and descriptors alive; 0 while it is not loaded.
    static unsigned long LiveHandles() {
        const OciFunctionTable* table = LoadedOci();
        if (table == nullptr) return 0;
        using Counter = unsigned long (*)();
        const auto counter =
            qx::ProcAs<Counter>(GetProcAddress(table->module, "QxOciStandinLiveHandles"));
        return counter != nullptr ? counter() : 0;
    }

    static int RecordBox(void* context, HWND, LPCSTR text, LPCSTR, UINT) {
        static_cast<OracleTest*>(context)->boxes_.push_back(text);
        return IDOK;
    }

    qxtest::AttachedComponent component{false};
    std::string services_ = component.dir / "services";
    qxtest::ScopedEnv servicesEnv_{"QX_OCI_SERVICES", services_.c_str()};
    std::string store_;
    std::vector<std::string> boxes_;

  private:
    QxMessageBoxSink previousSink_ = nullptr;
    void* previousContext_ = nullptr;
};

}  // namespace qxoracle
