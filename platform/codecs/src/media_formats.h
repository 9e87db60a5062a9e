// Media types of the codec filters: what a pin's type says about a stream (codec, picture,
// sound, global header) and the types built from a codec's parameters.
#pragma once

#include <platform/media/media_type.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vex::codecs {

struct StreamFormat {
    bool video = false;
    AVCodecID codec = AV_CODEC_ID_NONE;  // AV_CODEC_ID_RAWVIDEO / PCM_* for uncompressed
    // Video.
    int width = 0;
    int height = 0;
    REFERENCE_TIME frameTime = 0;  // 100 ns units
    bool interlaced = false;
    bool topFieldFirst = true;
    GUID rawSubtype{};  // YUY2 or UYVY for uncompressed video
    int aspectX = 0;    // picture aspect ratio (16:9, 4:3); 0 when the type does not say
    int aspectY = 0;
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;  // PCM
    // Both.
    int64_t bitRate = 0;
    std::vector<uint8_t> extradata;
};

// Reads a type the codec filters understand: YUY2/UYVY video (VideoInfo or VideoInfo2), PCM
// audio of 16 or 24 bits, and the compressed types of codec_ids.h. False for anything else or
// a format block that is too short.
bool ReadStreamFormat(const AM_MEDIA_TYPE &type, StreamFormat &out);

// The picture aspect ratio of a format: its own when given, else 16:9 for high definition
// (1280 pixels wide and more) and 4:3 for standard definition.
AVRational PictureAspect(const StreamFormat &format);
// The sample (pixel) aspect ratio that gives a format its picture aspect ratio.
AVRational SampleAspect(const StreamFormat &format);

// A compressed video type (FORMAT_VideoInfo2 with the global header after it).
CMediaType CompressedVideoType(const StreamFormat &format);
// A compressed audio type (FORMAT_WaveFormatEx with the global header after it).
CMediaType CompressedAudioType(const StreamFormat &format);
// Uncompressed YUY2 (VideoInfo2 with the interlace flags) and 16-bit PCM.
CMediaType Yuy2VideoType(int width, int height, REFERENCE_TIME frameTime, bool interlaced,
                         bool topFieldFirst);
CMediaType PcmAudioType(int sampleRate, int channels);

// The media subtype of a codec, GUID_NULL when the filters do not carry it.
GUID SubtypeOfCodec(AVCodecID codec);

// The text of a libav error code.
std::string AvErrorText(int error);

}  // namespace vex::codecs
