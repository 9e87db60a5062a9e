// The AVI Mux: input pins "Input 00", "Input 01", ... (one free input is always offered, up to
// kMaxInputs), output "AVI Out" for the File Writer. Video (VIDEOINFOHEADER or
// VIDEOINFOHEADER2) and audio (WAVEFORMATEX) go into an OpenDML file written by AviWriter,
// in the order the Interleaver decides; every write leaves as a sample whose start time is its
// byte offset, so the File Writer puts it in place (the header rewrites included).
//
// The file is finished when every connected input has ended (then the output's end of stream
// follows), or at Stop. At Stop the File Writer has already stopped (the graph stops downstream
// first), so what is left goes through the IStream of the writer's input pin when it has one,
// else straight into the file the writer names (IFileSinkFilter::GetCurFile).
//
// A failed delivery (a full disk: the File Writer reports EC_ERRORABORT) stops the writing; the
// file keeps the header and indexes of every RIFF closed before, and the splitter finds the rest
// by walking the data.
//
// Locks: the state lock guards the pins and the settings; muxMutex_ the writer, the interleaver
// and the per-stream timing (taken by Receive, EndOfStream and Stop after the pins are inactive).
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/capture_graph.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/trace.h>
#include <platform/storage/storage.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>

#include "interleaver.h"
#include "riff_bytes.h"

namespace vex::media {
namespace {

using avi::Fourcc;

// At most 16 input pins: AddInput stops adding at that count, and SetMasterStream accepts only
// input indexes below it.
constexpr int kMaxInputs = 16;
// Each output buffer holds at least 1 MiB, and the copying path of DeliverySink::Write splits
// larger writes across buffers.
constexpr LONG kOutputBuffer = 1 << 20;
// At most 256 chunk buffers are kept for reuse; any others go back to the heap.
constexpr std::size_t kSpareBuffers = 256;
// Writes of at least 64 KiB to a File Writer go out without a copy, as a BorrowedSample.
constexpr std::size_t kBorrowAtLeast = 64 * 1024;
// Newly made chunk buffers are sized in 4096-byte steps, and the pool match allows this much
// slack.
constexpr std::size_t kBufferGrain = 4096;

class AviMux;

class MuxInput final : public CBaseInputPin, public IPinCounters {
public:
    MuxInput(AviMux *mux, int index, const std::u16string &name);

    // Interface queries and reference counting go to the filter, so holding the pin holds the
    // filter.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IPinCounters::iid)
            return GetInterface(static_cast<IPinCounters *>(this), object);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
    }
    // passed_ counts each sample the mux accepted; this pin drops nothing, so dropped is always
    // zero.
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        if (!passed || !dropped) return E_POINTER;
        *passed = passed_.load();
        *dropped = 0;
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    int Index() const { return index_; }
    void CountPassed() { ++passed_; }

private:
    AviMux *mux_;
    int index_;
    // Counted in AviMux::Receive after the sample is written or queued.
    std::atomic<LONGLONG> passed_{0};
};

class MuxOutput final : public CBaseOutputPin {
public:
    explicit MuxOutput(AviMux *mux);
    // Accepts a stream of subtype AVI or one with a null subtype, but offers only AVI.
    HRESULT CheckMediaType(const CMediaType *type) override {
        return type->majortype == MEDIATYPE_Stream &&
                       (type->subtype == MEDIASUBTYPE_Avi || type->subtype == GUID_NULL)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType *type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
        return S_OK;
    }
    // At least four 1 MiB buffers, with an alignment of 1 when the downstream pin leaves it unset.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = std::max<LONG>(want.cBuffers, 4);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, kOutputBuffer);
        if (want.cbAlign <= 0) want.cbAlign = 1;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer > 0 ? S_OK : E_FAIL;
    }
    HRESULT CompleteConnect(IPin *receivePin) override;
    // The File Writer mark goes with the connection, so a later connection to another filter does
    // not get borrowed samples.
    HRESULT BreakConnect() override {
        toFileWriter_ = false;
        return CBaseOutputPin::BreakConnect();
    }
    bool DownstreamIsFileWriter() const { return toFileWriter_; }
    IMemInputPin *Peer() const { return input_.Get(); }

private:
    AviMux *mux_;
    bool toFileWriter_ = false;  // set on connection, under the state lock
};

