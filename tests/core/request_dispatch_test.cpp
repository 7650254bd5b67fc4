// Requests of the types that have no data source to reach here, and the rules every type
// shares: error texts, HRESULTs, the empty-SQL rule, the field look-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox/message_box.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ErrorOf;
using qxtest::Put;

class RequestDispatchTest : public ::testing::Test {
  protected:
    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

// Connect, the open and Execute of the Types this build serves without a data source (and of
// the custom recordset before it holds any), one row per request and Type: the result, the object's
// error text (GetError) and the host's (the open's and Execute's error place, which stays as the
// caller left it where no text is written). After every open the effective SQL is built and the
// cursor is at the end.
TEST_F(RequestDispatchTest, RequestsOfTypesWithoutADataSource) {
    const std::u16string unknown = u"数据库连接类型参数有误！";
    // No Sybase install is registered here: the client layer's text.
    const std::u16string sybase = u"缺少 SYBASE 数据库支持文件";
    const std::u16string custom =
        u"The custom recordset is empty: InsertField defines its fields and InsertRecord adds "
        u"its rows before Open.";
    const std::u16string untouched = u"the caller's";
    enum Request { kConnect, kOpen, kExecute };
    struct Case {
        Request request;
        std::vector<int> types;
        HRESULT result;
        std::u16string objectText, hostText;
    };
    const Case cases[] = {
        {kConnect, {7, -1, 100}, S_OK, unknown, u""},
        {kConnect, {2}, E_FAIL, sybase, u""},  // GetError reads the client's last message
        {kConnect, {99}, S_OK, u"", u""},
        {kOpen, {7, -1, 100}, E_FAIL, unknown, unknown},
        {kOpen, {2}, E_FAIL, u"", sybase},
        {kOpen, {99}, E_FAIL, custom, custom},
        {kExecute, {7, -1, 100, 99}, E_FAIL, u"", untouched},
        {kExecute, {2}, E_FAIL, u"", sybase},
    };
    const char* names[] = {"Connect", "Open", "Execute"};
    for (const Case& c : cases)
        for (int type : c.types) {
            SCOPED_TRACE(testing::Message() << names[c.request] << " of Type " << type);
            qx::ComPtr<IQXDb> object = qxtest::CreateQXDb();
            object->put_Type(static_cast<QXDBTypeEnum>(type));
            Put(object.get(), &IQXDb::put_Sql, u"select a from t");
            Put(object.get(), &IQXDb::put_Filter, u"a > 1");
            qx::ComPtr<IQXDbInternal> internal;
            object->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
            // The open's place starts empty, as a host passes it; Execute's holds a text of the
            // caller's, which only a text written there replaces.
            qx::Bstr caller(untouched);
            BSTR place = c.request == kExecute ? caller.get() : nullptr;
            HRESULT hr = E_UNEXPECTED;
            if (c.request == kConnect) {
                hr = object->Connect();
            } else if (c.request == kOpen) {
                hr = internal->OpenInternal(&place);
            } else {
                hr = object->Execute(qx::Bstr(u"update t set a = 1").get(), &place);
            }
            EXPECT_EQ(hr, c.result);
            EXPECT_EQ(ErrorOf(object.get()).text, c.objectText);
            if (c.request == kConnect) continue;
            const qx::Bstr written =
                place == caller.get() ? qx::Bstr(caller) : qx::Bstr::Adopt(place);
            EXPECT_EQ(written.view(), c.hostText);
            if (c.request != kOpen) continue;
            EXPECT_EQ(object->Open(), c.result);  // the same without a place for the host's text
            EXPECT_EQ(ErrorOf(object.get()).text, c.objectText);
            qx::Bstr effective;
            EXPECT_EQ(internal->GetEffectiveSql(effective.Out()), S_OK);
            EXPECT_EQ(effective.view(), u"select a from t WHERE a > 1 ");
            int moves = 0;
            VARIANT_BOOL eof = VARIANT_FALSE;
            for (object->IsEOF(&eof); !eof && moves < 5; object->IsEOF(&eof), ++moves)
                object->MoveNext();
            EXPECT_EQ(moves, 0);
        }
}

TEST_F(RequestDispatchTest, EmptySqlIsRefusedBeforeAnythingRuns) {
    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    EXPECT_EQ(db->Open(), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).code, 0);
    EXPECT_EQ(ErrorOf(db.get()).text, u"");
    qx::Bstr text;
    EXPECT_EQ(internal->OpenInternal(text.Out()), E_FAIL);
    EXPECT_EQ(text.view(), u"SQL\u4e32\u7a7a");
    EXPECT_EQ(ErrorOf(db.get()).text, u"");

