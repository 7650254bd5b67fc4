// The connection dialog played through the headless driver over a real QXDb: what it shows for
// each type, what OK stores and Cancel keeps, the saved connections, the SQLite file and its
// connect, the data-link dialog and the SQL builder through recording stand-ins, help, layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log/db_log.h"
#include "core/module/module.h"
#include "core/object/qxdb.h"
#include "dialogs/db_connect_dlg.h"
#include "dialogs/select_conn_dlg.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/open_file_name.h"
#include "platform/msgbox/win_help.h"
#include "platform/resources/container.h"
#include "platform/ui/headless_driver.h"
#include "tests/dialogs/outside_dialogs.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/support/vtable_slot.h"
#include "tests/ui/layer_fixture.h"

namespace {

using qx::ui::DialogSession;

// The controls whose enabled state the type decides.
constexpr int kTypeControlled[] = {
    IDC_DB_CONNECTION_STRING, IDC_DB_GENERATE, IDC_DB_SERVER, IDC_DB_DATABASE, IDC_DB_USER,
    IDC_DB_PASSWORD,          IDC_DB_CHARSET};

// The result follows the order of kTypeControlled, so callers compare it by position with
// seven-element vectors. Reordering that array changes the meaning of each expected row below.
std::vector<bool> EnabledOf(const DialogSession& s) {
    std::vector<bool> enabled;
    for (int id : kTypeControlled)
        enabled.push_back(s.Enabled(id));
    return enabled;
}

// What the object holds of what the dialog edits.
struct Values {
    // A plain LONG rather than the enum, because the tests also need values that name no type,
    // such as 99 and -1. The tests fill this struct by position, so the order of the fields
    // matters: type, connection string, server, database, user, password, charset, query.
    LONG type = 0;
    std::u16string connectionString, server, database, user, password, charset, sql;
    // Defaulted, so a field added here joins the comparison by itself. PrintTo, Set and Held list
    // the fields by hand and would have to be extended too.
    friend bool operator==(const Values&, const Values&) = default;
    // GoogleTest finds this by argument-dependent lookup and prints both sides of a failed
    // comparison with it. The brackets keep an empty text visible as [].
    friend void PrintTo(const Values& v, std::ostream* os) {
        *os << v.type;
        for (const auto* t : {&v.connectionString, &v.server, &v.database, &v.user, &v.password,
                              &v.charset, &v.sql})
            *os << " [" << qx::WideToUtf8(*t) << "]";
    }
};

// Each test fills the object with Set, queues a script on the driver, and calls Show, which plays
// the script while the modal call runs. It then reads the object back with Held and Modified.
// Expectations inside a script count only if the dialog really opened, which is why many tests
// also look at Unplayed or Runs.
class DbConnectTest : public ::testing::Test {
  protected:
    DbConnectTest() { CoInitialize(nullptr); }
    ~DbConnectTest() override {
        // Members are destroyed after this body, so without the explicit reset the object would be
        // released only after CoUninitialize.
        db.Reset();
        CoUninitialize();
        // One test switches the code page to 936. Setting 0 here keeps that choice from reaching
        // the tests that run after it.
        QxSetAnsiCodePage(0);
    }

    void Set(const Values& v) {
        // The cast lets a test store a number outside the six listed types. The dialog has to cope
        // with such an object, so Set does not filter it.
        db->put_Type(static_cast<QXDBTypeEnum>(v.type));
        using qxtest::Put;
        Put(db.get(), &IQXDb::put_ConnectionString, v.connectionString);
        Put(db.get(), &IQXDb::put_Server, v.server);
        Put(db.get(), &IQXDb::put_Database, v.database);
        Put(db.get(), &IQXDb::put_User, v.user);
        Put(db.get(), &IQXDb::put_Password, v.password);
        Put(db.get(), &IQXDb::put_Charset, v.charset);
        Put(db.get(), &IQXDb::put_Sql, v.sql);
    }
    // Reads through the public getters, so a comparison covers what the object really stores and
    // not what the dialog's controls last showed.
    Values Held() const {
        Values v;
        QXDBTypeEnum type{};
        db->get_Type(&type);
        v.type = type;
        // Takes the getter as a member pointer so that one body serves all seven texts. Each call
        // uses its own Bstr and copies the text into a string before that Bstr goes out of scope.
        auto get = [&](HRESULT (IQXDb::*getter)(BSTR*)) {
            qx::Bstr text;
            (db.get()->*getter)(text.Out());
            return std::u16string(text.view());
        };
        v.connectionString = get(&IQXDb::get_ConnectionString);
        v.server = get(&IQXDb::get_Server);
        v.database = get(&IQXDb::get_Database);
        v.user = get(&IQXDb::get_User);
        v.password = get(&IQXDb::get_Password);
        v.charset = get(&IQXDb::get_Charset);
        v.sql = get(&IQXDb::get_Sql);
        return v;
    }
    // Runs the dialog as the host does; the answer as ShowConnectDialog gives it.
    VARIANT_BOOL Show() {
        qx::ComPtr<IQXDbInternal> internal;
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
                  S_OK);
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). If ShowConnectDialog left the
        // answer unwritten, the caller's comparison would fail whichever value it expected.
        VARIANT_BOOL ok = 7;
        EXPECT_EQ(internal->ShowConnectDialog(nullptr, &ok), S_OK);
        return ok;
    }
    LONG Modified() const { return qxtest::Impl(db).Modified(); }

    // The starting point of most tests. The connection string is empty and the other texts all
    // differ, so two fields swapped on the way into or out of the dialog show up as a mismatch.
    const Values kMySql{5,         u"",       u"db1:3306", u"sales",
                        u"report", u"secret", u"utf8mb4",  u"select * from orders"};

    // The declaration order matters: this is constructed before the component, the driver and the
    // object, and destroyed after them. The object comes last because it is created while the
    // others are in place.
    qxtest::ScopedEnv noDisplay{"DISPLAY", nullptr};
    qxtest::AttachedComponent component;
    qx::ui::HeadlessDriver driver;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

