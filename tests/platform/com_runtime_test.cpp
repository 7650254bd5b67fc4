/*
 * Exercises class activation, thread initialisation and the task allocator of the COM layer
 * through its Co* and Qx* calls. Each test runs against a registry file in a temporary directory
 * and starts with the thread initialised exactly once, a balance that SetUp creates and TearDown
 * undoes. A class is looked up by two routes here: a factory registered inside the process,
 * followed through its reference count, and a server path written to the registry, followed
 * through the failure code.
 */
#include "platform/com/com_runtime.h"

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace {

// The registry key in FailuresAnswerAsWindowsDoes spells out the same GUID as text, so the two
// must change together.
constexpr CLSID kThingClass = qx::GuidLiteral("{11111111-2222-3333-4444-555555555555}");

// A class of the process's own, as the layer's stand-ins register theirs.
class ThingFactory final : public IClassFactory {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        ++created;
        lastOuter = outer;
        return QueryInterface(iid, object);  // the factory stands in for its product
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    // Starts at 1 for the test's own hold. Release only counts and never deletes, because the
    // factory lives on the test's stack.
    ULONG refs = 1;
    int created = 0;
    IUnknown* lastOuter = nullptr;
};

class ComRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QxRegUseFile((dir / "registry").c_str());
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // A repeated CoInitialize answers S_FALSE but still counts, so it needs its own
        // CoUninitialize. One initialisation is left for the test body.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
    }
    void TearDown() override {
        CoUninitialize();
        QxRegUseFile(nullptr);
    }
    qxtest::TempDir dir;
};

TEST_F(ComRuntimeTest, ProcessClassesComeFirstAndHoldTheirFactory) {
    ThingFactory factory;
    ASSERT_EQ(QxRegisterProcessClass(kThingClass, u"Test.Thing", &factory), S_OK);
    EXPECT_EQ(factory.refs, 2u);
    EXPECT_EQ(QxRegisterProcessClass(kThingClass, u"Test.Thing", &factory), E_INVALIDARG);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"test.thing", &clsid), S_OK);
    EXPECT_EQ(clsid, kThingClass);
    qx::ComPtr<IUnknown> thing;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(thing.Out())),
              S_OK);
    EXPECT_EQ(factory.created, 1);
    // The product is the factory itself, so the count went from 2 to 3 on creation and drops back
    // to 2 here, leaving the registration's hold.
    thing = {};
    EXPECT_EQ(factory.refs, 2u);
    ASSERT_EQ(QxRevokeProcessClass(kThingClass), S_OK);
    EXPECT_EQ(factory.refs, 1u);
    EXPECT_EQ(CoCreateInstance(kThingClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(thing.Out())),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(QxRevokeProcessClass(kThingClass), E_INVALIDARG);
}

TEST_F(ComRuntimeTest, FailuresAnswerAsWindowsDoes) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    // Starts non-null so that the check below proves a failed creation clears the pointer.
    void* object = &clsid;
    EXPECT_EQ(CoCreateInstance(kThingClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    // A registered server whose file cannot be loaded.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT,
                              "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string missing = dir / "missing.so";
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                   static_cast<DWORD>(missing.size() + 1));
    RegCloseKey(key);
    EXPECT_EQ(CoCreateInstance(kThingClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_DLLNOTFOUND);

    CoUninitialize();  // this thread is no longer initialised
    EXPECT_EQ(CoCreateInstance(kThingClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    // Restores the initialisation that TearDown is going to undo.
    CoInitialize(nullptr);
}

TEST_F(ComRuntimeTest, TaskAllocatorRoundTrip) {
    auto* block = static_cast<char*>(CoTaskMemAlloc(16));
    ASSERT_NE(block, nullptr);
    // Marks the last of the 16 bytes, so the check after growing the block covers the whole old
    // size.
    block[15] = 'x';
    block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[15], 'x');
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

}  // namespace
