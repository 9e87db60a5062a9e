// SAFEARRAY: the self-describing array carried in a VARIANT (VT_ARRAY | element type). The
// platform's calls that hand out byte blocks (a filter's registration data in a property bag)
// use one-dimensional arrays of VT_UI1; those are what is provided, with the usual locking.
#pragma once

#include <platform/com/unknown.h>

using VARTYPE = USHORT;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY *;

inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

inline constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// A one-dimensional array of `elements` zeroed elements of VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4,
// VT_UI4, VT_I8, VT_UI8, VT_R4 or VT_R8 starting at index `lowerBound`; null for any other
// element type or when memory runs out.
SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Frees the array and its data; DISP_E_ARRAYISLOCKED while its data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY *array);
// Locks the array and gives its data; every access ends with SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data);
HRESULT SafeArrayUnaccessData(SAFEARRAY *array);
HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dim, LONG *bound);
HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dim, LONG *bound);
UINT SafeArrayGetDim(SAFEARRAY *array);
UINT SafeArrayGetElemsize(SAFEARRAY *array);
HRESULT SafeArrayGetVartype(SAFEARRAY *array, VARTYPE *vt);
// A deep copy.
HRESULT SafeArrayCopy(SAFEARRAY *array, SAFEARRAY **copy);