TEST_F(DbConnectTest, OpensWithTheTemplatesTextsAndTheObjectsValues) {
    Set(kMySql);
    // Expect only queues the script. It runs inside Show below, when the dialog with this template
    // id opens.
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        EXPECT_EQ(s.Caption(), u"数据库");
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING_LABEL), u"连接字符串(&C):");
        EXPECT_EQ(s.Text(IDC_DB_GENERATE), u"生成(&G)");
        EXPECT_EQ(s.Text(IDOK), u"确定(&O)");
        EXPECT_EQ(s.Text(IDC_DB_CANCEL), u"取消(&C)");
        EXPECT_EQ(s.Text(IDC_DB_HELP), u"帮助(&H)");
        EXPECT_EQ(s.Text(IDC_DB_SELECT_CONN), u"选择连接(&L)");
        EXPECT_EQ(s.Text(IDC_DB_BUILD_SQL), u"构建SQL(&Q) ...");
        EXPECT_EQ(s.Items(IDC_DB_TYPE),
                  (std::vector<std::u16string>{u"0 - OLE DB", u"1 - Oracle", u"2 - Sybase",
                                               u"3 - SQL Server", u"4 - SQLite", u"5 - MySQL"}));
        EXPECT_EQ(s.Selection(IDC_DB_TYPE), 5);
        EXPECT_EQ(s.Text(IDC_DB_SERVER), u"db1:3306");
        EXPECT_EQ(s.Text(IDC_DB_DATABASE), u"sales");
        EXPECT_EQ(s.Text(IDC_DB_USER), u"report");
        EXPECT_EQ(s.Text(IDC_DB_PASSWORD), u"secret");
        EXPECT_EQ(s.Text(IDC_DB_CHARSET), u"utf8mb4");
        EXPECT_EQ(s.Text(IDC_DB_SQL), u"select * from orders");
        EXPECT_TRUE(s.Focused(IDC_DB_SQL));
        // Masks the style first, since the edit carries other style bits that are of no interest
        // here.
        EXPECT_EQ(GetWindowLongPtrW(s.Control(IDC_DB_PASSWORD), GWL_STYLE) & ES_PASSWORD,
                  static_cast<LONG_PTR>(ES_PASSWORD));
        s.Click(IDC_DB_CANCEL);
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    // Without this check the test would pass if no dialog opened, because the expectations in the
    // script would never run. It is an ASSERT because the next line indexes the list.
    ASSERT_EQ(driver.Runs().size(), 1u);
    EXPECT_TRUE(driver.Runs()[0].played);
}

TEST_F(DbConnectTest, EachTypeEnablesItsControls) {
    // connection string, generate, server, database, user, password, charset
    const std::vector<bool> kFile{true, true, false, false, false, false, false};
    // Differs from the server row only in the third entry: Oracle leaves the server edit disabled.
    const std::vector<bool> kOracle{false, false, false, true, true, true, true};
    const std::vector<bool> kServer{false, false, true, true, true, true, true};
    // Types outside the list disable nothing, so all seven controls stay as the template has them.
    // The parentheses matter: they ask for seven elements that are true, where braces would be
    // read as a list of elements.
    const std::vector<bool> kTemplate(7, true);
    struct Case {
        LONG openedWith;
        int selection;
        std::vector<bool> enabled;
    };
    // Type 3, SQL Server, takes the same row as OLE DB and SQLite and not the server row. Both 99
    // and -1 open with no selection, which reads as -1.
    const Case opened[] = {{0, 0, kFile},       {1, 1, kOracle},    {2, 2, kServer},
                           {3, 3, kFile},       {4, 4, kFile},      {5, 5, kServer},
                           {99, -1, kTemplate}, {-1, -1, kTemplate}};
    for (const Case& c : opened) {
        SCOPED_TRACE("opened with type " + std::to_string(c.openedWith));
        Values v = kMySql;
        v.type = c.openedWith;
        v.connectionString = u"C:\\data\\a.db3";
        Set(v);
        // The script ends without closing the dialog. Show then answers VARIANT_FALSE, as the
        // "left open" case further down also checks.
        driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
            EXPECT_EQ(s.Selection(IDC_DB_TYPE), c.selection);
            EXPECT_EQ(EnabledOf(s), c.enabled);
            // Checked for every type, so also for 1, 2 and 5, where the edit is disabled:
            // disabling it must not clear its text.
            EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), u"C:\\data\\a.db3");
        });
        EXPECT_EQ(Show(), VARIANT_FALSE);
    }
    // A user's pick of each type in turn, starting from SQLite.
    Values v = kMySql;
    v.type = 4;
    Set(v);
    driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
        // Indexed by the type picked, not by the position in the loop below.
        const std::vector<bool> rows[] = {kFile, kOracle, kServer, kFile, kFile, kServer};
        // The order is chosen so that each pick changes the set of enabled controls. From SQLite
        // (file) it goes to 1 (Oracle), 0 (file), 2 (server), 3 (file), 5 (server) and 4 (file). A
        // pick that failed to update the controls would leave the previous row and be caught.
        for (int pick : {1, 0, 2, 3, 5, 4}) {
            SCOPED_TRACE("picked " + std::to_string(pick));
            EXPECT_TRUE(s.Pick(IDC_DB_TYPE, pick));
            EXPECT_EQ(EnabledOf(s), rows[pick]);
        }
        s.Click(IDC_DB_CANCEL);
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    EXPECT_EQ(driver.Unplayed(), 0u);
}

