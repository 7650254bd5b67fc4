// A QXDb made through the component's class factory in the static build, with the helpers
// that tests of its requests share.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/module/exports.h"
#include "core/object/qxdb.h"
#include "platform/com/com_ptr.h"
#include "tests/support/attached_component.h"

namespace qxtest {

inline qx::ComPtr<IQXDb> CreateQXDb() {
    qx::ComPtr<IClassFactory> factory;
    EXPECT_EQ(
        DllGetClassObject(CLSID_QXDb, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())),
        S_OK);
    qx::ComPtr<IQXDb> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IQXDb, reinterpret_cast<void**>(object.Out())),
              S_OK);
    return object;
}

inline QXDb& Impl(const qx::ComPtr<IQXDb>& db) {
    return *static_cast<QXDb*>(db.get());
}

// The object's error code and text, as GetError gives them.
struct ErrorState {
    LONG code = 0;
    std::u16string text;
};
inline ErrorState ErrorOf(IQXDb* db) {
    ErrorState state;
    qx::Bstr text;
    EXPECT_EQ(db->GetError(&state.code, text.Out()), S_OK);
    state.text = text.view();
    return state;
}

inline void Put(IQXDb* db, HRESULT (IQXDb::*put)(BSTR), std::u16string_view text) {
    qx::Bstr value{text};
    EXPECT_EQ((db->*put)(value.get()), S_OK);
}

}  // namespace qxtest
