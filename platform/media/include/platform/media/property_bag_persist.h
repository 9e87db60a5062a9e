// IPersistPropertyBag: objects that load and save their settings as named values. Filters
// answer it to take their configuration from a property bag (vexgraph's KEY=VALUE settings
// arrive this way, as VT_BSTR values the filter converts).
#pragma once

#include <platform/media/device_enum.h>

struct IPersistPropertyBag : IPersist {
    static constexpr IID iid = vex::MakeGuid("37D84F60-42CB-11CE-8135-00AA004BB851");
    virtual HRESULT InitNew() = 0;
    // Reads the values the object knows; names the bag does not hold keep their value. A value
    // that is not valid gives E_INVALIDARG (and is reported to the error log when one is given).
    virtual HRESULT Load(IPropertyBag *bag, IErrorLog *errorLog) = 0;
    virtual HRESULT Save(IPropertyBag *bag, BOOL clearDirty, BOOL saveAllProperties) = 0;

protected:
    ~IPersistPropertyBag() = default;
};
inline constexpr IID IID_IPersistPropertyBag = IPersistPropertyBag::iid;
