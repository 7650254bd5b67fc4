// The ADO layer against a real SQLite database through Debian's SQLite ODBC driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ado/ado_rowset.h"
#include "platform/ado/ado_wrappers.h"
#include "platform/codepage/codepage.h"
#include "platform/variant/safearray.h"
#include "tests/support/test_env.h"
#include "tests/support/vtable_slot.h"

namespace {

using qx::ado::ConnectionPtr;
using qx::ado::RecordsetPtr;

// The fixture writes this path into its own odbcinst.ini as the Driver entry. It names the x86_64
// multiarch directory, so on a machine that keeps the driver elsewhere the tests that connect
// cannot open their database.
constexpr char kSqliteDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The HRESULT that f throws as a ComError, or S_OK when it throws nothing.
HRESULT FailureOf(const std::function<void()>& f, std::u16string* description = nullptr) {
    // Only qx::ComError is turned into a result. Another kind of exception passes through to gtest
    // and fails the test, so S_OK here means that f ran to its end.
    try {
        f();
    } catch (const qx::ComError& e) {
        // The description is written only when a ComError arrives. When f throws nothing, the
        // caller's string keeps what it held before.
        if (description != nullptr) *description = e.description();
        return e.hr();
    }
    return S_OK;
}

// EXPECT_EQ records a wrong type but does not stop the function, so the test is repeated as a
// plain if: reading parray from a VARIANT of another type would follow a meaningless pointer. A
// wrong type gives an empty vector along with the failure. The length is the element count of the
// first dimension, so the array is taken to have one.
std::vector<BYTE> BytesOf(const qx::Variant& v) {
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_UI1);
    if (v.vt() != (VT_ARRAY | VT_UI1)) return {};
    const SAFEARRAY* a = v.get().parray;
    const BYTE* data = static_cast<const BYTE*>(a->pvData);
    return std::vector<BYTE>(data, data + a->rgsabound[0].cElements);
}

// The length comes from SysStringLen rather than from a search for a terminator, so a zero
// character inside the text is kept and compared. A value that is not a BSTR, VT_NULL included,
// records a failure and gives an empty string.
std::u16string TextOf(const qx::Variant& v) {
    EXPECT_EQ(v.vt(), VT_BSTR);
    return v.vt() == VT_BSTR ? std::u16string(v.get().bstrVal, SysStringLen(v.get().bstrVal))
                             : std::u16string();
}

// The Bstr is a temporary and view() only looks into it, so the characters are copied into an
// owning string before the statement ends and the Bstr is destroyed.
std::u16string U16(std::string_view utf8) {
    return std::u16string(qx::Bstr::FromUtf8(utf8).view());
}

