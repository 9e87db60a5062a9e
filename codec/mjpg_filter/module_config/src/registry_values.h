// One parameter value in a readable registry key, by the value's kind:
//
//   I2, UI2                          REG_DWORD, the 16 bits zero-extended
//   I4, ERROR, UI4, INT, UINT, HRESULT  REG_DWORD, the 32 bits
//   BOOL, I1, UI1                    REG_DWORD, the low byte zero-extended
//   R4, R8                           REG_SZ, printed with "%f"
//   I8, UI8                          REG_SZ, the decimal number
//   BSTR                             REG_SZ, the text (nothing for an empty text)
//   anything else                    nothing
#pragma once

#include <platform/com/variant.h>
#include <platform/registry/registry.h>

namespace ModuleConfig::detail {

// Writes the value under the name; ERROR_SUCCESS also when its kind has no registry form.
LSTATUS WriteRegistryValue(HKEY key, LPCWSTR name, const VARIANT &value);

// Reads a value of the given kind into *value (which must be empty). A missing value reads as 0
// (or empty text) for the DWORD and text kinds, and is ERROR_FILE_NOT_FOUND for the floating and
// 64-bit kinds. A value stored with a registry type that is not the kind's own (a REG_DWORD of
// four bytes, or REG_SZ / REG_EXPAND_SZ for the text forms), or text that is not a number of the
// kind, gives ERROR_INVALID_DATA; text longer than the form allows gives ERROR_MORE_DATA; a kind
// without a registry form ERROR_NOT_SUPPORTED.
LSTATUS ReadRegistryValue(HKEY key, LPCWSTR name, VARTYPE vt, VARIANT *value);

// Reads a REG_DWORD of four bytes. Another type or size gives ERROR_INVALID_DATA.
LSTATUS ReadRegistryDword(HKEY key, LPCWSTR name, DWORD &value);

}  // namespace ModuleConfig::detail
