// Automation arrays with the 64-bit Windows descriptor layout. Only element types that are
// plain bytes (integers and reals) are served: enough for the byte arrays that binary database
// values travel in.
#pragma once

#include "platform/variant/variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    LPVOID pvData;
    SAFEARRAYBOUND rgsabound[1];  // cDims entries, the rightmost dimension first
};
static_assert(sizeof(SAFEARRAY) == 32 && offsetof(SAFEARRAY, pvData) == 16);

inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = QxHr(0x8002000D);

// Zero-filled elements; null for an element type that is not plain data or a failed allocation.
QXAPI SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
QXAPI SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// DISP_E_ARRAYISLOCKED while an AccessData is open; a null array is S_OK.
QXAPI HRESULT SafeArrayDestroy(SAFEARRAY* array);
QXAPI HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
QXAPI HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
QXAPI HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
QXAPI UINT SafeArrayGetDim(SAFEARRAY* array);
QXAPI UINT SafeArrayGetElemsize(SAFEARRAY* array);
QXAPI HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1 (the leftmost dimension); DISP_E_BADINDEX outside 1..cDims.
QXAPI HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
QXAPI HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
