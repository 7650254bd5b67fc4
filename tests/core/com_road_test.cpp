// The whole COM road as a script walks it: register the shared module, create the class by
// ProgID, work every property by name through IDispatch, unregister.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/type_library.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/variant/variant.h"
#include "tests/support/registry_probe.h"
#include "tests/support/test_env.h"

namespace {

// Loads the shared module, calls its registration exports and then reaches the object by late
// binding, with GetIDsOfNames and Invoke in place of a vtable. CoCreateInstance and
// CLSIDFromProgID depend on the keys that DllRegisterServer writes, so each test registers first.
// Property values travel through Script, calls with arguments through CallByName. The tests cover
// the registry keys, value conversion on put and get, a sorted SQLite query with its error path,
// and the table of dispatch ids.
constexpr char kClassKey[] = "CLSID\\{D6031C42-FF31-49a0-9B3F-89D504D523EC}";

class ComRoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registry path is set before COM starts and the module loads, so the registration
        // calls that follow already run with it in place.
        QxRegUseFile((dir / "registry").c_str());
        CoInitialize(nullptr);
        component = LoadLibraryA(QX_COMPONENT_PATH);
        // A fatal failure here skips the test body, yet GoogleTest still runs TearDown, so
        // CoInitialize stays balanced.
        ASSERT_NE(component, nullptr) << qx::LastLoadError();
    }
    void TearDown() override {
        // Objects held by a test body are locals and are released when the body returns, hence
        // before COM shuts down here.
        CoUninitialize();
        QxRegUseFile(nullptr);
    }
    // A missing export yields E_FAIL, so the caller's check fails cleanly instead of calling
    // through a null pointer.
    HRESULT CallExport(const char* name) {
        auto fn = qx::ProcAs<HRESULT (*)()>(GetProcAddress(component, name));
        return fn ? fn() : E_FAIL;
    }

    qxtest::TempDir dir;
    HMODULE component = nullptr;
};

TEST_F(ComRoadTest, RegistrationWritesAndRemovesExactlyTheClassKeys) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    using qxtest::TextValue;
    const std::string module = QX_COMPONENT_PATH;  // the build's own path of the component
    const std::string clsid = "{D6031C42-FF31-49a0-9B3F-89D504D523EC}";
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb.45"), "QXDb Class");
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb.45\\CLSID"), clsid);
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb"), "QXDb Class");
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb\\CLSID"), clsid);
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb\\CurVer"), "QuorvixDb.QXDb.45");
    const std::string key = kClassKey;
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, key), "QXDb Class");
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, key + "\\ProgID"), "QuorvixDb.QXDb.45");
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID"), "QuorvixDb.QXDb");
    // Only the presence of this key is checked, not a value.
    EXPECT_TRUE(qxtest::KeyExists(HKEY_CLASSES_ROOT, key + "\\Programmable"));
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, key + "\\InprocServer32"), module);
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, key + "\\TypeLib"),
              "{1253F0FF-CC98-4d6d-83AA-B24166FC5F88}");
    // Here the GUID is part of a key path and is spelled "4D6D", while the TypeLib value above is
    // compared as exact text with "4d6d". Both spell the same GUID.
    const std::string typeLib = "TypeLib\\{1253F0FF-CC98-4D6D-83AA-B24166FC5F88}\\1.0";
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, typeLib), "QuorvixDb 4.5 Type Library");
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, typeLib + "\\0\\win64"), module);
    const std::string itf = "Interface\\{9093927A-73B8-4AB3-B9AD-9B4F9047E677}";
    EXPECT_EQ(TextValue(HKEY_CLASSES_ROOT, itf), "IQXDb");

    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    // The typeLib entry is the "1.0" version key, so this proves the removal of that key and not
    // of the GUID key above it.
    for (const std::string& gone :
         {std::string("QuorvixDb.QXDb.45"), std::string("QuorvixDb.QXDb"), key, typeLib, itf})
        EXPECT_FALSE(qxtest::KeyExists(HKEY_CLASSES_ROOT, gone)) << gone;
    // The parent keys are shared by all registered classes and libraries, so unregistering may
    // delete only its own subkeys.
    EXPECT_TRUE(qxtest::KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_TRUE(qxtest::KeyExists(HKEY_CLASSES_ROOT, "TypeLib"));
}

