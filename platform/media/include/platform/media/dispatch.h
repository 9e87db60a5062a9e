// IDispatch, the automation base of IMediaControl, IMediaEvent and IMediaPosition. The component
// runtime does not provide it yet; the media runtime declares it here and its objects answer
// its methods with E_NOTIMPL (they are called through their typed methods only).
#pragma once

#include <platform/com/bstr.h>
#include <platform/com/unknown.h>
#include <platform/com/variant.h>

using DISPID = LONG;
using LCID = DWORD;

struct IDispatch : IUnknown {
    static constexpr IID iid = vex::MakeGuid("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT *count) = 0;
    // The type information and invocation arguments are opaque here: no caller uses them.
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, void **typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPWSTR *names, UINT count, LCID locale,
                                  DISPID *ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, void *params,
                           VARIANT *result, void *exceptionInfo, UINT *argumentError) = 0;

protected:
    ~IDispatch() = default;
};
inline constexpr IID IID_IDispatch = IDispatch::iid;
