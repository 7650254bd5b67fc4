// Where each row of the contract suite keeps its data: a SQLite file of the test's own, the
// same through the SQLite ODBC driver, a schema of the test's own on the run's PostgreSQL
// server, a database of the test's own on the run's MariaDB server, the object itself for
// the in-memory recordset, a service of the stand-in OCI client library in the test's own
// folder, a server of the stand-in CT-Library in the same. Everything is set up
// through objects of the component, so a row needs nothing but IQXDb.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/registry.h"
#include "tests/mysql/mysql_support.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/support/test_env.h"
#include "tests/sybase/sybase_setup_key.h"

namespace qxcontract {

inline HRESULT Exec(IQXDb* db, std::u16string_view sql, std::u16string* argument = nullptr) {
    qx::Bstr statement{sql};
    qx::Bstr text;
    const HRESULT hr = db->Execute(statement.get(), text.Out());
    if (argument != nullptr) *argument = text.view();
    return hr;
}

class Source {
  public:
    virtual ~Source() = default;
    // Points a new object at the source: its Type and connection properties.
    virtual void Connect(IQXDb* db) const = 0;
};

inline std::u16string Wide(const std::string& text) {
    return qx::Utf8ToWide(text);
}

class SqliteFileSource : public Source {
  public:
    explicit SqliteFileSource(const std::string& folder) : path_(folder + "/data.db") {}
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(qxDBSqlite), S_OK);
        qxtest::Put(db, &IQXDb::put_ConnectionString, Wide(path_));
    }

  private:
    std::string path_;
};

inline constexpr char kSqliteOdbcDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The driver is named by its path, so the driver manager needs no odbcinst.ini.
class AdoSqliteSource : public Source {
  public:
    AdoSqliteSource(QXDBTypeEnum type, const std::string& folder)
        : type_(type),
          text_(u"DRIVER=" + Wide(kSqliteOdbcDriver) + u";Database=" + Wide(folder + "/data.db")) {}
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(type_), S_OK);
        qxtest::Put(db, &IQXDb::put_ConnectionString, text_);
    }

  private:
    QXDBTypeEnum type_;
    std::u16string text_;
};

inline std::string PostgresFolder() {
    const char* folder = std::getenv("QX_POSTGRES_SERVER_DIR");
    return folder != nullptr ? folder : "";
}

// A schema named for this process on the run's server (tests/postgres/start_server.sh leaves
// its facts in the server folder); every session of the test's objects works in it.
class AdoPostgresSource : public Source {
  public:
    explicit AdoPostgresSource(QXDBTypeEnum type) : type_(type) {
        const std::string facts = PostgresFolder() + "/connection";
        if (PostgresFolder().empty() || !qxtest::Exists(facts)) {
            ADD_FAILURE() << "no server: run under ctest (fixture postgres_server), or start one "
                             "with tests/postgres/start_server.sh and set QX_POSTGRES_SERVER_DIR";
            return;
        }
        std::u16string odbc;
        std::istringstream lines(qxtest::ReadFile(facts));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("odbc=", 0) == 0) odbc = Wide(line.substr(5));
        const std::u16string schema = u"qx_contract_" + Wide(std::to_string(getpid()));
        text_ = odbc + u";ConnSettings=SET search_path TO " + schema;
        admin_ = qxtest::CreateQXDb();
        EXPECT_EQ(admin_->put_Type(qxDBOledb), S_OK);
        qxtest::Put(admin_.get(), &IQXDb::put_ConnectionString, odbc);
        // A schema left by a run that was killed goes first.
        Admin(u"DROP SCHEMA IF EXISTS " + schema + u" CASCADE");
        Admin(u"CREATE SCHEMA " + schema);
        drop_ = u"DROP SCHEMA " + schema + u" CASCADE";
    }
    ~AdoPostgresSource() override {
        if (drop_.empty()) return;
        // Should a session of the test still hold a lock, the next run of this process id
        // drops the schema.
        Exec(admin_.get(), u"SET lock_timeout = '10s'");
        Exec(admin_.get(), drop_);
    }
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(type_), S_OK);
        qxtest::Put(db, &IQXDb::put_ConnectionString, text_);
    }

  private:
    void Admin(std::u16string_view sql) {
        std::u16string argument;
        EXPECT_EQ(Exec(admin_.get(), sql, &argument), S_OK)
            << qx::WideToUtf8(qxtest::ErrorOf(admin_.get()).text);
    }

    QXDBTypeEnum type_;
    qx::ComPtr<IQXDb> admin_;
    std::u16string text_, drop_;
};

