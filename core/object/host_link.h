// The object's link to an attached host, through which back-ends send status messages.
#pragma once

#include "core/object/interfaces.h"
#include "platform/com/com_ptr.h"

class HostLink {
  public:
    // S_OK when attached by this call or before; E_FAIL when no host or identifier was usable.
    virtual HRESULT Attach(IUnknown* host, LONG identifier);
    // S_OK when sent; E_FAIL when not attached.
    virtual HRESULT Notify(SHORT kind, BSTR text);
    virtual HRESULT Signal();

    bool IsAttached() const { return host_ && identifier_ >= 0; }
    LONG Identifier() const { return identifier_; }

  protected:
    explicit HostLink(SHORT componentKind) : componentKind_(componentKind) {}
    // Tells an attached host that the object is gone, then lets the host go.
    ~HostLink();
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

  private:
    LONG identifier_ = -1;
    qx::ComPtr<IQXDbHost> host_;
    SHORT componentKind_;
};
