/*
 * Checks how a qx::dispatch table turns late-bound IDispatch calls into typed C++ member calls. A
 * call goes from a test through GetIDsOfNames to a DISPID, then through Invoke into kTable, which
 * picks an entry by id and flags, coerces the arguments and calls the member on TestDb. TestDb
 * records what arrived, and the tests compare that record, the HRESULT, the result and the
 * reported argument index. Arguments travel in reverse order, as DISPPARAMS requires. The fixture
 * also compares the live string count and the peer's reference count after each test, so a
 * conversion that leaks fails even when its values are right.
 */
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qx::dispatch::Entry;
using qx::dispatch::Kind;

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kPutRef = DISPATCH_PROPERTYPUTREF;
// A failure code that differs from the DISP_E_ codes expected elsewhere, so seeing it shows that
// the member itself ran and its own result came through.
constexpr HRESULT kCustomFailure = QxHr(0x80040E14);

// The fixed int32_t base lets the table treat the enum as VT_I4, which a static_assert below
// checks for get_Mode.
enum Mode : int32_t { ModeRead = 0, ModeWrite = 1 };

struct ITestDb : IDispatch {
    STDMETHOD(get_Sql)(BSTR* v) = 0;
    STDMETHOD(put_Sql)(BSTR v) = 0;
    STDMETHOD(Execute)(BSTR sql, BSTR* err) = 0;
    STDMETHOD(GetError)(LONG* code, BSTR* text) = 0;
    STDMETHOD(Tools_InsertGroupBy)(BSTR* sql, BSTR by, VARIANT_BOOL before) = 0;
    STDMETHOD(get_FieldValue)(VARIANT index, VARIANT* value) = 0;
    STDMETHOD(put_FieldValue)(VARIANT index, VARIANT value) = 0;
    STDMETHOD(get_Recordset)(IDispatch** rs) = 0;
    STDMETHOD(put_Recordset)(IDispatch* rs) = 0;
    STDMETHOD(MoveGoto)(LONG row) = 0;
    STDMETHOD(toName)(SHORT i, BSTR p, BSTR* v) = 0;
    STDMETHOD(get_IsOpen)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_IsOpen)(VARIANT_BOOL v) = 0;
    STDMETHOD(get_Mode)(Mode* v) = 0;
    STDMETHOD(put_Mode)(Mode v) = 0;
    STDMETHOD(put_Ratio)(DOUBLE v) = 0;
    STDMETHOD(Item)(LONG i, BSTR* v) = 0;
    STDMETHOD(get_Item)(LONG i, BSTR* v) = 0;
    STDMETHOD(Explode)(BSTR text) = 0;
};

// The last string describes the C++ parameters in order: i is [in], o is [out], b is [in,out] and
// r is the retval. A following ? marks a VARIANT_BOOL and a following 2 marks a SHORT. For example
// "i2ir" on toName is a SHORT, a string and a retval, so a script passes two arguments for three
// C++ parameters. A get and its put share one id, and the flags of the call tell them apart.
constexpr qx::dispatch::Member kMembers[] = {
    Entry<&ITestDb::get_Sql>(u"Sql", 10, Kind::Get, "r"),
    Entry<&ITestDb::put_Sql>(u"Sql", 10, Kind::Put, "i"),
    Entry<&ITestDb::Execute>(u"Execute", 23, Kind::Method, "ir"),
    Entry<&ITestDb::GetError>(u"GetError", 99, Kind::Method, "oo"),
    Entry<&ITestDb::Tools_InsertGroupBy>(u"Tools_InsertGroupBy", 104, Kind::Method, "bii?"),
    Entry<&ITestDb::get_FieldValue>(u"FieldValue", 30, Kind::Get, "ir"),
    Entry<&ITestDb::put_FieldValue>(u"FieldValue", 30, Kind::Put, "ii"),
    Entry<&ITestDb::get_Recordset>(u"Recordset", 40, Kind::Get, "r"),
    Entry<&ITestDb::put_Recordset>(u"Recordset", 40, Kind::Put, "i"),
    Entry<&ITestDb::MoveGoto>(u"MoveGoto", 50, Kind::Method, "i"),
    Entry<&ITestDb::toName>(u"toName", 60, Kind::Method, "i2ir"),
    Entry<&ITestDb::get_IsOpen>(u"IsOpen", 70, Kind::Get, "r?"),
    Entry<&ITestDb::put_IsOpen>(u"IsOpen", 70, Kind::Put, "i?"),
    Entry<&ITestDb::get_Mode>(u"Mode", 80, Kind::Get, "r"),
    Entry<&ITestDb::put_Mode>(u"Mode", 80, Kind::Put, "i"),
    Entry<&ITestDb::put_Ratio>(u"Ratio", 81, Kind::Put, "i"),
    Entry<&ITestDb::Item>(u"Item", 90, Kind::Method, "ir"),
    Entry<&ITestDb::get_Item>(u"Item", 90, Kind::Get, "ir"),
    Entry<&ITestDb::Explode>(u"Explode", 95, Kind::Method, "i"),
};
constexpr qx::dispatch::Table<ITestDb> kTable{kMembers};

// The marks land where the engine reads them: a VARIANT_BOOL is VT_BOOL, a SHORT VT_I2.
static_assert(kMembers[4].params[0].dir == qx::dispatch::Dir::InOut);
// The indexes are positions in kMembers: 4 is Tools_InsertGroupBy, 10 is toName and 13 is
// get_Mode. A row inserted above one of them shifts these checks onto another member.
static_assert(kMembers[4].params[2].vt == VT_BOOL);
static_assert(kMembers[10].params[0].vt == VT_I2 && kMembers[10].ArgCount() == 2);
static_assert(kMembers[13].params[0].vt == VT_I4 && kMembers[13].HasRetVal());

