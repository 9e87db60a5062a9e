// The class of the test filter module.
#pragma once

#include <platform/com/guid.h>

inline constexpr CLSID CLSID_VexTestModuleFilter =
    vex::MakeGuid("5E1F0C2A-7B3D-4E8F-9A10-B2C3D4E5F601");
inline constexpr GUID kTestMajorVideo = vex::MakeGuid("73646976-0000-0010-8000-00AA00389B71");
