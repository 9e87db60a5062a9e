#include "demux_filter.h"

#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <array>
#include <cstring>

#include "packet_delivery.h"

namespace vex::codecs {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

const std::array kMp4DemuxParams{
    ParamRow{u"Deliver Video", Mp4DemuxParam::EnableVideo, 1, 0, 1},
    ParamRow{u"Deliver Audio", Mp4DemuxParam::EnableAudio, 1, 0, 1},
};

bool Supported(AVCodecID codec) {
    return SubtypeOfCodec(codec) != GUID_NULL;
}

}  // namespace

// --- pins ----------------------------------------------------------------------------------

CDemuxInputPin::CDemuxInputPin(CDemuxFilter *filter)
    : CBaseInputPin("demux input", filter, u"Input"), demux_(filter) {}

HRESULT CDemuxInputPin::CheckMediaType(const CMediaType *type) {
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxInputPin::CheckConnect(IPin *pin) {
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    vex::ComPtr<IAsyncReader> r;
    return SUCCEEDED(pin->QueryInterface(IAsyncReader::iid, r.ReleaseAndGetVoidAddress()))
               ? S_OK
               : VFW_E_NO_TRANSPORT;
}

HRESULT CDemuxInputPin::CompleteConnect(IPin *receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    hr = receivePin->QueryInterface(IAsyncReader::iid, reader.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
    hr = demux_->ParseInput();
    if (FAILED(hr)) reader = nullptr;
    return hr;
}

HRESULT CDemuxInputPin::BreakConnect() {
    demux_->RemoveOutputs();
    reader = nullptr;
    return CBaseInputPin::BreakConnect();
}

CDemuxOutputPin::CDemuxOutputPin(CDemuxFilter *filter, const char16_t *name, const CMediaType &type,
                                 int streamIndex)
    : CBaseOutputPin("demux output", filter, name), type_(type), streamIndex_(streamIndex) {}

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
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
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
    if (mp4_ && (riid == ModuleConfig::IModuleConfig::iid || riid == IPersistStream::iid))
        return GetInterface(static_cast<ModuleConfig::IModuleConfig *>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

int CDemuxFilter::GetPinCount() {
    return 1 + static_cast<int>(outputs_.size());
}

CBasePin *CDemuxFilter::GetPin(int n) {
    if (n == 0) return &input_;
    if (n > 0 && n <= static_cast<int>(outputs_.size()))
        return outputs_[static_cast<size_t>(n - 1)].get();
    return nullptr;
}

int CDemuxFilter::ReadCallback(void *opaque, uint8_t *data, int size) {
    auto *self = static_cast<CDemuxFilter *>(opaque);
    IAsyncReader *reader = self->input_.reader.Get();
    LONGLONG total = 0, available = 0;
    if (!reader || FAILED(reader->Length(&total, &available))) return AVERROR(EIO);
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
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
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
    AVIOContext *io = format_->pb;
    avformat_close_input(&format_);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

bool CDemuxFilter::OpenFile() {
    CloseFile();
    position_ = 0;
    format_ = avformat_alloc_context();
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    AVIOContext *io =
        avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadCallback, nullptr, &SeekCallback);
    if (!format_ || !buffer || !io) throw std::bad_alloc();
    format_->pb = io;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_DISCARD_CORRUPT;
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
        if (par->extradata_size > 0)
            f.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        outputs_.push_back(
            std::make_unique<CDemuxOutputPin>(this, u"Audio", CompressedAudioType(f), audio));
        outputs_.back()->frameTime =
            av_rescale(10'000'000, par->frame_size > 0 ? par->frame_size : 1152,
                       std::max(1, par->sample_rate));
    }
    CloseFile();
    IncrementPinVersion();
    return outputs_.empty() ? VFW_E_INVALID_FILE_FORMAT : S_OK;
}

void CDemuxFilter::RemoveOutputs() {
    for (auto &pin : outputs_) {
        if (IPin *peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    if (!outputs_.empty()) IncrementPinVersion();
    for (auto &pin : outputs_) retired_.push_back(std::move(pin));
    outputs_.clear();
}

HRESULT CDemuxFilter::Pause() {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        const bool starting = IsStopped();
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) || !starting || !input_.reader) return hr;
        if (!OpenFile()) {
            CBaseFilter::Stop();
            return VFW_E_INVALID_FILE_FORMAT;
        }
        stopping_ = false;
        thread_ = std::thread([this] { Stream(); });
        return hr;
    });
}

HRESULT CDemuxFilter::Stop() {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        stopping_ = true;
        const HRESULT hr = CBaseFilter::Stop();  // decommits: a waiting GetBuffer returns
        if (thread_.joinable()) thread_.join();
        CloseFile();
        return hr;
    });
}

void CDemuxFilter::Stream() {
    // Nothing may leave the thread: a failure ends the stream with an error event.
    try {
        StreamPackets();
    } catch (...) {
        NotifyEvent(EC_ERRORABORT, E_OUTOFMEMORY, 0);
    }
}

void CDemuxFilter::StreamPackets() {
    // Times count from the first picture (sound primed ahead of it keeps its lead); without
    // pictures from the file's start.
    REFERENCE_TIME offset =
        format_->start_time != AV_NOPTS_VALUE
            ? av_rescale_q(format_->start_time, AV_TIME_BASE_Q, kReferenceTimeBase)
            : 0;
    for (auto &pin : outputs_) {
        const AVStream *st = format_->streams[pin->StreamIndex()];
        if (pin->PinName() == u"Video" && st->start_time != AV_NOPTS_VALUE)
            offset = av_rescale_q(st->start_time, st->time_base, kReferenceTimeBase);
    }
    std::vector<CDemuxOutputPin *> byStream(format_->nb_streams, nullptr);
    for (auto &pin : outputs_) {
        if (!pin->IsConnected()) continue;
        const bool video = pin->PinName() == u"Video";
        if (mp4_ && Param(video ? Mp4DemuxParam::EnableVideo : Mp4DemuxParam::EnableAudio) == 0)
            continue;
        byStream[static_cast<size_t>(pin->StreamIndex())] = pin.get();
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (!byStream[i]) format_->streams[i]->discard = AVDISCARD_ALL;
    AVPacket *packet = av_packet_alloc();
    int errors = 0;
    bool discontinuity = true;
    while (packet && !stopping_) {
        const int result = av_read_frame(format_, packet);
        if (result == AVERROR_EOF || result == AVERROR(EIO)) break;
        if (result < 0) {
            // A damaged stretch: skip it, give up only when nothing sound follows.
            discontinuity = true;
            if (++errors > 1000) break;
            continue;
        }
        errors = 0;
        CDemuxOutputPin *pin = byStream[static_cast<size_t>(packet->stream_index)];
        if (pin && !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
            const AVRational tb = format_->streams[packet->stream_index]->time_base;
            const int64_t shift = av_rescale_q(offset, kReferenceTimeBase, tb);
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
            const HRESULT hr = DeliverPacket(*pin, *packet, tb, pin->frameTime, discontinuity);
            discontinuity = false;
            if (FAILED(hr) && hr != VFW_E_BUFFER_OVERFLOW) {
                av_packet_unref(packet);
                if (stopping_) break;
                continue;  // one pin refused: the others go on
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (!stopping_)
        for (auto &pin : outputs_)
            if (pin->IsConnected()) pin->DeliverEndOfStream();
}

}  // namespace vex::codecs