// Gives two digits for each byte, high half first, which is the form an SQL x'..' literal needs:
// 0x4D becomes "4D", and an empty vector becomes an empty literal.
std::string Hex(const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (BYTE b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// 2000 bytes of a made-up OLE object header and a bitmap that starts at byte 78.
std::vector<BYTE> Picture() {
    std::vector<BYTE> bytes(2000);
    // The cast keeps the low eight bits, so the values run 1, 8, 15 and so on, and byte 37 is 260
    // - 256 = 4. Neighbouring bytes differ, so a chunk that starts one byte too early or too late
    // fails the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + 1);
    bytes[78] = 'B';
    bytes[79] = 'M';
    return bytes;
}

// A driver list of the test's own (so the test does not rest on the machine's odbcinst.ini),
// a fresh database, COM initialised, and a table whose columns cover the mapped types.
class AdoTest : public ::testing::Test {
  protected:
    // unixODBC looks for odbcinst.ini in the directory named by ODBCSYSINI. Both the variable and
    // the file must be in place before a test opens its first connection, so they are set up in
    // the constructor and not in Connect.
    AdoTest() : odbcIni_("ODBCSYSINI", dir_.path().c_str()) {
        qxtest::WriteFile(dir_ / "odbcinst.ini",
                          std::string("[SQLite3]\nDriver=") + kSqliteDriver + "\n");
        CoInitialize(nullptr);
    }
    // The test body has returned by now, so its local connections and recordsets are already
    // released when COM is shut down. A COM pointer kept as a fixture member would break that
    // order, since members are destroyed after this body has run.
    ~AdoTest() override { CoUninitialize(); }

    // SQLite3 must match the section name written to odbcinst.ini. The file name is fixed within a
    // test, so every connection made from this string reaches the same database, which lets a
    // second connection check what the first one committed.
    std::u16string ConnectionString() const {
        return u"DRIVER=SQLite3;Database=" + U16(dir_ / "t.db");
    }
    ConnectionPtr Connect() const {
        ConnectionPtr connection = ConnectionPtr::Create();
        connection.Open(ConnectionString());
        return connection;
    }
    // Creates three rows with ids 1, 2 and 3: one with every column filled, one with edge values,
    // one with NULL in all but the key. Other tests rely on these ids and on the count of 3. The
    // declared types matter too, because the driver describes a column by its declaration.
    void Seed(const ConnectionPtr& c) const {
        c.Execute(
            u"CREATE TABLE items(id integer, big bigint, price decimal(10,2), ratio real, "
            u"name varchar(20), note text, born date, seen timestamp, flag boolean, "
            u"pic longvarbinary, small smallint)",
            nullptr, adCmdText);
        // Each of these characters takes three bytes in UTF-8, so the note is 5000 characters but
        // 15000 bytes long. That makes a mix-up of the two counts visible in ActualSize.
        const std::u16string note(5000, u'長');
        c.Execute(u"INSERT INTO items VALUES(1, 9000000000, 12.5, 0.25, '东西', '" + note +
                      u"', '2024-05-01', '2024-05-01 10:30:00', 1, x'" + U16(Hex(Picture())) +
                      u"', 7)",
                  nullptr, adCmdText);
        // The date 1899-12-29 lies one day before day 0 of the VARIANT date scale, 1899-12-30, so
        // it must arrive as -1.0. The picture is a single zero byte, which must not be taken for
        // an empty value.
        c.Execute(
            u"INSERT INTO items VALUES(2, -5, 3, 1.5, 'b', 'short', '1899-12-29', "
            u"'2000-01-01 00:00:00', 0, x'00', -3)",
            nullptr, adCmdText);
        c.Execute(u"INSERT INTO items(id) VALUES(3)", nullptr, adCmdText);
    }
    // The cursor location has to be set before Open, since an open recordset refuses the change
    // with adErrObjectOpen. A failure in either call reaches the test as a ComError.
    RecordsetPtr Query(const ConnectionPtr& c, std::u16string_view sql) const {
        RecordsetPtr rs = RecordsetPtr::Create();
        rs.PutCursorLocation(adUseClient);
        rs.Open(sql, c, adOpenStatic, adLockOptimistic, adCmdText);
        return rs;
    }
    // A count(*) expression has no declared type for the driver to go by, so the value is
    // converted to VT_I4 before lVal is read. The address passed as the source points into a
    // temporary, which lives until the call's full statement ends.
    LONG CountItems(const ConnectionPtr& c) const {
        RecordsetPtr rs = Query(c, u"SELECT count(*) FROM items");
        qx::Variant n;
        VariantChangeType(n.ptr(), &rs.Fields().Item(0).Value().get(), 0, VT_I4);
        return n.get().lVal;
    }

    // The order of these two members matters: odbcIni_ is built from dir_'s path, so dir_ must be
    // declared first. Destruction runs the other way round, so the variable's guard goes before
    // the directory it points to.
    qxtest::TempDir dir_;
    qxtest::ScopedEnv odbcIni_;
};

TEST_F(AdoTest, ClassesComeFromTheProcessTableByProgIdAndClsid) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"ADODB.Connection", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AdoConnection);
    ASSERT_EQ(CLSIDFromProgID(u"ADODB.Recordset", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AdoRecordset);

    qx::ComPtr<_Recordset> rs;
    ASSERT_EQ(CoCreateInstance(CLSID_AdoRecordset, nullptr, CLSCTX_ALL, IID__Recordset,
                               reinterpret_cast<void**>(rs.Out())),
              S_OK);
    // Starts at a value that is no state, so a get_State that returned S_OK without writing its
    // result would be caught.
    LONG state = -1;
    EXPECT_EQ(rs->get_State(&state), S_OK);
    EXPECT_EQ(state, adStateClosed);
    qx::ComPtr<IDispatch> asDispatch = rs.As<IDispatch>(IID_IDispatch);
    EXPECT_TRUE(asDispatch);
    // Asking for an interface the object does not have gives an empty pointer and does not throw.
    EXPECT_FALSE(rs.As<_Connection>(IID__Connection));

    ConnectionPtr c = ConnectionPtr::Create();
    EXPECT_EQ(c.State(), adStateClosed);
    c.Open(ConnectionString());
    EXPECT_EQ(c.State(), adStateOpen);
    // Opening twice and closing twice are errors, not silent no-ops, and each has its own number:
    // adErrObjectOpen for a call that needs a closed object, adErrObjectClosed for one that needs
    // an open object.
    EXPECT_EQ(FailureOf([&] { c.Open(ConnectionString()); }), adErrObjectOpen);
    c.Close();
    EXPECT_EQ(c.State(), adStateClosed);
    EXPECT_EQ(FailureOf([&] { c.Close(); }), adErrObjectClosed);
    EXPECT_EQ(FailureOf([&] { c.Execute(u"SELECT 1", nullptr, adCmdText); }), adErrObjectClosed);
}

TEST_F(AdoTest, SlotsSitWhereAdoHasThem) {
    using qxtest::VtableSlot;
    // Slots count from 0. IUnknown takes 0 to 2 and IDispatch 3 to 6, so an interface's own
    // methods start at 7. COM callers reach a method by its slot alone: adding, removing or moving
    // a virtual method in these interfaces would send them to the wrong function without a compile
    // error.
    EXPECT_EQ(VtableSlot(&_Connection::put_CommandTimeout), 11u);
    EXPECT_EQ(VtableSlot(&_Connection::put_ConnectionTimeout), 13u);
    EXPECT_EQ(VtableSlot(&_Connection::Execute), 16u);
    EXPECT_EQ(VtableSlot(&_Connection::Open), 20u);
    EXPECT_EQ(VtableSlot(&_Connection::get_Errors), 21u);
    EXPECT_EQ(VtableSlot(&_Connection::put_CursorLocation), 29u);
    EXPECT_EQ(VtableSlot(&_Connection::OpenSchema), 35u);
    EXPECT_EQ(VtableSlot(&_Recordset::get_BOF), 13u);
    EXPECT_EQ(VtableSlot(&_Recordset::get_EOF), 20u);
    EXPECT_EQ(VtableSlot(&_Recordset::get_RecordCount), 26u);
    EXPECT_EQ(VtableSlot(&_Recordset::MoveNext), 36u);
    EXPECT_EQ(VtableSlot(&_Recordset::Open), 40u);
    EXPECT_EQ(VtableSlot(&_Recordset::get_State), 55u);
    EXPECT_EQ(VtableSlot(&_Recordset::put_CursorLocation), 60u);
    EXPECT_EQ(VtableSlot(&_Recordset::Clone), 79u);
    EXPECT_EQ(VtableSlot(&_Recordset::Save), 84u);
    EXPECT_EQ(VtableSlot(&Fields::get_Item), 10u);
    EXPECT_EQ(VtableSlot(&Field::get_Value), 13u);
    EXPECT_EQ(VtableSlot(&Field::GetChunk), 18u);
    EXPECT_EQ(VtableSlot(&Errors::get_Item), 10u);
    EXPECT_EQ(VtableSlot(&Error::get_Description), 9u);
    EXPECT_EQ(VtableSlot(&Error::get_NativeError), 13u);
}

TEST_F(AdoTest, EveryColumnArrivesAsItsAdoTypeAndValue) {
    QxSetAnsiCodePage(CP_UTF8);  // narrow text's sizes are its bytes in this code page
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = Query(c, u"SELECT * FROM items ORDER BY id");
    qx::ado::FieldsPtr fields = rs.Fields();
    ASSERT_EQ(fields.Count(), 11);

    struct Case {
        const char16_t* column;
        DataTypeEnum type;  // as the SQLite driver describes the declared type
        VARTYPE vt;
        std::function<void(const qx::Variant&)> check;
        LONG actualSize;
    };
    // Sizes are in bytes: the two characters of the name take 2 * 3 = 6 in UTF-8, and a boolean
    // takes the 2 of a VARIANT_BOOL. Dates count days from 1899-12-30, so 2024-05-01 is 45413, and
    // 10:30 adds 10.5 / 24 = 0.4375.
    const std::vector<Case> cases = {
        {u"id", adInteger, VT_I4, [](const qx::Variant& v) { EXPECT_EQ(v.get().lVal, 1); }, 4},
        {u"big", adBigInt, VT_I8,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().llVal, 9000000000LL); }, 8},
        // The driver calls decimal(10,2) a varchar: the value comes as its text.
        {u"price", adVarChar, VT_BSTR, [](const qx::Variant& v) { EXPECT_EQ(TextOf(v), u"12.5"); },
         4},
        {u"ratio", adDouble, VT_R8, [](const qx::Variant& v) { EXPECT_EQ(v.get().dblVal, 0.25); },
         8},
        {u"name", adVarChar, VT_BSTR, [](const qx::Variant& v) { EXPECT_EQ(TextOf(v), u"东西"); },
         6},
        {u"note", adLongVarChar, VT_BSTR,
         [](const qx::Variant& v) { EXPECT_EQ(TextOf(v), std::u16string(5000, u'長')); }, 15000},
        {u"born", adDBDate, VT_DATE, [](const qx::Variant& v) { EXPECT_EQ(v.get().date, 45413.0); },
         8},
        {u"seen", adDBTimeStamp, VT_DATE,
         [](const qx::Variant& v) { EXPECT_DOUBLE_EQ(v.get().date, 45413.4375); }, 8},
        {u"flag", adBoolean, VT_BOOL,
         [](const qx::Variant& v) { EXPECT_EQ(v.get().boolVal, VARIANT_TRUE); }, 2},
        {u"pic", adLongVarBinary, VT_ARRAY | VT_UI1,
         [](const qx::Variant& v) { EXPECT_EQ(BytesOf(v), Picture()); }, 2000},
        {u"small", adSmallInt, VT_I2, [](const qx::Variant& v) { EXPECT_EQ(v.get().iVal, 7); }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(qx::Bstr(k.column).ToUtf8()));
        qx::ado::FieldPtr f = fields.Item(std::u16string_view(k.column));
        EXPECT_EQ(f.Name(), k.column);
        EXPECT_EQ(f.Type(), k.type);
        const qx::Variant v = f.Value();
        // This has to be an ASSERT: most checks read a member of the VARIANT union directly, and
        // that member means something only when the type is the expected one.
        ASSERT_EQ(v.vt(), k.vt);
        k.check(v);
        EXPECT_EQ(f.ActualSize(), k.actualSize);
    }

    rs.MoveNext();  // the second row: negative numbers, a date before day 0, false
    // The Fields object was taken on the first row and is used again here without being fetched
    // anew. It follows the recordset's current row, so the same object now gives the second row's
    // values.
    EXPECT_EQ(fields.Item(u"big").Value().get().llVal, -5);
    EXPECT_EQ(fields.Item(u"born").Value().get().date, -1.0);
    EXPECT_EQ(fields.Item(u"flag").Value().get().boolVal, VARIANT_FALSE);
    EXPECT_EQ(fields.Item(u"small").Value().get().iVal, -3);

    rs.MoveNext();  // the third row: NULL everywhere but the key
    for (const Case& k : cases) {
        if (std::u16string_view(k.column) == u"id") continue;
        SCOPED_TRACE(std::string(qx::Bstr(k.column).ToUtf8()));
        // A database NULL stays apart from an empty value: it arrives as VT_NULL, whatever the
        // column's type, and its size is 0.
        EXPECT_EQ(fields.Item(std::u16string_view(k.column)).Value().vt(), VT_NULL);
        EXPECT_EQ(fields.Item(std::u16string_view(k.column)).ActualSize(), 0);
    }
    // The code page is not part of the fixture and would outlast this test, so it is set back to 0
    // for those that follow.
    QxSetAnsiCodePage(0);
}

