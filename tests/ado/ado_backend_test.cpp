// Types 0 and 3 through the object's interfaces against a real database and ODBC driver: the
// pooled connection, the values of every mapped type, the caller's recordset, statements, the
// host's status messages and the failure texts. The program is built once per driver (see
// ado_test_database.h). What every back-end shares (walks, moves, transactions) is in the
// contract suite, tests/contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/log/db_log.h"
#include "platform/codepage/codepage.h"
#include "platform/variant/safearray.h"
#include "tests/ado/ado_test_database.h"
#include "tests/doubles/recording_host.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ByDriver;
using qxtest::ErrorOf;
using qxtest::Impl;
using qxtest::kPostgres;
using qxtest::Put;

const std::u16string kConnectNew = u"新建连接成功";
const std::u16string kConnectReused = u"选择现有连接";
const std::u16string kConnectFailed = u"新建连接失败！";
const std::u16string kQueryClosed = u"查询关闭";
const std::u16string kExecuteFailed = u"SQL执行失败！详情请参考系统日志。";
const std::u16string kQueryOpened = u"查询打开成功：\r\n";
const std::u16string kQueryOpenFailed = u"查询打开失败！\r\n";
const std::u16string kOpenFailed =
    u"数据库查询打开失败！\nConnect_Inter_Ado\n请检查连接及SQL是否正确。";
const std::u16string kConnectFailedText = u"连接失败！\n\n请检查以下连接串是否正确：\n";

std::string Utf8(std::u16string_view text) {
    return qx::WideToUtf8(text);
}

std::u16string TextOf(const qx::Variant& v) {
    EXPECT_EQ(v.vt(), VT_BSTR);
    return v.vt() == VT_BSTR ? std::u16string(qx::Bstr(v.get().bstrVal).view()) : u"";
}

// The text of a record's string, by its length.
std::u16string_view TextIn(const VARIANT& v) {
    return std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal));
}

std::vector<BYTE> BytesOf(const qx::Variant& v) {
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_UI1);
    if (v.vt() != (VT_ARRAY | VT_UI1)) return {};
    const SAFEARRAY* a = v.get().parray;
    const BYTE* data = static_cast<const BYTE*>(a->pvData);
    return std::vector<BYTE>(data, data + a->rgsabound[0].cElements);
}

double AsDouble(const qx::Variant& v) {
    qx::Variant d;
    EXPECT_EQ(VariantChangeType(d.ptr(), &v.get(), 0, VT_R8), S_OK);
    return d.get().dblVal;
}

qx::ComPtr<IQXDbInternal> Internal(IQXDb* db) {
    qx::ComPtr<IQXDbInternal> internal;
    EXPECT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    return internal;
}

qx::Variant Value(IQXDb* db, const qx::Variant& index) {
    qx::Variant value;
    EXPECT_EQ(db->get_FieldValue(index.get(), value.Out()), S_OK);
    return value;
}
qx::Variant Value(IQXDb* db, std::u16string_view name) {
    return Value(db, qx::Variant::String(name));
}

bool Eof(IQXDb* db) {
    VARIANT_BOOL v = 0;
    EXPECT_EQ(db->IsEOF(&v), S_OK);
    return v == VARIANT_TRUE;
}
LONG Count(IQXDb* db) {
    LONG n = -1;
    EXPECT_EQ(db->GetCount(&n), S_OK);
    return n;
}

// The record's index and numeric flag as FindFieldEx gives them.
struct Found {
    LONG index = -2;
    LONG numeric = -1;
};
Found FindField(IQXDb* db, std::u16string_view name) {
    Found found;
    qx::Bstr text{name};
    EXPECT_EQ(Internal(db)->FindFieldEx(text.get(), &found.index, &found.numeric), S_OK);
    return found;
}

struct Message {
    int slot;  // 30 status message, 34 signal
    SHORT kind;
    std::u16string text;
    bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* os) {
    *os << "{" << m.slot << ", " << m.kind << ", \"" << Utf8(m.text) << "\"}";
}

std::vector<BYTE> Filler(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(0x80 | (i & 0x3F));  // never "B" or "M"
    return bytes;
}

class AdoBackendTest : public ::testing::Test {
  protected:
    AdoBackendTest() {
        // The log at level 9, so that every line of the connect and the pool is written.
        qxtest::MakeDirs(component.dir / "logs");
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        component.Attach();
    }
    ~AdoBackendTest() override { QxSetAnsiCodePage(0); }

    void SetUp() override {
        if constexpr (kPostgres) {
            ASSERT_TRUE(qxtest::Exists(qxtest::PostgresServerFolder() + "/connection"))
                << "no server: run under ctest (fixture postgres_server), or start one with "
                   "tests/postgres/start_server.sh and set QX_POSTGRES_SERVER_DIR";
        }
        try {
            database.emplace(component.dir.path());
            database->Exec(u"CREATE TABLE items(id integer primary key, label varchar(20))");
            database->Exec(u"INSERT INTO items VALUES(1, 'one')");
            database->Exec(u"INSERT INTO items VALUES(2, 'two')");
            database->Exec(u"INSERT INTO items VALUES(3, 'three')");
        } catch (const qx::ComError& failure) {
            FAIL() << "the test's database: " << Utf8(failure.description());
        }
        db = NewObject(qxDBOledb);
    }

