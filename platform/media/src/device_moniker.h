// Monikers of the device enumerator: an entry of a category, bound to its filter and its
// property bag. Display names are "@device:sw:{category}\instance" for registered filters and
// "@device:pnp:{category}\instance" for devices of a provider.
#pragma once

#include <platform/media/device_enum.h>

#include <optional>

namespace vex::media::detail {

inline constexpr HRESULT MK_E_NOOBJECT = static_cast<HRESULT>(0x800401E5u);
inline constexpr HRESULT MK_S_REDUCED_TO_SELF = static_cast<HRESULT>(0x000401E2);

IMoniker *NewRegistryMoniker(REFCLSID category, std::u16string instance);
IMoniker *NewDeviceMoniker(REFCLSID category, DeviceEntry device);

}  // namespace vex::media::detail
