/*
 * Demultiplexes an MPEG program stream or an MP4/MOV file read through the input pin's
 * IAsyncReader, offering at most one video and one audio output pin with compressed types.
 * ParseInput opens the file through I/O callbacks that read at position_, builds the pins,
 * computes origin_ and duration_, and then closes the file again. Pause reopens it and starts a
 * thread that runs StreamPackets until the data ends or stopping_ is set. Seek and the thread
 * share start_, stop_ and played_ under positionLock_, and a new start while streaming restarts
 * the thread behind a flush. For MP4, two parameters can switch off delivery of video or audio.
 */
#include "demux_filter.h"

#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "packet_delivery.h"

namespace vex::codecs {
namespace {

// Size of the buffer handed to libavformat's I/O context, which is freed in CloseFile.
constexpr int kIoBufferSize = 64 * 1024;
constexpr REFERENCE_TIME kSecond = 10'000'000;
// A seek that finds the pictures' next key frame after the position tries again this much
// earlier, a few times, and then from the start of the file.
constexpr REFERENCE_TIME kSeekBackStep = kSecond;
// Attempts run from 0 to 5, so there are six tries, the last one from the file's start.
constexpr int kSeekAttempts = 5;
// Packets read (or failed reads) in search of the pictures' first key frame after a seek.
constexpr int kKeyFrameSearchLimit = 4096;
// Sound packets may overlap a little (rounding of their times); more is a wrong time.
constexpr REFERENCE_TIME kSoundBackTolerance = kSecond / 100;
// Both default to 1 (deliver); 0 switches that stream off in StreamPackets.
const std::array kMp4DemuxParams{
    ParamRow{u"Deliver Video", Mp4DemuxParam::EnableVideo, 1, 0, 1},
    ParamRow{u"Deliver Audio", Mp4DemuxParam::EnableAudio, 1, 0, 1},
};

bool Supported(AVCodecID codec) {
    // Only codecs that have a subtype get a pin; other streams are ignored.
    return SubtypeOfCodec(codec) != GUID_NULL;
}

}  // namespace

// --- pins ----------------------------------------------------------------------------------

CDemuxInputPin::CDemuxInputPin(CDemuxFilter *filter)
    : CBaseInputPin("demux input", filter, u"Input"), demux_(filter) {}

HRESULT CDemuxInputPin::CheckMediaType(const CMediaType *type) {
    // Any byte stream is accepted here; whether it parses is decided in CompleteConnect.
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxInputPin::CheckConnect(IPin *pin) {
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    vex::ComPtr<IAsyncReader> r;
    // Only a peer with IAsyncReader can be pulled from, so other peers are refused before the
    // connection completes.
    return SUCCEEDED(pin->QueryInterface(IAsyncReader::iid, r.ReleaseAndGetVoidAddress()))
               ? S_OK
               : VFW_E_NO_TRANSPORT;
}

HRESULT CDemuxInputPin::CompleteConnect(IPin *receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    hr = receivePin->QueryInterface(IAsyncReader::iid, reader.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
    // ParseInput reads the file through reader, so reader must be set before the call. On failure
    // it is dropped, and the returned error makes the connection fail.
    hr = demux_->ParseInput();
    if (FAILED(hr)) reader = nullptr;
    return hr;
}

HRESULT CDemuxInputPin::BreakConnect() {
    // The outputs go first, while the reader they were parsed from is still held.
    demux_->RemoveOutputs();
    reader = nullptr;
    return CBaseInputPin::BreakConnect();
}

CDemuxOutputPin::CDemuxOutputPin(CDemuxFilter *filter, const char16_t *name, const CMediaType &type,
                                 int streamIndex)
    : CBaseOutputPin("demux output", filter, name),
      CSplitterSeeking(filter, true),
      type_(type),
      streamIndex_(streamIndex) {}

HRESULT CDemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // Seeking requests on an output pin are answered by its CSplitterSeeking base.
    if (riid == IMediaSeeking::iid) return GetInterface(static_cast<IMediaSeeking *>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CDemuxOutputPin::CheckMediaType(const CMediaType *type) {
    return *type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxOutputPin::GetMediaType(int position, CMediaType *type) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT CDemuxOutputPin::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) {
    const BITMAPINFOHEADER *bitmap = type_.Bitmap();
    // Example: 1920×1080 asks 2,073,600 bytes, and 352×288 is raised to the 1 MiB floor. Sound
    // pins take 256 KiB buffers.
    const LONG size =
        bitmap ? std::max<LONG>(bitmap->biWidth * std::abs(bitmap->biHeight), 1 << 20) : 256 * 1024;
    ALLOCATOR_PROPERTIES want{bitmap ? 6 : 32, size, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

// --- the filter ----------------------------------------------------------------------------

CDemuxFilter::CDemuxFilter(LPUNKNOWN outer, bool mp4)
    : CBaseFilter(mp4 ? "MP4 demultiplexer" : "MPEG demultiplexer", outer,
                  mp4 ? CLSID_Mp4Demultiplexer : CLSID_MpegDemultiplexer),
      CodecConfig(mp4 ? CLSID_Mp4Demultiplexer : CLSID_MpegDemultiplexer,
                  mp4 ? std::span<const ParamRow>(kMp4DemuxParams) : std::span<const ParamRow>()),
      mp4_(mp4),
      input_(this) {}

CDemuxFilter::~CDemuxFilter() {
    StopThread();
    CloseFile();
}

CUnknown *CDemuxFilter::CreateMpeg(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CDemuxFilter(outer, false);
}

CUnknown *CDemuxFilter::CreateMp4(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CDemuxFilter(outer, true);
}

HRESULT CDemuxFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // Both interfaces are answered with the IModuleConfig pointer, and only by the MP4 filter; the
    // MPEG filter has no parameters.
    if (mp4_ && (riid == ModuleConfig::IModuleConfig::iid || riid == IPersistStream::iid))
        return GetInterface(static_cast<ModuleConfig::IModuleConfig *>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

int CDemuxFilter::GetPinCount() {
    return 1 + static_cast<int>(outputs_.size());
}

CBasePin *CDemuxFilter::GetPin(int n) {
    if (n == 0) return &input_;
    // Pin 0 is the input, pins 1 to n map to outputs_[n-1], and any other index gives null.
    if (n > 0 && n <= static_cast<int>(outputs_.size()))
        return outputs_[static_cast<size_t>(n - 1)].get();
    return nullptr;
}

int CDemuxFilter::ReadCallback(void *opaque, uint8_t *data, int size) {
    auto *self = static_cast<CDemuxFilter *>(opaque);
    // Reads go synchronously through the connected reader at the filter's own position_, which
    // SeekCallback moves.
    IAsyncReader *reader = self->input_.reader.Get();
    LONGLONG total = 0, available = 0;
    if (!reader || FAILED(reader->Length(&total, &available))) return AVERROR(EIO);
    // Only bytes the reader reports available count. Example: with 1,000 available, position 990
    // and size 65,536, 10 bytes are read and the next call returns EOF.
    const LONGLONG left = available - self->position_;
    if (left <= 0) return AVERROR_EOF;
    const LONG length = static_cast<LONG>(std::min<LONGLONG>(left, size));
    if (FAILED(reader->SyncRead(self->position_, length, data))) return AVERROR(EIO);
    self->position_ += length;
    return length;
}

int64_t CDemuxFilter::SeekCallback(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<CDemuxFilter *>(opaque);
    LONGLONG total = 0, available = 0;
    if (!self->input_.reader || FAILED(self->input_.reader->Length(&total, &available))) return -1;
    // AVSEEK_FORCE is masked off so the plain whence value is matched.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // The size query returns the length without moving the position.
            return available;
        case SEEK_SET:
            self->position_ = offset;
            break;
        case SEEK_CUR:
            self->position_ += offset;
            break;
        case SEEK_END:
            self->position_ = available + offset;
            break;
        default:
            return -1;
    }
    return self->position_;
}

void CDemuxFilter::CloseFile() {
    if (!format_) return;
    // With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves the I/O context alone, so it is saved
    // first and freed here. Its buffer is taken from io->buffer because libavformat may have
    // replaced the one allocated.
    AVIOContext *io = format_->pb;
    avformat_close_input(&format_);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

bool CDemuxFilter::OpenFile() {
    CloseFile();
    // The read position starts at byte 0 for every open, matching the new I/O context.
    position_ = 0;
    format_ = avformat_alloc_context();
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    AVIOContext *io =
        avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadCallback, nullptr, &SeekCallback);
    if (!format_ || !buffer || !io) throw std::bad_alloc();
    format_->pb = io;
    // Packets libavformat finds damaged are discarded by it rather than returned.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_DISCARD_CORRUPT;
    // The demuxer is named rather than probed: "mov" for the MP4 filter, "mpeg" otherwise.
    const AVInputFormat *wanted = av_find_input_format(mp4_ ? "mov" : "mpeg");
    if (avformat_open_input(&format_, nullptr, wanted, nullptr) < 0) {
        // avformat_open_input frees the context on failure, not our I/O.
        av_freep(&io->buffer);
        avio_context_free(&io);
        format_ = nullptr;
        return false;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) {
        CloseFile();
        return false;
    }
    return true;
}

HRESULT CDemuxFilter::ParseInput() {
    RemoveOutputs();
    if (!OpenFile()) return VFW_E_INVALID_FILE_FORMAT;
    int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0 && Supported(format_->streams[video]->codecpar->codec_id)) {
        const AVStream *st = format_->streams[video];
        const AVCodecParameters *par = st->codecpar;
        StreamFormat f;
        f.video = true;
        f.codec = par->codec_id;
        f.width = par->width;
        f.height = par->height;
        // Example: 30000/1001 gives about 333,667 units per picture; with no usable rate, 25 per
        // second gives 400,000.
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
        f.frameTime = av_rescale(10'000'000, rate.den, rate.num);
        f.interlaced =
            par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
        f.topFieldFirst = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_TB;
        f.bitRate = par->bit_rate;
        if (par->extradata_size > 0)
            f.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        outputs_.push_back(
            std::make_unique<CDemuxOutputPin>(this, u"Video", CompressedVideoType(f), video));
        outputs_.back()->frameTime = f.frameTime;
    }
    if (audio >= 0 && Supported(format_->streams[audio]->codecpar->codec_id)) {
        const AVCodecParameters *par = format_->streams[audio]->codecpar;
        StreamFormat f;
        f.codec = par->codec_id;
        f.sampleRate = par->sample_rate;
        f.channels = par->ch_layout.nb_channels;
        f.bitRate = par->bit_rate;
        f.bitsPerSample = par->bits_per_coded_sample;
        if (par->extradata_size > 0)
            f.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        outputs_.push_back(
            std::make_unique<CDemuxOutputPin>(this, u"Audio", CompressedAudioType(f), audio));
        // Sound packets without a duration last one codec frame, so 1,152 samples at 48,000 Hz
        // give 240,000 units. A rate of 0 is taken as 1 so the division stays defined.
        outputs_.back()->frameTime =
            av_rescale(10'000'000, par->frame_size > 0 ? par->frame_size : 1152,
                       std::max(1, par->sample_rate));
    }
    // Times count from the first picture (sound primed ahead of it keeps its lead); without
    // pictures from the file's start. The duration is the longest stream's end on that scale.
    videoStream_ = -1;
    // The file's start is the origin unless a video pin sets its own below.
    origin_ = format_->start_time != AV_NOPTS_VALUE
                  ? av_rescale_q(format_->start_time, AV_TIME_BASE_Q, kReferenceTimeBase)
                  : 0;
    for (auto &pin : outputs_) {
        const AVStream *st = format_->streams[pin->StreamIndex()];
        if (pin->PinName() != u"Video") continue;
        videoStream_ = pin->StreamIndex();
        // Example: video starting at 1 s puts origin_ at 10,000,000, so sound starting at 0.9 s
        // gets times from -1,000,000.
        if (st->start_time != AV_NOPTS_VALUE)
            origin_ = av_rescale_q(st->start_time, st->time_base, kReferenceTimeBase);
    }
    REFERENCE_TIME end = 0;
    if (format_->duration > 0)
        end = av_rescale_q(
            (format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0) + format_->duration,
            AV_TIME_BASE_Q, kReferenceTimeBase);
    for (auto &pin : outputs_) {
        const AVStream *st = format_->streams[pin->StreamIndex()];
        if (st->start_time != AV_NOPTS_VALUE && st->duration > 0)
            end = std::max(end, av_rescale_q(st->start_time + st->duration, st->time_base,
                                             kReferenceTimeBase));
    }
    // Example: origin 1 s and latest end 61 s give a duration of 60 s; a result below zero becomes
    // 0.
    duration_ = std::max<REFERENCE_TIME>(end - origin_, 0);
    {
        std::lock_guard lock(positionLock_);
        start_ = 0;
        stop_ = duration_;
    }
    // The file is closed again and Pause reopens it, so nothing is held open while the graph is
    // stopped.
    CloseFile();
    // Tells the graph that the set of pins changed.
    IncrementPinVersion();
    return outputs_.empty() ? VFW_E_INVALID_FILE_FORMAT : S_OK;
}

REFERENCE_TIME CDemuxFilter::Duration() {
    std::lock_guard lock(positionLock_);
    return duration_;
}

void CDemuxFilter::Positions(REFERENCE_TIME *current, REFERENCE_TIME *stop) {
    std::lock_guard lock(positionLock_);
    // The current position is the segment start plus what the thread has delivered, never past the
    // stop.
    if (current) *current = std::min(start_ + played_.load(), stop_);
    if (stop) *stop = stop_;
}

HRESULT CDemuxFilter::Seek(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) {
    const DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentHow != AM_SEEKING_NoPositioning && !current) ||
        (stopHow != AM_SEEKING_NoPositioning && !stop))
        return E_POINTER;
    // Only the stop may be incremental; an incremental current position is rejected.
    if (currentHow == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    std::lock_guard state(StateLock());
    REFERENCE_TIME newStart = 0, newStop = 0, duration = 0;
    {
        std::lock_guard lock(positionLock_);
        // Without a known duration, only a call that changes neither position succeeds.
        if (duration_ <= 0 && (currentHow || stopHow)) return E_NOTIMPL;
        duration = duration_;
        newStart = std::min(start_ + played_.load(), stop_);
        newStop = stop_;
    }
    if (currentHow == AM_SEEKING_AbsolutePositioning) newStart = *current;
    // A relative start counts from the current position as Positions reports it.
    if (currentHow == AM_SEEKING_RelativePositioning) newStart += *current;
    if (stopHow == AM_SEEKING_AbsolutePositioning) newStop = *stop;
    if (stopHow == AM_SEEKING_RelativePositioning) newStop += *stop;
    // An incremental stop counts from the new start.
    if (stopHow == AM_SEEKING_IncrementalPositioning) newStop = newStart + *stop;
    if (newStart < 0 || newStop < 0) return E_INVALIDARG;
    newStart = std::min(newStart, duration);
    // Example: with duration 60 s, start 70 s and stop 80 s both become 60 s; a stop before the
    // start is raised to it.
    newStop = std::clamp(newStop, newStart, duration);
    // A new start while streaming: the thread ends, what it sent is flushed, and it starts
    // again from there. A new stop alone is read by the running thread.
    const bool restart = currentHow != AM_SEEKING_NoPositioning && thread_.joinable();
    // BeginFlush goes downstream before the join and EndFlush after it, so no packet of the old
    // segment arrives after the flush ends.
    if (restart) {
        stopping_ = true;
        for (auto &pin : outputs_)
            if (pin->IsConnected()) pin->DeliverBeginFlush();
        StopThread();
        for (auto &pin : outputs_)
            if (pin->IsConnected()) pin->DeliverEndFlush();
    }
    {
        std::lock_guard lock(positionLock_);
        if (currentHow != AM_SEEKING_NoPositioning) {
            start_ = newStart;
            played_ = 0;
        }
        stop_ = newStop;
        if (current && (currentFlags & AM_SEEKING_ReturnTime)) *current = start_;
        if (stop && (stopFlags & AM_SEEKING_ReturnTime)) *stop = stop_;
    }
    // The new thread reads the start_ and stop_ written above.
    if (restart) StartThread();
    vex::media::kMediaTrace.Call(S_OK, "demultiplexer seek", newStart, newStop, restart);
    return S_OK;
}

void CDemuxFilter::RemoveOutputs() {
    for (auto &pin : outputs_) {
        // Both ends are disconnected, the peer first and then this pin.
        if (IPin *peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    if (!outputs_.empty()) IncrementPinVersion();
    // Pins are moved to retired_ rather than destroyed, so the objects stay allocated while the
    // filter lives.
    for (auto &pin : outputs_) retired_.push_back(std::move(pin));
    outputs_.clear();
}

HRESULT CDemuxFilter::Pause() {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        // Only the move out of Stopped opens the file and starts the thread. Without a reader
        // (input unconnected) the filter pauses with no thread.
        const bool starting = IsStopped();
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) || !starting || !input_.reader) return hr;
        if (!OpenFile()) {
            CBaseFilter::Stop();
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // freshFile_ lets a segment starting at 0 read the just-opened file without seeking.
        freshFile_ = true;
        StartThread();
        return hr;
    });
}

HRESULT CDemuxFilter::Stop() {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        // stopping_ is set first so the thread's loops end as soon as they check it.
        stopping_ = true;
        const HRESULT hr = CBaseFilter::Stop();  // decommits: a waiting GetBuffer returns
        StopThread();
        // The file is closed only after the join, because the thread reads through format_.
        CloseFile();
        return hr;
    });
}

void CDemuxFilter::StartThread() {
    // The flag is cleared before the thread starts; a flag left set by StopThread would otherwise
    // end it at once.
    stopping_ = false;
    thread_ = std::thread([this] { Stream(); });
}

void CDemuxFilter::StopThread() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void CDemuxFilter::Stream() {
    // Nothing may leave the thread: a failure ends the stream with an error event.
    try {
        StreamPackets();
    } catch (...) {
        // Any exception is reported as E_OUTOFMEMORY, and no end-of-stream follows it.
        NotifyEvent(EC_ERRORABORT, E_OUTOFMEMORY, 0);
    }
}

REFERENCE_TIME CDemuxFilter::PinTime(const AVPacket &packet, int64_t time) const {
    // Converts stream ticks to REFERENCE_TIME on the scale where origin_ is 0.
    return av_rescale_q(time, format_->streams[packet.stream_index]->time_base,
                        kReferenceTimeBase) -
           origin_;
}

void CDemuxFilter::SeekFile(REFERENCE_TIME start, const std::vector<CDemuxOutputPin *> &byStream,
                            std::deque<AVPacket *> &pending) {
    // The key-frame search runs only when pictures are delivered; sound alone can start anywhere.
    const bool pictures = videoStream_ >= 0 && byStream[static_cast<size_t>(videoStream_)];
    const auto clear = [&] {
        for (AVPacket *p : pending) av_packet_free(&p);
        pending.clear();
    };
    for (int attempt = 0; attempt <= kSeekAttempts && !stopping_; ++attempt) {
        clear();
        // Example: start 3 s tries 3 s, 2 s, 1 s and then 0 s from the file's start; start 20 s
        // tries 20 s down to 16 s, and attempt 5 goes to the start.
        const REFERENCE_TIME at = start - attempt * kSeekBackStep;
        const bool fromTheStart = at <= 0 || attempt == kSeekAttempts;
        const int64_t fileStart = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
        const int64_t ts = fromTheStart
                               ? fileStart
                               : av_rescale_q(origin_ + at, kReferenceTimeBase, AV_TIME_BASE_Q);
        // AVSEEK_FLAG_BACKWARD asks for a position at or before ts.
        if (av_seek_frame(format_, -1, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            if (!fromTheStart) continue;
            // The format's own seeking failed: read from the first byte.
            if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0) return;
        }
        if (!pictures) return;
        // The pictures start at a key frame: skip to the first one. Sound read on the way is
        // kept (the main loop drops what ends before the start).
        for (int reads = 0;; ++reads) {
            if (stopping_) return;
            // Damaged pictures may have no key frame for a long way: give up on this attempt
            // rather than hold the sound of the whole file.
            if (reads == kKeyFrameSearchLimit) break;
            AVPacket *p = av_packet_alloc();
            if (!p) throw std::bad_alloc();
            const int result = av_read_frame(format_, p);
            if (result < 0) {
                av_packet_free(&p);
                // End of data or a read error ends the search; other errors count as reads and
                // reading goes on.
                if (result == AVERROR_EOF || result == AVERROR(EIO)) break;
                continue;
            }
            // Sound read before the key frame is kept in order in pending.
            if (p->stream_index != videoStream_) {
                pending.push_back(p);
                continue;
            }
            // Non-key and damaged picture packets cannot begin decoding and are dropped.
            if (!(p->flags & AV_PKT_FLAG_KEY) || (p->flags & AV_PKT_FLAG_CORRUPT)) {
                av_packet_free(&p);
                continue;
            }
            const int64_t t = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            // The pictures begin at a key frame at or before the start, at one with no time, or at
            // any key frame when reading from the start. It goes into pending behind the sound
            // read before it.
            if (fromTheStart || t == AV_NOPTS_VALUE || PinTime(*p, t) <= start) {
                pending.push_back(p);
                return;
            }
            av_packet_free(&p);  // the key frame comes after the start: seek further back
            break;
        }
        if (fromTheStart) return;  // no key frame found: what was read plays as it is
    }
}

void CDemuxFilter::StreamPackets() {
    // Maps each stream index to the pin that receives it, or to null for streams not sent.
    std::vector<CDemuxOutputPin *> byStream(format_->nb_streams, nullptr);
    for (auto &pin : outputs_) {
        if (!pin->IsConnected()) continue;
        const bool video = pin->PinName() == u"Video";
        if (mp4_ && Param(video ? Mp4DemuxParam::EnableVideo : Mp4DemuxParam::EnableAudio) == 0)
            continue;
        byStream[static_cast<size_t>(pin->StreamIndex())] = pin.get();
    }
    // Streams nobody receives are set to AVDISCARD_ALL, so av_read_frame returns none of them.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = byStream[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    REFERENCE_TIME start = 0, stop = 0;
    {
        std::lock_guard lock(positionLock_);
        start = start_;
        stop = stop_;
        // played_ counts the time delivered in this segment only.
        played_ = 0;
    }
    // Downstream times count from the segment start, which the packet shift below makes true.
    for (auto &pin : outputs_)
        if (pin->IsConnected()) pin->DeliverNewSegment(start, stop, 1.0);
    std::deque<AVPacket *> pending;
    // A file just opened is at its start; any other start (a seek, a restart) positions it.
    if (start > 0 || !freshFile_) SeekFile(start, byStream, pending);
    freshFile_ = false;
    std::vector<bool> done(format_->nb_streams, false);
    // Half the minimum keeps the subtraction of kSoundBackTolerance from overflowing, so a
    // stream's first sound is never taken as going back.
    std::vector<REFERENCE_TIME> soundEnd(format_->nb_streams,
                                         std::numeric_limits<REFERENCE_TIME>::min() / 2);
    size_t streamsDone = 0;
    const auto streamsSent = static_cast<size_t>(
        std::count_if(byStream.begin(), byStream.end(), [](auto *pin) { return pin != nullptr; }));
    AVPacket *packet = av_packet_alloc();
    int errors = 0;
    bool discontinuity = true;
    while (packet && !stopping_) {
        // Packets read during SeekFile are sent first, in the order read.
        if (!pending.empty()) {
            av_packet_move_ref(packet, pending.front());
            av_packet_free(&pending.front());
            pending.pop_front();
        } else {
            const int result = av_read_frame(format_, packet);
            if (result == AVERROR_EOF || result == AVERROR(EIO)) break;
            if (result < 0) {
                // A damaged stretch: skip it, give up only when nothing sound follows.
                discontinuity = true;
                // More than 1,000 failed reads in a row end the stream; a good read resets the
                // count.
                if (++errors > 1000) break;
                continue;
            }
            errors = 0;
        }
        CDemuxOutputPin *pin = byStream[static_cast<size_t>(packet->stream_index)];
        // Packets of streams not sent and packets flagged as damaged are dropped.
        if (!pin || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_unref(packet);
            continue;
        }
        const AVRational tb = format_->streams[packet->stream_index]->time_base;
        const bool video = packet->stream_index == videoStream_;
        // Times from the segment's start.
        const int64_t shift = av_rescale_q(origin_ + start, kReferenceTimeBase, tb);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
        REFERENCE_TIME begin = 0, end = 0;
        const auto index = static_cast<size_t>(packet->stream_index);
        // Example: with soundEnd at 5 s, a packet at 4.995 s passes within the 10 ms tolerance,
        // while one at 4 s loses its time and is sent untimed.
        if (!video && packet->pts != AV_NOPTS_VALUE &&
            av_rescale_q(packet->pts, tb, kReferenceTimeBase) <
                soundEnd[index] - kSoundBackTolerance) {
            // Sound whose time goes back is mislabelled (a program stream's last LPCM packet
            // can carry an old time): it goes on from where the sound before it ended.
            packet->pts = packet->dts = AV_NOPTS_VALUE;
        }
        const bool timed = packet->pts != AV_NOPTS_VALUE;
        if (timed) {
            begin = av_rescale_q(packet->pts, tb, kReferenceTimeBase);
            // Without a packet duration the pin's frameTime is used, for example 400,000 at 25
            // pictures a second.
            end = begin + (packet->duration > 0
                               ? av_rescale_q(packet->duration, tb, kReferenceTimeBase)
                               : pin->frameTime);
            // Only sound tracks its end, for the going-back test above.
            if (!video) soundEnd[index] = end;
        }
        {
            std::lock_guard lock(positionLock_);
            // The stop is read for every packet, so a new stop from Seek applies without a
            // restart.
            stop = stop_;
        }
        if (stop < duration_) {
            // A stop before the end: a stream is done when its decoding times reach the stop
            // (none of its later packets begins before it), the reading when all are.
            const int64_t decoding = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (decoding != AV_NOPTS_VALUE &&
                av_rescale_q(decoding, tb, kReferenceTimeBase) >= stop - start && !done[index]) {
                done[index] = true;
                if (++streamsDone == streamsSent) break;
            }
            // Packets of a done stream and timed packets beginning at or after the stop are
            // dropped.
            if (done[index] || (timed && begin >= stop - start)) {
                av_packet_unref(packet);
                continue;
            }
        }
        // After a seek, sound that ends before the start is not sent; pictures before it are
        // sent as preroll (the decoder needs them from the key frame on).
        if (start > 0 && timed && end <= 0 && !video) {
            av_packet_unref(packet);
            continue;
        }
        // The last argument flags packets that end at or before the segment start, which are
        // pictures sent only so the decoder reaches the start.
        const HRESULT hr = DeliverPacket(*pin, *packet, tb, pin->frameTime, discontinuity,
                                         start > 0 && timed && end <= 0);
        discontinuity = false;
        av_packet_unref(packet);
        // VFW_E_BUFFER_OVERFLOW is not treated as a refusal and reading goes on, but played_
        // advances only on S_OK.
        if (FAILED(hr) && hr != VFW_E_BUFFER_OVERFLOW) {
            if (stopping_) break;
            continue;  // one pin refused: the others go on
        }
        // played_ keeps the latest end delivered, so the position Positions reports never moves
        // back.
        if (hr == S_OK && timed) played_ = std::max(played_.load(), end);
    }
    av_packet_free(&packet);
    for (AVPacket *p : pending) av_packet_free(&p);
    // A stop or restart ends the thread without end-of-stream, so downstream does not take the
    // segment for finished.
    if (!stopping_)
        for (auto &pin : outputs_)
            if (pin->IsConnected()) pin->DeliverEndOfStream();
}

}  // namespace vex::codecs