// ActualSize is a count of bytes, as ADO documents it: narrow text counts the bytes of its
// ANSI form (a host sizes its buffers by it), binary its bytes.
TEST_F(AdoTest, ActualSizeCountsBytesUnderEitherCodePage) {
    ConnectionPtr c = Connect();
    c.Execute(u"CREATE TABLE sized(narrow varchar(20), raw longvarbinary)", nullptr, adCmdText);
    c.Execute(u"INSERT INTO sized VALUES('东西a', x'00E4B89C')", nullptr, adCmdText);
    struct Case {
        UINT codePage;
        LONG narrow;
    };
    // The text is two Chinese characters and one letter: 2 + 2 + 1 = 5 bytes in code page 936 and
    // 3 + 3 + 1 = 7 in UTF-8. The Unicode text read back is the same in both cases, and the binary
    // column stays at 4 bytes because no conversion applies to it.
    for (const Case& k : {Case{CP_936, 5}, Case{CP_UTF8, 7}}) {
        SCOPED_TRACE(k.codePage);
        // Set before the query runs, so the rows are fetched and measured under the same code
        // page.
        QxSetAnsiCodePage(k.codePage);
        RecordsetPtr rs = Query(c, u"SELECT narrow, raw FROM sized");
        qx::ado::FieldsPtr fields = rs.Fields();
        ASSERT_EQ(fields.Item(0).Type(), adVarChar);
        EXPECT_EQ(fields.Item(0).ActualSize(), k.narrow);
        EXPECT_EQ(TextOf(fields.Item(0).Value()), u"东西a");
        EXPECT_EQ(fields.Item(1).ActualSize(), 4);
    }
    QxSetAnsiCodePage(0);
}

