/*
 * Drives a QXDb object through its COM interfaces and checks its link to a host, its connection
 * copying, and the dialog, list, flag and path calls of its internal interface. Init makes the
 * link; from then on Notify, Signal and the object's own end become entries in the recording
 * host's call list, which the tests compare with tables. Until an Init attaches, Notify and Signal
 * answer E_FAIL and no host hears anything. The doubles sit on the stack and count references, so
 * the link tests release the object in an inner scope and check afterwards that the counts are
 * back at zero.
 */
#include "core/object/host_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/object/qxdb.h"
#include "platform/com/com_runtime.h"
#include "tests/doubles/recording_host.h"
#include "tests/support/attached_component.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::RecordingHost;

// An object that is no host: it answers IUnknown only.
class NotAHost final : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            // The pointer handed out carries a reference that the caller must release, so a query
            // that is never balanced shows up in refs.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete at zero, since the object lives on the test's stack. The count starts at 0
    // because the test holds no reference of its own; one Release too many would wrap the unsigned
    // count to its maximum and also fail a comparison with 0.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 0;
};

// An IQXDbInternal that is not a QXDb: it lacks IQXDb, and notes any call beyond QI.
class ForeignInternal final : public IQXDbInternal {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // A query for IQXDb falls through to the refusal below. Queries and reference counting
        // leave touched alone, so an object may be probed without failing the test.
        if (iid == IID_IUnknown || iid == IID_IQXDbInternal) {
            *object = static_cast<IQXDbInternal*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // This method and the ones after it report success and write none of their outputs. A caller
    // that used the object by mistake would see S_OK, so the mistake shows in the counter and not
    // in a result.
    STDMETHODIMP OpenInternal(BSTR*) override { return Touch(); }
    STDMETHODIMP OpenStructure(BSTR*) override { return Touch(); }
    STDMETHODIMP Close_Inter() override { return Touch(); }
    STDMETHODIMP CopyConnectionTo(IQXDbInternal*) override { return Touch(); }
    STDMETHODIMP ShowConnectDialog(HWND, VARIANT_BOOL*) override { return Touch(); }
    STDMETHODIMP GetFields(LONG*, QXField**) override { return Touch(); }
    STDMETHODIMP ShowPreviousValues() override { return Touch(); }
    STDMETHODIMP RestoreCurrentValues() override { return Touch(); }
    STDMETHODIMP FindFieldEx(BSTR, LONG*, LONG*) override { return Touch(); }
    STDMETHODIMP ResolveSelectAlias(SHORT, BSTR, BSTR*, LONG*) override { return Touch(); }
    STDMETHODIMP LoadFromXml(IXMLDOMElement*) override { return Touch(); }
    STDMETHODIMP SaveToXml(IXMLDOMDocument*, IXMLDOMNode*) override { return Touch(); }
    STDMETHODIMP SetModified(LONG) override { return Touch(); }
    STDMETHODIMP GetEffectiveSql(BSTR*) override { return Touch(); }
    STDMETHODIMP GetTables(LONG*, TableEntry**) override { return Touch(); }
    STDMETHODIMP GetColumns(BSTR, LONG*, FieldDef**) override { return Touch(); }
    STDMETHODIMP GetProjectPath(BSTR*) override { return Touch(); }
    STDMETHODIMP PutProjectPath(BSTR) override { return Touch(); }
    STDMETHODIMP GetBasePath(BSTR*) override { return Touch(); }
    STDMETHODIMP PutBasePath(BSTR) override { return Touch(); }
    STDMETHODIMP GetProjectDbList(BSTR*) override { return Touch(); }
    STDMETHODIMP PutProjectDbList(BSTR) override { return Touch(); }
    STDMETHODIMP ClearPairs() override { return Touch(); }
    STDMETHODIMP ClearFieldDefs() override { return Touch(); }

    ULONG refs = 0;
    int touched = 0;

  private:
    HRESULT Touch() {
        ++touched;
        return S_OK;
    }
};

// Member order matters: com is built before component and destroyed after it, so COM stays
// initialised for as long as component exists.
class HostLinkTest : public ::testing::Test {
  protected:
    // Itf and iid must name the same interface. A missing interface is recorded as a failure, but
    // the empty pointer is still returned, because a fatal ASSERT cannot be used in a function
    // that returns a value.
    template <class Itf>
    static qx::ComPtr<Itf> As(const qx::ComPtr<IQXDb>& db, REFIID iid) {
        qx::ComPtr<Itf> itf = db.As<Itf>(iid);
        EXPECT_TRUE(itf);
        return itf;
    }

