// The demultiplexers: an MPEG program stream or an MP4 file read from the "Input" pin through
// IAsyncReader, and one output pin per stream kind ("Video", "Audio": the first stream of
// each) carrying compressed samples with their presentation times (from 0 at the file's
// start) and decoding times. Damaged parts are skipped; a file cut short plays to where it
// ends. The MP4 demultiplexer answers IModuleConfig: its two parameters switch the delivery of
// the video and the audio stream.
#pragma once

#include <codecs/codec_ids.h>
#include <platform/media/async_reader.h>
#include <platform/media/pins.h>

#include <atomic>
#include <memory>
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

class CDemuxOutputPin final : public CBaseOutputPin {
public:
    CDemuxOutputPin(CDemuxFilter *filter, const char16_t *name, const CMediaType &type,
                    int streamIndex);
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    int StreamIndex() const { return streamIndex_; }
    REFERENCE_TIME frameTime = 0;

private:
    CMediaType type_;
    int streamIndex_;
};

class CDemuxFilter final : public CBaseFilter, public CodecConfig {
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

protected:
    bool AcceptsChanges() override { return IsStopped(); }

private:
    CDemuxFilter(LPUNKNOWN outer, bool mp4);
    bool OpenFile();
    void CloseFile();
    void Stream();
    void StreamPackets();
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
};

}  // namespace vex::codecs