TEST_F(AdoTest, FieldsAreFoundByPositionAndByNameInAnyCase) {
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = Query(c, u"SELECT id, name AS Label FROM items ORDER BY id");
    qx::ado::FieldsPtr fields = rs.Fields();
    EXPECT_EQ(fields.Item(1).Name(), u"Label");
    EXPECT_EQ(TextOf(fields.Item(u"LABEL").Value()), u"东西");
    // A position may also come as a 16-bit integer VARIANT, not only as the LONG that the plain
    // overload takes.
    qx::Variant shortIndex = qx::Variant::Short(0);
    EXPECT_EQ(fields.Item(shortIndex.get()).Name(), u"id");
    // Positions count from 0, so with two columns 2 is the first one past the end. It fails with
    // the same number as a negative position or an unknown name.
    EXPECT_EQ(FailureOf([&] { fields.Item(2); }), adErrItemNotFound);
    EXPECT_EQ(FailureOf([&] { fields.Item(-1); }), adErrItemNotFound);
    EXPECT_EQ(FailureOf([&] { fields.Item(u"nosuch"); }), adErrItemNotFound);
}

// The bitmap extraction reads the whole value, skips a prefix with one GetChunk and takes the
// rest with the next: the chunks must continue where the last one stopped.
TEST_F(AdoTest, GetChunkReadsLongBinaryOnFromWhereItStopped) {
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = Query(c, u"SELECT pic, id, note FROM items ORDER BY id");
    qx::ado::FieldPtr pic = rs.Fields().Item(u"pic");
    const std::vector<BYTE> all = Picture();
    ASSERT_EQ(pic.ActualSize(), 2000);

    // Reading the whole value leaves the chunk position alone: the GetChunk that follows still
    // starts at byte 0.
    EXPECT_EQ(BytesOf(pic.Value()), all);
    EXPECT_EQ(BytesOf(pic.GetChunk(78)), std::vector<BYTE>(all.begin(), all.begin() + 78));
    const std::vector<BYTE> rest = BytesOf(pic.GetChunk(2000 - 78));
    ASSERT_EQ(rest.size(), 2000u - 78);
    EXPECT_EQ(rest[0], 'B');
    EXPECT_EQ(rest[1], 'M');
    EXPECT_EQ(pic.GetChunk(10).vt(), VT_NULL);  // nothing left

    // Reading another field ends the chunked read; the next chunk starts over.
    pic.GetChunk(5);
    rs.Fields().Item(u"id").Value();
    EXPECT_EQ(BytesOf(pic.GetChunk(3)), std::vector<BYTE>(all.begin(), all.begin() + 3));
    // A chunk longer than what is left gives what is left.
    EXPECT_EQ(BytesOf(pic.GetChunk(5000)).size(), 1997u);

    // Long text comes in characters.
    qx::ado::FieldPtr note = rs.Fields().Item(u"note");
    EXPECT_EQ(TextOf(note.GetChunk(3)), std::u16string(3, u'長'));

    // The pic field taken on the first row moves along with the recordset. The second row holds
    // one byte, so asking for ten gives one; the third holds NULL, which gives VT_NULL just as a
    // value read to its end does.
    rs.MoveNext();
    EXPECT_EQ(BytesOf(pic.GetChunk(10)), std::vector<BYTE>{0});
    rs.MoveNext();
    EXPECT_EQ(pic.GetChunk(10).vt(), VT_NULL);
    // Chunks are for long columns only. The integer key has a value on this row and is still
    // refused.
    EXPECT_EQ(FailureOf([&] { rs.Fields().Item(u"id").GetChunk(1); }), adErrFeatureNotAvailable);
}

