// One libavcodec video encoder fed with packed 4:2:2 pictures (YUY2 or UYVY): the settings
// the encoder filters offer, the picture conversion and the packet loop.
#pragma once

#include <functional>
#include <memory>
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

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
// A picture on its way to the encoder, its planes from the encoder's pool.
using PicturePtr = std::unique_ptr<AVFrame, FrameFree>;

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

    // The packed picture converted to 4:2:0 into planes from the core's pool: the only copy a
    // picture needs on its way in. Null when memory runs out. May run on another thread than
    // Encode while the core is open; the pool lives on until its last picture is freed.
    PicturePtr Convert(const uint8_t *packed);
    // Encodes one picture at the given time (100 ns units) and hands every packet that comes
    // out to `sink`, its times in the encoder's time base (TimeBase()). The encoder keeps a
    // reference to the planes for as long as it needs them.
    HRESULT Encode(PicturePtr picture, REFERENCE_TIME time, const PacketSink &sink);
    HRESULT Encode(const uint8_t *packed, REFERENCE_TIME time, const PacketSink &sink) {
        return Encode(Convert(packed), time, sink);
    }
    // Drains the delayed pictures.
    HRESULT Flush(const PacketSink &sink);

    AVRational TimeBase() const;
    // The compressed stream's description (global header included).
    StreamFormat OutputFormat() const;

private:
    HRESULT Drain(const PacketSink &sink);

    StreamFormat input_;
    AVCodecContext *context_ = nullptr;
    AVBufferPool *pool_ = nullptr;  // one buffer per picture, holding its three planes
    bool interlaced_ = false;       // fixed while open: Convert reads it on the delivering thread
    int lumaStride_ = 0;
    int chromaStride_ = 0;
    AVPacket *packet_ = nullptr;
    int64_t lastPts_ = INT64_MIN;
};

// The frame rate of a frame time in 100 ns units, as an exact ratio for the usual rates
// (29.97 as 30000/1001, 25 as 25/1 ...).
AVRational FrameRateOf(REFERENCE_TIME frameTime);

}  // namespace vex::codecs
