// BSTR: length-prefixed UTF-16 strings. The byte length sits in the 4 bytes before the first
// character and a zero character follows the last, so a BSTR is also a terminated string.
#pragma once

#include <platform/base/win_types.h>

using OLECHAR = WCHAR;
using BSTR = OLECHAR *;
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;

// A copy of a terminated string; null for a null string.
BSTR SysAllocString(const OLECHAR *text);
// A string of length characters copied from text, or zero-filled when text is null.
BSTR SysAllocStringLen(const OLECHAR *text, UINT length);
// A string of the given byte length (bytes copied from data when given).
BSTR SysAllocStringByteLen(LPCSTR data, UINT length);
void SysFreeString(BSTR text);
// Length in characters / bytes; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