// Text and binary cells arrive in pieces (a short first one, then longer ones): lengths on
// either side of each piece boundary, a character of several bytes cut by one, and a long value
// before a short one, whose bytes must not show through.
TEST_F(AdoTest, CellsLongerThanOnePieceArriveWhole) {
    ConnectionPtr c = Connect();
    c.Execute(u"CREATE TABLE cells(id integer, t text, b longvarbinary)", nullptr, adCmdText);
    struct Cell {
        std::u16string text;
        std::vector<BYTE> bytes;
    };
    std::vector<Cell> cells;
    // The groups 255 to 257 and 8447 to 8450 lie around the piece boundaries, so they have to
    // follow if the piece sizes in the layer change. The 3 stands last on purpose: it comes after
    // the 20000s and would show leftovers of the longer values.
    for (size_t length : {0, 1, 255, 256, 257, 8447, 8448, 8449, 8450, 20000, 3}) {
        Cell cell{std::u16string(length, u'a'), std::vector<BYTE>(length)};
        for (size_t i = 0; i < length; ++i) {
            // The letter depends on its position, so a lost or repeated piece changes the text. A
            // shift of 256 characters, for example, moves the alphabet by 256 % 26 = 22 letters.
            cell.text[i] = static_cast<char16_t>(u'a' + i % 26);
            cell.bytes[i] = static_cast<BYTE>(i * 13 + 5);
        }
        cells.push_back(cell);
        // The same length in characters of three UTF-8 bytes: boundaries fall inside them.
        if (length != 0) cells.push_back({std::u16string(length, u'長'), {}});
    }
    for (size_t i = 0; i < cells.size(); ++i)
        c.Execute(u"INSERT INTO cells VALUES(" + U16(std::to_string(i)) + u", '" + cells[i].text +
                      u"', x'" + U16(Hex(cells[i].bytes)) + u"')",
                  nullptr, adCmdText);
    // Rows were numbered by their index in cells, so this order lets the loop below step through
    // the vector and the recordset together.
    RecordsetPtr rs = Query(c, u"SELECT t, b FROM cells ORDER BY id");
    for (const Cell& cell : cells) {
        // For the empty cell, text[0] reads the terminating zero, which std::u16string allows at
        // index size(), so the trace shows 0.
        SCOPED_TRACE(testing::Message() << cell.text.size() << " units of " << int(cell.text[0]));
        ASSERT_FALSE(rs.IsEOF());
        EXPECT_EQ(TextOf(rs.Fields().Item(0).Value()), cell.text);
        // Cells without bytes were inserted as x'', which is not NULL: BytesOf also checks the
        // type, so they must arrive as a byte array of length zero.
        EXPECT_EQ(BytesOf(rs.Fields().Item(1).Value()), cell.bytes);
        rs.MoveNext();
    }
}

// A failure's text is taken by the one who reads it: a later failure of the same number that
// records no text must not show the old one.
TEST_F(AdoTest, AFailuresTextIsReadOnce) {
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = Query(c, u"SELECT id FROM items WHERE id > 99");
    std::u16string text;
    EXPECT_EQ(FailureOf([&] { rs.MoveNext(); }, &text), adErrNoCurrentRecord);
    EXPECT_FALSE(text.empty());
    // The ComError caught above has already taken the text, so asking again for the same number
    // gives an empty string.
    EXPECT_EQ(qx::ado::ErrorDescription(adErrNoCurrentRecord), u"");
}