    // A new object of the type on the test's database, attached to the host under an
    // identifier of its own.
    qx::ComPtr<IQXDb> NewObject(QXDBTypeEnum type) {
        qx::ComPtr<IQXDb> made = qxtest::CreateQXDb();
        EXPECT_EQ(made->put_Type(type), S_OK);
        Put(made.get(), &IQXDb::put_ConnectionString, database->ConnectionString());
        qx::ComPtr<IHostLinkInit> link;
        made->QueryInterface(IID_IHostLinkInit, reinterpret_cast<void**>(link.Out()));
        EXPECT_EQ(link->Init(&host, ++lastIdentifier), S_OK);
        identifiers.push_back({made.get(), lastIdentifier});
        return made;
    }

    // Sql and an open through OpenInternal, whose error text goes to *errorText.
    HRESULT Open(IQXDb* object, std::u16string_view sql, std::u16string* errorText = nullptr) {
        Put(object, &IQXDb::put_Sql, sql);
        qx::Bstr text;
        const HRESULT hr = Internal(object)->OpenInternal(text.Out());
        if (errorText != nullptr) *errorText = text.view();
        return hr;
    }
    HRESULT Execute(IQXDb* object, std::u16string_view sql, qx::Bstr* errorText = nullptr) {
        qx::Bstr statement{sql};
        qx::Bstr ignored;
        return object->Execute(statement.get(), errorText ? errorText->Out() : ignored.Out());
    }

    // The status messages and signals the host received from the object.
    std::vector<Message> Messages(IQXDb* object) const {
        LONG identifier = -1;
        for (const auto& [pointer, id] : identifiers)
            if (pointer == object) identifier = id;
        std::vector<Message> found;
        for (const qxtest::RecordingHost::Call& call : host.calls)
            if (call.identifier == identifier && (call.slot == 30 || call.slot == 34))
                found.push_back({call.slot, call.value, call.text});
        return found;
    }

    LONG RowsOf(std::u16string_view sql) const { return database->Query(sql).RecordCount(); }

    std::string LogBytes() const {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return qxtest::ReadFile(path);
    }

    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component{false};
    // The driver manager reads the folder once, at the process's first ODBC call.
    qxtest::ScopedEnv odbcIni{
        "ODBCSYSINI", (kPostgres ? qxtest::PostgresServerFolder() : component.dir.path()).c_str()};
    std::optional<qxtest::AdoTestDatabase> database;
    qxtest::RecordingHost host;
    LONG lastIdentifier = 40;
    std::vector<std::pair<IQXDb*, LONG>> identifiers;
    qx::ComPtr<IQXDb> db;
};

// ---- Opens and walks

// Walking and reading the rows through IQXDb is a contract case (tests/contract); what stays
// here is the text OpenInternal gives back.
TEST_F(AdoBackendTest, OpenInternalGivesNoTextWhenTheOpenWorksInBothTypes) {
    for (QXDBTypeEnum type : {qxDBOledb, qxDBSQLServer}) {
        SCOPED_TRACE(type);
        qx::ComPtr<IQXDb> object = NewObject(type);
        std::u16string errorText = u"unset";
        ASSERT_EQ(Open(object.get(), u"select id, label from items order by id", &errorText), S_OK);
        EXPECT_EQ(errorText, u"");
    }
}

