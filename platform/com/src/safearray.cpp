/*
 * Implements one-dimensional safe arrays of fixed-width numeric elements. Each descriptor is
 * placed inside a Block whose leading field records the VARTYPE, and BlockOf steps back from a
 * descriptor to that Block, so any SAFEARRAY passed to the functions that use it must come from
 * SafeArrayCreateVector. Element data is a separate zero-filled allocation freed on destroy.
 * Access and unaccess move cLocks up and down, and destroy refuses while it is non-zero.
 */
#include <platform/com/safearray.h>
#include <platform/com/variant.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The element type lives in front of the descriptor, as FADF_HAVEVARTYPE promises.
struct Block {
    VARTYPE vt;
    SAFEARRAY array;
};

// Only integer and floating types of 1, 2, 4 or 8 bytes are supported; 0 makes creation fail.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
            return 8;
        default:
            return 0;
    }
}

// The descriptor sits offsetof(Block, array) bytes into its Block; subtracting that offset gets
// back to the Block and its vt.
Block *BlockOf(SAFEARRAY *array) {
    return reinterpret_cast<Block *>(reinterpret_cast<char *>(array) - offsetof(Block, array));
}

}  // namespace

SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    const ULONG size = ElementSize(vt);
    if (size == 0) return nullptr;
    auto *block = new (std::nothrow) Block{};
    if (block == nullptr) return nullptr;
    block->vt = vt;
    SAFEARRAY &a = block->array;
    a.cDims = 1;
    a.fFeatures = FADF_HAVEVARTYPE;
    a.cbElements = size;
    a.rgsabound[0] = {elements, lowerBound};
    // At least one element is allocated, so an empty vector still has data to free and copy from.
    a.pvData = std::calloc(elements == 0 ? 1 : elements, size);
    if (a.pvData == nullptr) {
        delete block;
        return nullptr;
    }
    return &a;
}

HRESULT SafeArrayDestroy(SAFEARRAY *array) {
    if (array == nullptr) return S_OK;
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    delete BlockOf(array);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dim, LONG *bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dim, LONG *bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY *array) {
    return array == nullptr ? 0 : array->cDims;
}

UINT SafeArrayGetElemsize(SAFEARRAY *array) {
    return array == nullptr ? 0 : array->cbElements;
}

HRESULT SafeArrayGetVartype(SAFEARRAY *array, VARTYPE *vt) {
    if (array == nullptr || vt == nullptr) return E_INVALIDARG;
    *vt = BlockOf(array)->vt;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY *array, SAFEARRAY **copy) {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (array == nullptr) return S_OK;
    // The copy keeps type, lower bound and count; the byte count is widened to size_t before the
    // multiply.
    SAFEARRAY *made = SafeArrayCreateVector(BlockOf(array)->vt, array->rgsabound[0].lLbound,
                                            array->rgsabound[0].cElements);
    if (made == nullptr) return E_OUTOFMEMORY;
    std::memcpy(made->pvData, array->pvData,
                std::size_t{array->rgsabound[0].cElements} * array->cbElements);
    *copy = made;
    return S_OK;
}