// A sample over bytes the mux holds, for a File Writer downstream: it writes a sample before
// its Receive returns, so a large chunk goes to the file without a copy into an output buffer.
class BorrowedSample final : public IMediaSample {
public:
    // Keeps only the pointer, so the bytes must stay put until the downstream Receive returns. The
    // start time is the byte offset and the end is offset plus length: 1,048,576 bytes at offset
    // 4096 span 4096 to 1,052,672.
    BorrowedSample(const BYTE *data, std::size_t length, std::uint64_t offset)
        : data_(const_cast<BYTE *>(data)),
          length_(static_cast<LONG>(length)),
          start_(static_cast<REFERENCE_TIME>(offset)) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (!object) return E_POINTER;
        if (riid != IUnknown::iid && riid != IMediaSample::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IMediaSample *>(this);
        AddRef();
        return S_OK;
    }
    // The count only tells DeliverySink::Write whether downstream kept a reference after Receive;
    // reaching zero frees nothing.
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }  // lives on the caller's stack
    HRESULT GetPointer(BYTE **buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = data_;
        return S_OK;
    }
    LONG GetSize() override { return length_; }
    HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override {
        if (!start || !end) return E_POINTER;
        *start = start_;
        *end = start_ + length_;
        return S_OK;
    }
    // Every setter refuses with E_NOTIMPL, because the sample describes borrowed bytes as they
    // are.
    HRESULT SetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return E_NOTIMPL; }
    // Always a sync point, never preroll or a discontinuity, and it carries no media type or media
    // time.
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT IsPreroll() override { return S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return E_NOTIMPL; }
    LONG GetActualDataLength() override { return length_; }
    HRESULT SetActualDataLength(LONG) override { return E_NOTIMPL; }
    HRESULT GetMediaType(AM_MEDIA_TYPE **type) override {
        if (!type) return E_POINTER;
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT GetMediaTime(LONGLONG *, LONGLONG *) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT SetMediaTime(LONGLONG *, LONGLONG *) override { return E_NOTIMPL; }
    ULONG References() const { return references_; }

private:
    BYTE *data_;
    LONG length_;
    REFERENCE_TIME start_;
    ULONG references_ = 1;
};

// Where the writer's bytes go while the graph runs: samples to the File Writer.
class DeliverySink final : public AviByteSink {
public:
    // Sends the writer's bytes downstream as samples stamped with their file offset.
    explicit DeliverySink(MuxOutput *out) : out_(out) {}
    bool Write(std::uint64_t offset, const BYTE *data, std::size_t length) override;
    // The first delivery failure, kept for the mux to report; it is S_OK while none has happened.
    HRESULT Failure() const { return failure_; }
    // Writes the sink could not deliver because downstream had stopped: kept to be written at
    // Stop in another way.
    std::vector<std::pair<std::uint64_t, std::vector<BYTE>>> &Held() { return held_; }
    // Called before each recording, so a failure or held bytes from the last one do not carry
    // over.
    void Reset() {
        failure_ = S_OK;
        held_.clear();
    }

private:
    MuxOutput *out_;
    HRESULT failure_ = S_OK;
    std::vector<std::pair<std::uint64_t, std::vector<BYTE>>> held_;
};

// Where they go at Stop: the writer pin's IStream, else the file itself.
class DirectSink final : public AviByteSink {
public:
    // Either may be empty: with no stream every write goes to the named file, and with neither
    // every write fails.
    DirectSink(ComPtr<IStream> stream, std::u16string fileName)
        : stream_(std::move(stream)), fileName_(std::move(fileName)) {}
    // Flushes the file, if one was opened, so the finished header and indexes reach the disk
    // before the handle closes.
    ~DirectSink() {
        if (file_ != INVALID_HANDLE_VALUE) {
            FlushFileBuffers(file_);
            CloseHandle(file_);
        }
    }
    // Once a stream write fails, the stream is dropped for good; this write and every later one go
    // to the file at the same offsets.
    bool Write(std::uint64_t offset, const BYTE *data, std::size_t length) override {
        if (stream_ && WriteStream(offset, data, length)) return true;
        stream_.Reset();
        return WriteFileAt(offset, data, length);
    }

private:
    bool WriteStream(std::uint64_t offset, const BYTE *data, std::size_t length) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (FAILED(stream_->Seek(to, STREAM_SEEK_SET, nullptr))) return false;
        while (length > 0) {
            // Written in pieces of at most 1 GiB, since IStream::Write and WriteFile take 32-bit
            // counts. A short write counts as failure.
            const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(length, 1u << 30));
            ULONG written = 0;
            if (FAILED(stream_->Write(data, piece, &written)) || written != piece) return false;
            data += piece;
            length -= piece;
        }
        return true;
    }
    bool WriteFileAt(std::uint64_t offset, const BYTE *data, std::size_t length) {
        if (file_ == INVALID_HANDLE_VALUE) {
            if (fileName_.empty()) return false;
            // Opened at the first write that needs it. OPEN_ALWAYS writes an existing file in
            // place rather than truncating it, and the handle shares reading and writing.
            file_ = CreateFile(fileName_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE) return false;
        }
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return false;
        while (length > 0) {
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_, data, piece, &written, nullptr) || written != piece) return false;
            data += piece;
            length -= piece;
        }
        return true;
    }

    ComPtr<IStream> stream_;
    std::u16string fileName_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The sink the writer was made with; it forwards to the delivery sink or, at Stop, the direct
// one.
class SwitchSink final : public AviByteSink {
public:
    // With no target every write fails.
    bool Write(std::uint64_t offset, const BYTE *data, std::size_t length) override {
        return target_ && target_->Write(offset, data, length);
    }
    void Target(AviByteSink *target) { target_ = target; }

private:
    AviByteSink *target_ = nullptr;
};

// The mux's per-stream timing, indexed by stream number.
struct StreamTiming {
    bool video = false;
    REFERENCE_TIME frameTime = 0;  // video
    // Stays -1 until the stream's first sample, whose start the gap check then measures from.
    REFERENCE_TIME firstTime = -1;
    std::uint32_t block = 1;  // audio
    std::uint64_t units = 0;  // taken so far (written or waiting in the interleaver)
    // Set by the stream's first EndOfStream; later ones are ignored.
    bool ended = false;
};

