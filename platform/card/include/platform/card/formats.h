// The input signals a card follows: nineteen television formats, each with its id, the name the
// application shows, the line code the video decoder reports, the capture size, the frame rate
// (as an exact fraction) and the scan; and the three audio sample rates.
#pragma once

#include <platform/base/win_types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vex::card {

// 0 no locked signal, 1-19 the formats below, 99 a locked signal of no listed format.
inline constexpr int kNoSignal = 0;
inline constexpr int kUnknownFormat = 99;

enum class FieldOrder { Progressive, TopFirst, BottomFirst };

struct VideoFormat {
    int id;
    const char *name;  // "1080i59.94"
    LONG lineCode;     // what IAMAnalogVideoDecoder::get_NumberOfLines reports
    LONG width;
    LONG height;
    int rateNum;  // frames per second = rateNum / rateDen
    int rateDen;
    FieldOrder fields;  // interlaced formats deliver frames of two fields

    bool Interlaced() const { return fields != FieldOrder::Progressive; }
    double FrameRate() const { return static_cast<double>(rateNum) / rateDen; }
    // The average frame duration in 100-ns units as the formats are named: 10 000 000 divided by
    // the rate in thousandths (29.97, 59.94, 23.976), truncated: 333667, 166833, 417083; 333333
    // for 30. Frame times themselves follow the exact rate (FrameStart).
    LONGLONG FrameTime() const {
        const LONGLONG milliHertz = (1000LL * rateNum + rateDen / 2) / rateDen;
        return 10'000'000'000LL / milliHertz;
    }
    // The start of frame n in 100-ns units from the first, exact up to truncation.
    LONGLONG FrameStart(LONGLONG n) const { return n * 10'000'000LL * rateDen / rateNum; }
    LONG ImageSize() const { return width * height * 2; }  // YUY2
};

std::span<const VideoFormat> VideoFormats();
// The format of an id 1-19, or null.
const VideoFormat *FindVideoFormat(int id);
// The format of a line code, or null.
const VideoFormat *FindVideoFormatByLineCode(LONG lineCode);
// A format by its id ("11") or its name ("1080i59.94", compared without regard to case; "1080i59"
// and the other short names of graph files are accepted too). Null when there is none.
const VideoFormat *ParseVideoFormat(std::string_view text);
// The format whose size and frame time (within one 100-ns unit) match, or null.
const VideoFormat *FindVideoFormatBySize(LONG width, LONG height, LONGLONG frameTime);

// Audio sample-rate codes of the device property set: 1 = 32000, 2 = 44100, 3 = 48000 Hz.
int AudioRateCode(int hertz);  // 0 for any other rate
int AudioRateHertz(int code);  // 0 for any other code

}  // namespace vex::card