// A plain IDispatch to hand over as a recordset, counting its references.
struct Peer : IDispatch {
    // The 1 stands for the owner of the Peer itself. Release never deletes, so a test can read the
    // count after other holders have let go and expect exactly 1.
    ULONG refs = 1;
    bool dispatch = true;  // false: QueryInterface refuses IDispatch
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || (dispatch && iid == IID_IDispatch)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }
};

// Records what each member receives; the fixture reaches it only through IDispatch.
class TestDb : public ITestDb {
  public:
    // Name of the last member that assigned it. Members such as get_Sql, put_IsOpen and GetError
    // leave it unchanged, so their calls show up only in the values they store or return.
    std::string called;
    qx::Bstr sql;
    LONG row = 0;
    SHORT shortArg = 0;
    qx::Bstr nameArg;
    VARIANT_BOOL isOpen = VARIANT_FALSE;
    VARIANT_BOOL before = VARIANT_FALSE;
    qx::Bstr by;
    qx::Variant index;
    qx::Variant value;
    // An owned reference, or null. It is changed through SetRecordset, which keeps the counts
    // balanced.
    IDispatch* rs = nullptr;
    Mode mode = ModeRead;
    DOUBLE ratio = 0;
    // Makes get_Sql fail after it has already filled its retval, to test who frees that value.
    bool setRetvalOnFailure = false;

    // Drops everything recorded, so a case starts clean and the leak counts can settle.
    void Forget() {
        called.clear();
        sql = by = nameArg = qx::Bstr();
        index = value = qx::Variant();
        // Goes through SetRecordset rather than assigning null, because the held reference has to
        // be released before the fixture checks the peer's count.
        SetRecordset(nullptr);
        row = 0;
        shortArg = 0;
        isOpen = before = VARIANT_FALSE;
        mode = ModeRead;
        ratio = 0;
        setRetvalOnFailure = false;
    }
    TestDb() = default;
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;
    ~TestDb() { SetRecordset(nullptr); }

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // Fixed counts: the object is a member of the fixture, so its lifetime does not depend on
    // references.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return kTable.GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        return kTable.GetTypeInfo(info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
        return kTable.GetIDsOfNames(names, n, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* r,
                        EXCEPINFO* e, UINT* argErr) override {
        // The table's member pointers belong to ITestDb, so the object is handed over as that
        // interface. The IID and LCID are dropped, and the remaining arguments pass on unchanged.
        return kTable.Invoke(static_cast<ITestDb*>(this), id, flags, p, r, e, argErr);
    }

    STDMETHODIMP get_Sql(BSTR* v) override {
        *v = sql.Copy();
        // The copy above is already in the caller's slot at this point, so a failing call leaves a
        // string that the dispatch layer has to free.
        if (setRetvalOnFailure) return kCustomFailure;
        return S_OK;
    }
    STDMETHODIMP put_Sql(BSTR v) override {
        called = "put_Sql";
        // Keeps a null BSTR apart from an empty one: null becomes a null Bstr, while "" is copied
        // with length 0. SysStringLen supplies the length, so the copy does not depend on finding
        // a terminator.
        sql = v ? qx::Bstr(std::u16string_view(v, SysStringLen(v))) : qx::Bstr();
        return S_OK;
    }
    STDMETHODIMP Execute(BSTR text, BSTR* err) override {
        called = "Execute";
        sql = qx::Bstr(text);
        // Returns before err is written, so this failure leaves no string behind. Other text
        // succeeds with S_FALSE, which lets a test see that a success code other than S_OK
        // survives.
        if (qx::Bstr(text).view() == u"bad") return kCustomFailure;
        *err = SysAllocString(u"ok");
        return S_FALSE;
    }
    STDMETHODIMP GetError(LONG* code, BSTR* text) override {
        *code = 1064;
        SysFreeString(*text);  // an [out] slot the callee may find filled
        *text = SysAllocString(u"syntax error");
        return S_OK;
    }
    STDMETHODIMP Tools_InsertGroupBy(BSTR* text, BSTR groupBy, VARIANT_BOOL first) override {
        called = "Tools_InsertGroupBy";
        by = qx::Bstr(groupBy);
        before = first;
        // Fails before *text is touched, so the caller's string must come back as it was.
        // Otherwise the old string is freed and replaced: "SELECT 1" with "b" becomes "SELECT 1
        // GROUP BY b".
        if (by.view() == u"fail") return kCustomFailure;
        std::u16string out(qx::Bstr(*text).view());
        out += u" GROUP BY ";
        out += by.view();
        SysFreeString(*text);
        *text = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
        return S_OK;
    }
    STDMETHODIMP get_FieldValue(VARIANT i, VARIANT* v) override {
        called = "get_FieldValue";
        index = qx::Variant(i);
        // Overwrites the slot without clearing it, so the retval VARIANT must arrive holding
        // nothing that needs freeing.
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(u"cell");
        return S_OK;
    }
    STDMETHODIMP put_FieldValue(VARIANT i, VARIANT v) override {
        called = "put_FieldValue";
        index = qx::Variant(i);
        value = qx::Variant(v);
        return S_OK;
    }
    STDMETHODIMP get_Recordset(IDispatch** v) override {
        // The reference given out belongs to the caller, so the object keeps its own and adds one.
        // With no recordset stored, the caller gets null and S_OK.
        if (rs) rs->AddRef();
        *v = rs;
        return S_OK;
    }
    STDMETHODIMP put_Recordset(IDispatch* v) override {
        called = "put_Recordset";
        SetRecordset(v);
        return S_OK;
    }
    STDMETHODIMP MoveGoto(LONG r) override {
        called = "MoveGoto";
        row = r;
        // Negative rows answer S_FALSE. That is why the cases that coerce True to -1 or pass -3
        // expect S_FALSE although the conversion succeeded.
        return r < 0 ? S_FALSE : S_OK;
    }
    STDMETHODIMP toName(SHORT i, BSTR p, BSTR* v) override {
        called = "toName";
        shortArg = i;
        nameArg = qx::Bstr(p);
        *v = SysAllocString(u"name");
        return S_OK;
    }
    STDMETHODIMP get_IsOpen(VARIANT_BOOL* v) override {
        *v = isOpen;
        return S_OK;
    }
    STDMETHODIMP put_IsOpen(VARIANT_BOOL v) override {
        isOpen = v;
        return S_OK;
    }
    STDMETHODIMP get_Mode(Mode* v) override {
        *v = mode;
        return S_OK;
    }
    STDMETHODIMP put_Mode(Mode v) override {
        mode = v;
        return S_OK;
    }
    STDMETHODIMP put_Ratio(DOUBLE v) override {
        ratio = v;
        return S_OK;
    }
    STDMETHODIMP Item(LONG i, BSTR* v) override {
        called = "Item";
        row = i;
        *v = SysAllocString(u"method");
        return S_OK;
    }
    STDMETHODIMP get_Item(LONG i, BSTR* v) override {
        called = "get_Item";
        row = i;
        *v = SysAllocString(u"property");
        return S_OK;
    }
    STDMETHODIMP Explode(BSTR) override { throw std::runtime_error("boom"); }

