#include "encoder_names.h"

#include <array>
#include <string_view>

namespace vex::mjpgfilter {
namespace {

// Room for the formatted names; filled once while the module is being loaded.
std::array<char16_t, 128> g_filterName{};
std::array<char16_t, 128> g_pageName{};

// Writes `vendor` followed by `rest` (both fit: the vendor word is a constant).
void Format(std::array<char16_t, 128> &out, std::u16string_view vendor, std::u16string_view rest) {
    std::u16string text(vendor);
    text += rest;
    text.resize(std::min(text.size(), out.size() - 1));
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = 0;
}

struct NamesAtLoad {
    NamesAtLoad() {
        Format(g_filterName, kVendorWord, u" MJPG Video Encoder");
        Format(g_pageName, kVendorWord, u" MJPG Video Encoder Property Page");
    }
};
const NamesAtLoad g_namesAtLoad;

}  // namespace

const char16_t *EncoderFilterName() {
    return g_filterName.data();
}

const char16_t *EncoderPageName() {
    return g_pageName.data();
}

std::u16string SettingsBaseKey() {
    return u"Software\\" + std::u16string(kVendorWord) + u"\\" + EncoderFilterName() + u"\\";
}

}  // namespace vex::mjpgfilter
