/*
 * A transform filter that encodes raw video to MPEG-2 or H.264 on a worker thread. Receive checks
 * each sample, converts it into a pooled picture and queues it. Work takes the pictures in order,
 * encodes them through the VideoEncoderCore and delivers the packets, and an end-of-stream marker
 * queued behind them makes it drain the encoder. queueLock_ and queueChanged_ guard the queue and
 * quit_, which both threads share, while the atomic counters and workerResult_ carry statistics
 * and failures back. The output type comes from opening a probe encoder, and the first sample's
 * field flags may reopen the real encoder and change that type.
 */
#include "video_encoder_filter.h"

#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "packet_delivery.h"

namespace vex::codecs {
namespace {

// The MPEG-2 encoder's parameters, handed to CodecConfig through RowsOf.
const std::array kMpeg2Params{
    ParamRow{u"Bit Rate", CodecParam::BitRate, 15'000'000, 500'000, 80'000'000},
    ParamRow{u"Minimum Bit Rate", CodecParam::MinBitRate, 0, 0, 80'000'000},
    ParamRow{u"Maximum Bit Rate", CodecParam::MaxBitRate, 25'000'000, 0, 80'000'000},
    ParamRow{u"Constant Bit Rate", CodecParam::ConstantBitRate, 0, 0, 1},
    ParamRow{u"GOP Length", CodecParam::GopLength, 15, 1, 300},
    ParamRow{u"B Frames", CodecParam::BFrames, 2, 0, 4},
    ParamRow{u"Profile", CodecParam::Profile, FF_PROFILE_MPEG2_MAIN, 0, 5},
    ParamRow{u"Level", CodecParam::Level, 4, 4, 10},
    ParamRow{u"Interlace", CodecParam::Interlace, 1, 0, 1},
    ParamRow{u"Drop Late (ms)", CodecParam::DropLateMs, 500, 0, 10'000},
};

// The H.264 table has no Minimum Bit Rate or Level row but adds Speed; Settings sends level -1 for
// it.
const std::array kH264Params{
    ParamRow{u"Bit Rate", CodecParam::BitRate, 12'000'000, 200'000, 80'000'000},
    ParamRow{u"Maximum Bit Rate", CodecParam::MaxBitRate, 0, 0, 80'000'000},
    ParamRow{u"Constant Bit Rate", CodecParam::ConstantBitRate, 0, 0, 1},
    ParamRow{u"GOP Length", CodecParam::GopLength, 30, 1, 600},
    ParamRow{u"B Frames", CodecParam::BFrames, 0, 0, 4},
    ParamRow{u"Profile", CodecParam::Profile, FF_PROFILE_H264_HIGH, 66, 122},
    ParamRow{u"Interlace", CodecParam::Interlace, 1, 0, 1},
    ParamRow{u"Speed", CodecParam::Speed, 0, 0, 9},
    ParamRow{u"Drop Late (ms)", CodecParam::DropLateMs, 500, 0, 10'000},
};

// Any codec other than H.264 gets the MPEG-2 rows.
std::span<const ParamRow> RowsOf(AVCodecID codec) {
    if (codec == AV_CODEC_ID_H264) return kH264Params;
    return kMpeg2Params;
}

// The input pin reports pictures encoded and dropped (vexgraph prints them).
class CEncoderInputPin final : public CTransformInputPin, public vex::media::IPinCounters {
public:
    explicit CEncoderInputPin(CVideoEncoderFilter *filter)
        : CTransformInputPin(filter), encoder_(filter) {}
    // The three IUnknown methods forward to the transform pin, so both bases share its lookup and
    // reference count.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return CTransformInputPin::QueryInterface(riid, object);
    }
    ULONG AddRef() override { return CTransformInputPin::AddRef(); }
    ULONG Release() override { return CTransformInputPin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == vex::media::IPinCounters::iid)
            return GetInterface(static_cast<vex::media::IPinCounters *>(this), object);
        return CTransformInputPin::NonDelegatingQueryInterface(riid, object);
    }
    // Reports pictures encoded as passed; the received count is not asked for.
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        return encoder_->GetStatistics(nullptr, passed, dropped);
    }

private:
    CVideoEncoderFilter *encoder_;
};

}  // namespace

CVideoEncoderFilter::CVideoEncoderFilter(LPUNKNOWN outer, AVCodecID codec)
    : CTransformFilter(
          codec == AV_CODEC_ID_H264 ? "H.264 encoder" : "MPEG-2 encoder", outer,
          codec == AV_CODEC_ID_H264 ? CLSID_H264VideoEncoder : CLSID_Mpeg2VideoEncoder),
      CodecConfig(codec == AV_CODEC_ID_H264 ? CLSID_H264VideoEncoder : CLSID_Mpeg2VideoEncoder,
                  RowsOf(codec)),
      codec_(codec) {
    // Replaces the pin held in input_ with one that also answers IPinCounters.
    delete input_;
    input_ = new CEncoderInputPin(this);
}

CUnknown *CVideoEncoderFilter::CreateMpeg2(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CVideoEncoderFilter(outer, AV_CODEC_ID_MPEG2VIDEO);
}

CUnknown *CVideoEncoderFilter::CreateH264(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CVideoEncoderFilter(outer, AV_CODEC_ID_H264);
}

HRESULT CVideoEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // IPersistStream is answered with the IModuleConfig pointer.
    if (riid == ModuleConfig::IModuleConfig::iid || riid == IPersistStream::iid)
        return GetInterface(static_cast<ModuleConfig::IModuleConfig *>(this), object);
    if (riid == IEncoderStatistics::iid)
        return GetInterface(static_cast<IEncoderStatistics *>(this), object);
    if (riid == ISpecifyPropertyPages::iid)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CVideoEncoderFilter::GetStatistics(LONGLONG *received, LONGLONG *encoded,
                                           LONGLONG *dropped) {
    // Any pointer may be null; the counters are atomics read without the queue lock.
    if (received) *received = received_.load();
    if (encoded) *encoded = encoded_.load();
    if (dropped) *dropped = dropped_.load();
    return S_OK;
}

VideoEncoderSettings CVideoEncoderFilter::Settings() const {
    VideoEncoderSettings s;
    s.codec = codec_;
    s.bitRate = Param(CodecParam::BitRate);
    s.minBitRate = Param(CodecParam::MinBitRate);
    s.maxBitRate = Param(CodecParam::MaxBitRate);
    s.constantBitRate = Param(CodecParam::ConstantBitRate) != 0;
    s.gopLength = Param(CodecParam::GopLength);
    s.bFrames = Param(CodecParam::BFrames);
    s.profile = Param(CodecParam::Profile);
    // H.264 has no Level parameter, so -1 leaves the level to the codec.
    s.level = codec_ == AV_CODEC_ID_H264 ? -1 : Param(CodecParam::Level);
    s.interlace = Param(CodecParam::Interlace) != 0;
    s.speed = Param(CodecParam::Speed);
    return s;
}

HRESULT CVideoEncoderFilter::CheckInputType(const CMediaType *in) {
    StreamFormat f;
    // Takes only raw video with a positive frame time and an even height, since each 4:2:0 chroma
    // row is made from two lines.
    if (!ReadStreamFormat(*in, f) || f.codec != AV_CODEC_ID_RAWVIDEO || f.frameTime <= 0 ||
        f.height % 2 != 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Opens a throwaway encoder once per input connection to learn the compressed type, global header
// included, and caches it until BreakConnect clears it. Settings changed after that do not alter
// the cached type.
HRESULT CVideoEncoderFilter::OutputType(CMediaType *out) {
    if (!outputType_.IsValid()) {
        StreamFormat in;
        if (!ReadStreamFormat(InputPin()->CurrentMediaType(), in)) return E_UNEXPECTED;
        VideoEncoderCore probe;
        std::string error;
        if (!probe.Open(in, Settings(), &error)) {
            vex::media::kMediaTrace.Call(E_FAIL, "video encoder open", error);
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        outputType_ = CompressedVideoType(probe.OutputFormat());
    }
    *out = outputType_;
    return S_OK;
}

// Only the exact type OutputType builds is accepted.
HRESULT CVideoEncoderFilter::CheckTransform(const CMediaType *, const CMediaType *out) {
    CMediaType mine;
    const HRESULT hr = OutputType(&mine);
    if (FAILED(hr)) return hr;
    return mine == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoEncoderFilter::GetMediaType(int position, CMediaType *out) {
    // The filter offers a single output type.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return OutputType(out);
}

HRESULT CVideoEncoderFilter::BreakConnect(PIN_DIRECTION direction) {
    // Only a new input connection can change the output type, so the cached type is dropped with
    // the old one.
    if (direction == PINDIR_INPUT) outputType_ = CMediaType();
    return S_OK;
}

HRESULT CVideoEncoderFilter::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) {
    const BITMAPINFOHEADER *bitmap = InputPin()->CurrentMediaType().Bitmap();
    if (bitmap == nullptr) return E_UNEXPECTED;
    // Four buffers, each a whole packed picture plus 64 KiB: 1920x1080 asks for 4,147,200 + 65,536
    // = 4,212,736 bytes. The call fails if the allocator grants less.
    ALLOCATOR_PROPERTIES want{4, bitmap->biWidth * std::abs(bitmap->biHeight) * 2 + 65536, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CVideoEncoderFilter::StartStreaming() {
    StreamFormat in;
    if (!ReadStreamFormat(InputPin()->CurrentMediaType(), in)) return E_UNEXPECTED;
    frameTime_ = in.frameTime;
    // On a clock (live) the queue holds what may wait up to the drop limit; without one nothing
    // is dropped, and a short queue keeps the converted pictures warm in the cache.
    const int dropLate = Param(CodecParam::DropLateMs);
    // Milliseconds to 100 ns units; a drop limit of 0 still sizes the queue as for 500 ms.
    // Example: 500 ms at 25 frames a second gives 5,000,000 / 400,000 = 12 pictures, which is then
    // kept within kMinQueueDepth and kMaxQueueDepth.
    const LONGLONG waitTime = (dropLate > 0 ? dropLate : 500) * 10'000LL;
    queueDepth_ = kMinQueueDepth;
    if (Clock())
        queueDepth_ = static_cast<size_t>(std::clamp<LONGLONG>(
            waitTime / std::max<REFERENCE_TIME>(frameTime_, 1), kMinQueueDepth, kMaxQueueDepth));
    std::string error;
    // A failed open ends the start before any counter is reset or the worker is started.
    if (!encoder_.Open(in, Settings(), &error)) return E_FAIL;
    // Only a VideoInfo connection with Interlace on looks at the first sample's field flags; other
    // connections keep the scan their format states.
    scanFromSamples_ = InputPin()->CurrentMediaType().formattype == FORMAT_VideoInfo &&
                       Param(CodecParam::Interlace) != 0;
    newOutputType_.reset();
    received_ = 0;
    encoded_ = 0;
    dropped_ = 0;
    // Cleared so a failure stored in an earlier run does not refuse samples in this one.
    workerResult_ = S_OK;
    {
        std::lock_guard lock(queueLock_);
        queue_.clear();
        quit_ = false;
    }
    // Started last, once the encoder and the queue are ready.
    worker_ = std::thread([this] { Work(); });
    return S_OK;
}

HRESULT CVideoEncoderFilter::StopStreaming() {
    {
        std::lock_guard lock(queueLock_);
        // Set under the lock so that neither the Receive wait nor the worker wait can miss it.
        quit_ = true;
    }
    queueChanged_.notify_all();
    // The output is inactive by now: a delivery in progress fails and the thread ends.
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(queueLock_);
        queue_.clear();  // the pictures left go back to the pool before it closes
    }
    // Closed after the join, once the worker is done with the encoder.
    encoder_.Close();
    return S_OK;
}

HRESULT CVideoEncoderFilter::DeliverPacket(const AVPacket &packet) {
    std::optional<CMediaType> type;
    // The swap takes the pending type out, so only the first packet after a scan change carries
    // it.
    type.swap(newOutputType_);
    return vex::codecs::DeliverPacket(*OutputPin(), packet, encoder_.TimeBase(), frameTime_, false,
                                      false, type ? &*type : nullptr);
}

bool CVideoEncoderFilter::IsLate(REFERENCE_TIME start) {
    const int dropLate = Param(CodecParam::DropLateMs);
    // Only a running filter with a drop limit and a clock drops anything. Example: with 500 ms, a
    // picture at 1 s is late once the clock passes the stream start plus 1.5 s.
    if (dropLate <= 0 || State() != State_Running) return false;
    vex::ComPtr<IReferenceClock> clock = Clock();
    REFERENCE_TIME now = 0;
    return clock && SUCCEEDED(clock->GetTime(&now)) &&
           StreamStartTime() + start + dropLate * 10'000LL < now;
}

bool CVideoEncoderFilter::IsDue(REFERENCE_TIME start) {
    // True once the picture's start time has come on the clock; false with no clock or when the
    // filter is not running.
    if (State() != State_Running) return false;
    vex::ComPtr<IReferenceClock> clock = Clock();
    REFERENCE_TIME now = 0;
    return clock && SUCCEEDED(clock->GetTime(&now)) && StreamStartTime() + start <= now;
}

HRESULT CVideoEncoderFilter::Receive(IMediaSample *in) {
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(in->GetTime(&start, &stop))) return S_OK;  // a picture without a time: skipped
    const HRESULT failed = workerResult_.load();
    // A failure the worker stored is handed upstream for every later sample, so the source stops.
    if (FAILED(failed)) return failed;
    // Counted before the checks, so the received count includes late and short pictures.
    ++received_;
    if (IsLate(start)) {
        ++dropped_;
        return S_OK;
    }
    const BITMAPINFOHEADER *bitmap = InputPin()->CurrentMediaType().Bitmap();
    // Width times height times two bytes is one packed 4:2:2 picture; a negative (top-down) height
    // counts by its size.
    const LONG size = bitmap->biWidth * std::abs(bitmap->biHeight) * 2;
    if (in->GetActualDataLength() < size) {
        ++dropped_;  // a short picture cannot be encoded: given up and counted
        return S_OK;
    }
    if (scanFromSamples_) {
        // Cleared first, so only the first picture that gets this far is examined, even if the
        // reopen fails.
        scanFromSamples_ = false;
        const HRESULT hr = TakeScanFromSample(in);
        if (FAILED(hr)) return hr;
    }
    BYTE *data = nullptr;
    in->GetPointer(&data);
    {
        std::unique_lock lock(queueLock_);
        // With a full queue, a live picture that is already due is dropped; otherwise Receive
        // blocks until the worker takes a picture or streaming stops.
        if (queue_.size() >= queueDepth_) {
            if (IsDue(start)) {
                ++dropped_;  // live: the picture is given up, capture goes on
                return S_OK;
            }
            // Ahead of the clock, or no clock at all: the source is faster than real time, so
            // it waits for the encoder.
            queueChanged_.wait(lock, [&] { return queue_.size() < queueDepth_ || quit_; });
            // Stopping during the wait refuses the picture.
            if (quit_) return VFW_E_WRONG_STATE;
        }
    }
    // Converted outside the lock, while the worker goes on encoding. Only this thread adds
    // pictures, so the room found above is still there.
    Pending pending;
    pending.picture = encoder_.Convert(data);
    // A conversion that runs out of memory fails the sample upstream.
    if (!pending.picture) return E_OUTOFMEMORY;
    pending.start = start;
    {
        std::lock_guard lock(queueLock_);
        // Stopping during the conversion drops the picture, and its planes go back to the pool
        // with `pending`.
        if (quit_) return VFW_E_WRONG_STATE;
        queue_.push_back(std::move(pending));
    }
    // Wakes the worker waiting for a picture.
    queueChanged_.notify_all();
    return S_OK;
}

HRESULT CVideoEncoderFilter::TakeScanFromSample(IMediaSample *sample) {
    // The type-specific flags of a video sample: an interleaved (two-field) frame, and whether
    // field 1 (the top one) comes first.
    constexpr DWORD kInterleavedFrame = 0x0002;
    constexpr DWORD kField1First = 0x0001;
    StreamFormat connected;
    if (!ReadStreamFormat(InputPin()->CurrentMediaType(), connected)) return E_UNEXPECTED;
    StreamFormat in = connected;
    vex::ComPtr<IMediaSample2> sample2;
    AM_SAMPLE2_PROPERTIES p{};
    // Only the properties up to and including the type-specific flags are requested.
    constexpr DWORD size = offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + sizeof(DWORD);
    if (SUCCEEDED(sample->QueryInterface(IMediaSample2::iid, sample2.ReleaseAndGetVoidAddress())) &&
        SUCCEEDED(sample2->GetProperties(size, reinterpret_cast<BYTE *>(&p))) &&
        (p.dwTypeSpecificFlags & kInterleavedFrame)) {
        in.interlaced = true;
        in.topFieldFirst = (p.dwTypeSpecificFlags & kField1First) != 0;
    }
    // The first picture: nothing is queued, so the worker does not touch the encoder.
    std::lock_guard lock(queueLock_);
    // With an empty queue, holding the lock keeps the worker from encoding while the encoder is
    // replaced. If pictures are already queued, the scan is left as it is.
    if (!queue_.empty()) return S_OK;
    const auto open = [&](const StreamFormat &format) {
        std::string error;
        if (encoder_.Open(format, Settings(), &error)) return true;
        vex::media::kMediaTrace.Call(E_FAIL, "video encoder open", error);
        return false;
    };
    // The encoder is reopened only when the picture is interlaced, whether by its flags or by the
    // connected format.
    if (in.interlaced && !open(in)) return E_FAIL;
    CMediaType now = CompressedVideoType(encoder_.OutputFormat());
    // An unchanged compressed type needs nothing from downstream.
    if (now == OutputPin()->CurrentMediaType()) return S_OK;
    IPin *peer = OutputPin()->GetConnected();
    if (peer && peer->QueryAccept(&now) == S_OK) {
        // DeliverPacket sends the new type with the next packet.
        newOutputType_ = std::move(now);
        return S_OK;
    }
    // Downstream keeps the type it connected with, so the pictures do too.
    vex::media::kMediaTrace.Write("video encoder: downstream refuses the scan of the pictures");
    // Reopens with the connected format, so the stream matches the type downstream holds.
    if (in.interlaced && !open(connected)) return E_FAIL;
    return S_OK;
}

HRESULT CVideoEncoderFilter::EndOfStream() {
    {
        std::lock_guard lock(queueLock_);
        Pending end;
        end.endOfStream = true;
        // The marker queues behind the pictures, so all of them are encoded before the drain. It
        // ignores queueDepth_, so the upstream thread never waits here.
        queue_.push_back(std::move(end));
    }
    queueChanged_.notify_all();
    return S_OK;  // the worker drains the encoder and passes the end on
}

HRESULT CVideoEncoderFilter::BeginFlush() {
    {
        std::lock_guard lock(queueLock_);
        // Queued pictures are thrown away, while one the worker has already taken is still
        // encoded.
        queue_.clear();
    }
    // Also wakes a Receive blocked on a full queue.
    queueChanged_.notify_all();
    return CTransformFilter::BeginFlush();
}

void CVideoEncoderFilter::Work() {
    const auto deliver = [&](const AVPacket &p) { return DeliverPacket(p); };
    for (;;) {
        Pending picture;
        {
            std::unique_lock lock(queueLock_);
            // quit_ takes precedence over pictures left in the queue; StopStreaming clears those.
            queueChanged_.wait(lock, [&] { return !queue_.empty() || quit_; });
            if (quit_) return;
            picture = std::move(queue_.front());
            queue_.pop_front();
        }
        // Room has opened, so a Receive waiting on a full queue is woken.
        queueChanged_.notify_all();
        if (picture.endOfStream) {
            // Drains the encoder's delayed packets before the end is passed downstream.
            encoder_.Flush(deliver);
            if (OutputPin()->IsConnected()) OutputPin()->DeliverEndOfStream();
            continue;
        }
        // Checked again, as a picture may have gone late while it waited in the queue.
        if (IsLate(picture.start)) {
            ++dropped_;  // waited too long in the queue
        } else {
            const HRESULT hr = encoder_.Encode(std::move(picture.picture), picture.start, deliver);
            if (SUCCEEDED(hr)) {
                ++encoded_;
            } else if (hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
                workerResult_ = hr;  // refused downstream: later pictures are refused too
            }
        }
    }
}

}  // namespace vex::codecs
