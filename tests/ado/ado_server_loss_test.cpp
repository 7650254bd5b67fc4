// Type 0 against a PostgreSQL server of the test's own that stops under it: the work of a
// transaction that can no longer be committed is reported lost, never stored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "platform/com/com_runtime.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/support/test_env.h"

namespace {

using qxtest::ErrorOf;
using qxtest::Put;

// A cluster started by tests/postgres/start_server.sh in a folder of the test's own, stopped
// when the test says or at the end of the scope.
class PrivatePostgres {
  public:
    PrivatePostgres() {
        chmod(folder.path().c_str(), 0755);  // under root the cluster belongs to postgres
        started = Run("start_server.sh");
        std::ifstream lines(folder / "server/connection");
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("odbc=")) odbc = line.substr(5);
    }
    ~PrivatePostgres() { Stop(); }
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    bool Stop() { return Run("stop_server.sh"); }
    std::string ServerFolder() const { return folder / "server"; }

    qxtest::TempDir folder;
    bool started = false;
    std::string odbc;  // the ODBC connection string of the test user

  private:
    bool Run(const char* script) const {
        const std::string command = std::string(QX_POSTGRES_SCRIPTS) + "/" + script + " '" +
                                    ServerFolder() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

HRESULT Execute(IQXDb* db, std::u16string_view sql) {
    qx::Bstr statement{sql}, ignored;
    return db->Execute(statement.get(), ignored.Out());
}

TEST(AdoServerLoss, CommitAfterTheServerStoppedFailsWithItsText) {
    PrivatePostgres server;
    ASSERT_TRUE(server.started);
    ASSERT_FALSE(server.odbc.empty());
    // The driver manager reads the folder once, at the process's first ODBC call.
    qxtest::ScopedEnv odbcIni("ODBCSYSINI", server.ServerFolder().c_str());
    CoInitialize(nullptr);
    {
        qxtest::AttachedComponent component;
        qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
        db->put_Type(qxDBOledb);
        Put(db.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(server.odbc));
        ASSERT_EQ(Execute(db.get(), u"create table kept(a integer)"), S_OK);
        ASSERT_EQ(db->BeginTrans(), S_OK);
        ASSERT_EQ(Execute(db.get(), u"insert into kept values(1)"), S_OK);
        ASSERT_TRUE(server.Stop());

        EXPECT_EQ(db->CommitTrans(), E_FAIL);
        EXPECT_NE(ErrorOf(db.get()).text, u"");
        EXPECT_EQ(db->Close(), S_OK);  // a close has nothing to lose
    }
    CoUninitialize();
}

}  // namespace