  private:
    void SetRecordset(IDispatch* v) {
        // The new object is referenced before the old one is released, so storing the object
        // already held cannot drop its count to zero in between. Either pointer may be null.
        if (v) v->AddRef();
        if (rs) rs->Release();
        rs = v;
    }
};

// The RefTo overloads build VT_BYREF arguments that point at the test's own variable. They own
// nothing: the variable must outlive the call, and the test still frees whatever the variable
// holds afterwards.
VARIANT RefTo(BSTR* p) {
    VARIANT v{};
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = p;
    return v;
}
VARIANT RefTo(LONG* p) {
    VARIANT v{};
    v.vt = VT_BYREF | VT_I4;
    v.plVal = p;
    return v;
}
VARIANT RefTo(VARIANT* p) {
    VARIANT v{};
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = p;
    return v;
}
// Borrows the pointer without AddRef, so the result must not go to VariantClear. Setting punkVal
// serves VT_DISPATCH as well, because the interface pointers share one slot of the union.
VARIANT Object(VARTYPE vt, IUnknown* p) {
    VARIANT v{};
    v.vt = vt;
    v.punkVal = p;
    return v;
}
VARIANT Empty() {
    return VARIANT{};
}
std::u16string Text(const VARIANT& v) {
    // A null BSTR reads as empty text, since SysStringLen answers 0 for null. Tests that care
    // about null against empty therefore look at bstrVal directly.
    return {v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)};
}

class Dispatch : public ::testing::Test {
  protected:
    // The count is taken per test because other code in the process may hold strings. Locals of a
    // test body are gone before TearDown runs, so once Forget has dropped the recorded values, a
    // higher count means a leak.
    void SetUp() override { bstrsAtStart_ = QxBstrLiveCount(); }
    void TearDown() override {
        db_.Forget();
        EXPECT_EQ(QxBstrLiveCount(), bstrsAtStart_) << "strings leaked";
        EXPECT_EQ(peer_.refs, 1u) << "references leaked";
    }

    DISPID IdOf(const char16_t* name) {
        // The interface takes mutable name pointers although the lookup only needs to read them,
        // hence the const_cast. A name that is not found fails the test but does not stop it.
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        EXPECT_EQ(disp()->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK)
            << std::string(name, name + qx::U16Len(name));
        return id;
    }

    // Invokes by name with `args` in the order a script writes them; a put sends the last one
    // as the DISPID_PROPERTYPUT argument.
    HRESULT Call(const char16_t* name, WORD flags, std::initializer_list<VARIANT> args,
                 VARIANT* result = nullptr, UINT* argErr = nullptr, EXCEPINFO* e = nullptr) {
        // DISPPARAMS holds the arguments last first. For a call written (sql, by, before), slot 0
        // is before and slot 2 is sql. Reported argErr values are these slots, so the first of
        // three arguments is number 2.
        std::vector<VARIANT> reversed(args.begin(), args.end());
        std::reverse(reversed.begin(), reversed.end());
        DISPID named = DISPID_PROPERTYPUT;
        // A put must name its value with DISPID_PROPERTYPUT. Named arguments sit at the front of
        // the reversed array, so the single name covers slot 0, which is the last value the caller
        // wrote.
        bool put = (flags & (kPut | kPutRef)) != 0;
        DISPPARAMS p{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                     put ? 1u : 0u};
        return disp()->Invoke(IdOf(name), GUID_NULL, 0, flags, &p, result, e, argErr);
    }

    IDispatch* disp() { return &db_; }

    Peer peer_;  // outlives db_, which may hold a reference on it
    TestDb db_;
    int64_t bstrsAtStart_ = 0;
};