// Script-style calls on an IDispatch.
class Script {
  public:
    explicit Script(IDispatch* object) : object_(object) {}
    DISPID Id(const char16_t* name) {
        // GetIDsOfNames takes non-const strings, so the literal is copied into a writable buffer.
        std::u16string copy(name);
        LPOLESTR names[] = {copy.data()};
        // The start value is neither a listed id nor DISPID_UNKNOWN (-1), so a call that leaves
        // the output untouched is noticed.
        DISPID id = 12345;
        last = object_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        return id;
    }
    // The VARIANT is passed as a shallow copy. The caller keeps ownership of any string in it and
    // must keep it alive during the call.
    HRESULT Put(const char16_t* name, VARIANT value) {
        // Automation requires the new value of a property put to be a named argument with the id
        // DISPID_PROPERTYPUT, hence one argument and one name in the DISPPARAMS.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        return object_->Invoke(Id(name), GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                               nullptr, nullptr);
    }
    HRESULT Get(const char16_t* name, qx::Variant* result) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        // Both flags are set, as script engines do when the syntax does not tell a property read
        // from a call without arguments.
        return object_->Invoke(Id(name), GUID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                               &none, result->Out(), nullptr, nullptr);
    }
    // Result of the latest name look-up. Put and Get also go through Id, so each of them
    // overwrites it.
    HRESULT last = S_OK;

  private:
    // Borrowed without AddRef, so the caller's ComPtr must stay set for as long as this Script is
    // used.
    IDispatch* object_;
};

TEST_F(ComRoadTest, ScriptCreatesByProgIdAndWorksEveryPropertyByName) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"QuorvixDb.QXDb", &clsid), S_OK);
    // The ProgID without a version number must lead to the same class id as the compiled-in
    // constant.
    EXPECT_EQ(clsid, CLSID_QXDb);
    qx::ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(object.Out())),
              S_OK);
    Script script(object.get());

    // Names in any letter case; their dispatch ids are in the member table below.
    struct Case {
        const char16_t* name;
        qx::Variant in;
        qx::Variant expected;
    };
    // Input and expected value differ where the property has its own type: the text "4" reads back
    // as the integer 4, Silence turns 5 into true, and FetchCount turns the double 100 into an
    // integer. Charset and BdoId form a pair: a null string must come back null, an empty one
    // non-null.
    const Case cases[] = {
        {u"type", qx::Variant::String(u"4"), qx::Variant::Int(4)},
        {u"ConnectionString", qx::Variant::String(u"c:\\data\\a.db"),
         qx::Variant::String(u"c:\\data\\a.db")},
        {u"SERVER", qx::Variant::String(u"127.0.0.1:3306"), qx::Variant::String(u"127.0.0.1:3306")},
        {u"Database", qx::Variant::String(u"\u5e93"), qx::Variant::String(u"\u5e93")},
        {u"User", qx::Variant::String(u"scott"), qx::Variant::String(u"scott")},
        {u"Password", qx::Variant::String(u"tiger"), qx::Variant::String(u"tiger")},
        {u"Charset", qx::Variant::String(static_cast<const OLECHAR*>(nullptr)),
         qx::Variant::String(static_cast<const OLECHAR*>(nullptr))},
        {u"Sql", qx::Variant::String(u"select 1"), qx::Variant::String(u"select 1")},
        {u"Filter", qx::Variant::String(u"a > 1"), qx::Variant::String(u"a > 1")},
        {u"Sort", qx::Variant::String(u"a desc"), qx::Variant::String(u"a desc")},
        {u"Select", qx::Variant::String(u"a, b"), qx::Variant::String(u"a, b")},
        {u"Silence", qx::Variant::Int(5), qx::Variant::Bool(true)},
        {u"UseBdo", qx::Variant::Int(3), qx::Variant::Short(3)},
        {u"BdoId", qx::Variant::String(u""), qx::Variant::String(u"")},
        {u"BdoName", qx::Variant::String(u"n"), qx::Variant::String(u"n")},
        {u"BdoAlias", qx::Variant::String(u"al"), qx::Variant::String(u"al")},
        {u"FetchCount", qx::Variant::Double(100), qx::Variant::Int(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.name));
        EXPECT_EQ(script.Put(c.name, c.in.get()), S_OK);
        qx::Variant out;
        ASSERT_EQ(script.Get(c.name, &out), S_OK);
        // The type must match before the value is read, because it decides which union member is
        // valid.
        ASSERT_EQ(out.vt(), c.expected.vt());
        if (out.vt() == VT_BSTR) {
            // A null BSTR counts as an empty string by convention, so comparing text alone could
            // not tell the two apart.
            EXPECT_EQ(out.get().bstrVal == nullptr, c.expected.get().bstrVal == nullptr);
            EXPECT_EQ(qx::Bstr(out.get().bstrVal).view(),
                      qx::Bstr(c.expected.get().bstrVal).view());
        } else {
            // VT_BOOL and VT_I2 fill only two bytes of the union, so the rest is masked off. True
            // is -1 and compares as 0xFFFF; the integers used here, 4 and 100, fit in 16 bits.
            EXPECT_EQ(out.get().llVal & 0xFFFF, c.expected.get().llVal & 0xFFFF);
        }
    }

    // A by-reference argument, as a script engine passes a variable.
    BSTR held = SysAllocString(u"by reference");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &held;
    EXPECT_EQ(script.Put(u"Sql", ref), S_OK);
    // Freed before the property is read back, so the read succeeds only if the object kept its own
    // copy of the text.
    SysFreeString(held);
    qx::Variant sql;
    ASSERT_EQ(script.Get(u"Sql", &sql), S_OK);
    EXPECT_EQ(qx::Bstr(sql.get().bstrVal).view(), u"by reference");

    EXPECT_EQ(script.Id(u"NoSuchMember"), DISPID_UNKNOWN);
    EXPECT_EQ(script.last, DISP_E_UNKNOWNNAME);
    // The text "4" was accepted above because it converts to a number; "four" does not, and the
    // put must report that.
    EXPECT_EQ(script.Put(u"Type", qx::Variant::String(u"four").get()), DISP_E_TYPEMISMATCH);
    // Releases the object before its class is unregistered. The script variable still holds the
    // raw pointer and must not be used from here on.
    object = {};
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
    // The same ProgID resolved at the start of the test, so this failure shows that its keys are
    // gone.
    EXPECT_EQ(CLSIDFromProgID(u"QuorvixDb.QXDb", &clsid), CO_E_CLASSSTRING);
}