TEST_F(DbConnectTest, OkStoresTheTypedValuesWholeAndMarksTheObjectModified) {
    // With CP936 as the ANSI code page, any step that passed the texts through it would damage the
    // Korean and the emoji below, and the comparison with Held would fail.
    QxSetAnsiCodePage(936);
    Set(kMySql);
    // Longer than the 200 and 512 characters a Windows build reads, and outside CP936.
    std::u16string longString = u"Provider=MSDASQL;Extended Properties=\"DSN=한국;";
    // The string starts at 45 characters and grows by 16 a turn. After 40 turns it has 685, after
    // 41 it has 701, and the closing quote makes 702, well past both limits.
    while (longString.size() < 700)
        longString += u"Option=12345678;";
    longString += u"\"";
    // Covers a surrogate pair, a letter outside ASCII and a CR LF line break, all of which must
    // come back unchanged.
    const std::u16string sql = u"select '😀', N'ü'\r\nfrom t";
    driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
        EXPECT_TRUE(s.Pick(IDC_DB_TYPE, 3));
        EXPECT_TRUE(s.Type(IDC_DB_CONNECTION_STRING, longString));
        // Type reports false and leaves the edit alone when it is disabled, so "db1:3306" is still
        // there to be stored on OK.
        EXPECT_FALSE(s.Type(IDC_DB_SERVER, u"ignored"));  // disabled for SQL Server
        EXPECT_TRUE(s.Type(IDC_DB_SQL, sql));
        s.Click(IDOK);
        EXPECT_TRUE(s.Ended());
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    // The disabled edits keep and store what they held.
    EXPECT_EQ(Held(), (Values{3, longString, u"db1:3306", u"sales", u"report", u"secret",
                              u"utf8mb4", sql}));
    EXPECT_EQ(Modified(), 1);

    // The account edits of a server type, typed and stored.
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        EXPECT_TRUE(s.Pick(IDC_DB_TYPE, 2));
        EXPECT_TRUE(s.Type(IDC_DB_SERVER, u"SRV1"));
        EXPECT_TRUE(s.Type(IDC_DB_DATABASE, u"销售"));
        EXPECT_TRUE(s.Type(IDC_DB_USER, u"사용자"));
        // The characters | and } separate fields and entries in the saved connection list used
        // further down. Here they are ordinary characters of a password and must be stored as
        // typed.
        EXPECT_TRUE(s.Type(IDC_DB_PASSWORD, u"p|w}"));
        EXPECT_TRUE(s.Type(IDC_DB_CHARSET, u"cp936"));
        s.PressEnter();  // no default button: Enter is OK
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    // This run started from what the first one stored. The long string and the query were not
    // touched, so they are stored again; type 2 even has the connection string edit disabled.
    EXPECT_EQ(Held(), (Values{2, longString, u"SRV1", u"销售", u"사용자", u"p|w}", u"cp936", sql}));
}

TEST_F(DbConnectTest, OkWithNothingSelectedOrNothingTypedStillSaves) {
    Values v = kMySql;
    v.type = 99;
    Set(v);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) { s.Click(IDOK); });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    v.type = -1;  // no selection stores -1
    // Only the type changed. The other values went through the dialog and back without loss,
    // although no type was selected.
    EXPECT_EQ(Held(), v);

    // The opposite case: a valid type that uses a connection string, with that string empty. OK
    // neither refuses it nor asks for one.
    v.type = 0;
    v.connectionString = u"";
    Set(v);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) { s.Click(IDOK); });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    EXPECT_EQ(Held(), v);
    EXPECT_EQ(Modified(), 1);
}

