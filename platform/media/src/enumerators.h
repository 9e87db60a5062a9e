// The pin and media-type enumerators of the base classes.
#pragma once

#include <platform/media/base_filter.h>

#include <vector>

namespace vex::media {

// Enumerates a filter's pins as they were when it was made (or reset); VFW_E_ENUM_OUT_OF_SYNC
// once the filter's pins changed.
class PinEnumerator final : public vex::ComObject<IEnumPins> {
public:
    explicit PinEnumerator(CBaseFilter *filter);
    HRESULT Next(ULONG count, IPin **pins, ULONG *fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins **clone) override;

private:
    vex::ComPtr<IBaseFilter> filter_;
    CBaseFilter *base_;
    int version_ = 0;
    std::vector<vex::ComPtr<IPin>> pins_;
    std::size_t position_ = 0;
};

// Enumerates a pin's preferred types through its GetMediaType hook.
class MediaTypeEnumerator final : public vex::ComObject<IEnumMediaTypes> {
public:
    explicit MediaTypeEnumerator(CBasePin *pin, int position = 0);
    HRESULT Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes **clone) override;

private:
    vex::ComPtr<IPin> pinRef_;
    CBasePin *pin_;
    int position_;
};

}  // namespace vex::media
