/*
 * Attach obtains the host's interface and announces the component, Notify and Signal pass messages
 * on while that link stands, and the destructor announces the release.
 */
#include "core/object/host_link.h"

namespace {
constexpr SHORT kStateAttached = 0;
constexpr SHORT kStateReleased = 1;
}  // namespace

HRESULT HostLink::Attach(IUnknown* host, LONG identifier) {
    // A repeated call keeps the first host and identifier, whatever it is given.
    if (IsAttached()) return S_OK;
    if (host == nullptr || identifier < 0) return E_FAIL;
    if (FAILED(host->QueryInterface(IID_IQXDbHost, reinterpret_cast<void**>(host_.Out()))) ||
        !host_)
        return E_FAIL;
    identifier_ = identifier;
    host_->ComponentState(identifier_, kStateAttached, componentKind_);
    return S_OK;
}

HRESULT HostLink::Notify(SHORT kind, BSTR text) {
    if (!IsAttached()) return E_FAIL;
    host_->StatusMessage(identifier_, kind, componentKind_, text);
    return S_OK;
}

HRESULT HostLink::Signal() {
    if (!IsAttached()) return E_FAIL;
    host_->Signal(identifier_);
    return S_OK;
}

HostLink::~HostLink() {
    // The host_ member is destroyed only after this body, so the reference is still held during
    // the call.
    if (IsAttached()) host_->ComponentState(identifier_, kStateReleased, componentKind_);
}