TEST_F(DbConnectTest, CancelAndTheCloseBoxStoreNothing) {
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    struct Case {
        const char* what;
        void (*end)(DialogSession&);
    };
    const Case cases[] = {
        {"cancel", [](DialogSession& s) { s.Click(IDC_DB_CANCEL); }},
        {"close box", [](DialogSession& s) { s.Close(); }},
        {"left open", [](DialogSession&) {}},
        {"escape: no Cancel button answers it",
         [](DialogSession& s) {
             // Escape must leave the dialog open, so the script has to end it itself. The
             // IDC_DB_CANCEL button has its own id and is not what Escape triggers.
             s.PressEscape();
             EXPECT_FALSE(s.Ended());
             s.Click(IDC_DB_CANCEL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(kMySql);
        // Cleared after Set and before the dialog runs, so the 0 checked at the end speaks only
        // for the dialog.
        qxtest::Impl(db).SetModified(0);
        driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
            // Three edits are made before each way of ending, so there is something that could
            // wrongly be stored.
            s.Pick(IDC_DB_TYPE, 0);
            s.Type(IDC_DB_CONNECTION_STRING, u"DSN=other");
            s.Type(IDC_DB_SQL, u"delete from orders");
            c.end(s);
        });
        EXPECT_EQ(Show(), VARIANT_FALSE);
        EXPECT_EQ(Held(), kMySql);
        EXPECT_EQ(Modified(), 0);
    }
}

TEST_F(DbConnectTest, ASavedConnectionFillsTheEditsAndKeepsTheCharset) {
    Set(kMySql);
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    // Each entry ends with } and its fields are name, description, type, connection string,
    // server, database, user and password. Entry B thus has type 1, an empty connection string,
    // server SRV, database orcl, user scott and password tiger. There is no field for a charset.
    const qx::Bstr list(u"A|first|0|Provider=X||||}B|second|1||SRV|orcl|scott|tiger}");
    internal->PutProjectDbList(list.get());
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        s.Type(IDC_DB_CHARSET, u"typed");
        s.Type(IDC_DB_SERVER, u"typed");
        // The click opens the chooser modally, so the first IDD_SELECT_CONN script below has
        // already played when it returns. The second click plays the second one.
        EXPECT_TRUE(s.Click(IDC_DB_SELECT_CONN));
        // Cancelled: nothing changes.
        EXPECT_EQ(s.Text(IDC_DB_SERVER), u"typed");
        EXPECT_TRUE(s.Click(IDC_DB_SELECT_CONN));
        EXPECT_EQ(s.Selection(IDC_DB_TYPE), 1);
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), u"");
        EXPECT_EQ(s.Text(IDC_DB_SERVER), u"SRV");
        EXPECT_EQ(s.Text(IDC_DB_DATABASE), u"orcl");
        EXPECT_EQ(s.Text(IDC_DB_USER), u"scott");
        EXPECT_EQ(s.Text(IDC_DB_PASSWORD), u"tiger");
        EXPECT_EQ(s.Text(IDC_DB_CHARSET), u"utf8mb4");  // the value the dialog opened with
        // The choice also has to apply the type's rules: the server edit holds SRV and yet is
        // disabled.
        EXPECT_FALSE(s.Enabled(IDC_DB_SERVER));         // Oracle's controls
        EXPECT_TRUE(s.Enabled(IDC_DB_DATABASE));
        s.Click(IDOK);
    });
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        // Nothing matched the values the dialog opened with: the first entry.
        EXPECT_EQ(s.Items(IDC_CONN_LIST), (std::vector<std::u16string>{u"A", u"B"}));
        // B is picked before cancelling, which shows that a selection alone does not reach the
        // connection dialog.
        s.Pick(IDC_CONN_LIST, u"B");
        s.Click(IDCANCEL);
    });
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        s.Pick(IDC_CONN_LIST, u"B");
        s.Click(IDOK);
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    EXPECT_EQ(Held(), (Values{1, u"", u"SRV", u"orcl", u"scott", u"tiger", u"utf8mb4",
                              u"select * from orders"}));
    EXPECT_EQ(driver.Unplayed(), 0u);
}

TEST_F(DbConnectTest, TheChooserPreselectsTheConnectionTheDialogOpenedWith) {
    Set(kMySql);
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    // Entry M repeats kMySql in every field the list has, so the chooser should select index 1 and
    // show its description.
    const qx::Bstr list(u"A|first|0|Provider=X||||}M|mine|5||db1:3306|sales|report|secret}");
    internal->PutProjectDbList(list.get());
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        // If the chooser compared against the current edits, this text would match neither entry
        // and index 1 would not be selected. The comparison uses the values from the opening.
        s.Type(IDC_DB_SERVER, u"edited, not read");
        s.Click(IDC_DB_SELECT_CONN);
        s.Click(IDC_DB_CANCEL);
    });
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        EXPECT_EQ(s.Selection(IDC_CONN_LIST), 1);
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"mine");
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    EXPECT_EQ(driver.Unplayed(), 0u);
}

// What the SQLite file dialog was asked and what it answers.
struct FileSink {
    std::u16string answer;  // empty: cancel
    int calls = 0;
    std::u16string filter;
    bool initialFolderEmpty = false;
    bool noDefaultExtension = false;
    DWORD flags = 0;
    DWORD maxFile = 0;
    HWND owner = nullptr;

    // Has the signature the open-file sink requires, with the FileSink passed as context. It
    // records the request first and then answers, so a cancelled call is recorded as well.
    static BOOL Answer(void* context, const OPENFILENAMEW* record, std::u16string* chosen) {
        auto& sink = *static_cast<FileSink*>(context);
        ++sink.calls;
        const OLECHAR* end = record->lpstrFilter;
        // The filter is a run of strings, each ended by a null, with one more null at the end. A
        // single null is followed by the next string, so only the final pair stops the loop.
        // Adding 2 keeps both nulls in the copy.
        while (end[0] != 0 || end[1] != 0)
            ++end;
        sink.filter.assign(record->lpstrFilter, end + 2);
        sink.initialFolderEmpty =
            record->lpstrInitialDir == nullptr || record->lpstrInitialDir[0] == 0;
        sink.noDefaultExtension = record->lpstrDefExt == nullptr;
        sink.flags = record->Flags;
        sink.maxFile = record->nMaxFile;
        sink.owner = record->hwndOwner;
        // Cancel returns FALSE and leaves *chosen untouched.
        if (sink.answer.empty()) return FALSE;
        *chosen = sink.answer;
        return TRUE;
    }
};

class SqliteGenerateTest : public DbConnectTest {
  protected:
    SqliteGenerateTest() {
        // The sink and the previous pair are initialised before this body runs, so the call can
        // store the earlier sink in them. The registration keeps a pointer to the member, so the
        // fixture must undo it before that member goes away.
        QxSetOpenFileSink(&FileSink::Answer, &sink, &previous, &previousContext);
    }
    ~SqliteGenerateTest() override {
        // Runs before the members are destroyed, so the registration never points at a sink that
        // no longer exists.
        QxSetOpenFileSink(previous, previousContext, nullptr, nullptr);
    }

