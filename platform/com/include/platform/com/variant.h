// VARIANT, the self-describing value, and its conversions among the integer, boolean,
// floating, 64-bit and string kinds.
#pragma once

#include <platform/com/bstr.h>
#include <platform/com/safearray.h>
#include <platform/com/unknown.h>

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using DATE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    } s;
    LONGLONG int64;
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IUnknown *pdispVal;  // dispatch objects are reached through IUnknown here
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        SAFEARRAY *parray;  // VT_ARRAY | element type
        void *byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT *;

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // booleans to text as "True"/"False"

void VariantInit(VARIANT *v);
// Frees a string or an array, releases an object, and leaves VT_EMPTY.
HRESULT VariantClear(VARIANT *v);
// Deep copy (strings and arrays duplicated, objects AddRef'ed); the destination is cleared first.
HRESULT VariantCopy(VARIANT *dest, const VARIANT *src);
// Converts among VT_EMPTY, VT_I1/I2/I4/I8, VT_UI1/UI2/UI4/UI8, VT_INT, VT_UINT, VT_BOOL,
// VT_R4, VT_R8, VT_ERROR (to itself) and VT_BSTR. A value outside the target's range gives
// DISP_E_OVERFLOW, text that is not a number DISP_E_TYPEMISMATCH, an unsupported kind
// DISP_E_BADVARTYPE or DISP_E_TYPEMISMATCH. Floating values round half to even. dest may be src.
HRESULT VariantChangeType(VARIANT *dest, const VARIANT *src, USHORT flags, VARTYPE vt);
