// Type 4 through the object when a request goes wrong: a failed query and the rows of the one
// before it, and connection strings that name no file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ErrorOf;
using qxtest::Put;

constexpr char16_t kNoFile[] = u"Sqlite\u6570\u636e\u5e93\u6587\u4ef6\u4e0d\u5b58\u5728\uff01";

class SqliteFaultTest : public ::testing::Test {
  protected:
    void SetUp() override { db->put_Type(qxDBSqlite); }

    void Connect(const std::string& path) {
        Put(db.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(path));
    }
    HRESULT Exec(std::u16string_view sql) {
        qx::Bstr statement{sql};
        qx::Bstr error;
        return db->Execute(statement.get(), error.Out());
    }
    HRESULT Open(std::u16string_view sql) {
        Put(db.get(), &IQXDb::put_Sql, sql);
        return db->Open();
    }
    std::u16string Value(const qx::Variant& index) {
        qx::Variant value;
        EXPECT_EQ(db->get_FieldValue(index.get(), value.Out()), S_OK);
        return value.vt() == VT_BSTR ? std::u16string(qx::Bstr(value.get().bstrVal).view())
                                     : u"<not a text>";
    }

    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

// Nothing of the earlier result stays readable, and the connection with its open transaction
// survives: the bad query loses nothing.
TEST_F(SqliteFaultTest, FailedQueryLeavesNoRowsOfTheQueryBefore) {
    Connect(component.dir / "data.db");
    ASSERT_EQ(Exec(u"create table t(id integer, name text)"), S_OK);
    ASSERT_EQ(Exec(u"insert into t values(1, 'one'), (2, 'two')"), S_OK);
    ASSERT_EQ(Open(u"select id, name from t order by id"), S_OK);
    ASSERT_EQ(db->GetValues(), S_OK);
    ASSERT_EQ(Value(qx::Variant::String(u"name")), u"one");

    ASSERT_EQ(db->BeginTrans(), S_OK);
    ASSERT_EQ(Exec(u"insert into t values(3, 'three')"), S_OK);
    EXPECT_EQ(Open(u"select id, name from nowhere"), E_FAIL);
    EXPECT_NE(ErrorOf(db.get()).text.find(u"no such table: nowhere"), std::u16string::npos);

    VARIANT_BOOL eof = VARIANT_FALSE, bof = VARIANT_FALSE;
    EXPECT_EQ(db->IsEOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE);
    EXPECT_EQ(db->IsBOF(&bof), S_OK);
    EXPECT_EQ(bof, VARIANT_TRUE);
    LONG count = -1, columns = -1;
    EXPECT_EQ(db->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db->get_FieldCount(&columns), S_OK);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(db->MoveFirst(), S_OK);
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"");
    EXPECT_EQ(Value(qx::Variant::String(u"name")), u"");
    qx::Variant name;
    EXPECT_EQ(db->get_FieldName(qx::Variant::Short(0).get(), name.Out()), E_FAIL);
    ASSERT_EQ(db->GetValues(), S_OK);
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    LONG fieldCount = -1;
    QXField* fields = nullptr;
    ASSERT_EQ(internal->GetFields(&fieldCount, &fields), S_OK);
    EXPECT_EQ(fieldCount, 0);

    EXPECT_EQ(db->CommitTrans(), S_OK);
    ASSERT_EQ(Open(u"select group_concat(name) from t"), S_OK);
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"one,two,three");
}

// The file-name part is taken as _splitpath takes it: a leading drive "X:" comes off first,
// then the name runs from the last "\" or "/" to the last ".".
TEST_F(SqliteFaultTest, ConnectionStringMustNameAFile) {
    qxtest::MakeDirs(component.dir / "drives/c/dir");
    qxtest::MakeDirs(component.dir / "work");
    // A bare name is relative to the working folder.
    const std::string home = std::filesystem::current_path().string();
    ASSERT_EQ(chdir((component.dir / "work").c_str()), 0);
    struct Case {
        const char* path;
        bool namesFile;
    };
    for (const Case& c : {Case{"C:", false}, Case{"C:.db3", false}, Case{"C:\\dir\\", false},
                          Case{"C:/dir/", false}, Case{"dir/.db3", false}, Case{"dir\\.db3", false},
                          Case{"C:\\dir\\a.db3", true}, Case{"C:/dir/b.db3", true},
                          Case{"a.db3", true}, Case{"C:a.db3", true}}) {
        SCOPED_TRACE(c.path);
        Connect(c.path);
        if (c.namesFile) {
            EXPECT_EQ(db->Connect(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
            EXPECT_EQ(Open(u"select 1"), S_OK);
            continue;
        }
        EXPECT_EQ(db->Connect(), E_FAIL);
        EXPECT_EQ(ErrorOf(db.get()).text, kNoFile);
        EXPECT_EQ(Open(u"select 1"), E_FAIL);
        EXPECT_EQ(ErrorOf(db.get()).text, kNoFile);
        EXPECT_EQ(Exec(u"create table x(y)"), E_FAIL);
        EXPECT_EQ(ErrorOf(db.get()).text, kNoFile);
    }
    EXPECT_TRUE(qxtest::Exists(component.dir / "drives/c/dir/a.db3"));
    EXPECT_TRUE(qxtest::Exists(component.dir / "drives/c/a.db3"));
    EXPECT_TRUE(qxtest::Exists(component.dir / "work/a.db3"));
    EXPECT_EQ(chdir(home.c_str()), 0);
}

// 乗 is 81 5C under 936: its trail byte is a backslash. As a folder and as the whole file name it
// stays one character, in the split and in the file that the path names, as under UTF-8.
TEST_F(SqliteFaultTest, TrailByteBackslashStaysPartOfItsCharacter) {
    const std::string folder = component.dir / ("drives/c/" + qx::WideToUtf8(u"乗"));
    qxtest::MakeDirs(folder);
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        const std::string table = "t" + std::to_string(codePage);
        for (const char16_t* path : {u"C:\\乗\\乗", u"C:/乗/乗.db"}) {
            SCOPED_TRACE(qx::WideToUtf8(path));
            qx::ComPtr<IQXDb> object = qxtest::CreateQXDb();
            object->put_Type(qxDBSqlite);
            Put(object.get(), &IQXDb::put_ConnectionString, path);
            EXPECT_EQ(object->Connect(), S_OK) << qx::WideToUtf8(ErrorOf(object.get()).text);
            qx::Bstr statement(u"create table " + qx::Utf8ToWide(table) + u"(x)");
            EXPECT_EQ(object->Execute(statement.get(), nullptr), S_OK);
            EXPECT_EQ(ErrorOf(object.get()).text, u"");
        }
        QxSetAnsiCodePage(0);
    }
    EXPECT_TRUE(qxtest::Exists(folder + "/" + qx::WideToUtf8(u"乗")));
    EXPECT_TRUE(qxtest::Exists(folder + "/" + qx::WideToUtf8(u"乗.db")));
    // Only these two files: no name cut at the trail byte.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::recursive_directory_iterator(component.dir / "drives"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

}  // namespace
