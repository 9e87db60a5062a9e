/*
 * Implements the two multiplexer filters. Each input pin passes its compressed samples, under the
 * stream lock, to CMuxFilter::WritePacket, which turns them into libavformat packets. Those
 * packets are written through a custom I/O context whose callbacks turn the bytes into output-pin
 * samples timed by their byte offset. Pause from Stopped builds the format context from the
 * connected pins' types and test-writes a header; the real header waits for the first picture,
 * with earlier sound kept in held_. The trailer goes out through the pin once every connected
 * input has ended, or on Stop by reopening the downstream writer's file. muxLock_ guards the
 * format context, the file position and the held packets, and is always taken after the state and
 * stream locks when they are held together.
 */
#include "mux_filter.h"

#include <codecs/codec_ids.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/paths.h>
#include <platform/com/runtime.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "codec_config.h"
#include "media_formats.h"
#include "packet_delivery.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace vex::codecs {
namespace {

// Size of the custom I/O buffer, and also the least size accepted for each output sample buffer:
// 128 KiB.
constexpr int kIoBufferSize = 128 * 1024;
// How much sound is held for the first picture before the file starts without it.
constexpr REFERENCE_TIME kMaxHeld = 10 * 10'000'000LL;

// Compressed streams only. Uncompressed sound in particular is refused when the pins connect:
// a recording graph is built by connecting the sound tee to the multiplexer directly where it
// can, which would pass over the sound encoder chosen for the recording.
bool CodecFits(bool mp4, bool video, AVCodecID codec) {
    // A program stream takes only MPEG-2 pictures and Layer II sound; MP4 also takes H.264 and
    // AAC. Example: AAC on the sound pin fits only when mp4 is true.
    if (video) return codec == AV_CODEC_ID_MPEG2VIDEO || (mp4 && codec == AV_CODEC_ID_H264);
    return codec == AV_CODEC_ID_MP2 || (mp4 && codec == AV_CODEC_ID_AAC);
}

}  // namespace

// --- pins ----------------------------------------------------------------------------------

CMuxInputPin::CMuxInputPin(CMuxFilter *filter, const char16_t *name, bool video)
    : CBaseInputPin("mux input", filter, name), mux_(filter), video_(video) {}

