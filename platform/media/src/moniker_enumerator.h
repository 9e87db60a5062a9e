// An IEnumMoniker over a fixed list of monikers.
#pragma once

#include <platform/media/device_enum.h>

#include <vector>

namespace vex::media::detail {

IEnumMoniker *NewMonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers);

}  // namespace vex::media::detail
