// ISpecifyPropertyPages for the encoder filters: a filter derives from it and names its page
// through its own class id. The filter's IUnknown and GetClassID (which it already has for
// IPersist) serve this interface too.
#pragma once

#include <platform/media/device_interfaces.h>

namespace vex::codecs {

// The property page of the filter with class id `filterClsid`; GUID_NULL when it has none.
CLSID PropertyPageOf(const CLSID &filterClsid);

class CodecPropertyPages : public ISpecifyPropertyPages {
public:
    // One page, the filter's (E_FAIL for a filter without one).
    HRESULT GetPages(CAUUID *pages) override;

    virtual HRESULT GetClassID(CLSID *classId) = 0;

protected:
    ~CodecPropertyPages() = default;
};

}  // namespace vex::codecs