// Refuses a type whose format cannot be read, whose kind (picture or sound) differs from the
// pin's, or whose codec the container does not take.
HRESULT CMuxInputPin::CheckMediaType(const CMediaType *type) {
    StreamFormat f;
    if (!ReadStreamFormat(*type, f) || f.video != video_ ||
        !CodecFits(mux_->IsMp4(), video_, f.codec))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Proposes no types, so a connection needs the upstream pin to offer one that CheckMediaType
// accepts.
HRESULT CMuxInputPin::GetMediaType(int, CMediaType *) {
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CMuxInputPin::Receive(IMediaSample *sample) {
    return vex::ExceptionBarrier([&] {
        // The stream lock is held over the write so that Stop, which takes it after stopping the
        // base filter, waits for a sample already being written.
        std::lock_guard lock(filter_->StreamLock());
        // The base class refuses samples while the filter is stopped or the pin is flushing; any
        // result but S_OK is returned without writing.
        const HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        return mux_->WritePacket(*this, sample);
    });
}

HRESULT CMuxInputPin::EndOfStream() {
    return vex::ExceptionBarrier([&] {
        // Same locking as Receive, so an end of stream cannot overlap Stop finishing the file.
        std::lock_guard lock(filter_->StreamLock());
        const HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        return mux_->InputEnded(*this);
    });
}

CMuxOutputPin::CMuxOutputPin(CMuxFilter *filter, const GUID &subtype)
    : CBaseOutputPin("mux output", filter, u"Output"), subtype_(subtype) {}

HRESULT CMuxOutputPin::CheckMediaType(const CMediaType *type) {
    // Any byte-stream subtype is accepted, not only the one this pin proposes.
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMuxOutputPin::GetMediaType(int position, CMediaType *type) {
    // Exactly one type is offered: the subtype given at construction, with no format block.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, subtype_);
    type->SetFormatType(FORMAT_None);
    return S_OK;
}

HRESULT CMuxOutputPin::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) {
    // Asks for 8 buffers of 128 KiB with byte alignment and no prefix; the connection fails if the
    // allocator grants smaller buffers.
    ALLOCATOR_PROPERTIES want{8, kIoBufferSize, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CMuxOutputPin::CompleteConnect(IPin *receivePin) {
    const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    PIN_INFO info{};
    // QueryPinInfo returns the filter with a reference taken, and Attach hands that reference to
    // the smart pointer so it is released. A downstream filter without IFileSinkFilter2 is left as
    // it is and the connection still succeeds.
    if (SUCCEEDED(receivePin->QueryPinInfo(&info)) && info.pFilter) {
        vex::ComPtr<IBaseFilter> writer;
        writer.Attach(info.pFilter);
        vex::ComPtr<IFileSinkFilter2> sink;
        if (SUCCEEDED(writer.As(sink))) sink->SetMode(AM_FILE_OVERWRITE);
    }
    return S_OK;
}

// --- the filter ----------------------------------------------------------------------------

CMuxFilter::CMuxFilter(LPUNKNOWN outer, bool mp4)
    : CBaseFilter(mp4 ? "MP4 multiplexer" : "MPEG multiplexer", outer,
                  mp4 ? CLSID_Mp4Multiplexer : CLSID_MpegMultiplexer),
      mp4_(mp4),
      video_(this, u"Video", true),
      audio_(this, u"Audio", false),
      output_(this, mp4 ? MEDIASUBTYPE_Mp4Stream : MEDIASUBTYPE_MpegProgramStream) {
    QuietCodecLibraries();
}

CMuxFilter::~CMuxFilter() {
    FreeFile();
}

CUnknown *CMuxFilter::CreateMpeg(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CMuxFilter(outer, false);
}

CUnknown *CMuxFilter::CreateMp4(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CMuxFilter(outer, true);
}

HRESULT CMuxFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // Both configuration interfaces are served by the filter object itself; every other interface
    // goes to the base filter.
    if (riid == IConfigAviMux::iid) return GetInterface(static_cast<IConfigAviMux *>(this), object);
    if (riid == IConfigInterleaving::iid)
        return GetInterface(static_cast<IConfigInterleaving *>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CMuxFilter::SetMasterStream(LONG stream) {
    // Accepts only -1, 0 or 1; the value is stored and reported back and does not change how
    // packets are written.
    if (stream < -1 || stream > 1) return E_INVALIDARG;
    std::lock_guard lock(StateLock());
    masterStream_ = stream;
    return S_OK;
}

HRESULT CMuxFilter::GetMasterStream(LONG *stream) {
    if (!stream) return E_POINTER;
    std::lock_guard lock(StateLock());
    *stream = masterStream_;
    return S_OK;
}

HRESULT CMuxFilter::SetOutputCompatibilityIndex(BOOL oldIndex) {
    std::lock_guard lock(StateLock());
    oldIndex_ = oldIndex;
    return S_OK;
}

HRESULT CMuxFilter::GetOutputCompatibilityIndex(BOOL *oldIndex) {
    if (!oldIndex) return E_POINTER;
    std::lock_guard lock(StateLock());
    *oldIndex = oldIndex_;
    return S_OK;
}

HRESULT CMuxFilter::put_Mode(InterleavingMode mode) {
    // Only modes within the interface's range are kept; like the other settings, the mode is
    // stored but not used for writing.
    if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
    std::lock_guard lock(StateLock());
    mode_ = mode;
    return S_OK;
}

HRESULT CMuxFilter::get_Mode(InterleavingMode *mode) {
    if (!mode) return E_POINTER;
    std::lock_guard lock(StateLock());
    *mode = mode_;
    return S_OK;
}

HRESULT CMuxFilter::put_Interleaving(const REFERENCE_TIME *leaving, const REFERENCE_TIME *preroll) {
    std::lock_guard lock(StateLock());
    // A null pointer leaves that value as it was.
    if (leaving) interleave_ = *leaving;
    if (preroll) preroll_ = *preroll;
    return S_OK;
}

HRESULT CMuxFilter::get_Interleaving(REFERENCE_TIME *leaving, REFERENCE_TIME *preroll) {
    // Both pointers are required here, unlike in the setter.
    if (!leaving || !preroll) return E_POINTER;
    std::lock_guard lock(StateLock());
    *leaving = interleave_;
    *preroll = preroll_;
    return S_OK;
}

CBasePin *CMuxFilter::GetPin(int n) {
    // Pin numbering is video 0, audio 1, output 2, matching the pin count of three.
    switch (n) {
        case 0:
            return &video_;
        case 1:
            return &audio_;
        case 2:
            return &output_;
        default:
            return nullptr;
    }
}

void CMuxFilter::FreeFile() {
    // Each member is reset to null or emptied, so a second call, as from the destructor after
    // Stop, finds nothing left to free.
    for (AVPacket *packet : held_) av_packet_free(&packet);
    held_.clear();
    if (format_) avformat_free_context(format_);
    format_ = nullptr;
    if (io_) {
        // The buffer is freed through the I/O context, which holds the buffer it is using at that
        // moment.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (direct_) std::fclose(direct_);
    direct_ = nullptr;
}

int CMuxFilter::WriteCallback(void *opaque, uint8_t *data, int size) {
    return static_cast<CMuxFilter *>(opaque)->Write(data, size);
}

int64_t CMuxFilter::SeekCallback(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<CMuxFilter *>(opaque);
    // AVSEEK_FORCE is masked off. A seek only moves the offset that the next Write uses; no bytes
    // move. Example: SEEK_END with offset -8 on a 1000-byte file sets the position to 992 and
    // returns it. AVSEEK_SIZE reports the furthest end written so far.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->size_;
        case SEEK_SET:
            self->position_ = offset;
            break;
        case SEEK_CUR:
            self->position_ += offset;
            break;
        case SEEK_END:
            self->position_ = self->size_ + offset;
            break;
        default:
            return -1;
    }
    return self->position_;
}

bool CMuxFilter::OpenDirect() {
    // Opened at most once per recording. "r+b" opens the writer's existing file for update without
    // emptying it, and fails when the file does not exist or the name came back empty.
    if (direct_) return true;
    const std::string path = DownstreamFileName();
    direct_ = path.empty() ? nullptr : std::fopen(path.c_str(), "r+b");
    if (!direct_) vex::media::kMediaTrace.Call(E_FAIL, "multiplexer: file not reachable", path);
    return direct_ != nullptr;
}

bool CMuxFilter::DownstreamStopped() {
    IPin *peer = output_.GetConnected();
    PIN_INFO info{};
    if (!peer || FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return false;
    vex::ComPtr<IBaseFilter> writer;
    writer.Attach(info.pFilter);
    // Starting from Running means that a failed GetState counts as not stopped; the timeout of 0
    // asks for the state without waiting.
    FILTER_STATE state = State_Running;
    return SUCCEEDED(writer->GetState(0, &state)) && state == State_Stopped;
}

int CMuxFilter::Write(const uint8_t *data, int size) {
    // After one failure every later write fails at once, so libavformat sees a broken output
    // rather than gaps in the file.
    if (writeFailed_) return AVERROR(EIO);
    int done = 0;
    // Each pass copies at most one sample buffer's worth. Example: 300 KiB with 128 KiB buffers
    // goes out as 128, 128 and 44 KiB samples.
    while (!direct_ && done < size) {
        vex::ComPtr<IMediaSample> sample;
        HRESULT hr =
            output_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) {
            const int chunk = std::min(size - done, static_cast<int>(sample->GetSize()));
            BYTE *buffer = nullptr;
            sample->GetPointer(&buffer);
            std::memcpy(buffer, data + done, static_cast<size_t>(chunk));
            sample->SetActualDataLength(chunk);
            // The File Writer takes the sample time as a byte offset: start is the file offset of
            // the first byte, stop the offset one past the last.
            REFERENCE_TIME start = position_ + done, stop = start + chunk;
            sample->SetTime(&start, &stop);
            hr = output_.Deliver(sample.Get());
            if (hr == S_OK) {
                done += chunk;
                continue;
            }
        }
        // The writer stopped before us (the graph stops downstream first): what is still to
        // come goes into its file directly. Any other refusal (a full disk) ends the file.
        if (!(DownstreamStopped() || IsStopped()) || !OpenDirect()) {
            // Once direct_ is open the loop ends, and the bytes not yet delivered go to the file
            // below at the same offsets.
            writeFailed_ = true;
            return AVERROR(EIO);
        }
    }
    if (direct_ && done < size) {
        const size_t left = static_cast<size_t>(size - done);
        // Writing at position_ + done puts the bytes at the offset a pin sample would have
        // carried, so pin and direct writes make up one file.
        if (std::fseek(direct_, position_ + done, SEEK_SET) != 0 ||
            std::fwrite(data + done, 1, left, direct_) != left) {
            writeFailed_ = true;
            return AVERROR(EIO);
        }
    }
    // Both paths advance the position by the whole size; size_ keeps the furthest byte written,
    // which is the length FinishFile cuts the file to.
    position_ += size;
    size_ = std::max(size_, position_);
    return size;
}

// The codec parameters of a stream, from its pin's type.
void CMuxFilter::DescribeStream(AVStream *st, const StreamFormat &f) {
    AVCodecParameters *par = st->codecpar;
    par->codec_id = f.codec;
    par->bit_rate = f.bitRate;
    // Any earlier extradata is freed first, since WriteHeader describes the picture stream a
    // second time.
    av_freep(&par->extradata);
    par->extradata_size = 0;
    if (!f.extradata.empty()) {
        // The allocation includes libavformat's input padding, zeroed by av_mallocz, after the
        // copied bytes.
        par->extradata =
            static_cast<uint8_t *>(av_mallocz(f.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) throw std::bad_alloc();
        std::memcpy(par->extradata, f.extradata.data(), f.extradata.size());
        par->extradata_size = static_cast<int>(f.extradata.size());
    }
    if (f.video) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->width = f.width;
        par->height = f.height;
        par->format = AV_PIX_FMT_YUV420P;
        // Progressive unless interlaced; interlaced pictures are top field first (TT) or bottom
        // field first (BB).
        par->field_order = !f.interlaced     ? AV_FIELD_PROGRESSIVE
                           : f.topFieldFirst ? AV_FIELD_TT
                                             : AV_FIELD_BB;
        par->sample_aspect_ratio = SampleAspect(f);
        st->sample_aspect_ratio = par->sample_aspect_ratio;
        // frameTime is in 100 ns units: 400000 gives 1e7 / 400000 = 25, stored as 25/1; 333667
        // gives about 29.97, approximated with a denominator of at most one million.
        const AVRational rate = av_d2q(1e7 / static_cast<double>(f.frameTime), 1'000'000);
        st->avg_frame_rate = rate;
        st->r_frame_rate = rate;
        // Picture times are kept in 1/90000 s and sound in 1/sampleRate; WriteTimed rescales every
        // packet into these.
        st->time_base = {1, 90000};
    } else {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->sample_rate = f.sampleRate;
        av_channel_layout_uninit(&par->ch_layout);
        av_channel_layout_default(&par->ch_layout, f.channels);
        // An AAC frame holds 1024 samples per channel, a Layer II frame 1152.
        par->frame_size = f.codec == AV_CODEC_ID_AAC ? 1024 : 1152;
        st->time_base = {1, f.sampleRate};
    }
}

HRESULT CMuxFilter::StartFile() {
    // Everything from an earlier recording is dropped and the counters and flags are reset before
    // the new context is built.
    FreeFile();
    position_ = size_ = 0;
    headerWritten_ = finished_ = writeFailed_ = false;
    // "vob" selects libavformat's MPEG program stream muxer.
    if (avformat_alloc_output_context2(&format_, nullptr, mp4_ ? "mp4" : "vob", nullptr) < 0)
        return E_FAIL;
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    io_ =
        avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WriteCallback, &SeekCallback);
    if (!buffer || !io_) throw std::bad_alloc();
    // Marked seekable so that the muxer may go back in the file; SeekCallback only moves
    // position_.
    io_->seekable = AVIO_SEEKABLE_NORMAL;
    format_->pb = io_;
    // The custom I/O flag tells libavformat that pb belongs to the caller, which is why FreeFile
    // frees io_ itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The encoders' priming (sound) and reordering (pictures) start some streams before 0:
    // every stream moves by the same amount, so they stay in step.
    format_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
    for (CMuxInputPin *pin : {&video_, &audio_}) {
        // Each pin is reset, so one that is not connected keeps -1 and WritePacket ignores its
        // samples.
        pin->streamIndex = -1;
        pin->ended = false;
        pin->received = 0;
        if (!pin->IsConnected()) continue;
        StreamFormat f;
        if (!ReadStreamFormat(pin->CurrentMediaType(), f)) return E_UNEXPECTED;
        AVStream *st = avformat_new_stream(format_, nullptr);
        if (!st) throw std::bad_alloc();
        DescribeStream(st, f);
        pin->streamIndex = st->index;
    }
    // A recording needs at least one connected input.
    if (format_->nb_streams == 0) return VFW_E_NOT_CONNECTED;
    // The header waits for the first picture (see WriteHeader); it is tried on a copy now, so
    // that parameters the format cannot take fail the start of the recording, not its middle.
    return TryHeader();
}

HRESULT CMuxFilter::TryHeader() {
    AVFormatContext *trial = nullptr;
    if (avformat_alloc_output_context2(&trial, nullptr, mp4_ ? "mp4" : "vob", nullptr) < 0)
        return E_FAIL;
    int result = 0;
    // The trial header is collected in a memory buffer that is thrown away afterwards.
    if (avio_open_dyn_buf(&trial->pb) < 0) result = AVERROR(ENOMEM);
    for (unsigned i = 0; result >= 0 && i < format_->nb_streams; ++i) {
        AVStream *st = avformat_new_stream(trial, nullptr);
        if (!st) {
            result = AVERROR(ENOMEM);
            break;
        }
        // Time bases, rates and aspect are copied as well, since the header depends on them as
        // much as on the codec parameters.
        result = avcodec_parameters_copy(st->codecpar, format_->streams[i]->codecpar);
        st->time_base = format_->streams[i]->time_base;
        st->avg_frame_rate = format_->streams[i]->avg_frame_rate;
        st->r_frame_rate = format_->streams[i]->r_frame_rate;
        st->sample_aspect_ratio = format_->streams[i]->sample_aspect_ratio;
    }
    AVDictionary *options = nullptr;
    // The same movflags as WriteHeader, so the trial fails where the real header would: fragmented
    // MP4 that begins with an empty movie header.
    if (mp4_) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    if (result >= 0) result = avformat_write_header(trial, &options);
    av_dict_free(&options);
    if (trial->pb) {
        uint8_t *bytes = nullptr;
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    if (result < 0) {
        vex::media::kMediaTrace.Call(E_FAIL, "multiplexer header", AvErrorText(result));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMuxFilter::WriteHeader() {
    // An encoder may change its type on its first sample (a card's first picture tells whether
    // it is interlaced, and the coded headers change with it): the file takes the type the
    // picture stream has now.
    if (video_.streamIndex >= 0) {
        StreamFormat f;
        // If the current type cannot be read, the stream keeps the description made in StartFile.
        if (ReadStreamFormat(video_.CurrentMediaType(), f))
            DescribeStream(format_->streams[video_.streamIndex], f);
    }
    AVDictionary *options = nullptr;
    if (mp4_) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int result = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (result < 0) {
        vex::media::kMediaTrace.Call(E_FAIL, "multiplexer header", AvErrorText(result));
        // Setting writeFailed_ makes every later packet fail too.
        writeFailed_ = true;
        return VFW_E_RUNTIME_ERROR;
    }
    headerWritten_ = true;
    // held_ is emptied before the loop; each held packet is freed whether it is written or not,
    // and after the first failure the rest are only freed.
    std::vector<AVPacket *> held;
    held.swap(held_);
    HRESULT hr = S_OK;
    for (AVPacket *packet : held) {
        if (SUCCEEDED(hr)) hr = WriteTimed(packet);
        av_packet_free(&packet);
    }
    return hr;
}

HRESULT CMuxFilter::WriteTimed(AVPacket *packet) {
    // Packet times arrive in reference time. Example: a pts of 10'000'000 (one second) becomes
    // 90000 on the picture stream and 48000 on 48 kHz sound.
    av_packet_rescale_ts(packet, kReferenceTimeBase,
                         format_->streams[packet->stream_index]->time_base);
    // Interleaved writing lets the muxer order the packets of both streams by decoding time before
    // they reach the file.
    const int result = av_interleaved_write_frame(format_, packet);
    if (result < 0) {
        vex::media::kMediaTrace.Call(E_FAIL, "multiplexer write", AvErrorText(result));
        // A failure already recorded by Write fails the sample; any other muxer error is traced
        // and the call still returns S_OK.
        if (writeFailed_) return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT CMuxFilter::Pause() {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        // Only the step out of Stopped starts a file; pausing a running filter keeps the current
        // one.
        const bool starting = IsStopped();
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) || !starting) return hr;
        // With no output connected the filter runs without a file, and WritePacket drops samples
        // because format_ stays null.
        if (!output_.IsConnected()) return S_OK;
        std::lock_guard mux(muxLock_);
        hr = StartFile();
        // A failed start releases what was built and returns the filter to Stopped.
        if (FAILED(hr)) {
            FreeFile();
            CBaseFilter::Stop();
        }
        return hr;
    });
}

HRESULT CMuxFilter::Stop() {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        HRESULT hr = CBaseFilter::Stop();
        std::lock_guard stream(StreamLock());  // the Receive in progress finishes first
        std::lock_guard mux(muxLock_);
        // The writer downstream has stopped first, so the file is finished directly with
        // FinishFile(false); a file already finished by end of stream is only freed.
        if (format_ && !finished_) FinishFile(false);
        FreeFile();
        return hr;
    });
}

std::string CMuxFilter::DownstreamFileName() {
    IPin *peer = output_.GetConnected();
    // Each failure yields an empty name, which OpenDirect treats as an unreachable file.
    if (!peer) return {};
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return {};
    vex::ComPtr<IBaseFilter> filter;
    filter.Attach(info.pFilter);
    vex::ComPtr<IFileSinkFilter> sink;
    if (FAILED(filter.As(sink))) return {};
    LPWSTR name = nullptr;
    if (FAILED(sink->GetCurFile(&name, nullptr)) || !name) return {};
    // GetCurFile allocates the name with the task allocator; it is freed here after being mapped
    // to a path.
    std::optional<std::string> path = vex::MapPath(name);
    CoTaskMemFree(name);
    return path.value_or(std::string());
}

void CMuxFilter::FinishFile(bool throughPin) {
    // Without the file the trailer has nowhere to go; marking the file finished makes later
    // packets be ignored.
    if (!throughPin && !OpenDirect()) {
        finished_ = true;
        return;
    }
    // finished_ is set before writing, so packets that arrive during or after a failed finish are
    // ignored.
    finished_ = true;
    // A recording in which no picture ever came gets its header, and the held sound, here.
    if (!headerWritten_ && FAILED(WriteHeader())) {
        if (direct_) std::fclose(direct_);
        direct_ = nullptr;
        return;
    }
    // The trailer goes through Write, which may itself switch to the direct file if the pin
    // refuses it now.
    av_write_trailer(format_);
    if (direct_) {
        // Nothing of an older file may follow the new one.
        std::fflush(direct_);
        if (::ftruncate(::fileno(direct_), size_) != 0)
            vex::media::kMediaTrace.Call(E_FAIL, "multiplexer: file not cut to its length", size_);
        std::fclose(direct_);
        direct_ = nullptr;
    }
}

HRESULT CMuxFilter::WritePacket(CMuxInputPin &pin, IMediaSample *sample) {
    std::lock_guard mux(muxLock_);
    // Returning S_OK for samples with no file open, after the file is finished, or on a pin
    // without a stream keeps upstream streaming.
    if (!format_ || finished_ || pin.streamIndex < 0) return S_OK;
    if (writeFailed_) return VFW_E_RUNTIME_ERROR;
    REFERENCE_TIME start = 0, stop = 0, decode = 0;
    // A sample without times is dropped, since the packet needs them.
    if (!SampleTimes(sample, &start, &stop, &decode)) return S_OK;  // nowhere to put it
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    const int length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    AVPacket *packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, length) < 0) {
        av_packet_free(&packet);
        return E_OUTOFMEMORY;
    }
    std::memcpy(packet->data, data, static_cast<size_t>(length));
    packet->stream_index = pin.streamIndex;
    packet->pts = start;  // in reference time until it is written
    packet->dts = decode;
    packet->duration = stop - start;
    // Sync points become key packets; MP4 fragments start at key frames.
    if (sample->IsSyncPoint() == S_OK) packet->flags |= AV_PKT_FLAG_KEY;
    // Counts every packet taken, whether held or written.
    ++pin.received;
    if (!headerWritten_) {
        // Sound that comes before the first picture waits for it, for a while at most.
        const bool waitForPicture = !pin.IsVideo() && video_.streamIndex >= 0 && !video_.ended &&
                                    (held_.empty() || start - held_.front()->pts < kMaxHeld);
        // Example: sound from time 0 is held; once a sound packet starts 10 s or more after the
        // first held one, the header is written and the held sound goes out without the picture.
        if (waitForPicture) {
            held_.push_back(packet);
            return S_OK;
        }
        // Reached with the first picture, or with sound when there is no picture stream, it has
        // ended, or the wait ran out.
        const HRESULT hr = WriteHeader();
        if (FAILED(hr)) {
            av_packet_free(&packet);
            return hr;
        }
    }
    const HRESULT hr = WriteTimed(packet);
    av_packet_free(&packet);
    return hr;
}

HRESULT CMuxFilter::InputEnded(CMuxInputPin &pin) {
    bool all = true;
    {
        std::lock_guard mux(muxLock_);
        // Marked under muxLock_, so that WritePacket sees the end together with the file state.
        pin.ended = true;
        for (CMuxInputPin *p : {&video_, &audio_})
            if (p->IsConnected() && !p->ended) all = false;
        // No picture will come: the sound held for one goes out now.
        if (pin.IsVideo() && format_ && !headerWritten_ && !finished_) WriteHeader();
        // The file is finished only when every connected input has ended; pins that are not
        // connected do not count.
        if (all && format_ && !finished_) FinishFile(true);
    }
    // End of stream is delivered after the lock is released, and only once all connected inputs
    // have ended.
    if (all && output_.IsConnected()) output_.DeliverEndOfStream();
    return S_OK;
}

}  // namespace vex::codecs