class AviMux final : public CBaseFilter, public IConfigAviMux, public IConfigInterleaving {
public:
    // Room for every input is reserved up front, so AddInput's push_back never reallocates the
    // vector while GetPin reads it without the state lock. The filter starts with one free input.
    explicit AviMux(IUnknown *outer) : CBaseFilter("AVI Mux", outer, CLSID_AviDest), output_(this) {
        inputs_.reserve(kMaxInputs);
        AddInput();
    }

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IConfigAviMux::iid)
            return GetInterface(static_cast<IConfigAviMux *>(this), object);
        if (riid == IConfigInterleaving::iid)
            return GetInterface(static_cast<IConfigInterleaving *>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }

    // Pin 0 is the output and pins 1 to n are the inputs, with n read from the atomic count
    // without the state lock.
    int GetPinCount() override { return 1 + static_cast<int>(inputCount_.load()); }
    CBasePin *GetPin(int n) override {
        if (n == 0) return &output_;
        if (n < 1 || n > static_cast<int>(inputCount_.load())) return nullptr;
        return inputs_[static_cast<std::size_t>(n - 1)].get();
    }

    HRESULT Pause() override;
    HRESULT Stop() override;

    // IConfigAviMux
    HRESULT SetMasterStream(LONG stream) override {
        std::lock_guard lock(StateLock());
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        // The master is an input index, not a stream number, and -1 means none; ApplyMasterTiming
        // maps it to a stream when the file is finished. Like every setting here it changes only
        // while stopped, since Pause reads the settings when recording starts.
        if (stream < -1 || stream >= kMaxInputs) return E_INVALIDARG;
        master_ = stream;
        return S_OK;
    }
    HRESULT GetMasterStream(LONG *stream) override {
        if (!stream) return E_POINTER;
        std::lock_guard lock(StateLock());
        *stream = master_;
        return S_OK;
    }
    HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) override {
        std::lock_guard lock(StateLock());
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        // Handed to the writer as AviWriterOptions::legacyIndex at the next Pause.
        legacyIndex_ = oldIndex != FALSE;
        return S_OK;
    }
    HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) override {
        if (!oldIndex) return E_POINTER;
        std::lock_guard lock(StateLock());
        *oldIndex = legacyIndex_ ? TRUE : FALSE;
        return S_OK;
    }
    // IConfigInterleaving
    HRESULT put_Mode(InterleavingMode mode) override {
        // Checked before the lock: only the modes from INTERLEAVE_NONE to INTERLEAVE_NONE_BUFFERED
        // exist.
        if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
        std::lock_guard lock(StateLock());
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        mode_ = mode;
        return S_OK;
    }
    HRESULT get_Mode(InterleavingMode *mode) override {
        if (!mode) return E_POINTER;
        std::lock_guard lock(StateLock());
        *mode = mode_;
        return S_OK;
    }
    // Both values are in 100-ns units and go to the interleaver at the next Pause. The default
    // interleave_ is 10,000,000, one second.
    HRESULT put_Interleaving(const REFERENCE_TIME *leaving,
                             const REFERENCE_TIME *preroll) override {
        if (!leaving || !preroll) return E_POINTER;
        if (*leaving < 0 || *preroll < 0) return E_INVALIDARG;
        std::lock_guard lock(StateLock());
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        interleave_ = *leaving;
        preroll_ = *preroll;
        return S_OK;
    }
    HRESULT get_Interleaving(REFERENCE_TIME *leaving, REFERENCE_TIME *preroll) override {
        if (!leaving || !preroll) return E_POINTER;
        std::lock_guard lock(StateLock());
        *leaving = interleave_;
        *preroll = preroll_;
        return S_OK;
    }

    // For the pins.
    void AddInput();
    HRESULT Receive(MuxInput *pin, IMediaSample *sample);
    HRESULT EndOfStream(MuxInput *pin);
    // Called from BeginFlush, so a Receive parked in the interleaving wait rechecks and leaves
    // once its pin is flushing.
    void WakeWaiters() {
        std::lock_guard lock(muxMutex_);
        progress_.notify_all();
    }
    // Takes no lock itself; SetAviMuxRiffLimit takes the state lock and checks that the filter is
    // stopped before calling it.
    void SetRiffLimitForTests(std::uint64_t limit) { riffLimit_ = limit; }