TEST_F(AdoBackendTest, ValuesOfEveryMappedTypeWithTheirNumericFlags) {
    struct Column {
        const char* name;
        std::u16string type;
        std::u16string literal;
        VARTYPE vt;
        LONG numeric;
        std::function<void(const qx::Variant&)> check;
    };
    const std::u16string note(5000, u'長');
    const std::vector<BYTE> pic = {'B', 'M', 0, 1, 2, 0xFF, 0x80, 7, 8, 9, 10, 11};
    // The SQLite driver reports decimal as text (not numeric) and real as double, so it has
    // no single; psqlODBC gives numeric as an exact number and real as single.
    const std::vector<Column> columns = {
        {"small", u"smallint", u"7", VT_I2, 1,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().iVal, 7); }},
        {"whole", u"integer", u"-42", VT_I4, 1,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().lVal, -42); }},
        {"big", u"bigint", u"9007199254740993", VT_I8, 0,  // beyond a double's integers
         [](const qx::Variant& v) { EXPECT_EQ(v.get().llVal, 9007199254740993LL); }},
        {"amount", ByDriver(u"decimal(12,3)", u"numeric(12,3)"), u"-1234.5",
         ByDriver<VARTYPE>(VT_BSTR, VT_DECIMAL), ByDriver(0, 1),
         [](const qx::Variant& v) { EXPECT_EQ(AsDouble(v), -1234.5); }},
        {"ratio", u"real", u"0.25", ByDriver<VARTYPE>(VT_R8, VT_R4), 1,
         [](const qx::Variant& v) { EXPECT_EQ(AsDouble(v), 0.25); }},
        {"wide", ByDriver(u"double", u"double precision"), u"1.5", VT_R8, 1,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().dblVal, 1.5); }},
        {"label", u"varchar(20)", u"'東京'", VT_BSTR, 0,
         [](const qx::Variant& v) { EXPECT_EQ(TextOf(v), u"東京"); }},
        {"note", u"text", u"'" + note + u"'", VT_BSTR, 0,
         [&note](const qx::Variant& v) { EXPECT_EQ(TextOf(v), note); }},
        {"born", u"date", u"'2024-05-01'", VT_DATE, 0,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().date, 45413.0); }},
        {"seen", u"timestamp", u"'2024-05-01 10:30:00'", VT_DATE, 0,
         [](const qx::Variant& v) { EXPECT_DOUBLE_EQ(v.get().date, 45413.4375); }},
        {"flag", u"boolean", ByDriver(u"1", u"true"), VT_BOOL, 1,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().boolVal, VARIANT_TRUE); }},
        {"pic", qxtest::AdoTestDatabase::BinaryType(), qxtest::AdoTestDatabase::BinaryLiteral(pic),
         VT_ARRAY | VT_UI1, 0, [&pic](const qx::Variant& v) { EXPECT_EQ(BytesOf(v), pic); }},
    };
    std::u16string create = u"CREATE TABLE typed(id integer",
                   insert = u"INSERT INTO typed VALUES(1";
    for (const Column& c : columns) {
        create += u", " + qx::Utf8ToWide(c.name) + u" " + c.type;
        insert += u", " + c.literal;
    }
    database->Exec(create + u")");
    database->Exec(insert + u")");
    database->Exec(u"INSERT INTO typed(id) VALUES(2)");

    ASSERT_EQ(Open(db.get(), u"select * from typed order by id"), S_OK);
    ASSERT_EQ(db->GetValues(), S_OK);
    for (const Column& c : columns) {
        SCOPED_TRACE(c.name);
        const std::u16string name = qx::Utf8ToWide(c.name);
        EXPECT_EQ(FindField(db.get(), name).numeric, c.numeric);
        const qx::Variant v = Value(db.get(), name);
        ASSERT_EQ(v.vt(), c.vt);
        c.check(v);
    }
    EXPECT_EQ(FindField(db.get(), u"id").numeric, 1);

    // NULL everywhere but the key: a NULL long binary has no size, so its value stays empty.
    ASSERT_EQ(db->MoveNext(), S_OK);
    ASSERT_EQ(db->GetValues(), S_OK);
    for (const Column& c : columns) {
        SCOPED_TRACE(c.name);
        const std::u16string name = qx::Utf8ToWide(c.name);
        EXPECT_EQ(Value(db.get(), name).vt(), c.vt == (VT_ARRAY | VT_UI1) ? VT_EMPTY : VT_NULL);
        EXPECT_EQ(FindField(db.get(), name).numeric, c.numeric);
    }
}

// The moves, and what IQXDb reads of an empty result, are contract cases (tests/contract).
TEST_F(AdoBackendTest, EmptyResultStillHasItsFieldRecords) {
    ASSERT_EQ(Open(db.get(), u"select id, label from items where id > 10"), S_OK);
    EXPECT_EQ(FindField(db.get(), u"label").index, 1);
}

