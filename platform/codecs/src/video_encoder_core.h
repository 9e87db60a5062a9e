// One libavcodec video encoder fed with packed 4:2:2 pictures (YUY2 or UYVY): the settings
// the encoder filters offer, the picture conversion and the packet loop.
#pragma once

#include <functional>
#include <string>

#include "media_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vex::codecs {

struct VideoEncoderSettings {
    AVCodecID codec = AV_CODEC_ID_MPEG2VIDEO;
    int bitRate = 15'000'000;
    int minBitRate = 0;
    int maxBitRate = 0;  // 0: no ceiling beyond the codec's own
    bool constantBitRate = false;
    int gopLength = 15;
    int bFrames = 2;
    int profile = -1;  // codec's profile number; -1 the codec's choice
    int level = -1;
    bool interlace = true;  // interlaced pictures for interlaced input
    int speed = 1;          // 0 fastest .. 9 slowest (libx264's presets)
    int threads = 2;
};

class VideoEncoderCore {
public:
    using PacketSink = std::function<HRESULT(const AVPacket &packet)>;

    VideoEncoderCore() = default;
    VideoEncoderCore(const VideoEncoderCore &) = delete;
    VideoEncoderCore &operator=(const VideoEncoderCore &) = delete;
    ~VideoEncoderCore();

    // Opens the encoder for pictures of `input` (uncompressed video). False with a message when
    // the codec refuses the settings.
    bool Open(const StreamFormat &input, const VideoEncoderSettings &settings, std::string *error);
    void Close();
    bool IsOpen() const { return context_ != nullptr; }

    // Encodes one picture at the given time (100 ns units) and hands every packet that comes
    // out to `sink`, its times in the encoder's time base (TimeBase()).
    HRESULT Encode(const uint8_t *packed, REFERENCE_TIME time, const PacketSink &sink);
    // Drains the delayed pictures.
    HRESULT Flush(const PacketSink &sink);

    AVRational TimeBase() const;
    // The compressed stream's description (global header included).
    StreamFormat OutputFormat() const;

private:
    HRESULT Drain(const PacketSink &sink);

    StreamFormat input_;
    AVCodecContext *context_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    int64_t lastPts_ = INT64_MIN;
};

// The frame rate of a frame time in 100 ns units, as an exact ratio for the usual rates
// (29.97 as 30000/1001, 25 as 25/1 ...).
AVRational FrameRateOf(REFERENCE_TIME frameTime);

}  // namespace vex::codecs
