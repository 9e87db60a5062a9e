// The demultiplexers: an MPEG program stream or an MP4 file read from the "Input" pin through
// IAsyncReader, and one output pin per stream kind ("Video", "Audio": the first stream of
// each) carrying compressed samples with their presentation times (from 0 at the file's
// start) and decoding times. Damaged parts are skipped; a file cut short plays to where it
// ends. The MP4 demultiplexer answers IModuleConfig: its two parameters switch the delivery of
// the video and the audio stream.
//
// Seeking: every output answers IMediaSeeking and seeks the whole file. The streaming thread
// stops, downstream is flushed, and it starts again with a new segment from the key frame at
// or before the position; samples keep times relative to the position, so that the pictures
// between the key frame and the position end at or before 0 (marked preroll; the video
// decoders decode them but do not deliver them) and sound that ends before it is not sent.
// Only rate 1.0 is played.
#pragma once

#include <codecs/codec_ids.h>
#include <platform/media/async_reader.h>
#include <platform/media/pins.h>
#include <platform/media/splitter_seeking.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec_config.h"
#include "media_formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vex::codecs {

class CDemuxFilter;

class CDemuxInputPin final : public CBaseInputPin {
public:
    explicit CDemuxInputPin(CDemuxFilter *filter);
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT BreakConnect() override;
    // A pull pin: no allocator of its own to commit.
    HRESULT Active() override { return S_OK; }
    HRESULT Inactive() override { return S_OK; }
    vex::ComPtr<IAsyncReader> reader;

private:
    CDemuxFilter *demux_;
};

class CDemuxOutputPin final : public CBaseOutputPin, public CSplitterSeeking {
public:
    CDemuxOutputPin(CDemuxFilter *filter, const char16_t *name, const CMediaType &type,
                    int streamIndex);
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    int StreamIndex() const { return streamIndex_; }
    REFERENCE_TIME frameTime = 0;

private:
    CMediaType type_;
    int streamIndex_;
};

class CDemuxFilter final : public CBaseFilter, public CodecConfig, public ISplitterPositions {
public:
    static CUnknown *CreateMpeg(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateMp4(LPUNKNOWN outer, HRESULT *hr);
    ~CDemuxFilter() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    HRESULT GetClassID(CLSID *classId) override { return CBaseFilter::GetClassID(classId); }

    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // Called by the input pin: parse the file and make the output pins.
    HRESULT ParseInput();
    void RemoveOutputs();

    // Seeking, shared by the outputs (media time from the first picture).
    HRESULT Seek(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override;
    void Positions(REFERENCE_TIME *current, REFERENCE_TIME *stop) override;
    REFERENCE_TIME Duration() override;
    // The samples' times are not scaled: only the normal rate plays right.
    HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
    double Rate() override { return 1.0; }

protected:
    bool AcceptsChanges() override { return IsStopped(); }

private:
    CDemuxFilter(LPUNKNOWN outer, bool mp4);
    bool OpenFile();
    void CloseFile();
    void StartThread();
    void StopThread();
    void Stream();
    void StreamPackets();
    // Positions the file for a segment starting at `start`: on the key frame at or before it,
    // with the packets read on the way that still belong to the segment in `pending`.
    void SeekFile(REFERENCE_TIME start, const std::vector<CDemuxOutputPin *> &byStream,
                  std::deque<AVPacket *> &pending);
    // The packet's time (presentation or decoding) on the timeline of the pins.
    REFERENCE_TIME PinTime(const AVPacket &packet, int64_t time) const;
    static int ReadCallback(void *opaque, uint8_t *data, int size);
    static int64_t SeekCallback(void *opaque, int64_t offset, int whence);

    bool mp4_;
    CDemuxInputPin input_;
    std::vector<std::unique_ptr<CDemuxOutputPin>> outputs_;
    // Pins of an earlier input, no longer listed: a caller may still hold one (a pin's count
    // is the filter's), so they live as long as the filter.
    std::vector<std::unique_ptr<CDemuxOutputPin>> retired_;
    AVFormatContext *format_ = nullptr;
    int64_t position_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // The file's time (100 ns) that is time 0 of the pins, and the pins' duration; set when
    // the input connects.
    REFERENCE_TIME origin_ = 0;
    REFERENCE_TIME duration_ = 0;
    int videoStream_ = -1;
    // The segment; guarded by positionLock_ (changed under the state lock too).
    std::mutex positionLock_;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool freshFile_ = false;  // opened and not yet read: no seek needed for a start at 0
    std::atomic<REFERENCE_TIME> played_{0};  // the end of the last sample sent, from start_
};

}  // namespace vex::codecs
