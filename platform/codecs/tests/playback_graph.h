// A playback graph for seeking tests: File Source -> our demultiplexer -> decoders -> taps ->
// Null Renderers (which answer IMediaSeeking, so that the graph seeks), with taps that keep
// what the latest segment brought.
#pragma once

#include <platform/media/errors.h>
#include <platform/media/stock_filters.h>
#include <platform/media/transform.h>

#include <mutex>
#include <vector>

#include "codec_test_support.h"

namespace codecs_test {

// Passes samples on and keeps the times of those of the latest segment, and the frame numbers
// of its first pictures.
class SegmentTap final : public CTransInPlaceFilter {
public:
    explicit SegmentTap(bool video)
        : CTransInPlaceFilter("segment tap", nullptr, GUID_NULL), video_(video) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == (video_ ? MEDIATYPE_Video : MEDIATYPE_Audio)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        {
            std::lock_guard lock(mutex_);
            segmentStart_ = start;
            starts_.clear();
            ends_.clear();
            numbers_.clear();
        }
        return CTransInPlaceFilter::NewSegment(start, stop, rate);
    }
    HRESULT Transform(IMediaSample *sample) override {
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return S_OK;
        std::lock_guard lock(mutex_);
        if (video_ && numbers_.size() < 3) {
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            vex::media::TestVideoFormat format;
            format.width = 720;
            format.height = 480;
            format.interlaced = true;
            numbers_.push_back(
                vex::media::ReadTestFrameNumber(format, data, sample->GetActualDataLength()));
        }
        starts_.push_back(start);
        ends_.push_back(stop);
        return S_OK;
    }
    std::vector<REFERENCE_TIME> Starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::vector<REFERENCE_TIME> Ends() {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    // The burnt-in frame numbers of the segment's first pictures (-1: not read, as in a
    // picture whose coding blurred the number).
    std::vector<LONGLONG> FirstNumbers() {
        std::lock_guard lock(mutex_);
        return numbers_;
    }
    REFERENCE_TIME SegmentStart() {
        std::lock_guard lock(mutex_);
        return segmentStart_;
    }

private:
    const bool video_;
    std::mutex mutex_;
    REFERENCE_TIME segmentStart_ = -1;
    std::vector<REFERENCE_TIME> starts_, ends_;
    std::vector<LONGLONG> numbers_;
};

struct PlaybackGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IBaseFilter> videoTapRef, audioTapRef;
    SegmentTap *videoTap = nullptr;
    SegmentTap *audioTap = nullptr;
    HRESULT linked = E_FAIL;  // the first connection that failed, else S_OK
};

// The graph of a file; `clock`: runs on a clock (else as fast as it goes).
PlaybackGraph BuildPlayback(const std::filesystem::path &file, bool mp4, bool clock);

}  // namespace codecs_test
