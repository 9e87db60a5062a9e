/*
 * Holds a fixed table of nineteen video formats and looks them up by id, line code, text, or size
 * with frame time. Also converts audio sample rates to and from small codes. Ids run from 1 to 19
 * in table order; FindVideoFormat and the parallel kShortNames array both rely on that order.
 */
#include <platform/card/formats.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace vex::card {
namespace {

using enum FieldOrder;

// 525-line interlaced video is captured bottom field first, 625- and 1125-line video top field
// first.
constexpr std::array<VideoFormat, 19> kFormats{{
    {1, "480i59.94", 52559, 720, 480, 30000, 1001, BottomFirst},
    {2, "480i60", 52560, 720, 480, 30, 1, BottomFirst},
    {3, "576i50", 625, 720, 576, 25, 1, TopFirst},
    {4, "480p59.94", 152559, 720, 480, 60000, 1001, Progressive},
    {5, "480p60", 152560, 720, 480, 60, 1, Progressive},
    {6, "576p50", 1625, 720, 576, 50, 1, Progressive},
    {7, "720p50", 172050, 1280, 720, 50, 1, Progressive},
    {8, "720p59.94", 172059, 1280, 720, 60000, 1001, Progressive},
    {9, "720p60", 172060, 1280, 720, 60, 1, Progressive},
    {10, "1080i50", 108050, 1920, 1080, 25, 1, TopFirst},
    {11, "1080i59.94", 108059, 1920, 1080, 30000, 1001, TopFirst},
    {12, "1080i60", 108060, 1920, 1080, 30, 1, TopFirst},
    {13, "1080p23.97", 1108023, 1920, 1080, 24000, 1001, Progressive},
    {14, "1080p24", 1108024, 1920, 1080, 24, 1, Progressive},
    {15, "1080p29.97", 1108029, 1920, 1080, 30000, 1001, Progressive},
    {16, "1080p30", 1108030, 1920, 1080, 30, 1, Progressive},
    {17, "1080p50", 1108050, 1920, 1080, 50, 1, Progressive},
    {18, "1080p59.94", 1108059, 1920, 1080, 60000, 1001, Progressive},
    {19, "1080p60", 1108060, 1920, 1080, 60, 1, Progressive},
}};

// The short names of debug graph files, in id order.
constexpr std::array<const char *, 19> kShortNames{
    "480i59",  "480i60",  "576i50",  "480p59",  "480p60",  "576p50",  "720p50",
    "720p59",  "720p60",  "1080i50", "1080i59", "1080i60", "1080p23", "1080p24",
    "1080p29", "1080p30", "1080p50", "1080p59", "1080p60"};

// Compares byte by byte after tolower, casting to unsigned char so that bytes above 127 are valid
// tolower input.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const VideoFormat> VideoFormats() {
    return kFormats;
}

const VideoFormat *FindVideoFormat(int id) {
    // The index is id - 1: id 7 gives kFormats[6], 720p50. Ids outside 1-19 give null.
    return id >= 1 && id <= 19 ? &kFormats[static_cast<std::size_t>(id - 1)] : nullptr;
}

// Returns the first format whose lineCode matches, or null.
const VideoFormat *FindVideoFormatByLineCode(LONG lineCode) {
    for (const VideoFormat &f : kFormats)
        if (f.lineCode == lineCode) return &f;
    return nullptr;
}

// Text that parses entirely as a number is taken as an id and never falls back to names, so "7"
// gives 720p50 and "0" gives null. Otherwise the full or short name matches without regard to
// case, so "1080P59" gives 1080p59.94.
const VideoFormat *ParseVideoFormat(std::string_view text) {
    int id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty())
        return FindVideoFormat(id);
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        if (EqualNoCase(text, kFormats[i].name) || EqualNoCase(text, kShortNames[i]))
            return &kFormats[i];
    return nullptr;
}

// Frame times within one unit match, and the first match in table order wins. 1080i59.94 and
// 1080p29.97 share 1920 x 1080 and 30000/1001, so that size and frame time yield 1080i59.94.
const VideoFormat *FindVideoFormatBySize(LONG width, LONG height, LONGLONG frameTime) {
    for (const VideoFormat &f : kFormats)
        if (f.width == width && f.height == height && std::llabs(f.FrameTime() - frameTime) <= 1)
            return &f;
    return nullptr;
}

// Codes 1-3 stand for 32, 44.1 and 48 kHz; any other rate gives 0.
int AudioRateCode(int hertz) {
    switch (hertz) {
        case 32000:
            return 1;
        case 44100:
            return 2;
        case 48000:
            return 3;
        default:
            return 0;
    }
}

// Inverse of AudioRateCode; an unknown code, including 0, gives 0 hertz.
int AudioRateHertz(int code) {
    switch (code) {
        case 1:
            return 32000;
        case 2:
            return 44100;
        case 3:
            return 48000;
        default:
            return 0;
    }
}

}  // namespace vex::card