TEST_F(AdoBackendTest, CursorCallsWithoutAnOpenQuery) {
    struct Call {
        const char* what;
        std::function<HRESULT(IQXDb*)> call;
        HRESULT result;
    };
    VARIANT_BOOL flag = 0;
    LONG count = 0;
    const Call calls[] = {
        {"MoveNext", [](IQXDb* o) { return o->MoveNext(); }, E_FAIL},
        {"MoveFirst", [](IQXDb* o) { return o->MoveFirst(); }, E_FAIL},
        {"MoveLast", [](IQXDb* o) { return o->MoveLast(); }, E_FAIL},
        {"MovePrev", [](IQXDb* o) { return o->MovePrev(); }, E_FAIL},
        {"IsBOF", [&flag](IQXDb* o) { return o->IsBOF(&flag); }, E_FAIL},
        {"GetCount", [&count](IQXDb* o) { return o->GetCount(&count); }, E_FAIL},
        // No field records: there is nothing to fill.
        {"GetValues", [](IQXDb* o) { return o->GetValues(); }, S_OK},
    };
    struct State {
        const char* what;
        std::function<void(IQXDb*)> reach;
    };
    const State states[] = {
        {"never opened", [](IQXDb*) {}},
        {"closed",
         [this](IQXDb* o) {
             ASSERT_EQ(Open(o, u"select id from items"), S_OK);
             ASSERT_EQ(o->Close(), S_OK);
         }},
        {"failed open", [this](IQXDb* o) { ASSERT_EQ(Open(o, u"select * from nosuch"), E_FAIL); }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        qx::ComPtr<IQXDb> object = NewObject(qxDBOledb);
        state.reach(object.get());
        for (const Call& c : calls) {
            SCOPED_TRACE(c.what);
            Impl(object).ClearError();
            EXPECT_EQ(c.call(object.get()), c.result);
            EXPECT_EQ(ErrorOf(object.get()).text.empty(), c.result == S_OK);
        }
        flag = 0;
        EXPECT_EQ(object->IsEOF(&flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
        LONG columns = -1;
        EXPECT_EQ(object->get_FieldCount(&columns), S_OK);
        EXPECT_EQ(columns, 0);
    }
}

// ---- The previous row's values

// Each MoveNext keeps the values of the row it leaves; the host shows them in place of the
// current ones and brings those back, on the records it reads raw and through FieldValue.
TEST_F(AdoBackendTest, PreviousValuesAreShownAndTheCurrentOnesRestoredOnAWalk) {
    ASSERT_EQ(Open(db.get(), u"select id, label from items order by id"), S_OK);
    qx::ComPtr<IQXDbInternal> internal = Internal(db.get());
    auto labels = [&] {
        LONG count = 0;
        QXField* fields = nullptr;
        EXPECT_EQ(internal->GetFields(&count, &fields), S_OK);
        std::vector<std::u16string> texts;
        for (const VARIANT* v : {&fields[1].value, &fields[1].previous, &fields[1].saved})
            texts.push_back(v->vt == VT_BSTR ? std::u16string(v->bstrVal) : u"<none>");
        texts.push_back(TextOf(Value(db.get(), u"label")));
        return texts;  // value, previous, saved, and what FieldValue gives
    };
    using Texts = std::vector<std::u16string>;
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(labels(), (Texts{u"one", u"<none>", u"<none>", u"one"}));
    ASSERT_EQ(db->MoveNext(), S_OK);
    EXPECT_EQ(labels(), (Texts{u"one", u"one", u"<none>", u"one"}));  // kept before the move
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(labels(), (Texts{u"two", u"one", u"<none>", u"two"}));

    EXPECT_EQ(internal->ShowPreviousValues(), S_OK);
    EXPECT_EQ(labels(), (Texts{u"one", u"one", u"two", u"one"}));
    EXPECT_EQ(AsDouble(Value(db.get(), u"id")), 1.0);
    EXPECT_EQ(internal->RestoreCurrentValues(), S_OK);
    EXPECT_EQ(labels(), (Texts{u"two", u"one", u"<none>", u"two"}));
    EXPECT_EQ(AsDouble(Value(db.get(), u"id")), 2.0);

    ASSERT_EQ(db->MoveNext(), S_OK);
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(labels(), (Texts{u"three", u"two", u"<none>", u"three"}));
}

// Each row's value lands in the record that held the last one: longer and shorter text, empty
// text, NULL, non-ASCII text and a number, in turn; past the last row the values are gone and
// the read fails with ADO's error.
TEST_F(AdoBackendTest, RecordsTakeEachRowsValueWhateverTheLastOneWas) {
    const std::u16string longText(300, u'a');
    database->Exec(u"CREATE TABLE walk(k integer, t varchar(400), n integer)");
    database->Exec(u"INSERT INTO walk VALUES(1, 'one', 7)");
    database->Exec(u"INSERT INTO walk VALUES(2, '" + longText + u"', NULL)");
    database->Exec(u"INSERT INTO walk VALUES(3, '', 8)");
    database->Exec(u"INSERT INTO walk VALUES(4, NULL, 9)");
    database->Exec(ByDriver<std::u16string>(
        u"INSERT INTO walk VALUES(5, cast(x'E69DB1E4BAAC' as text), NULL)",
        u"INSERT INTO walk VALUES(5, convert_from('\\xE69DB1E4BAAC'::bytea, 'UTF8'), NULL)"));
    database->Exec(u"INSERT INTO walk VALUES(6, 'x', 10)");
    ASSERT_EQ(Open(db.get(), u"select t, n from walk order by k"), S_OK);
    qx::ComPtr<IQXDbInternal> internal = Internal(db.get());
    struct Row {
        std::optional<std::u16string> text;  // none: NULL
        std::optional<LONG> number;
    };
    const std::vector<Row> rows{{u"one", 7}, {longText, {}}, {u"", 8},
                                {{}, 9},     {u"東京", {}},  {u"x", 10}};
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(db->GetValues(), S_OK);
        LONG count = 0;
        QXField* fields = nullptr;
        ASSERT_EQ(internal->GetFields(&count, &fields), S_OK);
        ASSERT_EQ(count, 2);
        if (rows[r].text) {
            ASSERT_EQ(fields[0].value.vt, VT_BSTR);
            EXPECT_EQ(TextIn(fields[0].value), *rows[r].text);
            EXPECT_EQ(TextOf(Value(db.get(), u"t")), *rows[r].text);
        } else {
            EXPECT_EQ(fields[0].value.vt, VT_NULL);
        }
        if (rows[r].number)
            EXPECT_EQ(AsDouble(Value(db.get(), u"n")), *rows[r].number);
        else
            EXPECT_EQ(fields[1].value.vt, VT_NULL);
        ASSERT_EQ(db->MoveNext(), S_OK);
    }
    EXPECT_TRUE(Eof(db.get()));
    EXPECT_EQ(db->GetValues(), E_FAIL);
    LONG count = 0;
    QXField* fields = nullptr;
    ASSERT_EQ(internal->GetFields(&count, &fields), S_OK);
    EXPECT_EQ(fields[0].value.vt, VT_EMPTY);
    EXPECT_EQ(fields[1].value.vt, VT_EMPTY);
    EXPECT_EQ(ErrorOf(db.get()).code, adErrNoCurrentRecord);
    EXPECT_EQ(fields[0].previous.vt, VT_BSTR);  // the last row's, kept by the last move
    EXPECT_EQ(TextIn(fields[0].previous), u"x");
}

// ---- The caller's recordset

TEST_F(AdoBackendTest, CallersRecordsetIsOpenedAsAReadOnlyCloneWithoutAConnection) {
    qx::ado::RecordsetPtr original = database->Query(u"select id from items order by id");
    original.MoveLast();
    qx::ComPtr<IDispatch> given = original.ptr().As<IDispatch>(IID_IDispatch);
    ASSERT_EQ(db->put_Recordset(given.get()), S_OK);

    for (const char16_t* sql : {u"", u"select * from nosuch"}) {  // the SQL is not run
        SCOPED_TRACE(Utf8(sql));
        std::u16string errorText = u"unset";
        ASSERT_EQ(Open(db.get(), sql, &errorText), S_OK);
        EXPECT_EQ(errorText, u"");
        EXPECT_EQ(Count(db.get()), 3);
        std::vector<double> ids;
        for (int guard = 0; !Eof(db.get()) && guard < 10; ++guard) {
            ASSERT_EQ(db->GetValues(), S_OK);
            ids.push_back(AsDouble(Value(db.get(), u"id")));
            db->MoveNext();
        }
        EXPECT_EQ(ids, (std::vector<double>{1, 2, 3}));  // from the first row every time
    }
    EXPECT_EQ(Impl(db).GetConnPool().Count(), 0u);
    EXPECT_EQ(Impl(db).PooledConnection(), nullptr);
    EXPECT_TRUE(Messages(db.get()).empty());
    EXPECT_EQ(AsDouble(original.Fields().Item(0).Value()), 3);  // the original did not move

    IDispatch* held = nullptr;
    ASSERT_EQ(db->get_Recordset(&held), S_OK);
    qx::ComPtr<IDispatch> clone;
    clone.Attach(held);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), given.get());
    qx::ComPtr<_Recordset> asRecordset = clone.As<_Recordset>(IID__Recordset);
    ASSERT_TRUE(asRecordset);
    LockTypeEnum lock = adLockUnspecified;
    ASSERT_EQ(asRecordset->get_LockType(&lock), S_OK);
    EXPECT_EQ(lock, adLockReadOnly);
    // The clone is the one the object walked: it stands at its end.
    EXPECT_TRUE(qx::ado::RecordsetPtr(asRecordset).IsEOF());
}