private:
    // With muxMutex_ held.
    bool WriteOut(std::vector<avi::PendingChunk> &chunks);
    bool WriteOne(int stream, const BYTE *data, std::uint32_t length, bool key,
                  std::uint32_t units);
    std::uint32_t UnitsOf(int stream, std::uint32_t length) const;
    // A chunk buffer for `length` bytes, from the pool when one there is large enough.
    std::vector<BYTE> SpareBuffer(std::size_t length);
    void ApplyMasterTiming();
    HRESULT FinishFile(bool direct);

    MuxOutput output_;
    std::vector<std::unique_ptr<MuxInput>> inputs_;  // capacity fixed: pointers stay put
    std::atomic<std::size_t> inputCount_{0};
    // Settings, under the state lock.
    LONG master_ = -1;
    bool legacyIndex_ = true;
    InterleavingMode mode_ = INTERLEAVE_CAPTURE;
    REFERENCE_TIME interleave_ = 10'000'000;
    REFERENCE_TIME preroll_ = 0;
    // 1 GiB unless SetAviMuxRiffLimit changes it while stopped; passed to the writer as
    // options.riffLimit.
    std::uint64_t riffLimit_ = 1u << 30;

    std::mutex muxMutex_;
    std::condition_variable progress_;
    // Under muxMutex_:
    SwitchSink sink_;
    DeliverySink delivery_{&output_};
    std::unique_ptr<AviWriter> writer_;
    avi::Interleaver interleaver_;
    std::vector<int> streamOfInput_;  // input index -> stream number, -1 unconnected
    std::vector<StreamTiming> timing_;
    std::vector<std::vector<BYTE>> spare_;  // chunk buffers to use again
    // Connected streams that have not ended; the last EndOfStream finishes the file.
    int liveStreams_ = 0;
    // Set once FinishFile starts, so each recording is finished at most once and later samples are
    // refused.
    bool finished_ = false;
    // Set by Stop to release Receive calls that are waiting for other streams.
    bool stopping_ = false;
};

// --- pins ----------------------------------------------------------------------------------

MuxInput::MuxInput(AviMux *mux, int index, const std::u16string &name)
    : CBaseInputPin("AVI Mux input", mux, name.c_str()), mux_(mux), index_(index) {}

// Video needs a format block at least as large as the header its format type names. Audio needs a
// WAVEFORMATEX with a nonzero block size and byte rate, since these become the stream's scale and
// rate.
HRESULT MuxInput::CheckMediaType(const CMediaType *type) {
    if (type->majortype == MEDIATYPE_Video) {
        if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER))
            return S_OK;
        if (type->formattype == FORMAT_VideoInfo2 && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
            return S_OK;
    }
    if (type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx &&
        type->cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wave{};
        std::memcpy(&wave, type->pbFormat, sizeof wave);
        if (wave.nBlockAlign != 0 && wave.nAvgBytesPerSec != 0) return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxInput::CompleteConnect(IPin *receivePin) {
    const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    mux_->AddInput();  // keeps one input free
    return S_OK;
}

HRESULT MuxInput::Receive(IMediaSample *sample) {
    return ExceptionBarrier([&] {
        // The base class decides first whether the pin takes samples at all, and any result but
        // S_OK goes back without reaching the mux.
        const HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        return mux_->Receive(this, sample);
    });
}

HRESULT MuxInput::EndOfStream() {
    return ExceptionBarrier([&] {
        const HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        return mux_->EndOfStream(this);
    });
}

HRESULT MuxInput::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    // The base flush comes first, so a woken Receive already sees the pin flushing.
    mux_->WakeWaiters();
    return hr;
}

HRESULT MuxInput::EndFlush() {
    return CBaseInputPin::EndFlush();
}

MuxOutput::MuxOutput(AviMux *mux) : CBaseOutputPin("AVI Mux output", mux, u"AVI Out"), mux_(mux) {}

HRESULT MuxOutput::CompleteConnect(IPin *receivePin) {
    const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    // A new recording replaces the file rather than leaving an older, longer one's tail.
    PIN_INFO info{};
    if (SUCCEEDED(receivePin->QueryPinInfo(&info)) && info.pFilter) {
        CLSID clsid{};
        // Only a filter of class CLSID_FileWriter gets borrowed samples in DeliverySink::Write.
        // Any filter with IFileSinkFilter2 is set to overwrite.
        toFileWriter_ = SUCCEEDED(info.pFilter->GetClassID(&clsid)) && clsid == CLSID_FileWriter;
        ComPtr<IFileSinkFilter2> sink;
        if (SUCCEEDED(info.pFilter->QueryInterface(IFileSinkFilter2::iid,
                                                   sink.ReleaseAndGetVoidAddress())))
            sink->SetMode(AM_FILE_OVERWRITE);
        // QueryPinInfo returned the filter with a reference, which is released here.
        info.pFilter->Release();
    }
    return S_OK;
}

// Both paths return true when the bytes are delivered or held for Stop, and false only on a
// failure, which stays in failure_.
bool DeliverySink::Write(std::uint64_t offset, const BYTE *data, std::size_t length) {
    if (length >= kBorrowAtLeast && length <= 0x7FFFFFFF && out_->DownstreamIsFileWriter()) {
        BorrowedSample sample(data, length, offset);
        // Receive must not keep the sample, since it points into the mux's own buffers and lives
        // on this stack.
        const HRESULT hr = out_->Peer()->Receive(&sample);
        if (sample.References() != 1) std::abort();  // kept beyond Receive: not a File Writer
        if (hr == S_OK) return true;
        // Downstream is no longer running: the whole write is copied and kept for FinishFile, and
        // the writer carries on as if it had succeeded.
        if (hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED || hr == S_FALSE) {
            held_.emplace_back(offset, std::vector<BYTE>(data, data + length));
            return true;
        }
        // A success code other than S_OK or S_FALSE counts as E_FAIL.
        failure_ = FAILED(hr) ? hr : E_FAIL;
        return false;
    }
    // Smaller writes, and any write when downstream is not a File Writer, are copied into output
    // buffers. For example, 2.5 MiB into 1 MiB buffers goes as three samples at offset, offset + 1
    // MiB and offset + 2 MiB, the last one 0.5 MiB.
    while (length > 0) {
        ComPtr<IMediaSample> sample;
        HRESULT hr = out_->GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) {
            const std::size_t piece =
                std::min<std::size_t>(length, static_cast<std::size_t>(sample->GetSize()));
            BYTE *target = nullptr;
            sample->GetPointer(&target);
            std::memcpy(target, data, piece);
            sample->SetActualDataLength(static_cast<LONG>(piece));
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(offset);
            REFERENCE_TIME stop = start + static_cast<REFERENCE_TIME>(piece);
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            hr = out_->Deliver(sample.Get());
            if (hr == S_OK) {
                offset += piece;
                data += piece;
                length -= piece;
                continue;
            }
        }
        // Downstream has stopped (the graph is stopping): kept for Stop. Anything else is a
        // failure of the file (a full disk) and ends the writing.
        if (hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED || hr == S_FALSE) {
            // Only the part not yet delivered is held, starting at the offset reached so far.
            held_.emplace_back(offset, std::vector<BYTE>(data, data + length));
            return true;
        }
        failure_ = FAILED(hr) ? hr : E_FAIL;
        return false;
    }
    return true;
}

