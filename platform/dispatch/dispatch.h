// IDispatch by name from a member table written in C++, for objects without a type library.
// A member that fails has its HRESULT returned as it is (the objects offer no error
// information, so EXCEPINFO stays untouched) and its [out,retval] value is dropped; a C++
// exception becomes DISP_E_EXCEPTION.
// Each entry names one vtable member and says per parameter whether it is [in], [out],
// [in,out] or [out,retval]; the entry is checked against the member's C++ signature when it is
// compiled, and the engine turns DISPPARAMS into a call as COM's typeinfo Invoke would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

namespace qx::dispatch {

enum class Kind : WORD {
    Method = DISPATCH_METHOD,
    Get = DISPATCH_PROPERTYGET,
    Put = DISPATCH_PROPERTYPUT,
    PutRef = DISPATCH_PROPERTYPUTREF,
};

enum class Dir : char { In = 'i', Out = 'o', InOut = 'b', RetVal = 'r' };

inline constexpr size_t kMaxParams = 12;

struct Param {
    VARTYPE vt = VT_EMPTY;  // of the value; a by-reference parameter has the VT it points to
    Dir dir = Dir::In;
};

// One argument on its way into a call: the converted value or temporary, and for by-reference
// parameters the pointer handed to the member. The engine clears `value` after the call.
struct Slot {
    VARIANT value;
    void* ref;
};

using Thunk = HRESULT (*)(IDispatch* self, Slot* slots);

struct Member {
    const OLECHAR* name;
    DISPID id;
    Kind kind;
    uint8_t count;  // C++ parameters, retval included
    std::array<Param, kMaxParams> params;
    Thunk call;
    const void* owner;  // identifies the interface the member belongs to