// ---- Statements and transactions

TEST_F(AdoBackendTest, ExecuteFailuresGiveTheDriversNumberAndText) {
    struct Case {
        const char* what;
        std::u16string sql;
        std::u16string fragment;  // of the driver's text
        HRESULT number;
    };
    // ADO's integrity number where the driver gives SQLSTATE 23xxx; SQLite gives HY000.
    const Case cases[] = {
        {"unknown table", u"insert into nosuch values(1)",
         ByDriver(u"no such table: nosuch", u"relation \"nosuch\" does not exist"),
         DB_E_ERRORSINCOMMAND},
        {"syntax", u"selec 1", u"syntax error", DB_E_ERRORSINCOMMAND},
        {"duplicate key", u"insert into items values(1, 'again')",
         ByDriver(u"UNIQUE constraint failed", u"duplicate key value violates unique constraint"),
         ByDriver(DB_E_ERRORSINCOMMAND, DB_E_INTEGRITYVIOLATION)},
    };
    for (QXDBTypeEnum type : {qxDBOledb, qxDBSQLServer}) {
        qx::ComPtr<IQXDb> object = NewObject(type);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << type << " " << c.what);
            // What the driver says to a connection of the test's own, to compare with.
            LONG number = 0;
            std::u16string text;
            try {
                database->Exec(c.sql);
            } catch (const qx::ComError&) {
                const qx::ado::ErrorsPtr errors = database->Side().Errors();
                const qx::ado::ErrorPtr last = errors.Item(errors.Count() - 1);
                number = last.Number();
                text = last.Description();
            }
            ASSERT_NE(text.find(c.fragment), std::u16string::npos) << Utf8(text);
            EXPECT_EQ(number, c.number);

            qx::Bstr errorDescription;
            EXPECT_EQ(Execute(object.get(), c.sql, &errorDescription), E_FAIL);
            EXPECT_EQ(errorDescription.view(), kExecuteFailed);
            const qxtest::ErrorState error = ErrorOf(object.get());
            EXPECT_EQ(error.code, number);
            EXPECT_EQ(error.text, text);
        }
        // A statement that works clears the last failure and leaves the error place alone.
        qx::Bstr errorDescription;
        ASSERT_EQ(
            Execute(object.get(), u"update items set label = 'x' where id = 3", &errorDescription),
            S_OK);
        EXPECT_TRUE(errorDescription.is_null());
        EXPECT_EQ(ErrorOf(object.get()).code, 0);
        EXPECT_EQ(ErrorOf(object.get()).text, u"");
    }
    EXPECT_EQ(RowsOf(u"select id from items where label = 'x'"), 1);
}

