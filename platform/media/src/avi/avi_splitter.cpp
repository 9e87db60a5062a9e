// The AVI Splitter: input "input pin" reads the file through the upstream pin's IAsyncReader;
// once connected, the file is parsed (ParseAviFile: damaged and cut files give what is sound)
// and an output "Stream NN" appears for every video and audio stream. Each connected output has
// its own thread that reads its stream's chunks (IAsyncReader::SyncRead) from the position
// sought and delivers them with their times, so that a renderer holding one stream never stalls
// another. IMediaSeeking on every output seeks them all: the threads stop, downstream is
// flushed, and they start again from the new position (for video from the key frame before
// it; samples before the position are marked preroll).
//
// Locks: the state lock guards the pins and the parsed file (which change only while stopped
// and on connection); seekMutex_ the positions and the threads' starting and stopping.
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/async_reader.h>
#include <platform/media/avi.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/splitter_seeking.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "riff_bytes.h"

namespace vex::media {
namespace {

using avi::Fourcc;

// The low two bits of a seeking flag word select how a position is given; the other bits are
// ignored here.
constexpr DWORD kPositioningMask = 0x3;

class AviSplitter;

class SplitterInput final : public CBaseInputPin {
public:
    explicit SplitterInput(AviSplitter *splitter);
    // Accepts a byte stream typed as AVI or with no subtype.
    HRESULT CheckMediaType(const CMediaType *type) override {
        return type->majortype == MEDIATYPE_Stream &&
                       (type->subtype == MEDIASUBTYPE_Avi || type->subtype == GUID_NULL)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT BreakConnect() override;
    // Data is pulled through IAsyncReader, so nothing is pushed to this pin.
    HRESULT Receive(IMediaSample *) override { return E_NOTIMPL; }  // a pull pin

private:
    AviSplitter *splitter_;
};

class SplitterOutput final : public CBaseOutputPin, public CSplitterSeeking, public IPinCounters {
public:
    SplitterOutput(AviSplitter *splitter, std::size_t stream, const std::u16string &name,
                   CMediaType type, LONG bufferSize);
    ~SplitterOutput() override { StopThread(); }