    FileSink sink;
    QxOpenFileSink previous = nullptr;
    void* previousContext = nullptr;
};

TEST_F(SqliteGenerateTest, APickedFileGetsItsExtensionAndConnectsTheObject) {
    const std::u16string dir = qx::Utf8ToWide(component.dir.path());
    const std::u16string good = dir + u"/good.db3";
    struct Case {
        std::u16string chosen;  // empty: cancel
        std::u16string shown;
    };
    // The extension is added unless ".db3" occurs in the path, and it need not be at the end:
    // "new" becomes "new.db3", while "a.db3.bak" stays as it is.
    const Case cases[] = {
        {u"C:\\data\\new", u"C:\\data\\new.db3"},
        {u"C:\\data\\x.DB3", u"C:\\data\\x.DB3.db3"},  // the test for ".db3" is case-sensitive
        {u"C:\\data\\a.db3", u"C:\\data\\a.db3"},
        {u"C:\\data\\a.db3.bak", u"C:\\data\\a.db3.bak"},
        {u"", good},  // cancel leaves the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.chosen));
        // The object's own, unsaved, values are what the check connects with.
        Values v = kMySql;
        v.type = 4;
        v.connectionString = good;
        Set(v);
        // Assigns to the registered object instead of replacing it. The context pointer stays
        // valid, and the counter and recorded values start afresh for each case.
        sink = FileSink{};
        sink.answer = c.chosen;
        driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
            EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
            EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), c.shown);
            EXPECT_EQ(sink.owner, s.Window());
            s.Click(IDC_DB_CANCEL);
        });
        EXPECT_EQ(Show(), VARIANT_FALSE);
        EXPECT_EQ(sink.calls, 1);
        // The length is explicit because a constructor from a pointer alone would stop at the
        // first null, after 19 characters. The 27 are 19 for the description, 1 null, 5 for the
        // pattern and 2 nulls.
        EXPECT_EQ(sink.filter, std::u16string(u"sqlite数据库文件 (*.db3)\0*.db3\0\0", 27));
        EXPECT_TRUE(sink.initialFolderEmpty);
        EXPECT_TRUE(sink.noDefaultExtension);
        EXPECT_EQ(sink.flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
        EXPECT_EQ(sink.maxFile, 261u);
        // The edit may show a C:\data path here, but the connect used the object's own string,
        // which names a file in the test directory, so it leaves no error.
        EXPECT_EQ(qxtest::ErrorOf(db.get()).text, u"");
        EXPECT_EQ(Held(), v);  // cancelled: nothing stored
    }
    EXPECT_TRUE(std::filesystem::exists(qx::WideToUtf8(good)));  // the connect made the database
}

TEST_F(SqliteGenerateTest, ABadPathLeavesItsErrorInTheObject) {
    // The directories in between do not exist, so the database cannot be created there.
    const std::u16string bad = qx::Utf8ToWide(component.dir.path()) + u"/missing/dir/x.db3";
    Values v = kMySql;
    v.type = 4;
    v.connectionString = bad;
    // After Generate, even when the file dialog was cancelled.
    Set(v);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        s.Click(IDC_DB_GENERATE);
        s.Click(IDC_DB_CANCEL);
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    const qxtest::ErrorState afterGenerate = qxtest::ErrorOf(db.get());
    EXPECT_NE(afterGenerate.text, u"");

    // On OK with the path typed in: saved, confirmed, and the connect's error kept. A new
    // object, so that the error cannot be the one Generate left.
    db = qxtest::CreateQXDb();
    v.connectionString = u"";
    Set(v);
    ASSERT_EQ(qxtest::ErrorOf(db.get()).text, u"");
    driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
        s.Type(IDC_DB_CONNECTION_STRING, bad);
        s.Click(IDOK);
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    EXPECT_EQ(Held().connectionString, bad);
    const qxtest::ErrorState afterOk = qxtest::ErrorOf(db.get());
    EXPECT_NE(afterOk.text, u"");
    // The one call came from Generate in the first part. OK connects without asking for a file.
    EXPECT_EQ(sink.calls, 1);
}