// GetError's code and text always come from the same failure, also when an earlier statement's
// error is still in the connection's Errors.
TEST_F(AdoBackendTest, ErrorCodeAndTextBelongToOneFailure) {
    ASSERT_EQ(Execute(db.get(), u"SELECT * FROM nosuch"), E_FAIL);
    const LONG statementCode = ErrorOf(db.get()).code;
    EXPECT_EQ(statementCode, DB_E_ERRORSINCOMMAND);
    ASSERT_EQ(Open(db.get(), u"SELECT id FROM items"), S_OK);
    ASSERT_EQ(db->MoveLast(), S_OK);
    ASSERT_EQ(db->MoveNext(), S_OK);
    EXPECT_EQ(db->MoveNext(), E_FAIL);  // past EOF
    EXPECT_EQ(ErrorOf(db.get()).code, adErrNoCurrentRecord);
    EXPECT_EQ(ErrorOf(db.get()).text.find(u"nosuch"), std::u16string::npos);
    db->Close();
    EXPECT_EQ(db->IsBOF(nullptr), E_POINTER);
    VARIANT_BOOL bof = VARIANT_FALSE;
    EXPECT_EQ(db->IsBOF(&bof), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).code, E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).text, u"No query is open.");
}

// A rollback that undoes and a commit that keeps are contract cases (tests/contract).
TEST_F(AdoBackendTest, CommitWithoutATransactionFailsWithAdosError) {
    ASSERT_EQ(db->BeginTrans(), S_OK);
    ASSERT_EQ(Execute(db.get(), u"insert into items values(11, 'eleven')"), S_OK);
    ASSERT_EQ(db->CommitTrans(), S_OK);
    ASSERT_EQ(ErrorOf(db.get()).code, 0);
    // A commit without a transaction is a failure, with ADO's error.
    EXPECT_EQ(db->CommitTrans(), E_FAIL);
    const qxtest::ErrorState error = ErrorOf(db.get());
    EXPECT_EQ(error.code, XACT_E_NOTRANSACTION);
    EXPECT_FALSE(error.text.empty());
}

// ---- Status messages, connections and failure texts

TEST_F(AdoBackendTest, StatusMessagesFollowOpensClosesAndFailures) {
    const std::u16string first = u"select id from items";
    const std::u16string second = u"select label from items";
    const std::u16string broken = u"select * from nosuch";
    ASSERT_EQ(Open(db.get(), first), S_OK);
    ASSERT_EQ(Open(db.get(), second), S_OK);
    EXPECT_EQ(db->Close(), S_OK);
    EXPECT_EQ(db->Close(), S_OK);  // nothing open: no message
    std::u16string errorText;
    EXPECT_EQ(Open(db.get(), broken, &errorText), E_FAIL);
    EXPECT_EQ(errorText, kOpenFailed);
    // The object's error says why the SQL failed.
    const std::u16string why = ErrorOf(db.get()).text;
    EXPECT_NE(why.find(ByDriver(u"no such table: nosuch", u"\"nosuch\" does not exist")),
              std::u16string::npos)
        << Utf8(why);
    EXPECT_EQ(Execute(db.get(), u"update items set label = 'y'"), S_OK);
    EXPECT_EQ(db->Connect(), S_OK);

    const std::vector<Message> expected = {
        {30, 0, kConnectNew},  {30, 0, kQueryOpened + first},
        {30, 1, kQueryClosed}, {30, 0, kQueryOpened + second},
        {30, 1, kQueryClosed}, {30, 0, kQueryOpenFailed + broken},
        {34, 0, u""},
    };
    EXPECT_EQ(Messages(db.get()), expected);
}

TEST_F(AdoBackendTest, OneConnectionServesEveryOpenOfTheObject) {
    ASSERT_EQ(Open(db.get(), u"select id from items"), S_OK);
    ASSERT_EQ(Open(db.get(), u"select label from items"), S_OK);
    EXPECT_EQ(Impl(db).GetConnPool().Count(), 1u);
    QXDbConnection* connection = Impl(db).PooledConnection();
    ASSERT_NE(connection, nullptr);

    // A later change of the connection string has no effect: the first connection stays.
    Put(db.get(), &IQXDb::put_ConnectionString,
        database->FailingConnectionString(u"Unused-Secret").text);
    ASSERT_EQ(Open(db.get(), u"select id from items"), S_OK);
    EXPECT_EQ(Count(db.get()), 3);
    EXPECT_EQ(db->Connect(), S_OK);
    EXPECT_EQ(Impl(db).GetConnPool().Count(), 1u);
    EXPECT_EQ(Impl(db).PooledConnection(), connection);
    size_t connectMessages = 0;
    for (const Message& m : Messages(db.get()))
        if (m.text == kConnectNew || m.text == kConnectReused || m.text == kConnectFailed)
            ++connectMessages;
    EXPECT_EQ(connectMessages, 1u);
}

