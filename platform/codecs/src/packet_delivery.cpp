/*
 * Copies a packet's bytes into a buffer from the output pin and delivers it, with its times
 * rescaled from the packet's own time base to 100 ns units. SampleTimes is the reading side: it
 * takes the three times back out of a received sample. The buffer is taken before the packet's
 * size is checked, so a packet larger than the pin's buffers fails on each call with no partial
 * delivery.
 */
#include "packet_delivery.h"

#include <platform/media/errors.h>

#include <cstring>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace vex::codecs {

HRESULT DeliverPacket(CBaseOutputPin &pin, const AVPacket &packet, AVRational timeBase,
                      REFERENCE_TIME duration, bool discontinuity, bool preroll,
                      const CMediaType *newType) {
    vex::ComPtr<IMediaSample> sample;
    HRESULT hr = pin.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // A packet larger than the buffer is refused whole and never truncated; nothing is delivered.
    if (sample->GetSize() < packet.size) return VFW_E_BUFFER_OVERFLOW;
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, packet.data, static_cast<size_t>(packet.size));
    sample->SetActualDataLength(packet.size);
    if (packet.pts != AV_NOPTS_VALUE) {
        // Example: a time base of 1/90000 and pts 90000 give start 10,000,000, which is one second
        // in 100 ns units.
        REFERENCE_TIME start = av_rescale_q(packet.pts, timeBase, kReferenceTimeBase);
        // The packet's own duration wins; a zero or negative one falls back to the caller's
        // duration, which is already in 100 ns. Time base 1/1000 with duration 40 gives 400,000.
        REFERENCE_TIME stop = start + (packet.duration > 0 ? av_rescale_q(packet.duration, timeBase,
                                                                          kReferenceTimeBase)
                                                           : duration);
        sample->SetTime(&start, &stop);
    }
    if (packet.dts != AV_NOPTS_VALUE) {
        LONGLONG dts = av_rescale_q(packet.dts, timeBase, kReferenceTimeBase);
        // The media time carries only the decoding instant; the stop of one unit past it merely
        // completes the pair.
        LONGLONG dtsEnd = dts + 1;
        sample->SetMediaTime(&dts, &dtsEnd);
    }
    sample->SetSyncPoint((packet.flags & AV_PKT_FLAG_KEY) != 0);
    sample->SetDiscontinuity(discontinuity);
    sample->SetPreroll(preroll ? TRUE : FALSE);
    if (newType) {
        hr = sample->SetMediaType(const_cast<CMediaType *>(newType));
        if (FAILED(hr)) return hr;
    }
    return pin.Deliver(sample.Get());
}

bool SampleTimes(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                 REFERENCE_TIME *decode) {
    if (FAILED(sample->GetTime(start, stop))) return false;
    LONGLONG mediaStart = 0, mediaStop = 0;
    *decode = sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK ? mediaStart : *start;
    return true;
}

}  // namespace vex::codecs
