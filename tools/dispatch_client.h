// A QXDb object worked the way a script works it: every member by name through IDispatch.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

class DispatchClient {
  public:
    explicit DispatchClient(qx::ComPtr<IDispatch> object) : object_(std::move(object)) {}

    // DISP_E_UNKNOWNNAME for a name the object does not know.
    HRESULT IdOf(const std::string& name, DISPID* id) const;
    HRESULT Put(const std::string& name, const std::string& utf8Value) const;
    HRESULT Get(const std::string& name, qx::Variant* value) const;
    // A method with its arguments in their order, or a property get with an index.
    HRESULT Call(const std::string& name, const std::vector<qx::Variant>& args,
                 qx::Variant* result = nullptr) const;
    // The component's error text of the last failure (GetError), as UTF-8; empty when it gave
    // none.
    std::string ErrorText() const;

  private:
    qx::ComPtr<IDispatch> object_;
};
