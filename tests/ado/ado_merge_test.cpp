// The project-folder merge of a relative "Data Source" path, as a text operation: which
// connection strings are merged, what goes in front of the path, and what is left alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "backends/ado/ado_backend.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::Put;

// Holds no colon and ends in a semicolon, so a colon in a row built on it comes from the row's own
// tail, and "Data Source" starts an item of its own.
constexpr std::u16string_view kJet = u"Provider=Microsoft.Jet.OLEDB.4.0;";

// One row of the table. A row with merged 0 leaves expected empty, since the test then compares
// with the seeded text instead.
struct MergeCase {
    const char* what;
    int type;
    std::u16string_view projectPath;
    std::u16string_view basePath;
    std::u16string connectionString;
    int merged;               // what the merge returns
    std::u16string expected;  // the result when merged
};

// A failing case names itself, not a dump of its bytes.
void PrintTo(const MergeCase& c, std::ostream* out) {
    *out << c.what;
}

// The cast is unchecked and relies on qxDBOledb selecting the ADO back-end. That key is fixed, so
// a row of type 3 reaches the same merge and is turned down there.
AdoBackend& Ado(const qx::ComPtr<IQXDb>& db) {
    return static_cast<AdoBackend&>(qxtest::Impl(db).BackendOf(qxDBOledb));
}

// Each row gets a fresh object, so no folder or type carries over. The component is declared first
// and therefore outlives db.
class AdoMergeTest : public ::testing::TestWithParam<MergeCase> {
  protected:
    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

TEST_P(AdoMergeTest, MergesOnlyRelativeDataSourcesOfTypeZero) {
    const MergeCase& c = GetParam();
    qx::ComPtr<IQXDbInternal> internal;
    // The two folders are set through the internal interface, the rest through the public one.
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    db->put_Type(static_cast<QXDBTypeEnum>(c.type));
    Put(db.get(), &IQXDb::put_ConnectionString, c.connectionString);
    internal->PutProjectPath(qx::Bstr(c.projectPath).get());
    internal->PutBasePath(qx::Bstr(c.basePath).get());
    const qx::Bstr untouched(u"untouched");
    // Seeded with a marker, so a merge that returns 0 is also shown to leave its output alone.
    qx::Bstr result = untouched;
    EXPECT_EQ(Ado(db).Ado_MergeProjectPath(&result), c.merged);
    EXPECT_EQ(result.view(), c.merged ? std::u16string_view(c.expected) : untouched.view());
}

std::u16string Jet(std::u16string_view rest) {
    return std::u16string(kJet) + std::u16string(rest);
}

// 20,006 characters without a colon: still relative, and long enough to expose a fixed-size
// buffer.
const std::u16string kLongPath = std::u16string(20000, u'd') + u"\\a.mdb";

// In the first row ".\data\a.mdb" loses its ".\" and "D:\Proj" gains a separator, giving
// "D:\Proj\data\a.mdb"; a folder already ending in either slash gains none. "ab.c" merges while
// "a.b" does not, which pins the shortest path at four characters. Another provider returns 1 with
// no folder added: only the "./" and the trailing blank go. The lambda uses what as the test name,
// so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdoMergeTest,
    ::testing::Values(
        MergeCase{"jet_dot_backslash", 0, u"D:\\Proj", u"", Jet(u"Data Source=.\\data\\a.mdb"), 1,
                  Jet(u"Data Source=D:\\Proj\\data\\a.mdb")},
        MergeCase{"base_ends_in_separator", 0, u"D:\\P\\", u"", Jet(u"Data Source=sub/x.mdb"), 1,
                  Jet(u"Data Source=D:\\P\\sub/x.mdb")},
        MergeCase{"base_ends_in_slash", 0, u"/srv/p/", u"", Jet(u"Data Source=./x.mdb"), 1,
                  Jet(u"Data Source=/srv/p/x.mdb")},
        MergeCase{"base_path_when_no_project_path", 0, u"", u"E:\\Base", Jet(u"Data Source=ab.c"),
                  1, Jet(u"Data Source=E:\\Base\\ab.c")},
        MergeCase{"project_path_before_base_path", 0, u"D:\\Proj", u"E:\\Base",
                  Jet(u"Data Source=ab.c"), 1, Jet(u"Data Source=D:\\Proj\\ab.c")},
        MergeCase{"name_in_any_case_path_trimmed", 0, u"D:\\P", u"",
                  u"provider=microsoft.jet.oledb.4.0;data source=  ./x.mdb \r\n", 1,
                  u"provider=microsoft.jet.oledb.4.0;data source=D:\\P\\x.mdb"},
        MergeCase{"other_provider_only_trimmed", 0, u"D:\\P", u"",
                  u"Provider=SQLOLEDB;Data Source=./data/a.db ", 1,
                  u"Provider=SQLOLEDB;Data Source=data/a.db"},
        MergeCase{"type_three_never_merges", 3, u"D:\\P", u"", Jet(u"Data Source=.\\x.mdb"), 0,
                  u""},
        MergeCase{"absolute_path_has_a_colon", 0, u"D:\\P", u"", Jet(u"Data Source=D:\\x.mdb"), 0,
                  u""},
        MergeCase{"three_characters_are_too_short", 0, u"D:\\P", u"", Jet(u"Data Source=a.b"), 0,
                  u""},
        MergeCase{"colon_in_a_later_item", 0, u"D:\\P", u"",
                  Jet(u"Data Source=x.mdb;Jet OLEDB:Engine Type=5"), 0, u""},
        MergeCase{"no_folder_at_all", 0, u"", u"", Jet(u"Data Source=.\\x.mdb"), 0, u""},
        MergeCase{"no_data_source", 0, u"D:\\P", u"", Jet(u"Database=x.mdb"), 0, u""},
        MergeCase{"no_equals_after_data_source", 0, u"D:\\P", u"", u"Data Source x.mdb", 0, u""},
        MergeCase{"empty_connection_string", 0, u"D:\\P", u"", u"", 0, u""},
        MergeCase{"any_length", 0, u"D:\\P", u"", Jet(u"Data Source=" + kLongPath), 1,
                  Jet(u"Data Source=D:\\P\\" + kLongPath)}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.what); });

}  // namespace