// Calls a method by name with positional arguments given in order.
HRESULT CallByName(IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
                   qx::Variant* result) {
    std::u16string copy(name);
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    // An unknown name ends the call here, before Invoke, and its error code goes back to the
    // caller.
    if (FAILED(hr)) return hr;
    // DISPPARAMS expects positional arguments last to first. For GetError the list {codeRef,
    // textRef} is therefore sent as textRef, codeRef. The copies are shallow, so the caller still
    // owns the strings.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Receives and frees the return value when the caller passes no result.
    qx::Variant ignored;
    return object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                          result ? result->Out() : ignored.Out(), nullptr, nullptr);
}

TEST_F(ComRoadTest, ScriptQueriesASqliteFileByName) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"QuorvixDb.QXDb", &clsid), S_OK);
    qx::ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(object.Out())),
              S_OK);
    Script script(object.get());
    ASSERT_EQ(script.Put(u"Type", qx::Variant::Int(4).get()), S_OK);
    ASSERT_EQ(
        script.Put(u"ConnectionString", qx::Variant::String(qx::Utf8ToWide(dir / "road.db")).get()),
        S_OK);
    for (const char16_t* sql :
         {u"create table city(name text, people integer)",
          u"insert into city values('\u5317\u4eac', 21)", u"insert into city values('Lyon', 1)"})
        ASSERT_EQ(CallByName(object.get(), u"Execute", {qx::Variant::String(sql).get()}, nullptr),
                  S_OK);
    ASSERT_EQ(script.Put(u"Sql", qx::Variant::String(u"select name, people from city").get()),
              S_OK);
    // The order comes from the Sort property, as the Sql text has no "order by". Lyon is inserted
    // last but has the smaller number, so it must come first.
    ASSERT_EQ(script.Put(u"Sort", qx::Variant::String(u"people").get()), S_OK);
    ASSERT_EQ(CallByName(object.get(), u"Open", {}, nullptr), S_OK);
    std::vector<std::u16string> rows;
    // Each round tests for the end, loads the current row with GetValues, reads its fields and
    // then moves on. Without MoveNext the loop would not end.
    for (;;) {
        qx::Variant eof;
        ASSERT_EQ(CallByName(object.get(), u"IsEOF", {}, &eof), S_OK);
        ASSERT_EQ(eof.vt(), VT_BOOL);
        if (eof.get().boolVal) break;
        ASSERT_EQ(CallByName(object.get(), u"GetValues", {}, nullptr), S_OK);
        qx::Variant name, people;
        ASSERT_EQ(
            CallByName(object.get(), u"FieldValue", {qx::Variant::String(u"name").get()}, &name),
            S_OK);
        // Fields can be asked for by name or by zero-based index: index 1 is "people", the second
        // column of the select list.
        ASSERT_EQ(CallByName(object.get(), u"FieldValue", {qx::Variant::Int(1).get()}, &people),
                  S_OK);
        // Both values are read as strings, so the integer column shows up as text, as in "Lyon=1".
        rows.push_back(std::u16string(qx::Bstr(name.get().bstrVal).view()) + u"=" +
                       std::u16string(qx::Bstr(people.get().bstrVal).view()));
        ASSERT_EQ(CallByName(object.get(), u"MoveNext", {}, nullptr), S_OK);
    }
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Lyon=1", u"\u5317\u4eac=21"}));

    // A failure, then GetError with by-reference arguments as a script passes variables.
    ASSERT_EQ(script.Put(u"Sql", qx::Variant::String(u"select * from nowhere").get()), S_OK);
    EXPECT_EQ(CallByName(object.get(), u"Open", {}, nullptr), E_FAIL);
    LONG code = -1;
    BSTR text = nullptr;
    VARIANT codeRef, textRef;
    VariantInit(&codeRef);
    VariantInit(&textRef);
    codeRef.vt = VT_BYREF | VT_I4;
    codeRef.plVal = &code;
    textRef.vt = VT_BYREF | VT_BSTR;
    textRef.pbstrVal = &text;
    ASSERT_EQ(CallByName(object.get(), u"GetError", {codeRef, textRef}, nullptr), S_OK);
    // Takes ownership of the string that GetError stored in text, so it is freed at the end of the
    // scope.
    qx::Bstr owned = qx::Bstr::Adopt(text);
    // Looks for a part of the message only, so any wording around the SQLite text is allowed.
    EXPECT_NE(owned.view().find(u"no such table: nowhere"), std::u16string::npos);
    object = {};
}