TEST_F(AdoTest, MovesFollowTheBofAndEofRules) {
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = Query(c, u"SELECT id FROM items ORDER BY id");
    // Reads through the recordset on every call, so it gives the id of the row that is current at
    // that moment and throws when there is none.
    const auto id = [&] { return rs.Fields().Item(0).Value().get().lVal; };
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_FALSE(rs.IsEOF());
    EXPECT_EQ(id(), 1);

    // Stepping back from the first row succeeds and lands on BOF, one position before the rows.
    // Only a further step back fails. The failure does not move the position, so one MoveNext
    // returns to row 1.
    rs.MovePrevious();
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_FALSE(rs.IsEOF());
    EXPECT_EQ(FailureOf([&] { id(); }), adErrNoCurrentRecord);
    EXPECT_EQ(FailureOf([&] { rs.MovePrevious(); }), adErrNoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(id(), 1);

    rs.MoveLast();
    EXPECT_EQ(id(), 3);
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_EQ(FailureOf([&] { id(); }), adErrNoCurrentRecord);
    std::u16string text;
    EXPECT_EQ(FailureOf([&] { rs.MoveNext(); }, &text), adErrNoCurrentRecord);
    EXPECT_NE(text.find(u"BOF or EOF"), std::u16string::npos);
    // The MoveNext that failed at EOF left the position where it was, so one step back reaches the
    // last row.
    rs.MovePrevious();
    EXPECT_EQ(id(), 3);
    rs.MoveFirst();
    EXPECT_EQ(id(), 1);

    // With no rows, BOF and EOF are both true and all four moves fail, MoveFirst and MoveLast
    // included.
    RecordsetPtr none = Query(c, u"SELECT id FROM items WHERE id > 10");
    EXPECT_EQ(none.RecordCount(), 0);
    EXPECT_TRUE(none.IsBOF());
    EXPECT_TRUE(none.IsEOF());
    for (auto move : {&RecordsetPtr::MoveFirst, &RecordsetPtr::MoveLast, &RecordsetPtr::MoveNext,
                      &RecordsetPtr::MovePrevious})
        EXPECT_EQ(FailureOf([&] { (none.*move)(); }), adErrNoCurrentRecord);

    rs.Close();
    EXPECT_EQ(rs.State(), adStateClosed);
    EXPECT_EQ(FailureOf([&] { rs.RecordCount(); }), adErrObjectClosed);
    EXPECT_EQ(FailureOf([&] { rs.MoveFirst(); }), adErrObjectClosed);
    // Fields stays usable on a closed recordset and reports no columns, while RecordCount and the
    // moves throw.
    EXPECT_EQ(rs.Fields().Count(), 0);
}

TEST_F(AdoTest, CloneSharesTheRowsAndKeepsItsOwnPosition) {
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = Query(c, u"SELECT id FROM items ORDER BY id");
    // The source is moved off its first row before cloning, so the check for id 1 proves that the
    // clone does not copy its position.
    rs.MoveLast();
    RecordsetPtr copy = rs.Clone(adLockReadOnly);
    EXPECT_EQ(copy.RecordCount(), 3);
    EXPECT_EQ(copy.Fields().Item(0).Value().get().lVal, 1);  // a clone starts on the first row
    copy.MoveNext();
    EXPECT_EQ(copy.Fields().Item(0).Value().get().lVal, 2);
    EXPECT_EQ(rs.Fields().Item(0).Value().get().lVal, 3);
    LockTypeEnum lock = adLockUnspecified;
    // The clone has the lock type given to Clone, not the adLockOptimistic its source was opened
    // with.
    ASSERT_EQ(copy.get()->get_LockType(&lock), S_OK);
    EXPECT_EQ(lock, adLockReadOnly);

    rs.Close();  // the clone lives on
    copy.MoveLast();
    EXPECT_EQ(copy.Fields().Item(0).Value().get().lVal, 3);
    // A clone can be asked for as read-only, but an optimistic lock is refused as an invalid
    // argument. Cloning a closed recordset fails too, even while an earlier clone of it still
    // works.
    EXPECT_EQ(FailureOf([&] { copy.Clone(adLockOptimistic); }), adErrInvalidArgument);
    EXPECT_EQ(FailureOf([&] { rs.Clone(adLockReadOnly); }), adErrObjectClosed);
}

TEST_F(AdoTest, RecordsetOpenTakesTheCallersCursorLockAndOptions) {
    ConnectionPtr c = Connect();
    Seed(c);
    RecordsetPtr rs = RecordsetPtr::Create();
    rs.PutCursorLocation(adUseClient);
    rs.Open(u"SELECT id FROM items", c, adOpenStatic, adLockOptimistic, adCmdText);
    // Both variables start as unspecified, so a getter that succeeded without writing its result
    // would fail the comparisons below.
    CursorTypeEnum cursor = adOpenUnspecified;
    LockTypeEnum lock = adLockUnspecified;
    ASSERT_EQ(rs.get()->get_CursorType(&cursor), S_OK);
    ASSERT_EQ(rs.get()->get_LockType(&lock), S_OK);
    EXPECT_EQ(cursor, adOpenStatic);
    EXPECT_EQ(lock, adLockOptimistic);
    EXPECT_EQ(rs.State(), adStateOpen);
    EXPECT_EQ(FailureOf([&] { rs.Open(u"SELECT 1", c, adOpenStatic, adLockReadOnly, adCmdText); }),
              adErrObjectOpen);
    EXPECT_EQ(FailureOf([&] { rs.PutCursorLocation(adUseServer); }), adErrObjectOpen);

    // A bare table name with the command type left open reads the table, as the column list
    // asks for it.
    RecordsetPtr table = RecordsetPtr::Create();
    table.Open(u"items", c, adOpenForwardOnly, adLockReadOnly, adCmdUnspecified);
    EXPECT_EQ(table.Fields().Count(), 11);
    EXPECT_EQ(table.Fields().Item(10).Name(), u"small");
    RecordsetPtr byType = RecordsetPtr::Create();
    byType.Open(u"items", c, adOpenForwardOnly, adLockReadOnly, adCmdTable);
    // The row count is known even though this recordset was opened forward-only and without
    // choosing a client cursor.
    EXPECT_EQ(byType.RecordCount(), 3);

    // A statement without rows leaves the recordset closed; a closed connection refuses.
    RecordsetPtr noRows = RecordsetPtr::Create();
    noRows.Open(u"UPDATE items SET small = 1 WHERE id = 99", c, adOpenStatic, adLockReadOnly,
                adCmdText);
    EXPECT_EQ(noRows.State(), adStateClosed);
    ConnectionPtr closed = ConnectionPtr::Create();
    RecordsetPtr orphan = RecordsetPtr::Create();
    EXPECT_EQ(FailureOf([&] {
                  orphan.Open(u"SELECT 1", closed, adOpenStatic, adLockReadOnly, adCmdText);
              }),
              adErrInvalidConnection);
}

TEST_F(AdoTest, ExecuteFailureLeavesTheDriversNumberAndTextInErrors) {
    ConnectionPtr c = Connect();
    Seed(c);
    std::u16string text;
    EXPECT_EQ(FailureOf([&] { c.Execute(u"SELECT * FROM nosuch", nullptr, adCmdText); }, &text),
              DB_E_ERRORSINCOMMAND);
    EXPECT_NE(text.find(u"no such table: nosuch"), std::u16string::npos);

    qx::ado::ErrorsPtr errors = c.Errors();
    ASSERT_GE(errors.Count(), 1);
    // Positions count from 0, so Count() - 1 is the last error and Count() is already out of
    // range. Its description is the very text that the exception carried.
    qx::ado::ErrorPtr last = errors.Item(errors.Count() - 1);
    EXPECT_EQ(last.Number(), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(last.NativeError(), 1);  // SQLite's SQLITE_ERROR
    EXPECT_EQ(last.Description(), text);
    EXPECT_EQ(last.SQLState().size(), 5u);
    EXPECT_EQ(FailureOf([&] { errors.Item(errors.Count()); }), adErrItemNotFound);

    // The collection is live: a later successful command empties it.
    VARIANT affected;
    VariantInit(&affected);
    // The condition matches ids 1 and 2, hence 2 rows affected. A command without rows still
    // returns a recordset object, but a closed one; with adExecuteNoRecords the wrapper comes back
    // empty, so callers must test it before use.
    RecordsetPtr result =
        c.Execute(u"UPDATE items SET small = 0 WHERE id < 3", &affected, adCmdText);
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(affected.vt, VT_I4);
    EXPECT_EQ(affected.lVal, 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.State(), adStateClosed);

    EXPECT_FALSE(c.Execute(u"SELECT id FROM items", nullptr, LONG{adCmdText} | adExecuteNoRecords));
    RecordsetPtr rows = c.Execute(u"SELECT id FROM items", nullptr, adCmdText);
    EXPECT_EQ(rows.State(), adStateOpen);
    EXPECT_EQ(rows.RecordCount(), 3);
}

TEST_F(AdoTest, RollbackUndoesAndCommitKeeps) {
    ConnectionPtr c = Connect();
    Seed(c);
    EXPECT_EQ(c.BeginTrans(), 1);
    c.Execute(u"INSERT INTO items(id) VALUES(10)", nullptr, adCmdText);
    c.Execute(u"DELETE FROM items WHERE id = 1", nullptr, adCmdText);
    // One row added and one deleted leave 3 + 1 - 1 = 3, the same as before the transaction. The
    // count therefore cannot show the rollback, and the query for id 1 further down does.
    EXPECT_EQ(CountItems(c), 3);
    // Transactions do not nest, and an open one also blocks Close: the caller has to commit or
    // roll back first.
    EXPECT_EQ(FailureOf([&] { c.BeginTrans(); }), XACT_E_XTIONEXISTS);
    EXPECT_EQ(FailureOf([&] { c.Close(); }), adErrInTransaction);
    c.RollbackTrans();
    EXPECT_EQ(CountItems(c), 3);
    EXPECT_EQ(Query(c, u"SELECT id FROM items WHERE id = 1").RecordCount(), 1);

    c.BeginTrans();
    c.Execute(u"INSERT INTO items(id) VALUES(11)", nullptr, adCmdText);
    c.CommitTrans();
    c.Execute(u"INSERT INTO items(id) VALUES(12)", nullptr, adCmdText);  // autocommit again
    // The three seeded rows plus ids 11 and 12 make 5. Row 10 went with the rollback.
    EXPECT_EQ(CountItems(Connect()), 5);  // seen from a second connection

    EXPECT_EQ(FailureOf([&] { c.CommitTrans(); }), XACT_E_NOTRANSACTION);
    // Failures found without running a statement are recorded in the connection's Errors too,
    // under the same number that was thrown.
    EXPECT_EQ(c.Errors().Item(0).Number(), XACT_E_NOTRANSACTION);
    EXPECT_EQ(FailureOf([&] { c.RollbackTrans(); }), XACT_E_NOTRANSACTION);
}

TEST_F(AdoTest, ReleasingTheConnectionInsideATransactionGivesTheWorkUp) {
    {
        ConnectionPtr c = Connect();
        Seed(c);
        c.BeginTrans();
        c.Execute(u"DELETE FROM items", nullptr, adCmdText);
    }
    // The last reference went away at the closing brace with the transaction still open. An
    // explicit Close would have been refused there, but release cannot refuse, so the delete is
    // undone and a new connection finds the three rows.
    EXPECT_EQ(CountItems(Connect()), 3);
}

TEST_F(AdoTest, OpenSchemaListsTablesAndViews) {
    ConnectionPtr c = Connect();
    Seed(c);
    c.Execute(u"CREATE VIEW first_items AS SELECT id FROM items WHERE id = 1", nullptr, adCmdText);
    RecordsetPtr schema = c.OpenSchema(adSchemaTables);
    std::vector<std::pair<std::u16string, std::u16string>> found;
    for (; !schema.IsEOF(); schema.MoveNext())
        found.emplace_back(TextOf(schema.Fields().Item(u"TABLE_NAME").Value()),
                           TextOf(schema.Fields().Item(u"TABLE_TYPE").Value()));
    // The comparison depends on order: items comes before first_items, although sorting by name
    // would put them the other way round.
    EXPECT_EQ(found, (std::vector<std::pair<std::u16string, std::u16string>>{
                         {u"items", u"TABLE"}, {u"first_items", u"VIEW"}}));
    EXPECT_EQ(schema.State(), adStateOpen);
    schema.Close();
    EXPECT_EQ(FailureOf([&] { c.OpenSchema(adSchemaColumns); }), adErrFeatureNotAvailable);
}

TEST_F(AdoTest, ProviderOtherThanOdbcFailsAsWhenNotInstalled) {
    ConnectionPtr c = ConnectionPtr::Create();
    std::u16string text;
    EXPECT_EQ(
        FailureOf([&] { c.Open(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"); }, &text),
        adErrProviderNotFound);
    EXPECT_EQ(text, u"Provider cannot be found. It may not be properly installed.");
    // A failed Open leaves the connection closed and usable, so the same object can be opened
    // below with another string.
    EXPECT_EQ(c.State(), adStateClosed);

    // The OLE DB provider for ODBC is this layer: its item is taken out and the rest opens.
    c.Open(u"Provider=MSDASQL.1;" + ConnectionString());
    EXPECT_EQ(c.State(), adStateOpen);
}

TEST_F(AdoTest, ConnectFailureGivesTheDriverManagersDiagnostics) {
    ConnectionPtr c = ConnectionPtr::Create();
    std::u16string text;
    // The fixture's odbcinst.ini has no such section, so the driver manager fails before a driver
    // is loaded. The thrown number is only the general E_FAIL; the details are in Errors.
    EXPECT_EQ(FailureOf([&] { c.Open(u"DRIVER=NoSuchDriver;Database=x"); }, &text), E_FAIL);
    EXPECT_FALSE(text.empty());
    ASSERT_GE(c.Errors().Count(), 1);
    EXPECT_EQ(c.Errors().Item(0).SQLState(), u"01000");
    EXPECT_EQ(c.State(), adStateClosed);
}

TEST_F(AdoTest, TimeoutsAndCursorLocationFollowAdosRules) {
    ConnectionPtr c = ConnectionPtr::Create();
    EXPECT_EQ(c.CommandTimeout(), 30);
    // The connection timeout has to be chosen before Open, and changing it afterwards throws. The
    // command timeout may change at any time.
    c.PutConnectionTimeout(80);
    c.PutCursorLocation(adUseClient);
    c.Open(ConnectionString());
    c.PutCommandTimeout(0);  // no limit; may change while open
    EXPECT_EQ(c.CommandTimeout(), 0);
    EXPECT_EQ(FailureOf([&] { c.PutConnectionTimeout(5); }), adErrObjectOpen);
    CursorLocationEnum location = adUseNone;
    ASSERT_EQ(c.get()->get_CursorLocation(&location), S_OK);
    EXPECT_EQ(location, adUseClient);
    // Recordsets a connection makes inherit its cursor location.
    RecordsetPtr rs = c.Execute(u"SELECT 1", nullptr, adCmdText);
    ASSERT_EQ(rs.get()->get_CursorLocation(&location), S_OK);
    EXPECT_EQ(location, adUseClient);
}

// Types no local driver reports (exact numbers, wide text, unsigned integers) keep ADO's map.
TEST(AdoTypes, OdbcSqlTypesMapToAdoTypesAndVariantTypes) {
    struct Case {
        SQLSMALLINT sqlType;
        bool isUnsigned;
        DataTypeEnum type;
        VARTYPE vt;
    };
    const Case cases[] = {
        {SQL_DECIMAL, false, adDecimal, VT_DECIMAL},
        {SQL_NUMERIC, false, adNumeric, VT_DECIMAL},
        {SQL_WCHAR, false, adWChar, VT_BSTR},
        {SQL_WVARCHAR, false, adVarWChar, VT_BSTR},
        {SQL_WLONGVARCHAR, false, adLongVarWChar, VT_BSTR},
        {SQL_TINYINT, true, adUnsignedTinyInt, VT_UI1},
        {SQL_TINYINT, false, adTinyInt, VT_I1},
        {SQL_INTEGER, true, adUnsignedInt, VT_UI4},
        {SQL_BIGINT, true, adUnsignedBigInt, VT_UI8},
        {SQL_REAL, false, adSingle, VT_R4},
        {SQL_FLOAT, false, adDouble, VT_R8},
        {SQL_TYPE_TIME, false, adDBTime, VT_DATE},
        {SQL_BINARY, false, adBinary, VT_ARRAY | VT_UI1},
        {SQL_VARBINARY, false, adVarBinary, VT_ARRAY | VT_UI1},
        {SQL_GUID, false, adGUID, VT_BSTR},
        {SQL_INTERVAL_DAY, false, adVarWChar, VT_BSTR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sqlType);
        // The second check starts from the expected ADO type, not from the result of the first, so
        // a mistake in one map does not show up as a failure of the other. The unsigned flag
        // decides between types for one SQL type: SQL_TINYINT gives adUnsignedTinyInt with it and
        // adTinyInt without.
        EXPECT_EQ(qx::ado::DataTypeFromSqlType(k.sqlType, k.isUnsigned), k.type);
        EXPECT_EQ(qx::ado::VarTypeOf(k.type), k.vt);
    }
}

}  // namespace