TEST_F(DbConnectTest, DataLinkDialogEditsTheConnectionString) {
    // Declared before the registration, so it is still alive when the registration, which holds a
    // pointer to it, is removed at the end of the test.
    qxtest::DataLinksScript links;
    qxtest::RegisteredClass registered(CLSID_DataLinks, &qxtest::DataLinksStandIn::Make, &links,
                                       links.live);
    ASSERT_TRUE(registered.registered());
    Values v = kMySql;
    v.type = 0;
    v.connectionString = u"Provider=MSDASQL;DSN=old";
    Set(v);
    std::u16string longAnswer = u"Provider=SQLOLEDB;Password=pw;Data Source=한국;";
    while (longAnswer.size() < 600)
        longAnswer += u"Application Name=reports;";
    links.answer = longAnswer;
    driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
        // This typed query differs from the one the dialog opened with, so the check further down
        // can tell whether it was replaced.
        s.Type(IDC_DB_SQL, u"typed, then put back");
        EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
        EXPECT_EQ(links.calls, (std::vector<std::string>{"GetDataSource", "PromptDataSource",
                                                         "GetInitializationString"}));
        EXPECT_EQ(links.givenString, u"Provider=MSDASQL;DSN=old");
        EXPECT_EQ(links.promptParent, s.Window());
        EXPECT_EQ(links.promptOptions, DBPROMPTOPTIONS_PROPERTYSHEET);
        // No source types are passed, so the prompt is not narrowed to certain kinds of source.
        EXPECT_EQ(links.sourceTypeCount, 0u);
        EXPECT_TRUE(links.sameDataSourceEdited);
        EXPECT_EQ(links.includePassword, 1);
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), longAnswer);
        // The type check puts the dialog's query back into the SQL edit.
        EXPECT_EQ(s.Text(IDC_DB_SQL), u"select * from orders");

        // The user cancels the data-link dialog: the text stays, and the type check still puts
        // the query back.
        links.calls.clear();
        links.promptResult = DB_E_CANCELED;
        s.Type(IDC_DB_CONNECTION_STRING, u"DSN=kept");
        s.Type(IDC_DB_SQL, u"typed before a cancel");
        EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
        EXPECT_EQ(links.calls, (std::vector<std::string>{"GetDataSource", "PromptDataSource"}));
        EXPECT_EQ(links.givenString, u"DSN=kept");
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), u"DSN=kept");
        EXPECT_EQ(s.Text(IDC_DB_SQL), u"select * from orders");

        // A string the data-link component cannot read: the dialog opens on a new data source.
        links.calls.clear();
        links.promptResult = S_OK;
        links.unreadable = u"not a connection string";
        s.Type(IDC_DB_CONNECTION_STRING, links.unreadable);
        EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
        EXPECT_EQ(links.calls, (std::vector<std::string>{"GetDataSource", "PromptDataSource",
                                                         "GetInitializationString"}));
        // The calls are the same as for a readable string, so this flag is what tells the two
        // cases apart.
        EXPECT_TRUE(links.newDataSourcePrompted);
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), longAnswer);

        // No string comes back: an empty text.
        links.promptResult = S_OK;
        // Resetting the optional means that no string is returned at all, which differs from
        // returning an empty one.
        links.answer.reset();
        EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), u"");
        // Generate is run once more so that the edit holds the long text again before OK, and the
        // comparison after Show covers its full length.
        links.answer = longAnswer;
        EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
        s.Click(IDOK);
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    EXPECT_EQ(Held().connectionString, longAnswer);
    EXPECT_EQ(links.live.load(), 1);  // only the class factory is left
}

TEST_F(DbConnectTest, SqlBuilderGetsTheConnectionAndGivesTheQuery) {
    qxtest::SqlBuilderScript builder;
    qxtest::RegisteredClass registered(CLSID_SqlBuilder, &qxtest::SqlBuilderStandIn::Make, &builder,
                                       builder.live);
    ASSERT_TRUE(registered.registered());
    Set(kMySql);
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    // Two different paths, so that a swap of the project and base arguments would be noticed.
    const qx::Bstr project(u"P:\\proj"), base(u"B:\\base");
    internal->PutProjectPath(project.get());
    internal->PutBasePath(base.get());
    builder.answer = u"select name from customers where id = '😀'";
    driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
        // The builder must receive this text and not "report" from the object, which shows that it
        // is given the current contents of the edits.
        s.Type(IDC_DB_USER, u"typed user");
        s.Type(IDC_DB_SQL, u"select 1");
        EXPECT_TRUE(s.Click(IDC_DB_BUILD_SQL));
        EXPECT_EQ(builder.calls, (std::vector<std::string>{"PutSql", "Build", "GetSql"}));
        EXPECT_EQ(builder.putSql, u"select 1");
        EXPECT_EQ(builder.reserved, 0);
        EXPECT_EQ(builder.type, 5);
        // The order is connection string, server, database, user, password, charset, query,
        // project path and base path. The query is passed here too, although PutSql has already
        // delivered it.
        EXPECT_EQ(builder.buildArguments,
                  (std::vector<std::u16string>{u"", u"db1:3306", u"sales", u"typed user", u"secret",
                                               u"utf8mb4", u"select 1", u"P:\\proj", u"B:\\base"}));
        EXPECT_EQ(s.Text(IDC_DB_SQL), builder.answer);

        // Not accepted: the query stays.
        builder.calls.clear();
        // When Build is not accepted, GetSql must not be called, and the edit keeps what was
        // typed.
        builder.accept = false;
        s.Type(IDC_DB_SQL, u"select 2");
        EXPECT_TRUE(s.Click(IDC_DB_BUILD_SQL));
        EXPECT_EQ(builder.calls, (std::vector<std::string>{"PutSql", "Build"}));
        EXPECT_EQ(s.Text(IDC_DB_SQL), u"select 2");
        // The builder's query is the one the type check puts back.
        s.Click(IDOK);
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    EXPECT_EQ(Held().sql, u"select 2");
    // The one object still alive is the class factory, so the dialog has released the builder from
    // both clicks.
    EXPECT_EQ(builder.live.load(), 1);
}

TEST_F(DbConnectTest, WithoutTheOutsideComponentsGenerateAndBuildChangeNothing) {
    Values v = kMySql;
    v.type = 0;
    v.connectionString = u"DSN=x";
    Set(v);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        s.Type(IDC_DB_SQL, u"select 3");
        EXPECT_TRUE(s.Click(IDC_DB_GENERATE));
        EXPECT_TRUE(s.Click(IDC_DB_BUILD_SQL));
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING), u"DSN=x");
        EXPECT_EQ(s.Text(IDC_DB_SQL), u"select 3");
        EXPECT_FALSE(s.Ended());
        s.Click(IDC_DB_CANCEL);
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    EXPECT_EQ(Held(), v);
}

struct HelpCall {
    HWND window;
    std::u16string file;
    UINT command;
    ULONG_PTR data;
};