    // The custom recordset's document comes through COM.
    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component;
};

// Each case makes its Init attempts on a fresh object, then checks the state, the messages and the
// references, first while the object lives and again after its release.
TEST_F(HostLinkTest, OnlyTheFirstUsableInitAttaches) {
    enum Offer { kNoHost, kNotAHost, kFirstHost, kSecondHost };
    struct Attempt {
        Offer offer;
        LONG identifier;
    };
    struct InitCase {
        const char* name;
        std::vector<Attempt> attempts;
        LONG attachedAs;  // -1: never attached
        Offer attachedTo;
    };
    // For example, {first, 7} then {second, 8} must leave the identifier at 7 and the second host
    // without calls or references. The case with -1 then 3 shows that a refused attempt does not
    // use up the chance to attach.
    const InitCase cases[] = {
        {"no host", {{kNoHost, 5}}, -1, kNoHost},
        {"a host without IQXDbHost", {{kNotAHost, 5}}, -1, kNoHost},
        {"identifier -1", {{kFirstHost, -1}}, -1, kNoHost},
        {"most negative identifier", {{kFirstHost, INT32_MIN}}, -1, kNoHost},
        {"identifier 0 attaches", {{kFirstHost, 0}}, 0, kFirstHost},
        {"refused, then attached", {{kFirstHost, -1}, {kFirstHost, 3}}, 3, kFirstHost},
        {"twice: the second is ignored", {{kFirstHost, 7}, {kSecondHost, 8}}, 7, kFirstHost},
        {"twice with one host", {{kFirstHost, 7}, {kFirstHost, 8}}, 7, kFirstHost},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block so that the hosts outlive the object, which still calls
        // the attached one and releases it as it ends.
        RecordingHost first;
        RecordingHost second;
        NotAHost stranger;
        {
            qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
            qx::ComPtr<IHostLinkInit> link = As<IHostLinkInit>(db, IID_IHostLinkInit);
            for (const Attempt& attempt : c.attempts) {
                // The casts give the branches a common type; pointers to the two unrelated doubles
                // could not meet in one conditional expression.
                IUnknown* offered = attempt.offer == kNoHost     ? nullptr
                                    : attempt.offer == kNotAHost ? static_cast<IUnknown*>(&stranger)
                                    : attempt.offer == kFirstHost ? static_cast<IUnknown*>(&first)
                                                                  : static_cast<IUnknown*>(&second);
                // The result is S_OK for refused offers too, so success has to be read from
                // IsAttached and Identifier below.
                EXPECT_EQ(link->Init(offered, attempt.identifier), S_OK);  // whatever happened
            }
            HostLink& hostLink = qxtest::Impl(db);
            // attachedAs serves as flag and value at once. The test is >= 0 and not > 0 because 0
            // is a valid identifier, while an unattached object reports -1.
            EXPECT_EQ(hostLink.IsAttached(), c.attachedAs >= 0);
            EXPECT_EQ(hostLink.Identifier(), c.attachedAs);
            EXPECT_EQ(stranger.refs, 0u);
            RecordingHost* attached = c.attachedTo == kFirstHost    ? &first
                                      : c.attachedTo == kSecondHost ? &second
                                                                    : nullptr;
            for (RecordingHost* host : {&first, &second}) {
                if (host == attached) {
                    // Attaching itself sends one message, in slot 28 with value 0. The count stays
                    // at 1 when the same host is offered twice, and the fatal check guards the
                    // indexing that follows.
                    ASSERT_EQ(host->calls.size(), 1u);
                    EXPECT_EQ(host->calls[0].slot, 28);
                    EXPECT_EQ(host->calls[0].identifier, c.attachedAs);
                    EXPECT_EQ(host->calls[0].value, 0);
                    EXPECT_EQ(host->calls[0].componentKind, QXDb::kComponentKind);
                    // The link holds exactly one reference to its host, also after a second,
                    // ignored Init with that host.
                    EXPECT_EQ(host->refs, 1u);
                } else {
                    EXPECT_TRUE(host->calls.empty());
                    EXPECT_EQ(host->refs, 0u);
                }
            }
            // An unattached object drops its messages.
            const qx::Bstr text(u"查询关闭");
            const HRESULT expected = attached ? S_OK : E_FAIL;
            EXPECT_EQ(hostLink.Notify(0, text.get()), expected);
            EXPECT_EQ(hostLink.Signal(), expected);
        }
        // At the end only the attached host hears of it, and every reference is given back.
        EXPECT_EQ(first.refs, 0u);
        EXPECT_EQ(second.refs, 0u);
        EXPECT_EQ(stranger.refs, 0u);
        if (c.attachedTo == kFirstHost) {
            // Four calls: the attachment, Notify, Signal, and the slot 28 message with value 1
            // sent when the block above released the object.
            ASSERT_EQ(first.calls.size(), 4u);
            EXPECT_EQ(first.calls.back().slot, 28);
            EXPECT_EQ(first.calls.back().identifier, c.attachedAs);
            EXPECT_EQ(first.calls.back().value, 1);
        } else {
            EXPECT_TRUE(first.calls.empty());
        }
        // No case in the table attaches the second host, so this needs no condition.
        EXPECT_TRUE(second.calls.empty());
    }
}

TEST_F(HostLinkTest, AttachedObjectSendsItsMessagesAndItsEndInOrder) {
    RecordingHost host;
    {
        qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
        // The temporary interface pointer is gone at the end of this statement, so db alone keeps
        // the object alive afterwards.
        ASSERT_EQ(As<IHostLinkInit>(db, IID_IHostLinkInit)->Init(&host, 41), S_OK);
        // A plain reference that holds no count: it is valid only while db or internal keeps the
        // object.
        HostLink& link = qxtest::Impl(db);
        const qx::Bstr made(u"新建连接成功");
        const qx::Bstr chosen(u"选择现有连接");
        EXPECT_EQ(link.Notify(0, made.get()), S_OK);
        EXPECT_EQ(link.Notify(1, chosen.get()), S_OK);
        EXPECT_EQ(link.Signal(), S_OK);
        EXPECT_EQ(host.refs, 1u);
        // A second reference to the object keeps it, and the host, alive.
        qx::ComPtr<IQXDbInternal> internal = As<IQXDbInternal>(db, IID_IQXDbInternal);
        db.Reset();
        EXPECT_EQ(host.refs, 1u);
        // The attachment, two Notify calls and one Signal make 4. Dropping db adds nothing; the
        // fifth call comes when internal, the last reference, leaves the block.
        EXPECT_EQ(host.calls.size(), 4u);
    }
    struct Expected {
        int slot;
        SHORT value;
        SHORT componentKind;
        std::u16string text;
    };
    // Notify passes its first argument on as the value and its text unchanged in slot 30. Signal
    // arrives in slot 34 with component kind 0, unlike the others, which carry 22. The two slot 28
    // rows differ by value: 0 at the start, 1 at the end.
    const Expected expected[] = {
        {28, 0, 22, u""},
        {30, 0, 22, u"新建连接成功"},
        {30, 1, 22, u"选择现有连接"},
        {34, 0, 0, u""},
        {28, 1, 22, u""},
    };
    ASSERT_EQ(host.calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.calls[i].slot, expected[i].slot);
        EXPECT_EQ(host.calls[i].identifier, 41);
        EXPECT_EQ(host.calls[i].value, expected[i].value);
        EXPECT_EQ(host.calls[i].componentKind, expected[i].componentKind);
        EXPECT_EQ(host.calls[i].text, expected[i].text);
    }
    EXPECT_EQ(host.refs, 0u);
}

