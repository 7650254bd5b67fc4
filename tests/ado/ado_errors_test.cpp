// Which ADO error a failed statement or transaction reports: the last entry of the
// connection's Errors, or the failure itself when the collection is empty. No local driver
// leaves more than one entry, so a recording connection holds them.
#include <gtest/gtest.h>

#include <string>

#include "backends/ado/ado_backend.h"
#include "tests/doubles/recording_ado_connection.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ErrorOf;
using qxtest::TheAdoRecord;

class AdoErrorsTest : public ::testing::Test {
  protected:
    AdoErrorsTest() { CoInitialize(nullptr); }
    ~AdoErrorsTest() override { CoUninitialize(); }

    qxtest::AttachedComponent component;
    qxtest::ScopedAdoClass adoClass;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

TEST_F(AdoErrorsTest, FailedStatementReportsTheLastErrorOfTheConnection) {
    qxtest::Put(db.get(), &IQXDb::put_ConnectionString, u"DSN=recorded");
    TheAdoRecord().errors = {{-100, u"first error"}, {-200, u"last error"}};
    qx::Bstr sql(u"update FAIL set x = 1");
    qx::Bstr description;
    EXPECT_EQ(db->Execute(sql.get(), description.Out()), E_FAIL);
    EXPECT_EQ(description.view(), u"SQL执行失败！详情请参考系统日志。");
    EXPECT_EQ(ErrorOf(db.get()).code, -200);
    EXPECT_EQ(ErrorOf(db.get()).text, u"last error");

    // A transaction call that failed is a failure, with the connection's last error.
    TheAdoRecord().errors = {{-300, u"no transaction"}, {-400, u"really none"}};
    EXPECT_EQ(db->CommitTrans(), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).code, -400);
    EXPECT_EQ(ErrorOf(db.get()).text, u"really none");
    qx::Bstr place;
    EXPECT_EQ(static_cast<AdoBackend&>(qxtest::Impl(db).BackendOf(qxDBOledb))
                  .RollbackTrans_Inter_Ado(place.Out()),
              0);
    EXPECT_EQ(place.view(), u"回滚事务失败");
}

TEST_F(AdoErrorsTest, EmptyErrorsLeaveTheFailureItself) {
    qxtest::Put(db.get(), &IQXDb::put_ConnectionString, u"DSN=recorded");
    TheAdoRecord().errors.clear();
    qx::Bstr sql(u"delete from FAIL");
    EXPECT_EQ(db->Execute(sql.get(), nullptr), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).code, DB_E_ERRORSINCOMMAND);
    EXPECT_NE(ErrorOf(db.get()).text.find(u"80040E14"), std::u16string::npos);
}

// An exception that the back-end does not turn into a failure of its own reaches the object's
// guards: the open's gives the host "Open Exception !!!", the request guard of Execute
// reports running out of memory as such and anything else as E_FAIL. Nothing escapes, the
// failed open holds no result, and the requests after it meet the same guards.
TEST_F(AdoErrorsTest, ExceptionsBelowTheBackEndEndInTheObjectsGuards) {
    struct Case {
        const char16_t* thrown;
        HRESULT execute;
    };
    for (const Case& c : {Case{u"memory", E_OUTOFMEMORY}, Case{u"other", E_FAIL}}) {
        SCOPED_TRACE(qx::WideToUtf8(c.thrown));
        qx::ComPtr<IQXDb> object = qxtest::CreateQXDb();
        qxtest::Put(object.get(), &IQXDb::put_ConnectionString,
                    u"DSN=recorded;THROW=" + std::u16string(c.thrown));
        qxtest::Put(object.get(), &IQXDb::put_Sql, u"select 1");
        qx::ComPtr<IQXDbInternal> internal;
        ASSERT_EQ(
            object->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
            S_OK);
        qx::Bstr text;
        EXPECT_EQ(internal->OpenInternal(text.Out()), E_FAIL);
        EXPECT_EQ(text.view(), u"Open Exception !!!");
        VARIANT_BOOL eof = VARIANT_FALSE;
        EXPECT_EQ(object->IsEOF(&eof), S_OK);
        EXPECT_EQ(eof, VARIANT_TRUE);  // the failed open holds no result

        qx::Bstr sql(u"update t set x = 1");
        EXPECT_EQ(object->Execute(sql.get(), nullptr), c.execute);
        EXPECT_EQ(object->Close(), S_OK);
        EXPECT_EQ(object->Open(), E_FAIL);
    }
}

}  // namespace
