// The property bags behind device monikers.
#pragma once

#include <platform/media/device_enum.h>

#include <string>

namespace vex::media::detail {

// A bag over the values of one registry key under HKEY_CLASSES_ROOT: text values read as
// VT_BSTR, REG_DWORD as VT_I4, REG_QWORD as VT_I8, binary as VT_ARRAY | VT_UI1; writes go to the
// key. The key is read at every call, so a bag sees what was registered after it was made.
IPropertyBag *NewRegistryPropertyBag(std::u16string keyPath);

// A read-only bag over a provider's device ("FriendlyName", "CLSID", "FilterData" when there
// is any, and the device's own text properties).
IPropertyBag *NewDevicePropertyBag(const DeviceEntry &device);

}  // namespace vex::media::detail
