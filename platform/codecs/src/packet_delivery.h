// Hands a libav packet downstream as a media sample: its presentation time as the sample time,
// its decoding time as the media time, a key frame as a sync point.
#pragma once

#include <platform/media/pins.h>

extern "C" {
#include <libavcodec/packet.h>
}

namespace vex::codecs {

inline constexpr AVRational kReferenceTimeBase{1, 10'000'000};

// `duration` (100 ns) is used when the packet carries none. A preroll sample is decoded
// downstream but not presented. A `newType` goes with the sample as a change of format.
HRESULT DeliverPacket(CBaseOutputPin &pin, const AVPacket &packet, AVRational timeBase,
                      REFERENCE_TIME duration, bool discontinuity = false, bool preroll = false,
                      const CMediaType *newType = nullptr);

// The sample's decoding time: its media time when set, else its start time. False when the
// sample has no time at all.
bool SampleTimes(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                 REFERENCE_TIME *decode);

}  // namespace vex::codecs