    // QueryInterface, AddRef and Release go to the owner, so references to the pin keep the filter
    // alive; NonDelegatingQueryInterface adds IMediaSeeking and IPinCounters.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IMediaSeeking::iid)
            return GetInterface(static_cast<IMediaSeeking *>(this), object);
        if (riid == IPinCounters::iid)
            return GetInterface(static_cast<IPinCounters *>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        // passed counts delivered samples; this splitter drops none, so dropped is 0.
        if (!passed || !dropped) return E_POINTER;
        *passed = passed_.load();
        *dropped = 0;
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType *type) override {
        // Only the pin's own major type and subtype are accepted; the format type may be left
        // unspecified.
        return type->majortype == type_.majortype && type->subtype == type_.subtype &&
                       (type->formattype == GUID_NULL || type->formattype == type_.formattype)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // One type, at position 0; any higher position ends the list.
    HRESULT GetMediaType(int position, CMediaType *type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, actual{};
        // At least 8 buffers, each as large as the stream's largest chunk.
        want.cBuffers = std::max<LONG>(want.cBuffers, 8);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, bufferSize_);
        if (want.cbAlign <= 0) want.cbAlign = 1;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        // Buffers smaller than the largest chunk fail the connection, since ThreadMain gives up on
        // a sample too small for its chunk.
        return actual.cbBuffer >= bufferSize_ ? S_OK : E_FAIL;
    }
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Under the splitter's seek lock.
    void StartThread(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void StopThread();
    std::size_t Stream() const { return stream_; }
    // The end time, relative to the segment start, of the last sample delivered; Positions and
    // Seek read it to find the current position.
    REFERENCE_TIME LastTime() const { return lastTime_.load(); }

private:
    void ThreadMain(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    AviSplitter *splitter_;
    std::size_t stream_;
    CMediaType type_;
    LONG bufferSize_;
    std::thread thread_;
    // Tells the thread to stop before its next chunk; StopThread and Inactive set it.
    std::atomic<bool> quit_{false};
    std::atomic<LONGLONG> passed_{0};
    std::atomic<REFERENCE_TIME> lastTime_{0};
};

class AviSplitter final : public CBaseFilter, public ISplitterPositions {
public:
    explicit AviSplitter(IUnknown *outer)
        : CBaseFilter("AVI Splitter", outer, CLSID_AviSplitter), input_(this) {}
    ~AviSplitter() override {
        for (auto &o : outputs_) o->StopThread();
    }

    // One input plus the outputs of the current file; visible_ is atomic, so counting needs no
    // lock.
    int GetPinCount() override { return 1 + static_cast<int>(visible_.load()); }
    CBasePin *GetPin(int n) override {
        if (n == 0) return &input_;
        // Output n is outputs_[n - 1]; hidden pins of earlier files are not reachable.
        if (n < 1 || n > static_cast<int>(visible_.load())) return nullptr;
        return outputs_[static_cast<std::size_t>(n - 1)].get();
    }

    HRESULT Open(IAsyncReader *reader);
    void Close();
    const AviFile &File() const { return file_; }
    IAsyncReader *Reader() const { return reader_.Get(); }

    // Seeking, shared by the outputs.
    HRESULT Seek(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override;
    void Positions(REFERENCE_TIME *current, REFERENCE_TIME *stop) override;
    REFERENCE_TIME Duration() override { return file_.Duration(); }
    HRESULT SetRate(double rate) override;
    double Rate() override {
        std::lock_guard lock(seekMutex_);
        return rate_;
    }
    // A pin going active or inactive: starts or stops its thread from the current position.
    void StartPin(SplitterOutput *pin) {
        std::lock_guard lock(seekMutex_);
        // A pin already running or not connected is left as it is.
        pin->StartThread(start_, stop_, rate_);
    }
    void OutputEnded() {}
    // Reports a failed read to the graph as EC_ERRORABORT with its HRESULT.
    void ReadFailed(HRESULT hr) { NotifyEvent(EC_ERRORABORT, hr, 0); }

private:
    SplitterInput input_;
    ComPtr<IAsyncReader> reader_;
    AviFile file_;
    // Pins stay alive with the filter (a graph may hold one); those of an earlier file are
    // hidden, not deleted.
    std::vector<std::unique_ptr<SplitterOutput>> outputs_;
    // Pins of earlier files live here until the filter is destroyed.
    std::vector<std::unique_ptr<SplitterOutput>> retired_;
    // Published after outputs_ is filled, so GetPin never indexes past it.
    std::atomic<std::size_t> visible_{0};
    std::mutex seekMutex_;
    // The segment start and stop in 100-ns units; sample times are sent relative to start_.
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    double rate_ = 1.0;
};

// --- input ---------------------------------------------------------------------------------

SplitterInput::SplitterInput(AviSplitter *splitter)
    : CBaseInputPin("AVI Splitter input", splitter, u"input pin"), splitter_(splitter) {}

HRESULT SplitterInput::CheckConnect(IPin *pin) {
    // The upstream pin must offer IAsyncReader; the interface is released again here, and
    // CompleteConnect asks for it anew.
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    hr = pin->QueryInterface(IAsyncReader::iid, reader.ReleaseAndGetVoidAddress());
    return SUCCEEDED(hr) ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT SplitterInput::CompleteConnect(IPin *receivePin) {
    HRESULT hr = CBasePin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    hr = receivePin->QueryInterface(IAsyncReader::iid, reader.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
    // A file that does not parse fails the connection.
    return splitter_->Open(reader.Get());
}

HRESULT SplitterInput::BreakConnect() {
    // Stops the threads, disconnects and hides the outputs, and drops the file before the base
    // class breaks the connection.
    splitter_->Close();
    return CBaseInputPin::BreakConnect();
}

// --- the filter ----------------------------------------------------------------------------

CMediaType MediaTypeOf(const AviStream &stream) {
    // A stream that cannot be expressed gives an empty CMediaType; Open creates no pin for it.
    const auto &d = stream.description;
    CMediaType mt;
    // The 40-byte BITMAPINFOHEADER goes into a VIDEOINFOHEADER, with any further format bytes
    // copied after it.
    if (d.type == Fourcc("vids") && d.format.size() >= 40) {
        BITMAPINFOHEADER bih{};
        std::memcpy(&bih, d.format.data(), sizeof bih);
        const std::size_t extra = d.format.size() - 40;
        std::vector<BYTE> format(sizeof(VIDEOINFOHEADER) + extra);
        VIDEOINFOHEADER vih{};
        // One unit's time: with scale 1 and rate 25, 400,000 (40 ms).
        vih.AvgTimePerFrame = stream.TimeOfUnit(1);
        vih.bmiHeader = bih;
        // The height is taken as a magnitude, since a bottom-up bitmap may store it negative.
        vih.rcSource = RECT{0, 0, bih.biWidth, std::abs(bih.biHeight)};
        vih.rcTarget = vih.rcSource;
        std::memcpy(format.data(), &vih, sizeof vih);
        if (extra) std::memcpy(format.data() + sizeof vih, d.format.data() + 40, extra);
        // A compressed format's FourCC becomes the subtype; uncompressed RGB is chosen by bit
        // depth, and any depth not listed gives no type.
        GUID subtype = vex::media::FourccGuid(bih.biCompression);
        if (bih.biCompression == BI_RGB) {
            switch (bih.biBitCount) {
                case 8:
                    subtype = MEDIASUBTYPE_RGB8;
                    break;
                case 16:
                    subtype = MEDIASUBTYPE_RGB555;
                    break;
                case 24:
                    subtype = MEDIASUBTYPE_RGB24;
                    break;
                case 32:
                    subtype = MEDIASUBTYPE_RGB32;
                    break;
                default:
                    return CMediaType();
            }
        }
        mt = CMediaType(MEDIATYPE_Video, subtype);
        mt.formattype = FORMAT_VideoInfo;
        mt.SetFormat(format.data(), static_cast<ULONG>(format.size()));
        mt.bFixedSizeSamples = bih.biCompression == BI_RGB;
        mt.bTemporalCompression = FALSE;
        // Uncompressed frames have a fixed size, biSizeImage; compressed ones vary.
        mt.lSampleSize = bih.biCompression == BI_RGB ? bih.biSizeImage : 0;
        return mt;
    }
    // 16 bytes is a wave format without cbSize; shorter formats are padded with zeros so cbSize
    // reads 0.
    if (d.type == Fourcc("auds") && d.format.size() >= 16) {
        std::vector<BYTE> format(d.format);
        if (format.size() < sizeof(WAVEFORMATEX)) format.resize(sizeof(WAVEFORMATEX), 0);
        WAVEFORMATEX wave{};
        std::memcpy(&wave, format.data(), sizeof wave);
        if (wave.nBlockAlign == 0 || wave.nChannels == 0) return CMediaType();
        // Bytes past the declared extra size are dropped.
        if (format.size() > sizeof(WAVEFORMATEX) + wave.cbSize)
            format.resize(sizeof(WAVEFORMATEX) + wave.cbSize);
        if (format.size() < sizeof(WAVEFORMATEX) + wave.cbSize) {
            wave.cbSize = 0;  // extra bytes promised but not there
            std::memcpy(format.data(), &wave, sizeof wave);
            format.resize(sizeof(WAVEFORMATEX));
        }
        mt = CMediaType(MEDIATYPE_Audio, vex::media::FourccGuid(wave.wFormatTag));
        mt.formattype = FORMAT_WaveFormatEx;
        mt.SetFormat(format.data(), static_cast<ULONG>(format.size()));
        mt.bFixedSizeSamples = TRUE;
        // Audio samples are sized by the block alignment.
        mt.lSampleSize = wave.nBlockAlign;
        return mt;
    }
    return CMediaType();
}

// Parses the new file before touching the current one, so a failed parse leaves the current file
// and pins as they were.
HRESULT AviSplitter::Open(IAsyncReader *reader) {
    std::lock_guard state(StateLock());
    LONGLONG total = 0, available = 0;
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr)) return hr;
    // Only the bytes available now count as the file; a negative count is taken as 0.
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<LONGLONG>(available, 0));
    // Reads in pieces of at most 1 GiB, since SyncRead takes a LONG; it stops at the first piece
    // not fully read and returns the bytes of whole pieces done.
    AviReadFunction read = [reader](std::uint64_t offset, BYTE *buffer, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            const LONG piece = static_cast<LONG>(std::min<std::size_t>(length - done, 1u << 30));
            if (reader->SyncRead(static_cast<LONGLONG>(offset + done), piece, buffer + done) !=
                S_OK)
                break;
            done += static_cast<std::size_t>(piece);
        }
        return done;
    };
    AviFile file;
    hr = ParseAviFile(read, size, &file);
    kMediaTrace.Call(hr, "AVI Splitter::Open", file.streams.size(), " streams, index ",
                     file.indexSource);
    if (FAILED(hr)) return hr;
    // The old file is closed only once the new one parsed.
    Close();
    reader_ = reader;
    file_ = std::move(file);
    for (std::size_t i = 0; i < file_.streams.size(); ++i) {
        const auto &s = file_.streams[i];
        CMediaType type = MediaTypeOf(s);
        // Streams with no usable type get no pin but keep their index, so pin names and stream
        // numbers follow the file's numbering.
        if (!type.IsValid()) continue;
        // The buffer size is the largest chunk, at least 1 and at most the largest LONG.
        std::uint32_t largest = 1;
        for (const auto &c : s.chunks) largest = std::max(largest, c.size);
        // Two digits of the stream index: stream 3 is named "Stream 03"; the stream limit keeps
        // the index below 100.
        std::u16string name = u"Stream 00";
        name[7] = static_cast<char16_t>(u'0' + i / 10);
        name[8] = static_cast<char16_t>(u'0' + i % 10);
        outputs_.push_back(std::make_unique<SplitterOutput>(
            this, i, name, std::move(type),
            static_cast<LONG>(std::min<std::uint32_t>(largest, 0x7FFFFFFF))));
    }
    // A file with no playable stream is closed again and rejected.
    if (outputs_.empty()) {
        Close();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    {
        // A new file plays from 0 to its full duration at the normal rate.
        std::lock_guard lock(seekMutex_);
        start_ = 0;
        stop_ = file_.Duration();
        rate_ = 1.0;
    }
    visible_ = outputs_.size();
    // Tells the graph the set of pins has changed.
    IncrementPinVersion();
    return S_OK;
}

// Threads stop before their pins are disconnected and hidden, and before the file they read is
// dropped.
void AviSplitter::Close() {
    std::lock_guard state(StateLock());
    for (auto &o : outputs_) {
        o->StopThread();
        // Both ends are disconnected, the peer first, so the graph holds no half connection.
        if (IPin *peer = o->GetConnected()) {
            peer->Disconnect();
            o->Disconnect();
        }
        retired_.push_back(std::move(o));
    }
    outputs_.clear();
    visible_ = 0;
    reader_.Reset();
    file_ = AviFile{};
    IncrementPinVersion();
}

void AviSplitter::Positions(REFERENCE_TIME *current, REFERENCE_TIME *stop) {
    std::lock_guard lock(seekMutex_);
    if (current) {
        REFERENCE_TIME played = 0;
        // The current position is the segment start plus the furthest time any output has
        // delivered, capped at the stop.
        for (const auto &o : outputs_) played = std::max(played, o->LastTime());
        *current = std::min(start_ + played, stop_);
    }
    if (stop) *stop = stop_;
}

HRESULT AviSplitter::Seek(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) {
    const DWORD currentHow = currentFlags & kPositioningMask;
    const DWORD stopHow = stopFlags & kPositioningMask;
    // A pointer may be null only when its flags ask for no positioning.
    if ((currentHow != AM_SEEKING_NoPositioning && !current) ||
        (stopHow != AM_SEEKING_NoPositioning && !stop))
        return E_POINTER;
    // The state lock is taken before seekMutex_.
    std::lock_guard state(StateLock());
    std::lock_guard lock(seekMutex_);
    REFERENCE_TIME played = 0;
    for (const auto &o : outputs_) played = std::max(played, o->LastTime());
    // Relative positions count from where playback is now, not from the segment start.
    REFERENCE_TIME newStart = start_ + played, newStop = stop_;
    const REFERENCE_TIME duration = file_.Duration();
    switch (currentHow) {
        case AM_SEEKING_AbsolutePositioning:
            newStart = *current;
            break;
        case AM_SEEKING_RelativePositioning:
            newStart += *current;
            break;
        case AM_SEEKING_IncrementalPositioning:
            newStart += *current;
            break;
        default:
            break;
    }
    switch (stopHow) {
        case AM_SEEKING_AbsolutePositioning:
            newStop = *stop;
            break;
        case AM_SEEKING_RelativePositioning:
            newStop += *stop;
            break;
        case AM_SEEKING_IncrementalPositioning:
            // An incremental stop counts from the new start: a start of 10 s and a stop of 5 s
            // give a stop at 15 s.
            newStop = newStart + *stop;
            break;
        default:
            break;
    }
    // Positions are kept inside the file, and the stop not before the start: a start of -1 s
    // becomes 0.
    newStart = std::clamp<REFERENCE_TIME>(newStart, 0, duration);
    newStop = std::clamp<REFERENCE_TIME>(newStop, newStart, duration);
    // Running threads go on from the new position (the current one when only the stop
    // changes).
    const bool active = IsActive();
    // The flush begins before the threads are joined, so a thread held in a downstream delivery
    // can return; ending it afterwards readies downstream for the new samples.
    if (active) {
        for (auto &o : outputs_)
            if (o->IsConnected()) o->DeliverBeginFlush();
        for (auto &o : outputs_) o->StopThread();
        for (auto &o : outputs_)
            if (o->IsConnected()) o->DeliverEndFlush();
    }
    start_ = newStart;
    stop_ = newStop;
    if (active)
        for (auto &o : outputs_) o->StartThread(start_, stop_, rate_);
    // The values are written back as clamped.
    if (current) *current = start_;
    if (stop) *stop = stop_;
    return S_OK;
}

HRESULT AviSplitter::SetRate(double rate) {
    // The samples' times are not scaled (nor the sound resampled): only the normal rate plays
    // as it says.
    if (rate != 1.0) return E_INVALIDARG;
    std::lock_guard lock(seekMutex_);
    rate_ = rate;
    return S_OK;
}

// --- outputs -------------------------------------------------------------------------------

SplitterOutput::SplitterOutput(AviSplitter *splitter, std::size_t stream,
                               const std::u16string &name, CMediaType type, LONG bufferSize)
    : CBaseOutputPin("AVI Splitter output", splitter, name.c_str()),
      CSplitterSeeking(splitter, false),
      splitter_(splitter),
      stream_(stream),
      type_(std::move(type)),
      bufferSize_(std::max<LONG>(bufferSize, 1)) {}

// The thread starts only after the base class activates the pin, and only for a connected pin.
HRESULT SplitterOutput::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr) || !IsConnected()) return hr;
    quit_ = false;
    splitter_->StartPin(this);
    return S_OK;
}

HRESULT SplitterOutput::Inactive() {
    // quit_ is set before deactivation, so the thread stops at its next chunk once its buffer wait
    // returns.
    quit_ = true;
    const HRESULT hr = CBaseOutputPin::Inactive();  // decommits: a waiting GetBuffer returns
    StopThread();
    return hr;
}

void SplitterOutput::StartThread(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Does nothing for an unconnected pin or one whose thread still runs.
    if (!IsConnected() || thread_.joinable()) return;
    quit_ = false;
    // lastTime_ starts at 0 for each segment, since it is relative to the segment start.
    lastTime_ = 0;
    thread_ = std::thread([this, start, stop, rate] { ThreadMain(start, stop, rate); });
}

void SplitterOutput::StopThread() {
    // With no thread running, only the flag is set.
    quit_ = true;
    if (thread_.joinable()) thread_.join();
}

// Reads the file and reader without a lock; Close and Seek stop every thread before changing them.
void SplitterOutput::ThreadMain(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    const AviStream &stream = splitter_->File().streams[stream_];
    IAsyncReader *reader = splitter_->Reader();
    DeliverNewSegment(start, stop, rate);
    bool first = true;
    // For video this is the key frame at or before start, so decoding can begin there.
    std::size_t i = stream.ChunkAt(start);
    for (; i < stream.chunks.size() && !quit_; ++i) {
        const AviChunk &c = stream.chunks[i];
        const REFERENCE_TIME t0 = stream.TimeOfUnit(c.unit);
        // Stops at the first chunk starting at or past the stop, unless both are 0, so a file of
        // zero duration still delivers chunks at time 0.
        if (t0 >= stop && !(t0 == 0 && stop == 0)) break;
        // A zero-size chunk sends nothing but still holds its unit from Finalize.
        if (c.size == 0) continue;  // a dropped frame keeps its time only
        const bool audio =
            stream.description.type == Fourcc("auds") && stream.description.sampleSize;
        // An audio chunk covers its size in blocks: 4096 bytes with sampleSize 4 is 1024 units,
        // and t1 is the time after them.
        const std::uint64_t units = audio ? c.size / stream.description.sampleSize : 1;
        const REFERENCE_TIME t1 = stream.TimeOfUnit(c.unit + units);
        ComPtr<IMediaSample> sample;
        // Failing to get a buffer, as when the allocator is decommitted, ends the thread without
        // end of stream.
        if (FAILED(GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0))) return;
        // A buffer smaller than the chunk also ends the thread; DecideBufferSize asks for the
        // largest chunk.
        if (static_cast<std::uint32_t>(sample->GetSize()) < c.size) return;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const HRESULT read =
            reader->SyncRead(static_cast<LONGLONG>(c.offset), static_cast<LONG>(c.size), data);
        if (read != S_OK) {
            // The file changed under us (cut while playing): what was read is all there is.
            if (FAILED(read)) splitter_->ReadFailed(read);
            break;
        }
        sample->SetActualDataLength(static_cast<LONG>(c.size));
        // Times are relative to the segment start: with start at 10 s, a chunk at 9.6 s gets s =
        // -0.4 s.
        REFERENCE_TIME s = t0 - start, e = t1 - start;
        sample->SetTime(&s, &e);
        sample->SetSyncPoint(c.keyFrame ? TRUE : FALSE);
        // Samples ending at or before the start, such as the key-frame lead-in of a seek, are
        // preroll; samples with no time range are not.
        sample->SetPreroll(e <= 0 && t1 != t0 ? TRUE : FALSE);
        // The first sample after each start is marked as a discontinuity.
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        first = false;
        const HRESULT hr = Deliver(sample.Get());
        if (hr != S_OK) return;  // flushing, stopping or refused: no end of stream
        ++passed_;
        // Never negative, so preroll samples do not move the position backwards.
        lastTime_ = std::max<REFERENCE_TIME>(e, 0);
    }
    // When asked to quit, no end of stream is sent, since the segment is restarting or stopping.
    if (!quit_) DeliverEndOfStream();
}

}  // namespace

HRESULT CreateAviSplitter(IUnknown *outer, REFIID riid, void **object) {
    // Creates the filter, aggregated by outer when it is given, and returns the interface riid
    // asks for.
    return HandOutNewObject(outer, riid, object, [&] { return new AviSplitter(outer); });
}

}  // namespace vex::media