TEST_F(ComRoadTest, EveryMemberAnswersToItsNameAndDispatchId) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    qx::ComPtr<IDispatch> object;
    // Creates the object straight from the class id, so no ProgID look-up is involved.
    ASSERT_EQ(CoCreateInstance(CLSID_QXDb, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(object.Out())),
              S_OK);
    Script script(object.get());
    // Clients may store dispatch ids when they are built, so changing a number here would break
    // them even if the name still resolves.
    const std::pair<const char16_t*, DISPID> members[] = {
        {u"Type", 1},
        {u"ConnectionString", 2},
        {u"Server", 3},
        {u"Database", 4},
        {u"User", 5},
        {u"Password", 6},
        {u"Charset", 7},
        {u"Sql", 10},
        {u"Filter", 11},
        {u"Sort", 12},
        {u"Select", 13},
        {u"Connect", 20},
        {u"Open", 21},
        {u"Open_Count", 22},
        {u"Execute", 23},
        {u"Syntax", 24},
        {u"Stop", 25},
        {u"Close", 26},
        {u"Disconnect", 27},
        {u"BeginTrans", 30},
        {u"CommitTrans", 31},
        {u"RollbackTrans", 32},
        {u"MoveFirst", 40},
        {u"MovePrev", 41},
        {u"MoveNext", 42},
        {u"MoveLast", 43},
        {u"MoveGoto", 44},
        {u"IsBOF", 45},
        {u"IsEOF", 46},
        {u"GetCount", 47},
        {u"FieldCount", 50},
        {u"FieldName", 51},
        {u"FieldValue", 52},
        {u"GetValues", 53},
        {u"InsertField", 60},
        {u"InsertRecord", 61},
        {u"Recordset", 62},
        {u"Silence", 98},
        {u"GetError", 99},
        {u"Tools_InsertSelect", 101},
        {u"Tools_InsertFrom", 102},
        {u"Tools_InsertWhere", 103},
        {u"Tools_InsertGroupBy", 104},
        {u"Tools_InsertOrderBy", 105},
        {u"Tools_RemoveGroupBy", 106},
        {u"Tools_RemoveOrderBy", 107},
        {u"UseBdo", 110},
        {u"BdoId", 111},
        {u"BdoName", 112},
        {u"BdoAlias", 113},
        {u"toName", 120},
        {u"FetchCount", 130},
    };
    // EXPECT lets the loop run on after a mismatch, so one run lists every wrong id together with
    // its name.
    for (const auto& [name, id] : members)
        EXPECT_EQ(script.Id(name), id) << qx::WideToUtf8(name);
}

}  // namespace
