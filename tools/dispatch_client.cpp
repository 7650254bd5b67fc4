// Calls by name through IDispatch, as a script host makes them.
#include "tools/dispatch_client.h"

#include "platform/bstr/bstr.h"
#include "platform/codepage/codepage.h"

// Works an IDispatch object by member name: each call looks its DISPID up afresh through IdOf,
// then invokes it, with names and text values converted from UTF-8 to wide. Put, Get and Call pass
// a failed look-up back as its HRESULT without invoking. After a failed call, ErrorText asks the
// object itself for the reason through GetError.
HRESULT DispatchClient::IdOf(const std::string& name, DISPID* id) const {
    std::u16string wide = qx::Utf8ToWide(name);
    LPOLESTR names[] = {wide.data()};
    return object_->GetIDsOfNames(GUID_NULL, names, 1, 0, id);
}

HRESULT DispatchClient::Put(const std::string& name, const std::string& utf8Value) const {
    DISPID id;
    if (HRESULT hr = IdOf(name, &id); FAILED(hr)) return hr;
    qx::Variant value = qx::Variant::String(qx::Utf8ToWide(utf8Value));
    // A property put must pass its value as an argument named DISPID_PROPERTYPUT, hence one
    // argument and one name. The value goes as text, whatever the property's type.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{value.ptr(), &named, 1, 1};
    return object_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                           nullptr);
}

HRESULT DispatchClient::Get(const std::string& name, qx::Variant* value) const {
    DISPID id;
    if (HRESULT hr = IdOf(name, &id); FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, value->Out(), nullptr,
                           nullptr);
}

HRESULT DispatchClient::Call(const std::string& name, const std::vector<qx::Variant>& args,
                             qx::Variant* result) const {
    DISPID id;
    if (HRESULT hr = IdOf(name, &id); FAILED(hr)) return hr;
    // These are plain struct copies that share strings with args, so they must not be cleared
    // here. Arguments a, b, c are sent as c, b, a.
    std::vector<VARIANT> reversed;  // IDispatch takes the last argument first
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        reversed.push_back(it->get());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    qx::Variant ignored;
    // Both flags are given so that one call serves methods and properties with an index.
    return object_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                           result != nullptr ? result->Out() : ignored.Out(), nullptr, nullptr);
}

std::string DispatchClient::ErrorText() const {
    LONG code = 0;
    BSTR text = nullptr;
    VARIANT args[2];  // reversed: ErrDesc, then ErrCode
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // The object writes its answers through these pointers into the locals text and code.
    args[0].vt = VT_BYREF | VT_BSTR;
    args[0].pbstrVal = &text;
    args[1].vt = VT_BYREF | VT_I4;
    args[1].plVal = &code;
    DISPID id;
    if (FAILED(IdOf("GetError", &id))) return {};
    DISPPARAMS params{args, nullptr, 2, 0};
    const HRESULT hr =
        object_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // Ownership is taken before hr is tested, so a string that was handed out is freed on the
    // failure path too.
    const qx::Bstr owned = qx::Bstr::Adopt(text);
    if (FAILED(hr)) return {};
    std::string out = qx::WideToUtf8(owned.view());
    if (!out.empty() && code != 0) out += " (code " + std::to_string(code) + ")";
    return out;
}