TEST_F(AdoBackendTest, ConnectTakesAMatchingConnectionOfItsPool) {
    // The pool already holds a connection of the object's key: the connect takes it.
    const qx::Bstr empty(u""), text(database->ConnectionString());
    int isNew = -1;
    qx::Bstr pickError;
    QXDbConnection* held =
        Impl(db).GetConnPool().Pick(0, empty.get(), empty.get(), text.get(), text.get(),
                                    empty.get(), empty.get(), &isNew, pickError.Out());
    ASSERT_NE(held, nullptr) << Utf8(pickError.view());
    EXPECT_EQ(isNew, 1);

    EXPECT_EQ(db->Connect(), S_OK);
    EXPECT_EQ(Impl(db).PooledConnection(), held);
    EXPECT_EQ(held->CurrentUses(), 2);
    EXPECT_EQ(Impl(db).GetConnPool().Count(), 1u);
    EXPECT_EQ(Messages(db.get()), (std::vector<Message>{{30, 0, kConnectReused}}));
    ASSERT_EQ(Open(db.get(), u"select id from items"), S_OK);
    EXPECT_EQ(Count(db.get()), 3);
    held->Release();  // the test's own use
}

TEST_F(AdoBackendTest, FailedConnectShowsTheConnectionStringWithoutItsPassword) {
    const std::u16string secret = u"Sekr3t-Kw9";
    const qxtest::AdoTestDatabase::Failing failing = database->FailingConnectionString(secret);
    Put(db.get(), &IQXDb::put_ConnectionString, failing.text);
    const std::u16string connectText = kConnectFailedText + failing.shown;

    // The connect's text, then the driver's reason for the failure.
    EXPECT_EQ(db->Connect(), E_FAIL);
    const std::u16string connectError = ErrorOf(db.get()).text;
    ASSERT_TRUE(connectError.starts_with(connectText + u"\n")) << qx::WideToAnsi(connectError);
    const std::u16string reason = connectError.substr(connectText.size() + 1);
    EXPECT_NE(reason.find(qxtest::ByDriver<std::u16string_view>(u"connect failed",
                                                                u"password authentication failed")),
              std::u16string::npos)
        << qx::WideToAnsi(reason);
    EXPECT_EQ(reason.find(secret), std::u16string::npos);

    // An open whose connect fails: the open's own text, and the object's says why.
    std::u16string errorText;
    EXPECT_EQ(Open(db.get(), u"select id from items", &errorText), E_FAIL);
    EXPECT_EQ(errorText, kOpenFailed);
    EXPECT_EQ(ErrorOf(db.get()).text, reason);
    EXPECT_TRUE(Eof(db.get()));

    qx::Bstr errorDescription;
    EXPECT_EQ(Execute(db.get(), u"update items set label = 'z'", &errorDescription), E_FAIL);
    EXPECT_EQ(errorDescription.view(), connectText);
    EXPECT_EQ(ErrorOf(db.get()).text, reason);
    EXPECT_EQ(db->BeginTrans(), E_FAIL);  // no transaction without a connection
    EXPECT_EQ(ErrorOf(db.get()).text, reason);

    EXPECT_EQ(Impl(db).GetConnPool().Count(), 0u);
    const Message failed{30, 0, kConnectFailed};
    EXPECT_EQ(Messages(db.get()), (std::vector<Message>{failed, failed, failed, failed}));
    EXPECT_EQ(RowsOf(u"select id from items where label = 'z'"), 0);

    const std::string log = LogBytes();
    EXPECT_EQ(log.find(qx::WideToAnsi(secret)), std::string::npos);
    // The log did quote the connection string, so the check above looked at real text; and
    // it tells the reason as a warning.
    EXPECT_NE(log.find(qx::WideToAnsi(failing.shown)), std::string::npos);
    EXPECT_NE(log.find("\t!\t" + qx::WideToAnsi(reason)), std::string::npos);
}

// ---- Text beyond ASCII