TEST_F(Dispatch, NamesMatchAsciiCaseInsensitively) {
    for (const char16_t* name : {u"Sql", u"sql", u"SQL", u"sQl"})
        EXPECT_EQ(IdOf(name), 10);
    EXPECT_EQ(IdOf(u"TOOLS_INSERTGROUPBY"), 104);
    EXPECT_EQ(IdOf(u"toname"), 60);

    for (const char16_t* name : {u"Sq", u"Sqlx", u"", u"S\u0131l"}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        // Starts at a value that is neither a real id here nor DISPID_UNKNOWN, so the check proves
        // that a failed lookup writes the output. The names try a prefix, a longer name, an empty
        // one and one with a non-ASCII letter.
        DISPID id = 7;
        EXPECT_EQ(disp()->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
        EXPECT_EQ(id, DISPID_UNKNOWN);
    }
}

TEST_F(Dispatch, ArgumentNamesAreUnknownButTheMemberIsStillFound) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"execute"), const_cast<LPOLESTR>(u"sql"),
                        const_cast<LPOLESTR>(u"err")};
    DISPID ids[3] = {0, 0, 0};
    // The call as a whole fails because the table does not know argument names, yet the first slot
    // still carries the member's id. A caller that ignores the HRESULT can go on with ids[0].
    EXPECT_EQ(disp()->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 23);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);

    DISPID id = 0;
    EXPECT_EQ(disp()->GetIDsOfNames(GUID_NULL, nullptr, 1, 0, &id), E_INVALIDARG);
    EXPECT_EQ(disp()->GetIDsOfNames(GUID_NULL, names, 1, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(disp()->GetIDsOfNames(GUID_NULL, names, 0, 0, &id), E_INVALIDARG);
}

TEST_F(Dispatch, OffersNoTypeInformation) {
    UINT count = 5;
    EXPECT_EQ(disp()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(disp()->GetTypeInfoCount(nullptr), E_POINTER);
    // Any non-null value will do. It is never dereferenced and only shows that GetTypeInfo clears
    // the pointer while refusing.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
    EXPECT_EQ(disp()->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
}

// [in] values: dereferenced, then coerced to the parameter's type.
TEST_F(Dispatch, InArgumentsAreCoercedToTheParameterType) {
    LONG refLong = 9;
    qx::Variant refTarget = qx::Variant::String(u"11");
    struct Case {
        const char* label;
        const char16_t* member;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
        UINT argErr;  // expected when hr is a coercion failure
        std::function<double(const TestDb&)> received;
        double expected;
    };
    // Each case names the one recorded field it cares about. Reading them all as double lets a
    // single expected column hold rows, booleans, ratios and enum values, and each of these fits
    // in a double exactly.
    auto row = [](const TestDb& d) { return double(d.row); };
    auto shortArg = [](const TestDb& d) { return double(d.shortArg); };
    auto isOpen = [](const TestDb& d) { return double(d.isOpen); };
    qx::Variant s42 = qx::Variant::String(u"42"), sAbc = qx::Variant::String(u"abc"),
                sTrue = qx::Variant::String(u"True"), sFalse = qx::Variant::String(u"False"),
                s25 = qx::Variant::String(u"2.5"), s1 = qx::Variant::String(u"1"),
                sX = qx::Variant::String(u"x");
    // The strings live in the named Variants above because a VARIANT copied into a case does not
    // keep its text alive, while numbers need no owner. Expected values follow COM: True is -1,
    // 3e10 exceeds the LONG limit of 2147483647, and 70000 exceeds the SHORT limit of 32767. The
    // argErr column counts from the last argument, so a bad first argument of toName is 1 and a
    // bad second one is 0.
    std::vector<Case> cases = {
        {"long from long", u"MoveGoto", kMethod, {qx::Variant::Int(5).get()}, S_OK, 0, row, 5},
        {"long from text", u"MoveGoto", kMethod, {s42.get()}, S_OK, 0, row, 42},
        {"long from double", u"MoveGoto", kMethod, {qx::Variant::Double(7).get()}, S_OK, 0, row, 7},
        {"long from bool",
         u"MoveGoto",
         kMethod,
         {qx::Variant::Bool(true).get()},
         S_FALSE,
         0,
         row,
         -1},
        {"long from short",
         u"MoveGoto",
         kMethod,
         {qx::Variant::Short(-3).get()},
         S_FALSE,
         0,
         row,
         -3},
        {"long from empty", u"MoveGoto", kMethod, {Empty()}, S_OK, 0, row, 0},
        {"long by reference", u"MoveGoto", kMethod, {RefTo(&refLong)}, S_OK, 0, row, 9},
        {"variant by reference", u"MoveGoto", kMethod, {RefTo(refTarget.ptr())}, S_OK, 0, row, 11},
        {"long from words", u"MoveGoto", kMethod, {sAbc.get()}, DISP_E_TYPEMISMATCH, 0, row, 0},
        {"long from null",
         u"MoveGoto",
         kMethod,
         {qx::Variant::Null().get()},
         DISP_E_TYPEMISMATCH,
         0,
         row,
         0},
        {"long too big",
         u"MoveGoto",
         kMethod,
         {qx::Variant::Double(3e10).get()},
         DISP_E_OVERFLOW,
         0,
         row,
         0},
        {"short", u"toName", kMethod, {qx::Variant::Int(7).get(), sX.get()}, S_OK, 0, shortArg, 7},
        {"short too big",
         u"toName",
         kMethod,
         {qx::Variant::Int(70000).get(), sX.get()},
         DISP_E_OVERFLOW,
         1,
         shortArg,
         0},
        {"text from null",
         u"toName",
         kMethod,
         {s1.get(), qx::Variant::Null().get()},
         DISP_E_TYPEMISMATCH,
         0,
         shortArg,
         0},
        {"bool from 2 is true",
         u"IsOpen",
         kPut,
         {qx::Variant::Int(2).get()},
         S_OK,
         0,
         isOpen,
         VARIANT_TRUE},
        {"bool from True", u"IsOpen", kPut, {sTrue.get()}, S_OK, 0, isOpen, VARIANT_TRUE},
        {"bool from False", u"IsOpen", kPut, {sFalse.get()}, S_OK, 0, isOpen, VARIANT_FALSE},
        {"double from text",
         u"Ratio",
         kPut,
         {s25.get()},
         S_OK,
         0,
         [](const TestDb& d) { return d.ratio; },
         2.5},
        {"enum from text",
         u"Mode",
         kPut,
         {s1.get()},
         S_OK,
         0,
         [](const TestDb& d) { return double(d.mode); },
         ModeWrite},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        db_.Forget();
        // 99 is no valid slot for these calls, so it shows whether Invoke wrote the index.
        UINT argErr = 99;
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPID named = DISPID_PROPERTYPUT;
        bool put = c.flags == kPut;
        DISPPARAMS p{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                     put ? 1u : 0u};
        // Starts filled so that a refused call can be seen to reset the result to VT_EMPTY.
        VARIANT result = qx::Variant::Int(1).Detach();
        HRESULT hr =
            disp()->Invoke(IdOf(c.member), GUID_NULL, 0, c.flags, &p, &result, nullptr, &argErr);
        EXPECT_EQ(hr, c.hr);
        // Both codes mean that a conversion failed. All arguments are converted before the member
        // is called, so the member must not have run, even when an earlier argument was good.
        if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) {
            EXPECT_EQ(argErr, c.argErr);
            EXPECT_EQ(db_.called, "") << "called despite a bad argument";
            EXPECT_EQ(result.vt, VT_EMPTY);
        } else {
            EXPECT_EQ(argErr, 99u) << "argErr touched on success";
            EXPECT_EQ(c.received(db_), c.expected);
        }
        VariantClear(&result);
    }
    EXPECT_EQ(refLong, 9) << "an [in] reference is read, never written";
    EXPECT_EQ(Text(refTarget.get()), u"11");
}

TEST_F(Dispatch, InterfaceArgumentsAcceptObjectsAndNothing) {
    // Its QueryInterface refuses IDispatch, so passing it as VT_UNKNOWN tests an object that
    // exists but cannot serve as the parameter.
    Peer noDispatch;
    noDispatch.dispatch = false;
    struct Case {
        const char* label;
        WORD flags;
        VARIANT arg;
        HRESULT hr;
        IDispatch* stored;
    } cases[] = {
        {"dispatch through putref", kPutRef, Object(VT_DISPATCH, &peer_), S_OK, &peer_},
        {"dispatch through put", kPut, Object(VT_DISPATCH, &peer_), S_OK, &peer_},
        {"unknown is asked for IDispatch", kPutRef, Object(VT_UNKNOWN, &peer_), S_OK, &peer_},
        {"empty is Nothing", kPutRef, Empty(), S_OK, nullptr},
        {"null is Nothing", kPutRef, qx::Variant::Null().get(), S_OK, nullptr},
        {"unknown without IDispatch", kPutRef, Object(VT_UNKNOWN, &noDispatch), DISP_E_TYPEMISMATCH,
         nullptr},
        {"a number", kPutRef, qx::Variant::Int(3).get(), DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        db_.Forget();
        UINT argErr = 99;
        EXPECT_EQ(Call(u"Recordset", c.flags, {c.arg}, nullptr, &argErr), c.hr);
        EXPECT_EQ(db_.rs, c.stored);
        if (FAILED(c.hr)) {
            EXPECT_EQ(argErr, 0u);
        }
        // Releases the stored reference before the counts are checked. For the VT_UNKNOWN case the
        // count rises to 2 through QueryInterface and to 3 when the member stores the pointer.
        // Both must be gone for it to read 1.
        db_.Forget();
        EXPECT_EQ(peer_.refs, 1u);
        EXPECT_EQ(noDispatch.refs, 1u);
    }

    ASSERT_EQ(Call(u"Recordset", kPutRef, {Object(VT_DISPATCH, &peer_)}), S_OK);
    VARIANT got{};
    EXPECT_EQ(Call(u"Recordset", kGet, {}, &got), S_OK);
    EXPECT_EQ(got.vt, VT_DISPATCH);
    EXPECT_EQ(got.pdispVal, &peer_);
    EXPECT_EQ(peer_.refs, 3u);  // ours, the object's, the result's
    VariantClear(&got);
}

TEST_F(Dispatch, ByReferenceStringsPassStraightThrough) {
    BSTR sql = SysAllocString(u"SELECT a FROM t");
    // The temporary Variants last until the end of the full expression, so their strings stay
    // valid while Call runs. The member frees the BSTR it was given and stores a new one in sql,
    // which is why the test frees sql only afterwards.
    EXPECT_EQ(Call(u"Tools_InsertGroupBy", kMethod,
                   {RefTo(&sql), qx::Variant::String(u"a").get(), qx::Variant::Bool(true).get()}),
              S_OK);
    EXPECT_EQ(qx::Bstr(sql).view(), u"SELECT a FROM t GROUP BY a");
    EXPECT_EQ(db_.before, VARIANT_TRUE);
    SysFreeString(sql);

    LONG code = 0;
    // Filled in advance because the reference goes to the member as it is: GetError frees the old
    // text itself, and a layer that dropped or copied it would upset the string count.
    BSTR text = SysAllocString(u"stale");
    EXPECT_EQ(Call(u"GetError", kMethod, {RefTo(&code), RefTo(&text)}), S_OK);
    EXPECT_EQ(code, 1064);
    EXPECT_EQ(qx::Bstr(text).view(), u"syntax error");
    SysFreeString(text);
}

// A by-reference VARIANT stands for a typed reference: it goes in coerced (for [in,out]) and
// comes back as a value of the parameter's type, whatever it held before.
TEST_F(Dispatch, ByReferenceVariantsComeBackWithTheParameterType) {
    qx::Variant sql = qx::Variant::String(u"SELECT 1");
    // Empty stands for the last argument, a VARIANT_BOOL, and is coerced to False. The text goes
    // in from the VARIANT and the member's replacement is stored back into it.
    EXPECT_EQ(Call(u"Tools_InsertGroupBy", kMethod,
                   {RefTo(sql.ptr()), qx::Variant::String(u"b").get(), Empty()}),
              S_OK);
    EXPECT_EQ(sql.vt(), VT_BSTR);
    EXPECT_EQ(Text(sql.get()), u"SELECT 1 GROUP BY b");

    // The number is first coerced to the text "123", the member appends to that, and the variable
    // ends up holding a string instead of a number.
    qx::Variant number = qx::Variant::Int(123);
    EXPECT_EQ(Call(u"Tools_InsertGroupBy", kMethod,
                   {RefTo(number.ptr()), qx::Variant::String(u"c").get(), Empty()}),
              S_OK);
    EXPECT_EQ(number.vt(), VT_BSTR);
    EXPECT_EQ(Text(number.get()), u"123 GROUP BY c");

    // "was text" could not be coerced to a LONG, but a pure [out] argument is not read on the way
    // in, so the call succeeds and the variable changes type to VT_I4.
    qx::Variant code = qx::Variant::String(u"was text");
    qx::Variant text = qx::Variant::Double(1.5);
    EXPECT_EQ(Call(u"GetError", kMethod, {RefTo(code.ptr()), RefTo(text.ptr())}), S_OK);
    EXPECT_EQ(code.vt(), VT_I4);
    EXPECT_EQ(code.get().lVal, 1064);
    EXPECT_EQ(text.vt(), VT_BSTR);
    EXPECT_EQ(Text(text.get()), u"syntax error");

    // A failed call leaves the referenced value as it was.
    qx::Variant kept = qx::Variant::String(u"SELECT 2");
    // The value "fail" makes the member return an error after the text was passed in, which is the
    // point where a premature write back would show.
    EXPECT_EQ(Call(u"Tools_InsertGroupBy", kMethod,
                   {RefTo(kept.ptr()), qx::Variant::String(u"fail").get(), Empty()}),
              kCustomFailure);
    EXPECT_EQ(Text(kept.get()), u"SELECT 2");
}

TEST_F(Dispatch, ByReferenceArgumentsOfTheWrongShapeAreMismatches) {
    LONG code = 0;
    BSTR text = nullptr;
    qx::Variant null = qx::Variant::Null();
    struct Case {
        const char* label;
        const char16_t* member;
        std::vector<VARIANT> args;
        // Slots count from the last argument: the first of three is 2, the first of two is 1 and
        // the second of two is 0.
        UINT argErr;
    };
    qx::Variant by = qx::Variant::String(u"x");
    std::vector<Case> cases = {
        {"a value for [in,out]",
         u"Tools_InsertGroupBy",
         {qx::Variant::String(u"q").get(), by.get(), Empty()},
         2},
        {"a long reference for a string",
         u"Tools_InsertGroupBy",
         {RefTo(&code), by.get(), Empty()},
         2},
        {"a Null for [in,out] text",
         u"Tools_InsertGroupBy",
         {RefTo(null.ptr()), by.get(), Empty()},
         2},
        {"a string reference for a long", u"GetError", {RefTo(&text), RefTo(&text)}, 1},
        {"a value for [out]", u"GetError", {RefTo(&code), qx::Variant::Int(0).get()}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        db_.called.clear();
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS p{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        UINT argErr = 99;
        EXPECT_EQ(
            disp()->Invoke(IdOf(c.member), GUID_NULL, 0, kMethod, &p, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
        EXPECT_EQ(argErr, c.argErr);
        EXPECT_EQ(db_.called, "");
    }
    // A refused call must not write through its references, so the Null is still Null and the
    // string pointer was never filled.
    EXPECT_EQ(null.vt(), VT_NULL);
    EXPECT_EQ(text, nullptr);
}

TEST_F(Dispatch, RetvalBecomesTheResult) {
    db_.sql = qx::Bstr(u"SELECT 1");
    db_.isOpen = VARIANT_TRUE;
    db_.mode = ModeWrite;
    // No put is involved: the values are set on TestDb directly, so only the conversion of the
    // retval is under test. The enum comes back as a plain VT_I4.
    struct Case {
        const char16_t* member;
        VARTYPE vt;
    } cases[] = {{u"Sql", VT_BSTR}, {u"IsOpen", VT_BOOL}, {u"Mode", VT_I4}};
    for (const Case& c : cases) {
        VARIANT r{};
        EXPECT_EQ(Call(c.member, kGet, {}, &r), S_OK);
        EXPECT_EQ(r.vt, c.vt);
        if (r.vt == VT_BSTR) {
            EXPECT_EQ(Text(r), u"SELECT 1");
        } else if (r.vt == VT_BOOL) {
            EXPECT_EQ(r.boolVal, VARIANT_TRUE);
        } else if (r.vt == VT_I4) {
            EXPECT_EQ(r.lVal, ModeWrite);
        }
        VariantClear(&r);
        // With nowhere to put it, the value is freed (TearDown counts the strings).
        EXPECT_EQ(Call(c.member, kGet, {}, nullptr), S_OK);
    }

    VARIANT r{};
    // Empty is accepted for the string parameter, unlike Null, which the coercion cases above
    // expect to be refused.
    EXPECT_EQ(Call(u"toName", kMethod, {qx::Variant::Short(2).get(), Empty()}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(Text(r), u"name");
    VariantClear(&r);

    // A VARIANT parameter gets the dereferenced argument as it is; a VARIANT retval comes as is.
    LONG index = 4;
    // The reference is resolved before the call, so the member receives a plain VT_I4 of 4 instead
    // of VT_BYREF.
    EXPECT_EQ(Call(u"FieldValue", kGet, {RefTo(&index)}, &r), S_OK);
    EXPECT_EQ(db_.index.vt(), VT_I4);
    EXPECT_EQ(db_.index.get().lVal, 4);
    EXPECT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(Text(r), u"cell");
    VariantClear(&r);

    // A member without a retval leaves the result empty.
    r = qx::Variant::Int(5).Detach();
    // The result still holds the 5 put there beforehand, so finding VT_EMPTY shows that Invoke
    // resets it even though the member has nothing to return.
    EXPECT_EQ(Call(u"MoveGoto", kMethod, {qx::Variant::Int(1).get()}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST_F(Dispatch, PutTakesItsValueFromThePropertyPutArgument) {
    qx::Variant name = qx::Variant::String(u"id");
    // The index comes first and the value last, so after reversal the value sits in slot 0 under
    // DISPID_PROPERTYPUT and the index in slot 1. The value parameter is a VARIANT, so the double
    // arrives uncoerced as VT_R8.
    EXPECT_EQ(Call(u"FieldValue", kPut, {name.get(), qx::Variant::Double(2.5).get()}), S_OK);
    EXPECT_EQ(db_.called, "put_FieldValue");
    EXPECT_EQ(Text(db_.index.get()), u"id");
    EXPECT_EQ(db_.value.vt(), VT_R8);
    EXPECT_EQ(db_.value.get().dblVal, 2.5);

    // PUTREF falls back to the put of a member that has no putref.
    EXPECT_EQ(Call(u"Sql", kPutRef, {qx::Variant::String(u"SELECT 3").get()}), S_OK);
    EXPECT_EQ(db_.sql.view(), u"SELECT 3");

    DISPID sql = IdOf(u"Sql");
    VARIANT value = qx::Variant::Int(1).Detach();
    struct Case {
        const char* label;
        std::vector<DISPID> named;
        HRESULT hr;
    } cases[] = {
        {"no named argument", {}, DISP_E_PARAMNOTFOUND},
        {"another named argument", {5}, DISP_E_NONAMEDARGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // DISPPARAMS needs a pointer to mutable ids, which the const case cannot give. With no ids
        // the named count is 0, and the put fails because its value is not marked.
        std::vector<DISPID> named = c.named;
        DISPPARAMS p{&value, named.data(), 1, static_cast<UINT>(named.size())};
        EXPECT_EQ(disp()->Invoke(sql, GUID_NULL, 0, kPut, &p, nullptr, nullptr, nullptr), c.hr);
    }
    // One DISPID_PROPERTYPUT does not excuse a second named argument: the pair is refused as a
    // whole. The method call after it shows that even DISPID_PROPERTYPUT is refused outside a put.
    VARIANT two[] = {value, value};
    DISPID named[] = {DISPID_PROPERTYPUT, 5};
    DISPPARAMS p{two, named, 2, 2};
    EXPECT_EQ(disp()->Invoke(sql, GUID_NULL, 0, kPut, &p, nullptr, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    DISPPARAMS method{&value, named, 1, 1};
    EXPECT_EQ(disp()->Invoke(IdOf(u"MoveGoto"), GUID_NULL, 0, kMethod, &method, nullptr, nullptr,
                             nullptr),
              DISP_E_NONAMEDARGS);
}

TEST_F(Dispatch, FlagsChooseTheEntry) {
    VARIANT r{};
    // Scripts send METHOD|PROPERTYGET: a method wins where there is one, else the get.
    EXPECT_EQ(Call(u"Item", kMethod | kGet, {qx::Variant::Int(3).get()}, &r), S_OK);
    EXPECT_EQ(db_.called, "Item");
    EXPECT_EQ(Text(r), u"method");
    VariantClear(&r);
    EXPECT_EQ(Call(u"Item", kGet, {qx::Variant::Int(3).get()}, &r), S_OK);
    EXPECT_EQ(db_.called, "get_Item");
    VariantClear(&r);
    db_.sql = qx::Bstr(u"x");
    EXPECT_EQ(Call(u"Sql", kMethod | kGet, {}, &r), S_OK);
    EXPECT_EQ(Text(r), u"x");
    VariantClear(&r);

    // The names exist but lack an entry of the requested kind: Sql has only a get and a put, Ratio
    // only a put and MoveGoto only a method. The answer is the same as for an id the table does
    // not have.
    EXPECT_EQ(Call(u"Sql", kMethod, {}, &r), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(u"Ratio", kGet, {}, &r), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(u"MoveGoto", kPut, {qx::Variant::Int(1).get()}), DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(disp()->Invoke(12345, GUID_NULL, 0, kMethod | kGet, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // The parameter block is required even for a get without arguments. The none block above is
    // the valid way to pass nothing.
    EXPECT_EQ(disp()->Invoke(10, GUID_NULL, 0, kGet, nullptr, &r, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST_F(Dispatch, ArgumentCountMustMatch) {
    struct Case {
        const char16_t* member;
        WORD flags;
        std::vector<VARIANT> args;
    };
    qx::Variant a = qx::Variant::Int(1);
    // The expected counts leave out the retval: toName takes two arguments although its C++ member
    // has three parameters. A put counts its value, so FieldValue needs an index and a value, and
    // one argument is too few.
    std::vector<Case> cases = {
        {u"MoveGoto", kMethod, {}},
        {u"MoveGoto", kMethod, {a.get(), a.get()}},
        {u"Sql", kGet, {a.get()}},  // a retval is not an argument
        {u"toName", kMethod, {a.get(), a.get(), a.get()}},
        {u"FieldValue", kPut, {a.get()}},
    };
    for (Case& c : cases) {
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPID named = DISPID_PROPERTYPUT;
        bool put = c.flags == kPut;
        DISPPARAMS p{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                     put ? 1u : 0u};
        EXPECT_EQ(
            disp()->Invoke(IdOf(c.member), GUID_NULL, 0, c.flags, &p, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT)
            << reversed.size() << " arguments";
    }
    EXPECT_EQ(db_.called, "");
}

TEST_F(Dispatch, MethodResultsPassThrough) {
    VARIANT r{};
    // S_FALSE is a success, so the retval is delivered and the code is passed on instead of being
    // turned into S_OK.
    EXPECT_EQ(Call(u"Execute", kMethod, {qx::Variant::String(u"SELECT 1").get()}, &r), S_FALSE);
    EXPECT_EQ(Text(r), u"ok");
    VariantClear(&r);

    EXCEPINFO e{};
    // A marker to show that a member returning a failure HRESULT does not fill EXCEPINFO. A thrown
    // exception does, as the last test checks.
    e.wCode = 77;
    r = qx::Variant::Int(5).Detach();
    EXPECT_EQ(Call(u"Execute", kMethod, {qx::Variant::String(u"bad").get()}, &r, nullptr, &e),
              kCustomFailure);
    EXPECT_EQ(r.vt, VT_EMPTY);
    EXPECT_EQ(e.wCode, 77) << "EXCEPINFO is left alone";
    EXPECT_EQ(e.scode, 0);

    // A failing member's retval is freed, not returned.
    db_.sql = qx::Bstr(u"partial");
    db_.setRetvalOnFailure = true;
    // get_Sql has already put a copy of "partial" in its slot when it fails. The result stays
    // empty, and the string count in TearDown shows whether the copy was freed.
    EXPECT_EQ(Call(u"Sql", kGet, {}, &r), kCustomFailure);
    EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST_F(Dispatch, NullAndEmptyStringsStayDistinct) {
    VARIANT nullText{};
    // VT_BSTR with a null pointer is a valid string value in COM. It has to arrive as null and
    // come back as VT_BSTR with a null pointer, neither as VT_EMPTY nor as "".
    nullText.vt = VT_BSTR;
    EXPECT_EQ(Call(u"Sql", kPut, {nullText}), S_OK);
    EXPECT_TRUE(db_.sql.is_null());
    VARIANT r{};
    EXPECT_EQ(Call(u"Sql", kGet, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(r.bstrVal, nullptr);

    EXPECT_EQ(Call(u"Sql", kPut, {qx::Variant::String(u"").get()}), S_OK);
    EXPECT_FALSE(db_.sql.is_null());
    EXPECT_TRUE(db_.sql.empty());
    // r can be reused without VariantClear because the null string from the previous get holds
    // nothing to free.
    EXPECT_EQ(Call(u"Sql", kGet, {}, &r), S_OK);
    ASSERT_NE(r.bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(r.bstrVal), 0u);
    VariantClear(&r);

    // Through a reference too.
    BSTR none = nullptr;
    VARIANT refNull = RefTo(&none);
    EXPECT_EQ(Call(u"Sql", kPut, {refNull}), S_OK);
    EXPECT_TRUE(db_.sql.is_null());
}

TEST_F(Dispatch, AnExceptionBecomesDispatchExceptionAndFreesTheArguments) {
    EXCEPINFO e{};
    // Starts non-zero to show that the whole EXCEPINFO is reset when an exception is reported, in
    // contrast to the failure HRESULT above, where it is left alone.
    e.wCode = 5;
    VARIANT r = qx::Variant::Int(1).Detach();
    // The number is coerced into a fresh string that must be freed on the way out.
    EXPECT_EQ(Call(u"Explode", kMethod, {qx::Variant::Int(42).get()}, &r, nullptr, &e),
              DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_UNEXPECTED);
    EXPECT_EQ(e.wCode, 0);
    EXPECT_EQ(e.bstrDescription, nullptr);
    EXPECT_EQ(r.vt, VT_EMPTY);
    // The same failure with neither a result nor an EXCEPINFO: the exception still has to be
    // caught and reported with both pointers null.
    EXPECT_EQ(Call(u"Explode", kMethod, {qx::Variant::Int(42).get()}), DISP_E_EXCEPTION);
}

}  // namespace