// --- the filter ----------------------------------------------------------------------------

void AviMux::AddInput() {
    std::lock_guard lock(StateLock());
    const std::size_t count = inputCount_.load();
    // A pin is added only when every existing input is connected and fewer than kMaxInputs exist,
    // so at most one free input is offered.
    for (std::size_t i = 0; i < count; ++i)
        if (!inputs_[i]->IsConnected()) return;
    if (count >= static_cast<std::size_t>(kMaxInputs)) return;
    const int n = static_cast<int>(count);
    // The two digits are written into the name, so pin 12 becomes "Input 12".
    std::u16string name = u"Input 00";
    name[6] = static_cast<char16_t>(u'0' + n / 10);
    name[7] = static_cast<char16_t>(u'0' + n % 10);
    inputs_.push_back(std::make_unique<MuxInput>(this, n, name));
    inputCount_ = count + 1;
    // The pin set changed, so the version goes up for pin enumerators.
    IncrementPinVersion();
}

// Only the step from Stopped to Paused starts a recording: it reads every connected input's type,
// numbers the streams and makes a new writer. A Pause from Running only calls the base class. The
// state lock is taken before muxMutex_, the same order as in Stop.
HRESULT AviMux::Pause() {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        const bool starting = IsStopped();
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) || !starting) return hr;
        std::vector<AviStreamDescription> streams;
        std::vector<bool> audio;
        std::lock_guard lock(muxMutex_);
        // Streams are numbered in input order, skipping unconnected pins: with inputs 0 and 2
        // connected, streamOfInput_ becomes {0, -1, 1, ...}.
        streamOfInput_.assign(inputCount_.load(), -1);
        timing_.clear();
        for (std::size_t i = 0; i < inputCount_.load(); ++i) {
            MuxInput *pin = inputs_[i].get();
            if (!pin->IsConnected()) continue;
            const CMediaType &mt = pin->CurrentMediaType();
            AviStreamDescription d;
            StreamTiming t;
            if (mt.majortype == MEDIATYPE_Video) {
                BITMAPINFOHEADER bih{};
                REFERENCE_TIME frame = 0;
                std::size_t extraAt = 0;
                if (mt.formattype == FORMAT_VideoInfo) {
                    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
                    bih = vih->bmiHeader;
                    frame = vih->AvgTimePerFrame;
                    extraAt = offsetof(VIDEOINFOHEADER, bmiHeader);
                } else {
                    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
                    bih = vih->bmiHeader;
                    frame = vih->AvgTimePerFrame;
                    extraAt = offsetof(VIDEOINFOHEADER2, bmiHeader);
                }
                // A zero or negative frame time is taken as 30 frames a second.
                if (frame <= 0) frame = UNITS / 30;
                // Scale over rate is the frame time in seconds, reduced by their greatest common
                // divisor. 400,000 (25 frames a second) gives 1/25, while 333,333 shares no
                // divisor with 10,000,000 and stays 333,333/10,000,000.
                const std::uint64_t g =
                    std::gcd<std::uint64_t>(static_cast<std::uint64_t>(frame), 10'000'000u);
                d.type = Fourcc("vids");
                // Uncompressed RGB is written with the "DIB " handler, and any other compression
                // with its own code.
                d.handler = bih.biCompression == BI_RGB ? Fourcc("DIB ") : bih.biCompression;
                d.scale = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame) / g);
                d.rate = static_cast<std::uint32_t>(10'000'000u / g);
                d.width = bih.biWidth;
                d.height = bih.biHeight;
                // The bitmap header and whatever follows it in the format (a palette).
                const std::size_t available = mt.cbFormat - extraAt;
                // At most biSize bytes are copied, and a header shorter than 40 bytes (the size of
                // BITMAPINFOHEADER) is padded with zeros. With biSize 40 and 1064 bytes available,
                // 40 bytes are copied.
                const std::size_t length =
                    std::max<std::size_t>(std::min<std::size_t>(available, bih.biSize), 40);
                d.format.assign(mt.pbFormat + extraAt,
                                mt.pbFormat + extraAt + std::min(length, available));
                if (d.format.size() < 40) d.format.resize(40);
                t.video = true;
                t.frameTime = frame;
            } else {
                WAVEFORMATEX wave{};
                std::memcpy(&wave, mt.pbFormat, sizeof wave);
                d.type = Fourcc("auds");
                d.handler = 0;
                // For audio the scale is the block size and the rate the byte rate, so one unit is
                // one block. The WAVEFORMATEX is copied with its cbSize extra bytes, within
                // cbFormat.
                d.scale = wave.nBlockAlign;
                d.rate = wave.nAvgBytesPerSec;
                d.sampleSize = wave.nBlockAlign;
                const std::size_t length =
                    std::min<std::size_t>(mt.cbFormat, sizeof(WAVEFORMATEX) + wave.cbSize);
                d.format.assign(mt.pbFormat, mt.pbFormat + length);
                t.block = wave.nBlockAlign;
            }
            streamOfInput_[i] = static_cast<int>(streams.size());
            audio.push_back(!t.video);
            streams.push_back(std::move(d));
            timing_.push_back(t);
        }
        // Per-recording state is reset here even when no writer is made.
        liveStreams_ = static_cast<int>(streams.size());
        finished_ = false;
        stopping_ = false;
        writer_.reset();
        // With no connected input or no output connection, the filter pauses without a writer, and
        // Receive then answers VFW_E_WRONG_STATE.
        if (streams.empty() || !output_.IsConnected()) return hr;
        AviWriterOptions options;
        options.legacyIndex = legacyIndex_;
        // Only the capture and full modes mark the file as interleaved.
        options.interleaved = mode_ == INTERLEAVE_CAPTURE || mode_ == INTERLEAVE_FULL;
        options.riffLimit = riffLimit_;
        interleaver_.Configure(mode_, interleave_, preroll_, audio);
        delivery_.Reset();
        // The writer writes through sink_, which points at the delivery sink while the graph runs;
        // FinishFile points it at a direct sink for Stop.
        sink_.Target(&delivery_);
        writer_ = std::make_unique<AviWriter>(sink_, std::move(streams), options);
        // A failed Start fails the Pause with the delivery sink's error, or E_FAIL when the sink
        // recorded none, and leaves no writer.
        if (!writer_->Start()) {
            const HRESULT failure = FAILED(delivery_.Failure()) ? delivery_.Failure() : E_FAIL;
            writer_.reset();
            return failure;
        }
        kMediaTrace.Write("AVI Mux: recording ", timing_.size(), " streams, mode ",
                          static_cast<int>(mode_));
        return hr;
    });
}

