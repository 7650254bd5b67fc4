// One allocation holds the descriptor, the element type in front of it (as Windows keeps it for
// FADF_HAVEVARTYPE) and the bounds; the elements are a second, zero-filled allocation.
#include "platform/variant/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Gives the byte size of one element, or 0 for a type that cannot be held as plain bytes. Allocate
// turns that 0 into a null array, so strings, interfaces and VARIANT elements, which need cleanup
// one by one, never meet the memcpy in SafeArrayCopy or the bare free in SafeArrayDestroy.
ULONG PlainElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        default:
            return 0;
    }
}

// Sixteen bytes rather than four keep the descriptor on the 16-byte alignment that calloc gives on
// 64-bit platforms; the type then lies at byte 12 of the block.
constexpr size_t kHeader = 16;  // the element type sits 4 bytes before the descriptor

// SAFEARRAY already contains one bound, so dims - 1 more are added: 32 bytes for one dimension, 48
// for three. A dims of 0 would wrap round, so Allocate rejects it first.
size_t DescriptorBytes(UINT dims) {
    return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
}

VARTYPE* TypeSlot(SAFEARRAY* array) {
    return reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(array) - 4);
}

// Gets back the pointer calloc returned, which is the one free needs; valid just for a descriptor
// laid out by Allocate.
void* Block(SAFEARRAY* array) {
    return reinterpret_cast<char*>(array) - kHeader;
}

bool ElementCount(const SAFEARRAY* array, size_t* count) {
    size_t total = 1;
    for (UINT i = 0; i < array->cDims; ++i) {
        const size_t n = array->rgsabound[i].cElements;
        // Dividing finds the overflow before the product can wrap. The test for 0 keeps the
        // division defined; one empty dimension makes the total 0.
        if (n != 0 && total > std::numeric_limits<size_t>::max() / n) return false;
        total *= n;
    }
    *count = total;
    return true;
}

SAFEARRAY* Allocate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    const ULONG size = PlainElementSize(vt);
    if (size == 0 || dims == 0 || dims > 64 || bounds == nullptr) return nullptr;
    // calloc/free: the descriptor is a C object handed across the API and freed by Destroy.
    char* block = static_cast<char*>(std::calloc(1, kHeader + DescriptorBytes(dims)));
    if (block == nullptr) return nullptr;
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kHeader);
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = FADF_HAVEVARTYPE;
    array->cbElements = size;
    *TypeSlot(array) = vt;
    // The caller lists the leftmost dimension first; the descriptor keeps them reversed.
    for (UINT i = 0; i < dims; ++i)
        array->rgsabound[i] = bounds[dims - 1 - i];
    size_t count = 0;
    // The element count may fit size_t while the byte total does not, so both are checked before
    // the data is allocated.
    if (!ElementCount(array, &count) || count > std::numeric_limits<size_t>::max() / size) {
        std::free(block);
        return nullptr;
    }
    // An empty array still asks for one element, so a null pvData can be read as a failed
    // allocation.
    array->pvData = std::calloc(count == 0 ? 1 : count, size);
    if (array->pvData == nullptr) {
        std::free(block);
        return nullptr;
    }
    return array;
}

}  // namespace

QXAPI SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    return Allocate(vt, dims, bounds);
}

QXAPI SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    const SAFEARRAYBOUND bound{elements, lowerBound};
    return Allocate(vt, 1, &bound);
}

QXAPI HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    // A pointer handed out by SafeArrayAccessData may still be in use, so nothing is freed until
    // the count is back to 0.
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    std::free(Block(array));
    return S_OK;
}

QXAPI HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (array == nullptr) return S_OK;
    if (array->cDims == 0 || array->cDims > 64) return E_INVALIDARG;
    SAFEARRAYBOUND bounds[64] = {};
    // Undoes the stored order, because Allocate reverses the bounds again: stored {C, B, A} goes
    // in as {A, B, C} and is stored as {C, B, A}.
    for (UINT i = 0; i < array->cDims; ++i)
        bounds[i] = array->rgsabound[array->cDims - 1 - i];
    SAFEARRAY* made = Allocate(*TypeSlot(array), array->cDims, bounds);
    if (made == nullptr) return E_OUTOFMEMORY;
    size_t count = 0;
    // The result needs no check, as Allocate has just accepted the same bounds.
    ElementCount(array, &count);
    if (count != 0) std::memcpy(made->pvData, array->pvData, count * array->cbElements);
    *copy = made;
    return S_OK;
}

QXAPI HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

QXAPI HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

QXAPI UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array ? array->cDims : 0;
}

QXAPI UINT SafeArrayGetElemsize(SAFEARRAY* array) {
    return array ? array->cbElements : 0;
}

QXAPI HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (array == nullptr || vt == nullptr) return E_INVALIDARG;
    *vt = *TypeSlot(array);
    return S_OK;
}

QXAPI HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dim == 0 || dim > array->cDims) return DISP_E_BADINDEX;
    *bound = array->rgsabound[array->cDims - dim].lLbound;
    return S_OK;
}

QXAPI HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dim == 0 || dim > array->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dim];
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}