    EXPECT_EQ(db->put_Sql(nullptr), S_OK);  // null is not empty: the build step refuses it
    EXPECT_EQ(internal->OpenStructure(text.Out()), E_FAIL);
    EXPECT_EQ(text.view(), u"ConstructSql Faild!!!");
    db->put_Type(qxDBCustom);
    EXPECT_EQ(internal->OpenInternal(text.Out()), E_FAIL);
    EXPECT_EQ(text.view(), u"ConstructSql Faild!!!");
}

// With nothing to connect to: a close always succeeds; a transaction call succeeds only where
// nothing could have been lost.
TEST_F(RequestDispatchTest, ClosesSucceedAndTransactionsFailOnlyWhereWorkIsAtStake) {
    struct Case {
        int type;
        HRESULT begin, commit, rollback;
    };
    const Case cases[] = {
        {0, E_FAIL, E_FAIL, E_FAIL},  // no connection: no transaction
        {3, E_FAIL, E_FAIL, E_FAIL},
        // Type 1 without its client library has nothing to log on with; nor has Type 2.
        {1, S_OK, E_FAIL, E_FAIL},
        {2, E_FAIL, E_FAIL, E_FAIL},
        {4, E_FAIL, S_OK, S_OK},  // the begin opens the file first; there is none
        {5, S_OK, S_OK, E_FAIL},  // statements commit as they run: nothing to roll back
        {99, S_OK, S_OK, S_OK},
        {7, S_OK, S_OK, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        db->put_Type(static_cast<QXDBTypeEnum>(c.type));
        EXPECT_EQ(db->Close(), S_OK);
        EXPECT_EQ(db->Disconnect(), S_OK);
        EXPECT_EQ(db->BeginTrans(), c.begin);
        EXPECT_EQ(db->CommitTrans(), c.commit);
        EXPECT_EQ(db->RollbackTrans(), c.rollback);
        if (c.begin == E_FAIL || c.commit == E_FAIL || c.rollback == E_FAIL) {
            EXPECT_NE(ErrorOf(db.get()).text, u"");
        }
        EXPECT_EQ(db->Syntax(), S_OK);
        EXPECT_EQ(db->Stop(), S_OK);
    }
}

// Out arguments arrive uninitialised, as COM leaves them: they are written, never freed.
TEST_F(RequestDispatchTest, OutArgumentsAreWrittenWithoutFreeingWhatWasThere) {
    // Not a string of ours: freeing it would crash or trip the sanitizer.
    alignas(8) char16_t garbage[8] = {u'x', u'x', u'x', u'x', 0};
    BSTR junk = garbage + 2;

    Put(db.get(), &IQXDb::put_Sql, u"select 1");
    db->put_Type(static_cast<QXDBTypeEnum>(7));
    db->Connect();  // leaves the unknown-type text
    LONG code = -1;
    BSTR text = junk;
    EXPECT_EQ(db->GetError(&code, &text), S_OK);
    ASSERT_NE(text, junk);
    EXPECT_EQ(qx::Bstr::Adopt(text).view(), ErrorOf(db.get()).text);

    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    db->Open();
    BSTR effective = junk;
    EXPECT_EQ(internal->GetEffectiveSql(&effective), S_OK);
    EXPECT_EQ(qx::Bstr::Adopt(effective).view(), u"select 1");

    db->put_Type(qxDBSqlite);  // a failing statement writes its error place
    BSTR description = junk;
    EXPECT_EQ(db->Execute(qx::Bstr(u"update t set a = 1").get(), &description), E_FAIL);
    ASSERT_NE(description, junk);
    EXPECT_EQ(qx::Bstr::Adopt(description).view(), ErrorOf(db.get()).text);

    VARIANT name;
    name.vt = VT_BSTR;  // as if it held a string: it does not
    name.bstrVal = junk;
    db->put_Type(qxDBOledb);
    EXPECT_EQ(db->get_FieldName(qx::Variant::Int(0).get(), &name), E_FAIL);  // no records
    EXPECT_EQ(name.vt, VT_EMPTY);
}

TEST_F(RequestDispatchTest, CursorWithoutAnOpenQuery) {
    VARIANT_BOOL eof = VARIANT_FALSE;
    EXPECT_EQ(db->IsEOF(&eof), S_OK);  // ADO with no recordset: at the end
    EXPECT_EQ(eof, VARIANT_TRUE);
    db->put_Type(qxDBSqlite);
    LONG count = -5;
    EXPECT_EQ(db->get_FieldCount(&count), E_FAIL);  // no SQLite client yet
    EXPECT_EQ(db->GetCount(&count), S_OK);
    EXPECT_EQ(count, -5);  // untouched
    db->put_Type(static_cast<QXDBTypeEnum>(7));
    EXPECT_EQ(db->IsEOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE);  // no result of a successful open: at the end
    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_EQ(db->get_FieldCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(RequestDispatchTest, FieldValueAndNameOutsideTheRecordsAreSafe) {
    qx::Variant value;
    EXPECT_EQ(db->get_FieldValue(qx::Variant().get(), value.Out()), S_OK);
    EXPECT_EQ(value.vt(), VT_EMPTY);
    EXPECT_EQ(db->get_FieldValue(qx::Variant::Int(5).get(), value.Out()), S_OK);
    EXPECT_EQ(value.vt(), VT_EMPTY);
    EXPECT_EQ(db->get_FieldValue(qx::Variant::String(u"missing").get(), value.Out()), S_OK);
    EXPECT_EQ(value.vt(), VT_EMPTY);
    EXPECT_EQ(db->get_FieldValue(qx::Variant::String(static_cast<const OLECHAR*>(nullptr)).get(),
                                 value.Out()),
              E_FAIL);
    EXPECT_EQ(db->get_FieldName(qx::Variant::String(u"a").get(), value.Out()), E_FAIL);
    EXPECT_EQ(db->get_FieldName(qx::Variant::Int(0).get(), value.Out()), E_FAIL);

    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    LONG index = 3;
    qx::Bstr name(u"a");
    EXPECT_EQ(internal->FindFieldEx(name.get(), &index, nullptr), S_OK);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(internal->FindFieldEx(name.get(), nullptr, nullptr), E_FAIL);
    LONG count = 0;
    EXPECT_EQ(internal->GetFields(&count, nullptr), E_FAIL);
}

TEST_F(RequestDispatchTest, RecordsetPropertyRefusesWhatIsNotARecordset) {
    EXPECT_EQ(db->put_Recordset(db.get()), E_FAIL);  // a dispatch object, but no recordset
    EXPECT_NE(ErrorOf(db.get()).text.find(u"not an ADO recordset"), std::u16string::npos);
    EXPECT_EQ(db->put_Recordset(nullptr), S_OK);  // clears what is held
    IDispatch* recordset = reinterpret_cast<IDispatch*>(&recordset);
    EXPECT_EQ(db->get_Recordset(&recordset), S_OK);  // none held: the argument stays
    EXPECT_EQ(recordset, reinterpret_cast<IDispatch*>(&recordset));
}

struct Box {
    std::string text, caption;
    UINT type = 0;
};
int RecordBox(void* context, HWND, LPCSTR text, LPCSTR caption, UINT type) {
    *static_cast<Box*>(context) = {text, caption, type};
    return IDOK;
}

TEST_F(RequestDispatchTest, QueryResultBoxHidesThePassword) {
    Box box;
    QxSetMessageBoxSink(RecordBox, &box, nullptr, nullptr);
    Put(db.get(), &IQXDb::put_ConnectionString, u"Provider=SQLOLEDB;User ID=sa;Password=s3cr3t;");
    qxtest::Impl(db).ShowQueryResult(1);
    EXPECT_TRUE(box.text.empty());  // silent by default
    db->put_Silence(VARIANT_FALSE);
    qxtest::Impl(db).ShowQueryResult(1);
    QxSetMessageBoxSink(nullptr, nullptr, nullptr, nullptr);
    const std::string text = qx::AnsiToUtf8(box.text);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_NE(text.find("Password=;"), std::string::npos);
    EXPECT_NE(text.find("Type: 0"), std::string::npos);
    EXPECT_EQ(box.type, MB_ICONEXCLAMATION);
    EXPECT_EQ(qx::AnsiToUtf8(box.caption),
              "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93\xE4\xBF\xA1\xE6\x81\xAF");
}

}  // namespace