// A video sample is one unit whatever its size. Audio counts whole blocks, so 4410 bytes in 4-byte
// blocks make 1102 units.
std::uint32_t AviMux::UnitsOf(int stream, std::uint32_t length) const {
    const auto &t = timing_[static_cast<std::size_t>(stream)];
    return t.video ? 1u : length / std::max<std::uint32_t>(t.block, 1);
}

bool AviMux::WriteOne(int stream, const BYTE *data, std::uint32_t length, bool key,
                      std::uint32_t units) {
    return writer_->WriteChunk(stream, data, length, key, units);
}

// After the first failure no further chunk is written, but every buffer still goes back to the
// pool, and the list is emptied either way.
bool AviMux::WriteOut(std::vector<avi::PendingChunk> &chunks) {
    bool ok = true;
    for (auto &c : chunks) {
        ok = ok && WriteOne(c.stream, c.data.data(), static_cast<std::uint32_t>(c.data.size()),
                            c.keyFrame, c.units);
        // Buffers go back to the pool: fresh ones would cost page faults on every frame.
        if (spare_.size() < kSpareBuffers && c.data.capacity() != 0)
            spare_.push_back(std::move(c.data));
    }
    chunks.clear();
    return ok;
}

std::vector<BYTE> AviMux::SpareBuffer(std::size_t length) {
    // The smallest pooled buffer that is large enough, and not many times too large: small
    // audio chunks leave the large buffers to the pictures, whichever stream runs ahead.
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        const std::size_t capacity = it->capacity();
        // The accepted range is length to 2 × length + 4096, so a 1000-byte request takes a buffer
        // of 1000 to 6096 bytes.
        if (capacity >= length && capacity <= 2 * length + kBufferGrain &&
            (best == spare_.end() || capacity < best->capacity()))
            best = it;
    }
    if (best != spare_.end()) {
        // The chosen buffer's slot is filled with the last one and the end is popped, so the
        // pool's order is not kept.
        std::vector<BYTE> buffer = std::move(*best);
        *best = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }
    // None is: a new one with room to spare, so that it serves the stream's next, slightly
    // larger chunks too rather than being replaced (fresh memory costs a page fault a page).
    std::vector<BYTE> buffer;
    // Reserves a quarter more, rounded up to 4096, so 100,000 bytes reserve 126,976.
    buffer.reserve((length + length / 4 + kBufferGrain - 1) / kBufferGrain * kBufferGrain);
    return buffer;
}