// The context is the vector of calls. The file name is copied into a string, so the record does
// not depend on the caller's buffer after the return.
BOOL RecordHelp(void* context, HWND window, LPCWSTR file, UINT command, ULONG_PTR data) {
    static_cast<std::vector<HelpCall>*>(context)->push_back({window, file, command, data});
    return TRUE;
}

TEST_F(DbConnectTest, HelpOpensTheDialogsTopic) {
    std::vector<HelpCall> calls;
    QxHelpSink previous = nullptr;
    void* previousContext = nullptr;
    QxSetHelpSink(RecordHelp, &calls, &previous, &previousContext);
    Set(kMySql);
    HWND dialog = nullptr;
    driver.Expect(IDD_DB_CONNECT, [&](DialogSession& s) {
        // Kept because the dialog is gone once Show returns. Afterwards the handle is only
        // compared, not used.
        dialog = s.Window();
        EXPECT_TRUE(s.Click(IDC_DB_HELP));
        EXPECT_TRUE(s.PressF1());
        s.Click(IDC_DB_CANCEL);
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    // The vector is local to this test, so the earlier sink has to be back in place before it goes
    // out of scope.
    QxSetHelpSink(previous, previousContext, nullptr, nullptr);

    // The expected path is the module's directory, cut at the last slash, followed by the relative
    // part with its backslashes unchanged.
    std::string module = qx::ModuleFileName(Module().ModuleInstance());
    const std::u16string expected = qx::Utf8ToWide(module.substr(0, module.rfind('/'))) +
                                    u"\\..\\QuorvixReport\\Help\\QuorvixDb.hlp>online";
    EXPECT_EQ(ConnectDialogHelpFile(), expected);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].window, dialog);
    EXPECT_EQ(calls[0].file, expected);
    // The button asks for the full topic and F1 for the popup form. Both use the same topic
    // number.
    EXPECT_EQ(calls[0].command, HELP_CONTEXT);
    EXPECT_EQ(calls[0].data, 800u);
    EXPECT_EQ(calls[1].window, dialog);
    EXPECT_EQ(calls[1].command, HELP_CONTEXTPOPUP);
    EXPECT_EQ(calls[1].data, 800u);
}

TEST_F(DbConnectTest, TheButtonsKeepToTheBottomAndTheQueryEditFillsTheRest) {
    Set(kMySql);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        const qx::DialogTemplate t = *qx::ui::DialogTemplateOf(s.Window());
        const qx::ui::BaseUnits b = qx::ui::DialogBaseUnits(s.Window());
        auto fromTemplate = [&](int id) {
            for (const qx::ControlTemplate& c : t.controls)
                if (c.id == id) {
                    // Turns dialog units into pixels: x and widths by a quarter of the base width,
                    // y and heights by an eighth of the base height. MulDiv rounds, and position
                    // and size are rounded separately. With a base width of 6, x = 1 and cx = 1
                    // give 2 + 2 = 4 as the right edge, whereas converting their sum would give 3.
                    const LONG x = MulDiv(c.x, b.width, 4), y = MulDiv(c.y, b.height, 8);
                    return RECT{x, y, x + MulDiv(c.cx, b.width, 4), y + MulDiv(c.cy, b.height, 8)};
                }
            return RECT{};
        };
        // Measures against the current client area, so the same check holds at the opening size
        // and after each resize.
        auto checkLayout = [&] {
            const RECT client = s.ClientRect();
            for (int id : {IDOK, IDC_DB_CANCEL, IDC_DB_HELP}) {
                const RECT r = s.Rect(id), original = fromTemplate(id);
                EXPECT_EQ(r.bottom, client.bottom - 5) << id;
                EXPECT_EQ(r.bottom - r.top, original.bottom - original.top) << id;
                EXPECT_EQ(r.left, original.left) << id;
                EXPECT_EQ(r.right, original.right) << id;
            }
            const RECT button = s.Rect(IDOK);
            const RECT edit = s.Rect(IDC_DB_SQL);
            const LONG top = s.Rect(IDC_DB_BUILD_SQL).bottom + 25;
            // In a client area 300 high with buttons 25 high, the edit ends at 300 - 25 - 15 = 260
            // and the buttons run from 270 to 295. That leaves a gap of 10 above them and 5 below.
            EXPECT_EQ(edit, (RECT{18, top, client.right - 18,
                                  client.bottom - (button.bottom - button.top) - 15}));
            // Nothing else moves.
            for (const qx::ControlTemplate& c : t.controls) {
                // IDC_STATIC is left out because labels commonly share that id, and a lookup by id
                // cannot tell them apart.
                if (c.id != IDOK && c.id != IDC_DB_CANCEL && c.id != IDC_DB_HELP &&
                    c.id != IDC_DB_SQL && c.id != IDC_STATIC) {
                    EXPECT_EQ(s.Rect(c.id), fromTemplate(c.id)) << c.id;
                }
            }
        };
        checkLayout();
        const RECT before = s.Rect(IDC_DB_SQL), client = s.ClientRect();
        EXPECT_TRUE(s.Resize(client.right, client.bottom + 100));
        checkLayout();
        const RECT after = s.Rect(IDC_DB_SQL);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 100);
        // The height goes back to its first value while the width grows by 60, so this step also
        // checks that the layout shrinks again.
        EXPECT_TRUE(s.Resize(client.right + 60, client.bottom));
        checkLayout();
        EXPECT_EQ(s.Rect(IDC_DB_SQL).right - s.Rect(IDC_DB_SQL).left,
                  before.right - before.left + 60);
        s.Click(IDC_DB_CANCEL);
    });
    EXPECT_EQ(Show(), VARIANT_FALSE);
    EXPECT_EQ(driver.Unplayed(), 0u);
}