TEST_F(HostLinkTest, CopyConnectionToCopiesTheConnectionAndLeavesTheRest) {
    qx::ComPtr<IQXDb> source = qxtest::CreateQXDb();
    qx::ComPtr<IQXDb> target = qxtest::CreateQXDb();
    using Put = HRESULT (IQXDb::*)(BSTR);
    using Get = HRESULT (IQXDb::*)(BSTR*);
    // Pointers to the put and get methods let one table fill both objects and later read the
    // target back; copied says whose value must be found there.
    struct Field {
        const char* name;
        Put put;
        Get get;
        bool copied;
    };
    const Field fields[] = {
        {"Sql", &IQXDb::put_Sql, &IQXDb::get_Sql, true},
        {"Filter", &IQXDb::put_Filter, &IQXDb::get_Filter, true},
        {"Sort", &IQXDb::put_Sort, &IQXDb::get_Sort, true},
        {"ConnectionString", &IQXDb::put_ConnectionString, &IQXDb::get_ConnectionString, true},
        {"Database", &IQXDb::put_Database, &IQXDb::get_Database, true},
        {"Server", &IQXDb::put_Server, &IQXDb::get_Server, true},
        {"User", &IQXDb::put_User, &IQXDb::get_User, true},
        {"Password", &IQXDb::put_Password, &IQXDb::get_Password, true},
        {"Charset", &IQXDb::put_Charset, &IQXDb::get_Charset, true},
        {"Select", &IQXDb::put_Select, &IQXDb::get_Select, false},
        {"BdoId", &IQXDb::put_BdoId, &IQXDb::get_BdoId, false},
        {"BdoName", &IQXDb::put_BdoName, &IQXDb::get_BdoName, false},
        {"BdoAlias", &IQXDb::put_BdoAlias, &IQXDb::get_BdoAlias, false},
    };
    for (const Field& f : fields) {
        // Each source value contains its field's name, such as "source Sql", so a value copied
        // into the wrong field fails as well as one not copied. The names are plain ASCII, which
        // makes widening them char by char correct.
        qxtest::Put(source.get(), f.put,
                    u"source " + std::u16string(f.name, f.name + std::strlen(f.name)));
        qxtest::Put(target.get(), f.put, u"target");
    }
    EXPECT_EQ(source->put_Type(qxDBSQLServer), S_OK);
    EXPECT_EQ(source->put_Silence(VARIANT_FALSE), S_OK);
    EXPECT_EQ(source->put_FetchCount(500), S_OK);
    EXPECT_EQ(source->put_UseBdo(1), S_OK);
    // Differs from the source's 500, so the later check can tell whose count the target holds.
    EXPECT_EQ(target->put_FetchCount(7), S_OK);
    qx::ComPtr<IQXDbInternal> from = As<IQXDbInternal>(source, IID_IQXDbInternal);
    qx::ComPtr<IQXDbInternal> to = As<IQXDbInternal>(target, IID_IQXDbInternal);
    const qx::Bstr project(u"D:\\reports\\proj"), list(u"a|b"), base(u"D:\\base");
    from->PutProjectPath(project.get());
    from->PutProjectDbList(list.get());
    from->PutBasePath(base.get());

    ASSERT_EQ(from->CopyConnectionTo(to.get()), S_OK);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        qx::Bstr value;
        EXPECT_EQ((target.get()->*f.get)(value.Out()), S_OK);
        EXPECT_EQ(value.view(),
                  f.copied ? u"source " + std::u16string(f.name, f.name + std::strlen(f.name))
                           : u"target");
    }
    // These start at values other than the expected ones, so a getter that writes nothing is
    // caught.
    QXDBTypeEnum type = qxDBOledb;
    VARIANT_BOOL silence = 0;
    LONG fetch = 0;
    SHORT useBdo = -1;
    target->get_Type(&type);
    target->get_Silence(&silence);
    target->get_FetchCount(&fetch);
    target->get_UseBdo(&useBdo);
    EXPECT_EQ(type, qxDBSQLServer);
    // The source was set to VARIANT_FALSE, 500 and 1, so finding VARIANT_TRUE, 7 and 0 here shows
    // that these three settings do not travel with the connection, while the type does.
    EXPECT_EQ(silence, VARIANT_TRUE);
    EXPECT_EQ(fetch, 7);
    EXPECT_EQ(useBdo, 0);
    qx::Bstr text;
    to->GetProjectPath(text.Out());
    EXPECT_EQ(text.view(), project.view());
    to->GetProjectDbList(text.Out());
    EXPECT_EQ(text.view(), list.view());
    to->GetBasePath(text.Out());
    EXPECT_EQ(text.view(), u"");  // the base path stays the target's

    // An absent string is copied as absent, not as empty.
    EXPECT_EQ(source->put_Charset(nullptr), S_OK);
    ASSERT_EQ(from->CopyConnectionTo(to.get()), S_OK);
    EXPECT_EQ(target->get_Charset(text.Out()), S_OK);
    EXPECT_TRUE(text.is_null());
}