// Runs on each input's streaming thread under muxMutex_, which the wait at the end releases while
// parked.
HRESULT AviMux::Receive(MuxInput *pin, IMediaSample *sample) {
    std::unique_lock lock(muxMutex_);
    // Samples are refused when there is no writer (nothing to record) or after the file is
    // finished.
    if (!writer_ || finished_) return VFW_E_WRONG_STATE;
    if (writer_->Failed()) return VFW_E_RUNTIME_ERROR;
    const int stream = streamOfInput_.at(static_cast<std::size_t>(pin->Index()));
    if (stream < 0) return VFW_E_NOT_CONNECTED;
    BYTE *data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return E_INVALIDARG;
    auto &t = timing_[static_cast<std::size_t>(stream)];
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    const auto units = UnitsOf(stream, static_cast<std::uint32_t>(length));
    // An untimed sample is placed by the stream's count of units taken so far, scaled by the frame
    // time for video and by the block size for audio.
    if (!timed) {
        // Untimed: where the stream's own count puts it.
        const std::uint64_t done = t.units;
        start = t.video ? static_cast<REFERENCE_TIME>(done) * t.frameTime
                        : static_cast<REFERENCE_TIME>(done * t.block);
    }
    // The first sample's start, timed or not, anchors the gap check.
    if (t.firstTime < 0) t.firstTime = start;
    std::vector<avi::PendingChunk> ready;
    if (t.video && t.frameTime > 0 && timed) {
        // Frames the source dropped keep their place as empty chunks, so that the picture
        // stays in time with the sound.
        const std::uint64_t done = t.units;
        const REFERENCE_TIME expected =
            t.firstTime + static_cast<REFERENCE_TIME>(done) * t.frameTime;
        // Example: a frame time of 400,000, a first time of 0 and 10 units taken give an expected
        // 4,000,000. A frame at 4,800,000 is more than half a frame late, so (800,000 + 200,000) /
        // 400,000 = 2 empty chunks go in at 4,000,000 and 4,400,000, and the frame itself becomes
        // the 13th unit. At most 100,000 gaps are added at once.
        if (start - expected > t.frameTime / 2) {
            const auto missing = std::min<REFERENCE_TIME>(
                (start - expected + t.frameTime / 2) / t.frameTime, 100000);
            for (REFERENCE_TIME k = 0; k < missing; ++k) {
                avi::PendingChunk gap;
                gap.stream = stream;
                gap.time = expected + k * t.frameTime;
                gap.keyFrame = false;
                ++t.units;
                interleaver_.Add(std::move(gap), ready);
            }
        }
    }
    // Audio chunks are always key chunks; video chunks only when the sample is a sync point.
    const bool key = sample->IsSyncPoint() == S_OK || !t.video;
    // The units are counted before the chunk is written or queued, so the next untimed sample and
    // the next gap check see them.
    t.units += units;
    if (interleaver_.PassesAtOnce(stream, start)) {
        // Without interleaving, or late for a group already written: straight from the sample.
        if (!WriteOut(ready) ||
            !WriteOne(stream, data, static_cast<std::uint32_t>(length), key, units))
            return FAILED(delivery_.Failure()) ? delivery_.Failure() : E_FAIL;
        pin->CountPassed();
        return S_OK;
    }
    avi::PendingChunk chunk;
    chunk.stream = stream;
    chunk.time = start;
    // assign keeps a pooled buffer's capacity when it is enough, so the copy reuses that memory.
    chunk.data = SpareBuffer(static_cast<std::size_t>(length));
    chunk.data.assign(data, data + length);
    chunk.keyFrame = key;
    chunk.units = units;
    // Add puts the chunks it releases into ready, and they are written at once below.
    interleaver_.Add(std::move(chunk), ready);
    if (!WriteOut(ready)) return FAILED(delivery_.Failure()) ? delivery_.Failure() : E_FAIL;
    pin->CountPassed();
    // Other streams' waiters may now be free to go on.
    progress_.notify_all();
    // Full interleaving: a stream a group ahead waits for the others.
    progress_.wait(
        lock, [&] { return !interleaver_.MustWait(stream) || stopping_ || pin->IsFlushing(); });
    return S_OK;
}

// Only the first end of each stream counts. The stream's queued chunks are released; when it was
// the last live stream, the file is finished through the delivery sink while the File Writer still
// runs, and the end of stream goes downstream.
HRESULT AviMux::EndOfStream(MuxInput *pin) {
    std::unique_lock lock(muxMutex_);
    if (!writer_ || finished_) return S_OK;
    const int stream = streamOfInput_.at(static_cast<std::size_t>(pin->Index()));
    if (stream < 0) return S_OK;
    auto &t = timing_[static_cast<std::size_t>(stream)];
    if (t.ended) return S_OK;
    t.ended = true;
    std::vector<avi::PendingChunk> ready;
    interleaver_.EndStream(stream, ready);
    progress_.notify_all();
    if (!WriteOut(ready)) return S_OK;
    if (--liveStreams_ > 0) return S_OK;
    const HRESULT hr = FinishFile(false);
    output_.DeliverEndOfStream();
    return hr;
}

