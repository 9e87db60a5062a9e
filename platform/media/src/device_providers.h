// The dynamic device providers of each category.
#pragma once

#include <platform/media/device_enum.h>

namespace vex::media::detail {

// The devices every provider of `category` gives now, in the order the providers were added.
std::vector<DeviceEntry> ProvidedDevices(REFCLSID category);
// Categories that have at least one provider.
std::vector<CLSID> ProvidedCategories();

}  // namespace vex::media::detail
