#include "pages/param_choices.h"

#include <codecs/codec_ids.h>

namespace vex::codecs {

namespace {

constexpr ParamChoice kSwitch[] = {{0, u"Off"}, {1, u"On"}};
// libavcodec's MPEG-2 profile and level numbers. The encoder writes 4:2:0 pictures with
// B-frames, which only the main and high profiles describe.
constexpr ParamChoice kMpeg2Profiles[] = {{4, u"Main"}, {1, u"High"}};
constexpr ParamChoice kMpeg2Levels[] = {
    {4, u"High"}, {6, u"High 1440"}, {8, u"Main"}, {10, u"Low"}};
constexpr ParamChoice kH264Profiles[] = {{66, u"Baseline"}, {77, u"Main"}, {100, u"High"}};
// libx264's speed presets, fastest first.
constexpr ParamChoice kH264Speeds[] = {
    {0, u"Ultra fast"}, {1, u"Super fast"}, {2, u"Very fast"}, {3, u"Faster"},    {4, u"Fast"},
    {5, u"Medium"},     {6, u"Slow"},       {7, u"Slower"},    {8, u"Very slow"}, {9, u"Slowest"}};

}  // namespace

std::span<const ParamChoice> ChoicesOf(const CLSID &filterClsid, const GUID &paramId) {
    const bool mpeg2 = filterClsid == CLSID_Mpeg2VideoEncoder;
    const bool h264 = filterClsid == CLSID_H264VideoEncoder;
    if (!mpeg2 && !h264) return {};
    if (paramId == CodecParam::ConstantBitRate || paramId == CodecParam::Interlace) return kSwitch;
    if (paramId == CodecParam::Profile) {
        return mpeg2 ? std::span<const ParamChoice>(kMpeg2Profiles)
                     : std::span<const ParamChoice>(kH264Profiles);
    }
    if (mpeg2 && paramId == CodecParam::Level) return kMpeg2Levels;
    if (h264 && paramId == CodecParam::Speed) return kH264Speeds;
    return {};
}

}  // namespace vex::codecs