// The rows a new object of Type 99 is given: no SQL reaches it, so every object holds the
// table's three rows, as InsertField and InsertRecord build them (an absent value is empty).
class CustomSource : public Source {
  public:
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(qxDBCustom), S_OK);
        EXPECT_EQ(db->InsertField(qx::Bstr(u"id").get(), qxDBTypeNumber, 10, 0, 4, 4), S_OK);
        EXPECT_EQ(db->InsertField(qx::Bstr(u"name").get(), qxDBTypeString, 0, 0, 20, 20), S_OK);
        EXPECT_EQ(db->InsertField(qx::Bstr(u"note").get(), qxDBTypeString, 0, 0, 20, 20), S_OK);
        for (const char16_t* row : {u"1|one|", u"2|二|x", u"3|three|y"})
            EXPECT_EQ(db->InsertRecord(qx::Bstr(row).get()), S_OK);
    }
};

// A database of the test's own on the run's MariaDB server, as root (who has no password on
// that throwaway server).
class MySqlSource : public Source {
  public:
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(qxDBMySQL), S_OK);
        qxtest::Put(db, &IQXDb::put_Server, qxmysql::ServerText(port_));
        qxtest::Put(db, &IQXDb::put_Database, scratch_.name);
        qxtest::Put(db, &IQXDb::put_User, u"root");
        qxtest::Put(db, &IQXDb::put_Password, u"");
    }

  private:
    int port_ = qxmysql::SharedPort();
    qxmysql::ScratchDatabase scratch_{port_};
};

// Service ORCL of the stand-in OCI client library, whose folder the registry names as the
// Oracle client's; its store (a SQLite file the stand-in reads) is made by a Type 4 object.
class OracleStandinSource : public Source {
  public:
    explicit OracleStandinSource(const std::string& folder)
        : services_(folder + "/services"), servicesEnv_("QX_OCI_SERVICES", services_.c_str()) {
        qxtest::MakeDirs(services_);
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORACLE\\KEY_Standin", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const std::string client = QX_OCI_STANDIN_DIR;
        RegSetValueExA(key, "API", 0, REG_SZ, reinterpret_cast<const BYTE*>(client.c_str()),
                       static_cast<DWORD>(client.size() + 1));
        RegCloseKey(key);
        qx::ComPtr<IQXDb> store = qxtest::CreateQXDb();
        EXPECT_EQ(store->put_Type(qxDBSqlite), S_OK);
        qxtest::Put(store.get(), &IQXDb::put_ConnectionString, Wide(services_ + "/orcl.db"));
        EXPECT_EQ(Exec(store.get(), u"create table oci_users(username, password, expires_in_days)"),
                  S_OK);
        EXPECT_EQ(Exec(store.get(), u"insert into oci_users values ('SCOTT', 'tiger', null)"),
                  S_OK);
    }
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(qxDBOracle), S_OK);
        qxtest::Put(db, &IQXDb::put_Database, u"ORCL");
        qxtest::Put(db, &IQXDb::put_User, u"SCOTT");
        qxtest::Put(db, &IQXDb::put_Password, u"tiger");
    }

  private:
    std::string services_;
    qxtest::ScopedEnv servicesEnv_;
};

// Server TEST of the stand-in CT-Library (found through the library search path that the test
// runs with), a folder below the test's own with one login and its database, an empty SQLite
// file; the install key that the loader needs.
class SybaseStandinSource : public Source {
  public:
    explicit SybaseStandinSource(const std::string& folder)
        : servers_(folder + "/sybase"), serversEnv_("QX_CTLIB_STANDIN_ROOT", servers_.c_str()) {
        qxtest::MakeDirs(servers_ + "/TEST");
        qxtest::WriteFile(servers_ + "/TEST/logins", "rep\ts3cret\tsales\n");
        qxtest::WriteFile(servers_ + "/TEST/sales.db", "");
        qxtest::CreateSybaseSetupKey();
    }
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(qxDBSybase), S_OK);
        qxtest::Put(db, &IQXDb::put_Server, u"TEST");
        qxtest::Put(db, &IQXDb::put_Database, u"sales");
        qxtest::Put(db, &IQXDb::put_User, u"rep");
        qxtest::Put(db, &IQXDb::put_Password, u"s3cret");
    }

  private:
    std::string servers_;
    qxtest::ScopedEnv serversEnv_;
};

}  // namespace qxcontract
