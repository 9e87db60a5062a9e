// Shared by the encoder's tests: a private registry for the test program, media types of
// every input layout, the filter and its parameters.
#pragma once

#include <module_config/mjpg_enc_filter_config.h>
#include <platform/media/media_type.h>

#include <utility>
#include <vector>

namespace vex::mjpgfilter::test {

// Removes the encoder's saved settings (every program's), so that each test starts from the
// defaults. The test program's registry lives in a temporary folder of its own.
void ClearEncoderSettings();

struct VideoTypeShape {
    GUID subtype;
    LONG width;
    LONG height;  // negative: RGB stored top line first
    WORD bitCount;
    bool videoInfo2 = false;  // VIDEOINFOHEADER2 marked interlaced, else VIDEOINFOHEADER
    DWORD imageSize = 0;      // 0: |width x height| x bytes per pixel
    REFERENCE_TIME frameTime = 400000;
};
CMediaType MakeVideoType(const VideoTypeShape &shape);

// A new encoder filter, not aggregated.
vex::ComPtr<IBaseFilter> NewEncoder();
vex::ComPtr<ModuleConfig::IModuleConfig> ConfigOf(IBaseFilter *filter);

// Sets the values and commits them; the first failure.
HRESULT CommitParams(ModuleConfig::IModuleConfig *config,
                     const std::vector<std::pair<GUID, int>> &values);
int CommittedValue(ModuleConfig::IModuleConfig *config, const GUID &id);

}  // namespace vex::mjpgfilter::test
