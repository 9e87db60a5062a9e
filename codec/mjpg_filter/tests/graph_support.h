// A small graph for the encoder: a source that sends given frames (with a given connection type,
// and optionally a new type attached to a frame), the encoder, and a renderer that keeps every
// coded sample.
#pragma once

#include <platform/media/renderer.h>
#include <platform/media/source.h>

#include <mutex>
#include <optional>
#include <vector>

namespace vex::mjpgfilter::test {

struct SourceFrame {
    std::vector<BYTE> bytes;
    std::optional<CMediaType> newType;  // attached to this frame's sample
};

// What reached the renderer: each sample's bytes and the type it carried, if any.
struct RenderedSample {
    std::vector<BYTE> bytes;
    std::optional<CMediaType> type;
    REFERENCE_TIME start = -1;
    bool syncPoint = false;
};

struct GraphRun {
    HRESULT connect = E_FAIL;  // the first connection failure, else S_OK
    LONG completion = 0;       // the event that ended the run (EC_COMPLETE, EC_ERRORABORT)
    std::vector<RenderedSample> samples;
    std::vector<Quality> qualityMessages;  // what the encoder told the source
    LONGLONG dropped = 0;                  // the encoder's output pin's count
};

// Builds source -> `encoder` -> renderer in a new graph without a clock, runs it until the
// source's frames are through, and stops it.
GraphRun RunEncoderGraph(IBaseFilter *encoder, const CMediaType &type,
                         const std::vector<SourceFrame> &frames);

}  // namespace vex::mjpgfilter::test
