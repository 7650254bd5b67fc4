/*
 * Exercises the QXDb object through its COM surface: interface identity, property defaults, string
 * ownership, aggregation, module locks and vtable layout. Objects come from the class factory that
 * DllGetClassObject returns, so the component has to be attached first, which the fixture's
 * component member takes care of. The module lock count and the log are shared by the process;
 * tests therefore release their objects before checking that the count has gone back. The layout
 * test needs no calls through the slots, it compares their numbers only.
 */
#include "core/object/qxdb.h"

#include <gtest/gtest.h>

#include <string>

#include "core/module/exports.h"
#include "platform/com/com_ptr.h"
#include "tests/support/attached_component.h"
#include "tests/support/vtable_slot.h"

namespace {

using qxtest::VtableSlot;

class QXDbTest : public ::testing::Test {
  protected:
    // A new object through the component's own class factory, as COM would make it.
    qx::ComPtr<IQXDb> Create() {
        qx::ComPtr<IClassFactory> factory;
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a function that returns a value.
        EXPECT_EQ(DllGetClassObject(CLSID_QXDb, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.Out())),
                  S_OK);
        qx::ComPtr<IQXDb> object;
        EXPECT_EQ(
            factory->CreateInstance(nullptr, IID_IQXDb, reinterpret_cast<void**>(object.Out())),
            S_OK);
        // The factory is released on return; the object holds its own reference and outlives it.
        return object;
    }

    // Built anew for each test. A test that needs other settings has to detach it, change them and
    // attach again.
    qxtest::AttachedComponent component;
};

