// HRESULT values as Windows defines them.
#pragma once

#include "platform/win32/types.h"

// Represents call results as signed 32-bit numbers whose sign bit alone tells failure from
// success. The failure constants are written as the familiar unsigned hexadecimal codes and pass
// through one cast that makes them negative, which is what both test macros rely on. Win32 error
// codes are positive, so they must be converted before those macros can recognise them as
// failures.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Keeps the 32 bits and changes only how they are read: 0x80004005 becomes -2147467259.
constexpr HRESULT QxHr(uint32_t v) {
    return static_cast<HRESULT>(v);
}

inline constexpr HRESULT S_OK = 0;
// Positive, so it passes SUCCEEDED yet differs from S_OK; comparing a result with S_OK is
// therefore a stricter test than SUCCEEDED.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = QxHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = QxHr(0x80004002);
inline constexpr HRESULT E_POINTER = QxHr(0x80004003);
inline constexpr HRESULT E_ABORT = QxHr(0x80004004);
inline constexpr HRESULT E_FAIL = QxHr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = QxHr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = QxHr(0x80070005);
inline constexpr HRESULT E_HANDLE = QxHr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = QxHr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = QxHr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = QxHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = QxHr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = QxHr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = QxHr(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = QxHr(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = QxHr(0x800401F3);
inline constexpr HRESULT CO_E_NOTINITIALIZED = QxHr(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = QxHr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = QxHr(0x800401F9);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = QxHr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = QxHr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = QxHr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = QxHr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = QxHr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = QxHr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = QxHr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = QxHr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = QxHr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = QxHr(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = QxHr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = QxHr(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = QxHr(0x8002802B);

constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    // Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and
    // returned unchanged, so converting twice is harmless. Other codes keep their low 16 bits
    // under 0x80070000: 5 gives 0x80070005, which equals E_ACCESSDENIED.
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : QxHr((code & 0x0000FFFF) | 0x80070000);
}
