// The key of a pooled or listed connection as tests write it: a type and five strings, each of
// which may be absent (NUL characters inside are kept); and what an object's pool or the
// process-wide list hands out for a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/pool/conn_pool.h"
#include "core/pool/global_conn_list.h"
#include "platform/bstr/bstr.h"
#include "platform/win32/types.h"

namespace qxtest {

inline std::optional<qx::Bstr> KeyText(const char16_t* text) {
    if (text == nullptr) return std::nullopt;
    return qx::Bstr(std::u16string_view(text));
}
inline BSTR Raw(const std::optional<qx::Bstr>& text) {
    return text ? text->get() : nullptr;
}

struct Key {
    SHORT type = 0;
    std::optional<qx::Bstr> server = KeyText(u"srv");
    std::optional<qx::Bstr> database = KeyText(u"db");
    std::optional<qx::Bstr> connectionString = KeyText(u"Provider=X;Data Source=rel.mdb");
    std::optional<qx::Bstr> user = KeyText(u"sa");
    std::optional<qx::Bstr> password = KeyText(u"pw");
};

// What comes back beside the connection: whether it is new, and the error text (errorGiven
// false when the text was left absent).
struct HandOut {
    int isNew = -1;
    bool errorGiven = false;
    std::u16string error;
};
struct Picked : HandOut {
    QXDbConnection* connection = nullptr;
};
struct Acquired : HandOut {
    GlobalConnRef entry;
};

// Calls take(&isNew, &errorText) with outs of its own, keeps them in out and returns what take
// returned.
template <class Take>
auto TakeInto(HandOut& out, Take&& take) {
    qx::Bstr error;
    auto taken = take(&out.isNew, error.Out());
    out.errorGiven = !error.is_null();
    out.error = error.view();
    return taken;
}

// A pick from an object's pool, with the effective connection string that the object built.
inline Picked PickFrom(ConnPool& pool, const Key& key,
                       const char16_t* effective = u"Provider=X;Data Source=/project/rel.mdb") {
    const std::optional<qx::Bstr> effectiveText = KeyText(effective);
    Picked picked;
    picked.connection = TakeInto(picked, [&](int* isNew, BSTR* error) {
        return pool.Pick(key.type, Raw(key.server), Raw(key.database), Raw(key.connectionString),
                         Raw(effectiveText), Raw(key.user), Raw(key.password), isNew, error);
    });
    return picked;
}

// An acquire from the process-wide list.
inline Acquired AcquireFor(const Key& key) {
    Acquired acquired;
    acquired.entry = TakeInto(acquired, [&](int* isNew, BSTR* error) {
        return GlobalConnList_Acquire(key.type, Raw(key.server), Raw(key.database),
                                      Raw(key.connectionString), Raw(key.user), Raw(key.password),
                                      isNew, error);
    });
    return acquired;
}

}  // namespace qxtest