TEST_F(DbConnectTest, NoPasswordShownInTheDialogReachesTheLog) {
    // The log settings are changed between detaching and attaching, so that the component starts
    // with them. The object is created anew afterwards.
    component.Detach();
    qxtest::MakeDirs(component.dir / "logs");
    component.SetConfig("Debug", "9");
    component.SetConfig("logpath", component.dir / "logs");
    component.Attach();
    // The searches at the end look for texts that must be absent. They would all succeed on a log
    // that was never written, so an open log is required here and a non-empty one later.
    ASSERT_TRUE(TheLog().IsOpen());
    db = qxtest::CreateQXDb();
    Values v = kMySql;
    v.type = 4;
    v.connectionString = qx::Utf8ToWide(component.dir / "p.db3") + u";Password=Opened9";
    Set(v);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        EXPECT_TRUE(s.Pick(IDC_DB_TYPE, 4));
        s.Type(IDC_DB_PASSWORD, u"Typed7Secret");
        s.Click(IDC_DB_GENERATE);  // the file dialog cancels; the check connects
        s.Click(IDOK);             // and connects again
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    // The path is given forward slashes so that the file can be read by that name.
    std::string path = TheLog().Path();
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string log = qxtest::ReadFile(path);
    EXPECT_FALSE(log.empty());
    // Three different passwords: the one inside the connection string, the one typed, and the one
    // the object was opened with. The search is case-sensitive, so "secret" does not match the end
    // of "Typed7Secret".
    EXPECT_EQ(log.find("Opened9"), std::string::npos);
    EXPECT_EQ(log.find("Typed7Secret"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(DbConnectTest, TemplateAndLabelComeFromTheResourceModule) {
    // A satellite with its own template 101 and string 34496 serves them; one without the
    // template shows nothing and is no confirmation.
    qx::ContainerContents contents;
    // A copy of the module's own template, so the control ids stay valid and only the caption and
    // the label differ.
    contents.dialogs = {*qx::FindDialogTemplate(Module().ModuleInstance(), IDD_DB_CONNECT)};
    contents.dialogs[0].caption = u"Database";
    contents.strings = {{IDS_CONNECTION_STRING_LABEL, u"&Connection string:"}};
    ASSERT_TRUE(qx::WriteContainer(component.dir / "QuorvixDb_ENU.dll", contents));
    ASSERT_TRUE(qx::WriteContainer(component.dir / "QuorvixDb_CHT.dll", {}));
    HMODULE english = LoadLibraryA((component.dir / "QuorvixDb_ENU.dll").c_str());
    HMODULE bare = LoadLibraryA((component.dir / "QuorvixDb_CHT.dll").c_str());
    ASSERT_NE(english, nullptr);
    ASSERT_NE(bare, nullptr);

    Set(kMySql);
    Module().SetResourceInstance(english);
    driver.Expect(IDD_DB_CONNECT, [](DialogSession& s) {
        EXPECT_EQ(s.Caption(), u"Database");
        EXPECT_EQ(s.Text(IDC_DB_CONNECTION_STRING_LABEL), u"&Connection string:");
        s.Click(IDOK);
    });
    EXPECT_EQ(Show(), VARIANT_TRUE);
    Module().SetResourceInstance(bare);
    // The OK just before has marked the object modified. Clearing it lets the last check show that
    // the failed opening did not. No script is queued for this Show, since no dialog should open.
    qxtest::Impl(db).SetModified(0);
    EXPECT_EQ(Show(), VARIANT_FALSE);
    EXPECT_EQ(Modified(), 0);
    // The module's own instance is set again before the libraries are freed, so the module does
    // not keep a handle to an unloaded one.
    Module().SetResourceInstance(Module().ModuleInstance());
    FreeLibrary(english);
    FreeLibrary(bare);
}

// Calls through a vtable go by slot number. If a virtual method were moved or inserted, code built
// against the old order would still run but reach a different method, so the positions are fixed
// here.
TEST(DbConnectDlgClass, KeepsItsVirtualSlotsAndTheOutsideInterfaces) {
    EXPECT_EQ(qxtest::VtableSlot(&DbConnectDlg::ProcessWindowMessage), 0u);
    EXPECT_EQ(qxtest::VtableSlot(&DbConnectDlg::GetDialogProc), 1u);
    EXPECT_EQ(qxtest::VtableSlot(&DbConnectDlg::OnFinalMessage), 2u);
    EXPECT_EQ(qxtest::VtableSlot(&DbConnectDlg::OnHelp), 3u);
    EXPECT_EQ(qxtest::VtableSlot(&DbConnectDlg::SaveToObject), 4u);
    EXPECT_EQ(qxtest::VtableSlot(&ISqlBuilder::GetSql), 8u);
    EXPECT_EQ(qxtest::VtableSlot(&ISqlBuilder::PutSql), 9u);
    EXPECT_EQ(qxtest::VtableSlot(&ISqlBuilder::Build), 10u);
    // Slots count from 0 and IUnknown takes 0 to 2, so 3 is the first method an interface derived
    // directly from it adds.
    EXPECT_EQ(qxtest::VtableSlot(&IDataInitialize::GetDataSource), 3u);
    EXPECT_EQ(qxtest::VtableSlot(&IDataInitialize::GetInitializationString), 4u);
    EXPECT_EQ(qxtest::VtableSlot(&IDBPromptInitialize::PromptDataSource), 3u);
}

}  // namespace
