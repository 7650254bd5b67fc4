// A host that records what a QXDb object sends it through IQXDbHost, the way the reporting
// host receives attach states and status messages.
#pragma once

#include <string>
#include <vector>

#include "core/object/interfaces.h"

namespace qxtest {

// Keeps a log of host calls for a test to inspect: ComponentState, StatusMessage and Signal each
// append one Call to a shared vector, in order of arrival, and return S_OK, while the numbered
// slots answer E_NOTIMPL and leave no trace. The reference count is just a number to look at;
// reaching zero frees nothing, so the test owns the host and must keep it alive while anything may
// still call it.
class RecordingHost final : public IQXDbHost {
  public:
    // slot is 28, 30 or 34, according to the callback; fields without a matching argument stay 0
    // or empty, so Signal(7) is logged as 34, 7, 0, 0 and no text.
    struct Call {
        int slot;
        LONG identifier;
        SHORT value;  // state (28) or message kind (30)
        SHORT componentKind;
        std::u16string text;
    };

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IQXDbHost) {
            *object = static_cast<IQXDbHost*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

#define QXTEST_UNUSED_SLOT(n)             \
    STDMETHODIMP HostSlot##n() override { \
        return E_NOTIMPL;                 \
    }
    QXTEST_UNUSED_SLOT(03)
    QXTEST_UNUSED_SLOT(04)
    QXTEST_UNUSED_SLOT(05)
    QXTEST_UNUSED_SLOT(06)
    QXTEST_UNUSED_SLOT(07)
    QXTEST_UNUSED_SLOT(08)
    QXTEST_UNUSED_SLOT(09)
    QXTEST_UNUSED_SLOT(10)
    QXTEST_UNUSED_SLOT(11)
    QXTEST_UNUSED_SLOT(12)
    QXTEST_UNUSED_SLOT(13)
    QXTEST_UNUSED_SLOT(14)
    QXTEST_UNUSED_SLOT(15)
    QXTEST_UNUSED_SLOT(16)
    QXTEST_UNUSED_SLOT(17)
    QXTEST_UNUSED_SLOT(18)
    QXTEST_UNUSED_SLOT(19)
    QXTEST_UNUSED_SLOT(20)
    QXTEST_UNUSED_SLOT(21)
    QXTEST_UNUSED_SLOT(22)
    QXTEST_UNUSED_SLOT(23)
    QXTEST_UNUSED_SLOT(24)
    QXTEST_UNUSED_SLOT(25)
    QXTEST_UNUSED_SLOT(26)
    QXTEST_UNUSED_SLOT(27)
    QXTEST_UNUSED_SLOT(29)
    QXTEST_UNUSED_SLOT(31)
    QXTEST_UNUSED_SLOT(32)
    QXTEST_UNUSED_SLOT(33)
#undef QXTEST_UNUSED_SLOT

    STDMETHODIMP ComponentState(LONG identifier, SHORT state, SHORT componentKind) override {
        calls.push_back({28, identifier, state, componentKind, {}});
        return S_OK;
    }
    STDMETHODIMP StatusMessage(LONG identifier, SHORT kind, SHORT componentKind,
                               BSTR text) override {
        // Copying by the stored length keeps embedded NULs and lets the record outlive the
        // caller's BSTR; a null text is logged as an empty string.
        calls.push_back({30, identifier, kind, componentKind,
                         text ? std::u16string(text, SysStringLen(text)) : std::u16string()});
        return S_OK;
    }
    STDMETHODIMP Signal(LONG identifier) override {
        calls.push_back({34, identifier, 0, 0, {}});
        return S_OK;
    }

    ULONG refs = 0;
    std::vector<Call> calls;
};

}  // namespace qxtest
