// The names and class identifiers of the Motion-JPEG encoder module. The two class names are
// formatted from the vendor word when the module is loaded into a process.
#pragma once

#include <module_config/mjpg_enc_filter_config.h>

#include <string>

// The property page of the encoder.
inline constexpr CLSID CLSID_VideoEncoderGeneralProperties =
    vex::MakeGuid("743F2293-B762-42FC-9C0C-3014A5A628FE");

namespace vex::mjpgfilter {

inline constexpr char16_t kVendorWord[] = u"Palomir";

// "Palomir MJPG Video Encoder": the filter's class name and friendly name.
const char16_t *EncoderFilterName();
// "Palomir MJPG Video Encoder Property Page".
const char16_t *EncoderPageName();

// HKCU key under which the filter keeps its settings, one subkey per host program:
// "Software\Palomir\Palomir MJPG Video Encoder\".
std::u16string SettingsBaseKey();

}  // namespace vex::mjpgfilter