TEST_F(QXDbTest, AnswersItsSixInterfacesWithOneIdentity) {
    qx::ComPtr<IQXDb> db = Create();
    void* identity = nullptr;
    // This reference is held to the end of the test, so the address compared below belongs to a
    // live object.
    ASSERT_EQ(db->QueryInterface(IID_IUnknown, &identity), S_OK);
    const IID answered[] = {IID_IUnknown,      IID_IQXDb,     IID_IDispatch,
                            IID_IQXDbInternal, IID_IQXDbPool, IID_IHostLinkInit};
    for (const IID& iid : answered) {
        SCOPED_TRACE(qx::GuidToString(iid));
        IUnknown* itf = nullptr;
        ASSERT_EQ(db->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
        ASSERT_NE(itf, nullptr);
        void* again = nullptr;
        // COM identity rule: asking for IUnknown through whichever interface must give the same
        // pointer, since clients compare it to tell objects apart.
        EXPECT_EQ(itf->QueryInterface(IID_IUnknown, &again), S_OK);
        EXPECT_EQ(again, identity);
        // Both successful queries added a reference, so both are given back in each round.
        static_cast<IUnknown*>(again)->Release();
        itf->Release();
    }
    for (const IID& iid : {IID_IClassFactory, IID_IQXDbHost, GUID_NULL}) {
        // Starts as non-null, so the check below shows that a refused query clears the caller's
        // pointer.
        void* none = &identity;
        EXPECT_EQ(db->QueryInterface(iid, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(db->QueryInterface(IID_IQXDb, nullptr), E_POINTER);
    static_cast<IUnknown*>(identity)->Release();
}

TEST_F(QXDbTest, NewObjectDefaultsAndPropertyRules) {
    qx::ComPtr<IQXDb> db = Create();
    // Each variable starts with something other than the expected default, so a getter that
    // returned S_OK without writing would be caught.
    VARIANT_BOOL silence = 0;
    QXDBTypeEnum type = qxDBCustom;
    LONG fetch = -1;
    SHORT useBdo = -1;
    EXPECT_EQ(db->get_Silence(&silence), S_OK);
    EXPECT_EQ(silence, VARIANT_TRUE);
    EXPECT_EQ(db->get_Type(&type), S_OK);
    EXPECT_EQ(type, qxDBOledb);
    EXPECT_EQ(db->get_FetchCount(&fetch), S_OK);
    EXPECT_EQ(fetch, 0);
    EXPECT_EQ(db->get_UseBdo(&useBdo), S_OK);
    EXPECT_EQ(useBdo, 0);

    using Getter = HRESULT (IQXDb::*)(BSTR*);
    // These properties start as an empty string that is allocated, not as null; a caller can tell
    // the two apart.
    const Getter emptyStrings[] = {&IQXDb::get_ConnectionString, &IQXDb::get_Server,
                                   &IQXDb::get_Database,         &IQXDb::get_User,
                                   &IQXDb::get_Password,         &IQXDb::get_Sql,
                                   &IQXDb::get_Filter,           &IQXDb::get_Sort,
                                   &IQXDb::get_Select,           &IQXDb::get_BdoId,
                                   &IQXDb::get_BdoName,          &IQXDb::get_BdoAlias};
    for (Getter get : emptyStrings) {
        qx::Bstr value;
        EXPECT_EQ((db.get()->*get)(value.Out()), S_OK);
        EXPECT_FALSE(value.is_null());
        EXPECT_TRUE(value.empty());
    }
    // Charset is the exception: it starts as null. The old text in the variable shows that the
    // getter replaces it.
    qx::Bstr charset(u"left over");
    EXPECT_EQ(db->get_Charset(charset.Out()), S_OK);
    EXPECT_TRUE(charset.is_null());

    // VARIANT_TRUE is -1, so 5 is neither of the two proper values; it is normalised and reads
    // back as -1.
    EXPECT_EQ(db->put_Silence(5), S_OK);
    EXPECT_EQ(db->get_Silence(&silence), S_OK);
    EXPECT_EQ(silence, VARIANT_TRUE);
    EXPECT_EQ(db->put_Silence(VARIANT_FALSE), S_OK);
    EXPECT_EQ(db->get_Silence(&silence), S_OK);
    EXPECT_EQ(silence, VARIANT_FALSE);
    // Type is not normalised in this way: 7 comes back as 7.
    EXPECT_EQ(db->put_Type(static_cast<QXDBTypeEnum>(7)), S_OK);
    EXPECT_EQ(db->get_Type(&type), S_OK);
    EXPECT_EQ(type, 7);
}

TEST_F(QXDbTest, StringGetterFreesWhatTheCallerLeftAndPutKeepsNullApart) {
    qx::ComPtr<IQXDb> db = Create();
    // The explicit length keeps the zero in the middle; built from the literal alone, the string
    // would end after "a".
    const std::u16string withNul(u"a\0b", 3);
    qx::Bstr in{std::u16string_view(withNul)};
    EXPECT_EQ(db->put_Sql(in.get()), S_OK);
    BSTR out = SysAllocString(u"caller's old text");
    // Counted while the old text still exists. The getter frees one string and allocates one, so
    // the count must not move.
    const int64_t live = QxBstrLiveCount();
    EXPECT_EQ(db->get_Sql(&out), S_OK);  // frees the old text, hands out a copy
    EXPECT_EQ(QxBstrLiveCount(), live);
    // SysStringLen reads the stored length, so the "b" behind the zero is compared too.
    EXPECT_EQ(std::u16string_view(out, SysStringLen(out)), withNul);
    EXPECT_NE(out, in.get());
    SysFreeString(out);

    // Null and empty must survive a round trip as different values: null reads back as null, "" as
    // an allocated string of length zero.
    EXPECT_EQ(db->put_Charset(nullptr), S_OK);
    qx::Bstr charset;
    db->get_Charset(charset.Out());
    EXPECT_TRUE(charset.is_null());
    EXPECT_EQ(db->put_Charset(qx::Bstr(u"").get()), S_OK);
    db->get_Charset(charset.Out());
    EXPECT_FALSE(charset.is_null());
    EXPECT_EQ(db->get_Sql(nullptr), E_POINTER);
}

// An outer object that aggregates a QXDb and counts the calls that reach its own IUnknown.
class Outer final : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        ++queries;
        // Answers IUnknown with itself and passes other requests to the inner object, so the
        // aggregate shows a single identity.
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes, since the test keeps this object on the stack; only the number matters.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    IUnknown* inner = nullptr;
    // The one reference stands for the test itself.
    ULONG refs = 1;
    int queries = 0;
};

TEST_F(QXDbTest, AggregatedObjectHandsItsUnknownCallsToTheOuter) {
    qx::ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        DllGetClassObject(CLSID_QXDb, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())),
        S_OK);
    Outer outer;
    void* object = &outer;
    // COM lets an aggregated object be created only through IUnknown, because the outer needs the
    // inner's own, non-delegating one. The pointer starts as non-null to show that it is cleared.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IQXDb, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    // The load's lock plus the new object's; the refused creation above left none behind.
    EXPECT_EQ(Module().GetLockCount(), 2);

    IQXDb* db = nullptr;
    // Called on the inner's own IUnknown, so it does not count as a query of the outer, but the
    // reference it adds does go there: refs rises from 1 to 2.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IQXDb, reinterpret_cast<void**>(&db)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference is the outer's
    void* unknown = nullptr;
    // Asked through IQXDb, the request is delegated: queries goes from 0 to 1, refs from 2 to 3,
    // and the outer's address comes back.
    EXPECT_EQ(db->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, &outer);
    EXPECT_EQ(outer.queries, 1);
    // Gives back the reference taken by the IUnknown query, 3 to 2; the release through db below
    // is delegated and makes it 1.
    outer.Release();
    db->Release();
    EXPECT_EQ(outer.refs, 1u);
    outer.inner->Release();  // the inner's own count ends the object
    EXPECT_EQ(Module().GetLockCount(), 1);
}

TEST_F(QXDbTest, EachObjectHoldsOneModuleLockAndLogsEnterAndExit) {
    const SYSTEMTIME fixed = {2024, 5, 3, 1, 9, 8, 7, 6};
    qxtest::AttachedComponent& c = component;
    // The fixture has already attached with its own settings, and settings are read on attach, so
    // it must detach before they change.
    c.Detach();
    qxtest::MakeDirs(c.dir / "logs");
    c.SetConfig("Debug", "2");
    c.SetConfig("logpath", c.dir / "logs");
    QxClockFixLocalTime(&fixed);
    c.Attach();
    // 0xFFFFFFF0 is 2^32 - 16, which as a signed 32-bit number is -16, the first column of each
    // expected line.
    QxClockFixTickCount(0xFFFFFFF0ull);  // a tick count past 2^31 reads as negative
    // Taken as a baseline, so the checks measure only what the two objects add.
    const LONG idle = Module().GetLockCount();
    {
        qx::ComPtr<IQXDb> first = Create();
        qx::ComPtr<IQXDb> second = Create();
        EXPECT_EQ(Module().GetLockCount(), idle + 2);
        EXPECT_EQ(DllCanUnloadNow(), E_FAIL);
    }
    EXPECT_EQ(Module().GetLockCount(), idle);
    // Released only after the scope above has ended, since the Exit lines are written there and
    // need the fixed tick count.
    QxClockReleaseTickCount();
    QxClockFixLocalTime(nullptr);
    const std::string stamp = "\t2024-05-01 09:08:07 006\ti\t";
    EXPECT_EQ(qxtest::ReadFile(c.dir / "logs/Db 2024-05-01.txt"),
              "-16" + stamp + "Enter\r\n-16" + stamp + "Enter\r\n-16" + stamp + "Exit\r\n-16" +
                  stamp + "Exit\r\n");
}

// Each member in turn must sit in the next slot, starting at `first`.
template <class... Methods>
void ExpectConsecutiveSlots(size_t first, Methods... methods) {
    size_t expected = first;
    // Generic because each member pointer has its own type. The fold below runs from left to
    // right, so the arguments must be listed in vtable order.
    auto check = [&expected](auto method) {
        EXPECT_EQ(VtableSlot(method), expected);
        ++expected;
    };
    (check(methods), ...);
}

TEST_F(QXDbTest, MembersSitInTheirVtableSlots) {
    // Slots 0 to 2 belong to IUnknown and 3 to 6 to IDispatch, so IQXDb's own members start at 7.
    // Compiled clients call by slot number: inserting, removing or reordering a virtual member
    // shifts those after it and would send such calls to the wrong method. The last three are
    // QXDb's own and must follow IQXDb's without a gap.
    ExpectConsecutiveSlots(
        7, &IQXDb::get_Type, &IQXDb::put_Type, &IQXDb::get_ConnectionString,
        &IQXDb::put_ConnectionString, &IQXDb::get_Server, &IQXDb::put_Server, &IQXDb::get_Database,
        &IQXDb::put_Database, &IQXDb::get_User, &IQXDb::put_User, &IQXDb::get_Password,
        &IQXDb::put_Password, &IQXDb::get_Charset, &IQXDb::put_Charset, &IQXDb::get_Sql,
        &IQXDb::put_Sql, &IQXDb::get_Filter, &IQXDb::put_Filter, &IQXDb::get_Sort, &IQXDb::put_Sort,
        &IQXDb::get_Select, &IQXDb::put_Select, &IQXDb::Connect, &IQXDb::Open, &IQXDb::Open_Count,
        &IQXDb::Execute, &IQXDb::Syntax, &IQXDb::Stop, &IQXDb::Close, &IQXDb::Disconnect,
        &IQXDb::BeginTrans, &IQXDb::CommitTrans, &IQXDb::RollbackTrans, &IQXDb::MoveFirst,
        &IQXDb::MovePrev, &IQXDb::MoveNext, &IQXDb::MoveLast, &IQXDb::MoveGoto, &IQXDb::IsBOF,
        &IQXDb::IsEOF, &IQXDb::GetCount, &IQXDb::get_FieldCount, &IQXDb::get_FieldName,
        &IQXDb::get_FieldValue, &IQXDb::GetValues, &IQXDb::InsertField, &IQXDb::InsertRecord,
        &IQXDb::get_Recordset, &IQXDb::put_Recordset, &IQXDb::get_Silence, &IQXDb::put_Silence,
        &IQXDb::GetError, &IQXDb::Tools_InsertSelect, &IQXDb::Tools_InsertFrom,
        &IQXDb::Tools_InsertWhere, &IQXDb::Tools_InsertGroupBy, &IQXDb::Tools_InsertOrderBy,
        &IQXDb::Tools_RemoveGroupBy, &IQXDb::Tools_RemoveOrderBy, &IQXDb::get_UseBdo,
        &IQXDb::put_UseBdo, &IQXDb::get_BdoId, &IQXDb::put_BdoId, &IQXDb::get_BdoName,
        &IQXDb::put_BdoName, &IQXDb::get_BdoAlias, &IQXDb::put_BdoAlias, &IQXDb::toName,
        &IQXDb::get_FetchCount, &IQXDb::put_FetchCount, &QXDb::DeleteThis,
        &QXDb::ResolveSelectAlias_Forward, &QXDb::Open_Inter);
    // This interface and the two after it have no IDispatch part, so their members start right
    // after IUnknown's three.
    ExpectConsecutiveSlots(
        3, &IQXDbInternal::OpenInternal, &IQXDbInternal::OpenStructure, &IQXDbInternal::Close_Inter,
        &IQXDbInternal::CopyConnectionTo, &IQXDbInternal::ShowConnectDialog,
        &IQXDbInternal::GetFields, &IQXDbInternal::ShowPreviousValues,
        &IQXDbInternal::RestoreCurrentValues, &IQXDbInternal::FindFieldEx,
        &IQXDbInternal::ResolveSelectAlias, &IQXDbInternal::LoadFromXml, &IQXDbInternal::SaveToXml,
        &IQXDbInternal::SetModified, &IQXDbInternal::GetEffectiveSql, &IQXDbInternal::GetTables,
        &IQXDbInternal::GetColumns, &IQXDbInternal::GetProjectPath, &IQXDbInternal::PutProjectPath,
        &IQXDbInternal::GetBasePath, &IQXDbInternal::PutBasePath, &IQXDbInternal::GetProjectDbList,
        &IQXDbInternal::PutProjectDbList, &IQXDbInternal::ClearPairs,
        &IQXDbInternal::ClearFieldDefs);
    ExpectConsecutiveSlots(3, &IQXDbPool::GetMaxConnections, &IQXDbPool::GetConnectionCount,
                           &IQXDbPool::GetConnectionText);
    ExpectConsecutiveSlots(3, &IHostLinkInit::Init);
    // Only these three members are pinned, and they are not all neighbours, so each gets its exact
    // number instead of a run.
    EXPECT_EQ(VtableSlot(&IQXDbHost::ComponentState), 28u);
    EXPECT_EQ(VtableSlot(&IQXDbHost::StatusMessage), 30u);
    EXPECT_EQ(VtableSlot(&IQXDbHost::Signal), 34u);
    // The object's own entries extend IQXDb's vtable only if IQXDb is its first base.
    qx::ComPtr<IQXDb> db = Create();
    // Compared as void pointers, because comparing typed ones would let the compiler adjust for
    // the base's offset and hide a difference.
    EXPECT_EQ(static_cast<void*>(static_cast<QXDb*>(db.get())), static_cast<void*>(db.get()));
}

}  // namespace
