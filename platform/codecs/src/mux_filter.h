// The multiplexers: compressed video ("Video" pin) and sound ("Audio" pin) in, an MPEG-2
// program stream or an MP4 file out through the "Output" pin, written by the File Writer at the
// byte offsets the samples carry.
//
// MP4 is written fragmented: the movie header goes first, then a fragment per key frame, and a
// fragment index at the end. A recording cut off at any point keeps every finished fragment
// playable; nothing has to be rewritten at the end.
//
// A recording normally ends with the graph's Stop, which reaches the File Writer before the
// multiplexer (downstream first), so the writer's file is closed when the multiplexer learns
// that the recording ends. The multiplexer then finishes the file itself: it asks the writer
// downstream for its file name and writes the last packets and the trailer there; so do
// packets that still arrive after the writer has stopped.
//
// The header is written when the first picture arrives (sound before it is held), because the
// picture encoder settles its type on its first sample: the interlacing of a card's signal shows
// only on its samples.
//
// The recording graph configures every multiplexer as it does the AVI one (master stream,
// index, interleaving), so these answer IConfigAviMux and IConfigInterleaving too: the values
// are kept and reported back, while the files interleave by decoding time on their own.
#pragma once

#include <platform/media/device_interfaces.h>
#include <platform/media/pins.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vex::codecs {

class CMuxFilter;

class CMuxInputPin final : public CBaseInputPin {
public:
    CMuxInputPin(CMuxFilter *filter, const char16_t *name, bool video);
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    bool IsVideo() const { return video_; }
    int streamIndex = -1;   // in the output, while streaming
    bool ended = false;     // end of stream seen
    LONGLONG received = 0;  // samples written

private:
    CMuxFilter *mux_;
    bool video_;
};

class CMuxOutputPin final : public CBaseOutputPin {
public:
    CMuxOutputPin(CMuxFilter *filter, const GUID &subtype);
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    // A recording is a new file: a File Writer downstream is told to empty an existing one, so
    // that no stale bytes of an older, longer file stay behind the new one.
    HRESULT CompleteConnect(IPin *receivePin) override;

private:
    GUID subtype_;
};

class CMuxFilter final : public CBaseFilter, public IConfigAviMux, public IConfigInterleaving {
public:
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IConfigAviMux
    HRESULT SetMasterStream(LONG stream) override;
    HRESULT GetMasterStream(LONG *stream) override;
    HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) override;
    HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) override;
    // IConfigInterleaving
    HRESULT put_Mode(InterleavingMode mode) override;
    HRESULT get_Mode(InterleavingMode *mode) override;
    HRESULT put_Interleaving(const REFERENCE_TIME *leaving, const REFERENCE_TIME *preroll) override;
    HRESULT get_Interleaving(REFERENCE_TIME *leaving, REFERENCE_TIME *preroll) override;

    static CUnknown *CreateMpeg(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateMp4(LPUNKNOWN outer, HRESULT *hr);
    ~CMuxFilter() override;

    int GetPinCount() override { return 3; }
    CBasePin *GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    bool IsMp4() const { return mp4_; }
    // Data path of the input pins.
    HRESULT WritePacket(CMuxInputPin &pin, IMediaSample *sample);
    HRESULT InputEnded(CMuxInputPin &pin);

private:
    CMuxFilter(LPUNKNOWN outer, bool mp4);
    // Sets up the file at the start of a recording: its streams from the pins' types.
    HRESULT StartFile();
    static void DescribeStream(AVStream *st, const StreamFormat &f);
    // Writes the header into a scratch buffer: what the format refuses shows at the start.
    HRESULT TryHeader();
    // Writes the header with the picture stream's type as it is now, then the held sound.
    HRESULT WriteHeader();
    // Writes a packet whose times are in reference time.
    HRESULT WriteTimed(AVPacket *packet);
    // Writes the trailer (through the pin, or into the named file when the writer has closed).
    void FinishFile(bool throughPin);
    void FreeFile();
    static int WriteCallback(void *opaque, uint8_t *data, int size);
    static int64_t SeekCallback(void *opaque, int64_t offset, int whence);
    int Write(const uint8_t *data, int size);
    std::string DownstreamFileName();
    bool DownstreamStopped();
    // Opens the writer's file to write into it directly (once the writer has closed it).
    bool OpenDirect();

    bool mp4_;
    CMuxInputPin video_;
    CMuxInputPin audio_;
    CMuxOutputPin output_;
    std::mutex muxLock_;  // the format context and the file position
    AVFormatContext *format_ = nullptr;
    AVIOContext *io_ = nullptr;
    int64_t position_ = 0;
    int64_t size_ = 0;
    bool headerWritten_ = false;
    std::vector<AVPacket *> held_;  // sound before the first picture, times in reference time
    bool finished_ = false;
    bool writeFailed_ = false;
    FILE *direct_ = nullptr;  // finishing into the file after the writer closed it
    // Kept for IConfigAviMux / IConfigInterleaving (guarded by the state lock).
    LONG masterStream_ = -1;
    BOOL oldIndex_ = FALSE;
    InterleavingMode mode_ = INTERLEAVE_CAPTURE;
    REFERENCE_TIME interleave_ = 10'000'000;
    REFERENCE_TIME preroll_ = 0;
};

}  // namespace vex::codecs