TEST_F(HostLinkTest, CopyConnectionToRefusesWhatIsNotAQXDbAndTouchesNothing) {
    qx::ComPtr<IQXDb> source = qxtest::CreateQXDb();
    // Gives the source something to copy, so the refusals below cannot come from an empty source.
    qxtest::Put(source.get(), &IQXDb::put_Sql, u"select 1");
    qx::ComPtr<IQXDbInternal> from = As<IQXDbInternal>(source, IID_IQXDbInternal);
    EXPECT_EQ(from->CopyConnectionTo(nullptr), E_FAIL);
    ForeignInternal foreign;
    EXPECT_EQ(from->CopyConnectionTo(&foreign), E_FAIL);
    EXPECT_EQ(foreign.touched, 0);
    // Any reference taken while examining the object must have been given back, even though the
    // copy was refused.
    EXPECT_EQ(foreign.refs, 0u);
}

TEST_F(HostLinkTest, DialogListsAndFlagsAnswerAsTheHostExpects) {
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    qx::ComPtr<IQXDbInternal> internal = As<IQXDbInternal>(db, IID_IQXDbInternal);
    // No display and no driver: the connection dialog is closed as it starts, not confirmed.
    qxtest::ScopedEnv noDisplay{"DISPLAY", nullptr}, noWayland{"WAYLAND_DISPLAY", nullptr};
    // Starts as true so that the false checked below must have been written by the call.
    VARIANT_BOOL ok = VARIANT_TRUE;
    testing::internal::CaptureStderr();
    EXPECT_EQ(internal->ShowConnectDialog(nullptr, &ok), S_OK);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_NE(said.find("no display to show this dialog on; closed"), std::string::npos) << said;
    // The object holds no table or column list until one is read: nothing to free.
    const int64_t before = QxBstrLiveCount();
    EXPECT_EQ(internal->ClearPairs(), S_OK);
    EXPECT_EQ(internal->ClearFieldDefs(), S_OK);
    EXPECT_EQ(QxBstrLiveCount(), before);
    // A list read is the object's until the host clears it: then its strings go, the list
    // reads empty, and a second clear has nothing left to free.
    ASSERT_EQ(db->put_Type(qxDBCustom), S_OK);
    for (const char16_t* name : {u"code", u"total"})
        ASSERT_EQ(db->InsertField(qx::Bstr(name).get(), qxDBTypeNumber, 0, 0, 8, 8), S_OK);
    LONG count = -1;
    FieldDef* columns = nullptr;
    ASSERT_EQ(internal->GetColumns(nullptr, &count, &columns), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(qx::Bstr(columns[1].name).view(), u"total");
    // Taken after GetColumns, so the list's strings are included. With two columns the first clear
    // must lower the count by 2, and the second must leave it there. The columns pointer must not
    // be read after the clear.
    const int64_t listed = QxBstrLiveCount();
    EXPECT_EQ(internal->ClearFieldDefs(), S_OK);
    EXPECT_EQ(QxBstrLiveCount(), listed - 2);
    EXPECT_EQ(internal->ClearFieldDefs(), S_OK);
    EXPECT_EQ(QxBstrLiveCount(), listed - 2);
    // A type without tables lists none: an empty list, no address.
    TableEntry* tables = reinterpret_cast<TableEntry*>(&count);
    EXPECT_EQ(internal->GetTables(&count, &tables), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(internal->ClearPairs(), S_OK);
    // The modified value is the host's, stored as given.
    for (LONG value : {1, 0, -7}) {
        EXPECT_EQ(internal->SetModified(value), S_OK);
        EXPECT_EQ(qxtest::Impl(db).Modified(), value);
    }

    // Each get frees what the caller left in its argument.
    const qx::Bstr path(u"P:\\proj");
    // Taken before PutProjectPath, so the balance at the end covers that call as well as the
    // getters.
    const int64_t live = QxBstrLiveCount();
    EXPECT_EQ(internal->PutProjectPath(path.get()), S_OK);
    // out passes through three strings: this one, freed by GetProjectPath; the project path, freed
    // by GetBasePath; and the base path, which the test frees itself. A getter that overwrote
    // without freeing would leave the final count too high.
    BSTR out = SysAllocString(u"left over");
    EXPECT_EQ(internal->GetProjectPath(&out), S_OK);
    EXPECT_EQ(std::u16string_view(out), path.view());
    EXPECT_EQ(internal->GetBasePath(&out), S_OK);
    // The view reads out directly, so an unset base path has to arrive as a real empty string and
    // not as null.
    EXPECT_EQ(std::u16string_view(out), u"");
    SysFreeString(out);
    EXPECT_EQ(QxBstrLiveCount(), live);
}

}  // namespace