// The stored bytes are checked apart from the object: the test's own connection writes them
// from hexadecimal and reads them back as hexadecimal (UTF-8 in both databases).
TEST_F(AdoBackendTest, ChineseTextRoundTripsUnderBothCodePages) {
    const std::u16string written = ByDriver<std::u16string>(
        u"update items set label = cast(x'E69DB1E4BAACE693BA' as text) where id = 2",
        u"update items set label = convert_from('\\xE69DB1E4BAACE693BA'::bytea, 'UTF8') "
        u"where id = 2");
    const std::u16string readAsHex = ByDriver<std::u16string>(
        u"select hex(label) from items where id = 2",
        u"select upper(encode(convert_to(label, 'UTF8'), 'hex')) from items where id = 2");
    for (UINT codePage : {936u, 65001u}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        qx::ComPtr<IQXDb> object = NewObject(qxDBOledb);
        database->Exec(written);  // 東京擺
        const std::u16string sql = u"select label as 地名 from items where label = '東京擺'";
        ASSERT_EQ(Open(object.get(), sql), S_OK);
        EXPECT_EQ(Count(object.get()), 1);
        ASSERT_EQ(object->GetValues(), S_OK);
        EXPECT_EQ(TextOf(Value(object.get(), u"地名")), u"東京擺");
        qx::Variant name;
        EXPECT_EQ(object->get_FieldName(qx::Variant::Short(0).get(), name.Out()), S_OK);
        EXPECT_EQ(TextOf(name), u"地名");
        EXPECT_EQ(Messages(object.get()),
                  (std::vector<Message>{{30, 0, kConnectNew}, {30, 0, kQueryOpened + sql}}));

        ASSERT_EQ(Execute(object.get(), u"update items set label = '擺京東' where id = 2"), S_OK);
        EXPECT_EQ(TextOf(database->Query(readAsHex).Fields().Item(0).Value()),
                  u"E693BAE4BAACE69DB1");
        database->Exec(u"update items set label = 'two' where id = 2");
    }
}

// ---- Long binary values: the bitmap inside a Type 0 OLE object

TEST_F(AdoBackendTest, LongBinaryValuesAndTheBitmapInsideTypeZeroObjects) {
    struct Plant {
        size_t at;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::optional<size_t> size;  // none: NULL
        std::vector<Plant> plants;
        std::optional<size_t> typeZeroFrom;  // none: the value stays empty
    };
    const Case cases[] = {
        {"twenty bytes are whole", 20, {{3, "BM"}}, 0},
        {"one byte is whole", 1, {}, 0},
        {"above the header", 64, {{30, "BM"}}, 30},
        {"at 21, the first place taken", 40, {{21, "BM"}}, 21},
        {"at 20 it is the header's", 40, {{20, "BM"}, {33, "BM"}}, 33},
        {"in the header only", 40, {{5, "BM"}}, std::nullopt},
        {"21 bytes with the pair at 19", 21, {{19, "BM"}}, std::nullopt},
        {"as the last two bytes", 48, {{46, "BM"}}, 46},
        {"a lone B at the end", 30, {{29, "B"}}, std::nullopt},
        {"the first of two", 60, {{25, "BM"}, {40, "BM"}}, 25},
        {"no bitmap", 48, {}, std::nullopt},
        {"no bytes", 0, {}, std::nullopt},
        {"NULL", std::nullopt, {}, std::nullopt},
    };
    std::vector<std::vector<BYTE>> stored;
    database->Exec(u"CREATE TABLE blobs(id integer, pic " + qxtest::AdoTestDatabase::BinaryType() +
                   u")");
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<BYTE> bytes = Filler(cases[i].size.value_or(0));
        for (const Plant& plant : cases[i].plants)
            std::copy(plant.bytes.begin(), plant.bytes.end(), bytes.begin() + plant.at);
        database->Exec(u"INSERT INTO blobs VALUES(" + qx::Utf8ToWide(std::to_string(i)) + u", " +
                       (cases[i].size ? qxtest::AdoTestDatabase::BinaryLiteral(bytes) : u"NULL") +
                       u")");
        stored.push_back(std::move(bytes));
    }

    // Type 3 delivers every value whole; an empty or NULL one has no size and stays empty.
    for (QXDBTypeEnum type : {qxDBOledb, qxDBSQLServer}) {
        qx::ComPtr<IQXDb> object = NewObject(type);
        ASSERT_EQ(Open(object.get(), u"select pic from blobs order by id"), S_OK);
        EXPECT_EQ(FindField(object.get(), u"pic").numeric, 0);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << type << ": " << cases[i].what);
            ASSERT_FALSE(Eof(object.get()));
            const std::optional<size_t> from = stored[i].empty()   ? std::nullopt
                                               : type == qxDBOledb ? cases[i].typeZeroFrom
                                                                   : std::optional<size_t>(0);
            const size_t skip = from.value_or(0);
            for (int read = 0; read < 2; ++read) {  // a second read of the row gives the same
                ASSERT_EQ(object->GetValues(), S_OK);
                const qx::Variant v = Value(object.get(), qx::Variant::Int(0));
                if (from)
                    EXPECT_EQ(BytesOf(v),
                              std::vector<BYTE>(stored[i].begin() + skip, stored[i].end()))
                        << "read " << read;
                else
                    EXPECT_EQ(v.vt(), VT_EMPTY) << "read " << read;
            }
            ASSERT_EQ(object->MoveNext(), S_OK);
        }
        EXPECT_TRUE(Eof(object.get()));
    }
}

}  // namespace