// Only an audio master changes anything, and only for video streams: each gets the frame time that
// spreads its frames over the master's duration. For example, 1,764,000 bytes at 176,400 bytes a
// second last 10 s (100,000,000 units), and 250 frames then give a frame time of 400,000, written
// as scale 400,000 over rate 10,000,000. Frame times outside 1 to 4e9 are skipped so they fit in
// 32 bits.
void AviMux::ApplyMasterTiming() {
    // master_ is an input index; an index past this recording's inputs, or an unconnected input,
    // means no master.
    if (master_ < 0 || static_cast<std::size_t>(master_) >= streamOfInput_.size()) return;
    const int master = streamOfInput_[static_cast<std::size_t>(master_)];
    if (master < 0) return;
    const auto &mt = timing_[static_cast<std::size_t>(master)];
    if (mt.video) return;
    // The master (audio) stream's length is the file's: the picture's rate follows it.
    const std::uint64_t bytes = writer_->Units(master) * mt.block;
    const auto &in = inputs_[static_cast<std::size_t>(master_)]->CurrentMediaType();
    WAVEFORMATEX wave{};
    std::memcpy(&wave, in.pbFormat, sizeof wave);
    if (wave.nAvgBytesPerSec == 0) return;
    const double duration = static_cast<double>(bytes) * 1e7 / wave.nAvgBytesPerSec;
    for (std::size_t s = 0; s < timing_.size(); ++s) {
        if (!timing_[s].video) continue;
        const std::uint64_t frames = writer_->Units(static_cast<int>(s));
        if (frames == 0 || duration <= 0) continue;
        const double frameTime = duration / static_cast<double>(frames);
        if (frameTime < 1 || frameTime > 4e9) continue;
        writer_->SetTiming(static_cast<int>(s), static_cast<std::uint32_t>(frameTime + 0.5),
                           10'000'000);
    }
}

// Runs at most once per recording: queued chunks are drained and written, the master timing is
// applied, and then the writer finishes the file. With direct set the File Writer has stopped, so
// the held bytes and everything Finish writes go to a DirectSink instead.
HRESULT AviMux::FinishFile(bool direct) {
    if (finished_ || !writer_) return S_OK;
    finished_ = true;
    std::vector<avi::PendingChunk> ready;
    interleaver_.Drain(ready);
    bool ok = WriteOut(ready);
    ApplyMasterTiming();
    std::unique_ptr<DirectSink> directSink;
    if (direct) {
        // The File Writer has stopped: what it did not take goes into the file another way.
        ComPtr<IStream> stream;
        std::u16string name;
        // The writer's input pin may offer IStream; the file name comes from the filter's
        // IFileSinkFilter for when it does not.
        if (IPin *peer = output_.GetConnected()) {
            peer->QueryInterface(IStream::iid, stream.ReleaseAndGetVoidAddress());
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                ComPtr<IFileSinkFilter> fileSink;
                if (SUCCEEDED(info.pFilter->QueryInterface(IFileSinkFilter::iid,
                                                           fileSink.ReleaseAndGetVoidAddress()))) {
                    LPWSTR current = nullptr;
                    if (SUCCEEDED(fileSink->GetCurFile(&current, nullptr)) && current) {
                        name = current;
                        // GetCurFile allocates the name with the task allocator, and it is freed
                        // here after the copy.
                        CoTaskMemFree(current);
                    }
                }
                info.pFilter->Release();
            }
        }
        directSink = std::make_unique<DirectSink>(std::move(stream), std::move(name));
        sink_.Target(directSink.get());
        // Every held write is tried even after one fails, and ok remembers the failure.
        for (auto &[offset, bytes] : delivery_.Held())
            ok = directSink->Write(offset, bytes.data(), bytes.size()) && ok;
        delivery_.Held().clear();
    }
    ok = ok && writer_->Finish();
    // sink_ points back at the delivery sink before the direct sink is destroyed on return, so it
    // never keeps a pointer to a destroyed sink.
    sink_.Target(&delivery_);
    kMediaTrace.Write("AVI Mux: file finished, ", writer_->BytesWritten(), " bytes, ",
                      writer_->RiffCount(), " RIFF", ok ? "" : " (failed)");
    // A failure reports the delivery sink's error when it has one, else E_FAIL; a failure in the
    // direct sink alone gives E_FAIL.
    if (!ok) return FAILED(delivery_.Failure()) ? delivery_.Failure() : E_FAIL;
    return S_OK;
}

// Waiters are released first, under muxMutex_ alone, so a Receive parked in the interleaving wait
// returns before the base Stop. If an unfinished recording whose writer has not failed remains,
// the file is then finished through the direct sink, and a failure is reported as EC_ERRORABORT.
// The writer is dropped in every case.
HRESULT AviMux::Stop() {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        {
            std::lock_guard lock(muxMutex_);
            stopping_ = true;
            progress_.notify_all();
        }
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard lock(muxMutex_);
        if (writer_ && !finished_ && !writer_->Failed()) {
            const HRESULT finished = FinishFile(true);
            if (FAILED(finished)) NotifyEvent(EC_ERRORABORT, finished, 0);
        }
        writer_.reset();
        return hr;
    });
}

}  // namespace

// Works only on an AviMux object itself: any other filter gives E_NOINTERFACE.
HRESULT SetAviMuxRiffLimit(IBaseFilter *mux, std::uint64_t bytes) {
    auto *filter = dynamic_cast<AviMux *>(mux);
    if (!filter) return E_NOINTERFACE;
    std::lock_guard lock(filter->StateLock());
    if (!filter->IsStopped()) return VFW_E_NOT_STOPPED;
    filter->SetRiffLimitForTests(bytes);
    return S_OK;
}

HRESULT CreateAviMux(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new AviMux(outer); });
}

}  // namespace vex::media