    constexpr bool HasRetVal() const { return count > 0 && params[count - 1].dir == Dir::RetVal; }
    // What a caller passes: every parameter but the retval.
    constexpr UINT ArgCount() const { return count - (HasRetVal() ? 1u : 0u); }
};

namespace detail {

template <class T>
inline constexpr char kOwnerTag = 0;

template <class E>
constexpr bool IsLongEnum() {
    if constexpr (std::is_enum_v<E>)
        return sizeof(std::underlying_type_t<E>) == 4;
    else
        return false;
}

// The VARTYPE of a value type; VT_I2 for 16-bit integers, which the direction text then marks
// as SHORT or VARIANT_BOOL (the two are one C++ type). VT_EMPTY: not a supported value type.
template <class T>
constexpr VARTYPE ValueVt() {
    if constexpr (std::is_same_v<T, BSTR>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<T, LONG> || IsLongEnum<T>())
        return VT_I4;
    else if constexpr (std::is_same_v<T, SHORT>)
        return VT_I2;
    else if constexpr (std::is_same_v<T, DOUBLE>)
        return VT_R8;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return VT_VARIANT;
    else if constexpr (std::is_same_v<T, IDispatch*>)
        return VT_DISPATCH;
    else if constexpr (std::is_same_v<T, IUnknown*>)
        return VT_UNKNOWN;
    else
        return VT_EMPTY;
}

template <class T>
struct TypeOf {
    static constexpr bool kByRef = false;
    static constexpr VARTYPE kVt = ValueVt<T>();
};
template <class T>
struct TypeOf<T*> {
    // BSTR, IDispatch* and IUnknown* are values; a pointer to any supported value is a reference.
    static constexpr bool kByRef = ValueVt<T*>() == VT_EMPTY;
    static constexpr VARTYPE kVt = kByRef ? ValueVt<T>() : ValueVt<T*>();
};

// Called only when an entry is wrong; being non-constexpr, each stops the build with its name.
void LetterMustBeOneOf_iobr();
void InParameterMustBeAValueNotAPointer();
void OutParameterMustBeAPointer();
void RetValMustBeTheLastParameter();
void OneLetterPerParameter();
void MarkSixteenBitParameterWithQuestionMarkForBoolOr2ForShort();
void OnlySixteenBitParametersTakeAMark();
void PropertyGetMustEndInRetVal();
void PropertyPutMustEndInAnInValue();
void EntryNeedsAName();

template <class F>
struct Signature;
template <class C, class... Ps>
struct Signature<HRESULT (C::*)(Ps...)> {
    using Class = C;
    static constexpr size_t kCount = sizeof...(Ps);
    static constexpr std::array<bool, sizeof...(Ps) + 1> kByRef{TypeOf<Ps>::kByRef..., false};
    static constexpr std::array<VARTYPE, sizeof...(Ps) + 1> kVt{TypeOf<Ps>::kVt..., VT_EMPTY};
    static_assert(((TypeOf<Ps>::kVt != VT_EMPTY) && ...),
                  "parameter types: BSTR, LONG, SHORT, VARIANT_BOOL, DOUBLE, VARIANT, IDispatch*, "
                  "IUnknown*, 32-bit enums, and pointers to them");
};

template <class T>
T ArgOf(Slot& s) {
    if constexpr (TypeOf<T>::kByRef)
        return static_cast<T>(s.ref);
    else if constexpr (std::is_same_v<T, BSTR>)
        return s.value.bstrVal;
    else if constexpr (std::is_same_v<T, LONG>)
        return s.value.lVal;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(s.value.lVal);
    else if constexpr (std::is_same_v<T, SHORT>)
        return s.value.vt == VT_BOOL ? s.value.boolVal : s.value.iVal;
    else if constexpr (std::is_same_v<T, DOUBLE>)
        return s.value.dblVal;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return s.value;  // a plain copy of the struct; the slot keeps ownership
    else if constexpr (std::is_same_v<T, IDispatch*>)
        return s.value.pdispVal;
    else
        return s.value.punkVal;
}

template <auto Fn, class C, class... Ps, size_t... I>
HRESULT CallWith(IDispatch* self, Slot* slots, std::index_sequence<I...>) {
    return (static_cast<C*>(self)->*Fn)(ArgOf<Ps>(slots[I])...);
}

template <auto Fn, class C, class... Ps>
HRESULT CallThunk(IDispatch* self, Slot* slots, HRESULT (C::*)(Ps...)) {
    return CallWith<Fn, C, Ps...>(self, slots, std::index_sequence_for<Ps...>{});
}

template <auto Fn>
HRESULT Call(IDispatch* self, Slot* slots) {
    return CallThunk<Fn>(self, slots, Fn);
}

}  // namespace detail

// One table entry. `dirs` holds a letter per C++ parameter: 'i' [in], 'o' [out], 'b' [in,out],
// 'r' [out,retval] (at most one, last). A SHORT or VARIANT_BOOL parameter (the same C++ type)
// carries a mark after its letter: '2' for SHORT (VT_I2), '?' for VARIANT_BOOL (VT_BOOL),
// e.g. "bii?" for (BSTR* sql, BSTR by, VARIANT_BOOL before).
template <auto Fn>
consteval Member Entry(const OLECHAR* name, DISPID id, Kind kind, const char* dirs) {
    using Sig = detail::Signature<decltype(Fn)>;
    using C = typename Sig::Class;
    static_assert(std::is_base_of_v<IDispatch, C>, "the member must belong to a dual interface");
    static_assert(Sig::kCount <= kMaxParams, "raise kMaxParams");
    if (name == nullptr || name[0] == 0) detail::EntryNeedsAName();
    Member m{name,
             id,
             kind,
             static_cast<uint8_t>(Sig::kCount),
             {},
             &detail::Call<Fn>,
             &detail::kOwnerTag<C>};
    size_t pos = 0;
    for (size_t i = 0; i < Sig::kCount; ++i) {
        char letter = dirs[pos];
        if (letter == 0) detail::OneLetterPerParameter();
        ++pos;
        if (letter != 'i' && letter != 'o' && letter != 'b' && letter != 'r')
            detail::LetterMustBeOneOf_iobr();
        bool byRef = Sig::kByRef[i];
        if (letter == 'i' && byRef) detail::InParameterMustBeAValueNotAPointer();
        if (letter != 'i' && !byRef) detail::OutParameterMustBeAPointer();
        if (letter == 'r' && i + 1 != Sig::kCount) detail::RetValMustBeTheLastParameter();
        VARTYPE vt = Sig::kVt[i];
        if (vt == VT_I2) {
            if (dirs[pos] == '?')
                vt = VT_BOOL;
            else if (dirs[pos] != '2')
                detail::MarkSixteenBitParameterWithQuestionMarkForBoolOr2ForShort();
            ++pos;
        } else if (dirs[pos] == '?' || dirs[pos] == '2') {
            detail::OnlySixteenBitParametersTakeAMark();
        }
        m.params[i] = Param{vt, static_cast<Dir>(letter)};
    }
    if (dirs[pos] != 0) detail::OneLetterPerParameter();
    if (kind == Kind::Get && !m.HasRetVal()) detail::PropertyGetMustEndInRetVal();
    if ((kind == Kind::Put || kind == Kind::PutRef) &&
        (m.count == 0 || m.params[m.count - 1].dir != Dir::In))
        detail::PropertyPutMustEndInAnInValue();
    return m;
}

namespace detail {
void DispatchIdHasTwoEntriesOfOneKind();
void DispatchIdHasTwoNames();
void NameHasTwoDispatchIds();
void EntryBelongsToAnotherInterface();

constexpr char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
constexpr bool SameName(const OLECHAR* a, const OLECHAR* b) {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (*a == 0) return true;
    }
}

// The engine behind Table; members is the whole table.
QX_EXPORT HRESULT GetIDsOfNames(const Member* members, size_t n, LPOLESTR* names, UINT count,
                                DISPID* ids);
QX_EXPORT HRESULT Invoke(const Member* members, size_t n, IDispatch* self, DISPID id, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);
}  // namespace detail

// The IDispatch half of an object whose members are `members`, all of interface I. Made
// constexpr, it rejects at compile time an entry of another interface, two entries of one kind
// under one dispid, and a name or dispid that is spelled two ways.
template <class I>
class Table {
  public:
    template <size_t N>
    consteval Table(const Member (&members)[N]) : members_(members), size_(N) {
        for (size_t i = 0; i < N; ++i) {
            if (members[i].owner != &detail::kOwnerTag<I>) detail::EntryBelongsToAnotherInterface();
            for (size_t j = 0; j < i; ++j) {
                bool sameId = members[i].id == members[j].id;
                bool sameName = detail::SameName(members[i].name, members[j].name);
                if (sameId && members[i].kind == members[j].kind)
                    detail::DispatchIdHasTwoEntriesOfOneKind();
                if (sameId && !sameName) detail::DispatchIdHasTwoNames();
                if (!sameId && sameName) detail::NameHasTwoDispatchIds();
            }
        }
    }

    // The object has no type information to give.
    static HRESULT GetTypeInfoCount(UINT* count) {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    static HRESULT GetTypeInfo(ITypeInfo** info) {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
        return detail::GetIDsOfNames(members_, size_, names, count, ids);
    }
    HRESULT Invoke(I* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) const {
        return detail::Invoke(members_, size_, self, id, flags, params, result, excepInfo, argErr);
    }

    const Member* begin() const { return members_; }
    const Member* end() const { return members_ + size_; }

  private:
    const Member* members_;
    size_t size_;
};

}  // namespace qx::dispatch
