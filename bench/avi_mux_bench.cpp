// Write throughput of the AVI Mux + File Writer against ffmpeg remuxing the same stream into
// AVI (-c copy), side by side in one run:
//
//   build/bin/avi_mux_bench [--frames N] [--rounds R] [--dir FOLDER]
//                           [--interleave full|capture|none]
//
// Ours: sources of ready-made buffers (1280x720 Motion-JPEG pictures at 25 frames a second and
// 48 kHz stereo PCM in 20 ms buffers, no clock) -> AVI Mux (full interleaving, 1 s) -> File
// Writer, timed from Run to EC_COMPLETE, which comes once the file is flushed to the disk.
// ffmpeg: `ffmpeg -i ours.avi -map 0 -c copy -f avi theirs.avi`, the same streams into the same
// folder, timed around the process; once more followed by `sync theirs.avi`, for the same
// durability as ours. Both sides' sources read ready-made data (ours from memory, ffmpeg's
// from the page cache). One untimed round first; then each round runs both sides, in turns
// first, and prints MB/s of the file written, processor time and the ratios.
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

// Processor time (user + system) of this process or of its finished children, in seconds.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;
using vex::ComPtr;

constexpr LONG kWidth = 1280, kHeight = 720;
constexpr REFERENCE_TIME kFrame = UNITS / 25;
constexpr int kRate = 48000, kChannels = 2;
// Full by default: sources without a clock race each other, and full interleaving still gives
// the file of a clocked recording (groups of 1 s), every chunk held and copied as it would be.
// Capture interleaving of racing sources writes a lagging stream's chunks straight through.
InterleavingMode g_mode = INTERLEAVE_FULL;

template <class T>
ComPtr<T> As(IUnknown *object) {
    ComPtr<T> out;
    if (object) object->QueryInterface(T::iid, out.ReleaseAndGetVoidAddress());
    return out;
}

ComPtr<IPin> PinOf(IBaseFilter *filter, const char16_t *name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.ReleaseAndGetAddressOf());
    return pin;
}

Bytes Picture(unsigned seed) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<BYTE> row(kWidth * 3);
    std::mt19937 random(seed);
    while (info.next_scanline < info.image_height) {
        // Smooth areas with some noise: about the size of a camera picture.
        for (std::size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<BYTE>((x / 7 + info.next_scanline / 3 + (random() & 0x3F)) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// Ready-made buffers, one after another with their times and no clock: pictures for the video
// stream, PCM for the audio one. The source copies each into its sample, as a reader would.
class ReadyStream final : public CSourceStream {
public:
    ReadyStream(CSource *filter, CMediaType type, const std::vector<Bytes> &buffers, LONGLONG count,
                REFERENCE_TIME duration)
        : CSourceStream("ready-made", filter, u"Output"),
          type_(std::move(type)),
          buffers_(buffers),
          count_(count),
          duration_(duration) {}
    HRESULT GetMediaType(CMediaType *type) override {
        *type = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        std::size_t largest = 0;
        for (const auto &b : buffers_) largest = std::max(largest, b.size());
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = 4;
        want.cbBuffer = static_cast<LONG>(largest);
        want.cbAlign = 1;
        return allocator->SetProperties(&want, &actual);
    }
    HRESULT FillBuffer(IMediaSample *sample) override {
        if (n_ >= count_) return S_FALSE;
        const Bytes &b = buffers_[static_cast<std::size_t>(n_) % buffers_.size()];
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, b.data(), b.size());
        sample->SetActualDataLength(static_cast<LONG>(b.size()));
        REFERENCE_TIME start = n_ * duration_, stop = start + duration_;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++n_;
        return S_OK;
    }

private:
    CMediaType type_;
    const std::vector<Bytes> &buffers_;
    LONGLONG count_;
    REFERENCE_TIME duration_;
    LONGLONG n_ = 0;
};

class ReadySource final : public CSource {
public:
    ReadySource(CMediaType type, const std::vector<Bytes> &buffers, LONGLONG count,
                REFERENCE_TIME duration)
        : CSource("ready-made", nullptr, GUID_NULL) {
        new ReadyStream(this, std::move(type), buffers, count, duration);
    }
};

CMediaType PictureType() {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = kFrame;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kWidth;
    vih.bmiHeader.biHeight = kHeight;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = vex::media::MakeFourcc('M', 'J', 'P', 'G');
    vih.bmiHeader.biSizeImage = kWidth * kHeight * 3;
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MJPG);
    type.formattype = FORMAT_VideoInfo;
    type.SetFormat(&vih, sizeof vih);
    return type;
}

CMediaType PcmType() {
    WAVEFORMATEX wave{};
    wave.wFormatTag = 1;  // PCM
    wave.nChannels = kChannels;
    wave.nSamplesPerSec = kRate;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = kChannels * 2;
    wave.nAvgBytesPerSec = kRate * wave.nBlockAlign;
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    type.formattype = FORMAT_WaveFormatEx;
    type.SetFormat(&wave, sizeof wave);
    return type;
}

// One second of a tone in 20 ms buffers.
std::vector<Bytes> PcmBuffers() {
    std::vector<Bytes> buffers;
    constexpr int kPerBuffer = kRate / 50;
    for (int b = 0; b < 50; ++b) {
        Bytes bytes;
        for (int i = 0; i < kPerBuffer; ++i) {
            const double t = static_cast<double>(b * kPerBuffer + i) / kRate;
            const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * t));
            for (int c = 0; c < kChannels; ++c) {
                bytes.push_back(static_cast<BYTE>(value & 0xFF));
                bytes.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
            }
        }
        buffers.push_back(std::move(bytes));
    }
    return buffers;
}

// Our graph once; the seconds from Run to completion, or a negative number on failure.
double RunOurs(const std::vector<Bytes> &pictures, const std::vector<Bytes> &pcm, LONGLONG frames,
               const std::filesystem::path &file) {
    ComPtr<IGraphBuilder> graph;
    vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress());
    As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
    ComPtr<IBaseFilter> video(new ReadySource(PictureType(), pictures, frames, kFrame));
    ComPtr<IBaseFilter> audio(new ReadySource(PcmType(), pcm, frames * 2, UNITS / 50));
    ComPtr<IBaseFilter> mux, writer;
    vex::media::CreateAviMux(nullptr, IBaseFilter::iid, mux.ReleaseAndGetVoidAddress());
    As<IConfigInterleaving>(mux.Get())->put_Mode(g_mode);
    vex::media::CreateFileWriter(nullptr, IBaseFilter::iid, writer.ReleaseAndGetVoidAddress());
    const std::string path = file.string();
    const std::u16string name(path.begin(), path.end());
    As<IFileSinkFilter>(writer.Get())->SetFileName(name.c_str(), nullptr);
    graph->AddFilter(video.Get(), u"Video");
    graph->AddFilter(audio.Get(), u"Audio");
    graph->AddFilter(mux.Get(), u"AVI Mux");
    graph->AddFilter(writer.Get(), u"File Writer");
    if (graph->ConnectDirect(PinOf(mux.Get(), u"AVI Out").Get(), PinOf(writer.Get(), u"in").Get(),
                             nullptr) != S_OK ||
        graph->ConnectDirect(PinOf(video.Get(), u"Output").Get(),
                             PinOf(mux.Get(), u"Input 00").Get(), nullptr) != S_OK ||
        graph->ConnectDirect(PinOf(audio.Get(), u"Output").Get(),
                             PinOf(mux.Get(), u"Input 01").Get(), nullptr) != S_OK)
        return -1;
    auto control = As<IMediaControl>(graph.Get());
    const auto start = Clock::now();
    if (FAILED(control->Run())) return -1;
    LONG code = 0;
    const HRESULT hr = As<IMediaEvent>(graph.Get())->WaitForCompletion(600'000, &code);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    control->Stop();
    return hr == S_OK && code == EC_COMPLETE ? seconds : -1;
}

struct Timed {
    double seconds = -1;
    double cpu = 0;  // processor time, user + system
};

// ffmpeg once, timed around the process. With `durable` its file is flushed to the disk
// afterwards (sync FILE), as the File Writer does when it closes the file. `limit` ("-t 0")
// makes it copy nothing: what starting, probing and writing a header cost.
Timed RunFfmpeg(const std::filesystem::path &in, const std::filesystem::path &out, bool durable,
                const std::string &limit = {}) {
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + in.string() + "' -map 0 " +
                                limit + " -c copy -f avi '" + out.string() + "'";
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const int status = std::system(
        (command + (durable ? " && sync '" + out.string() + "'" : std::string())).c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {status == 0 ? seconds : -1, CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

Timed TimeOurs(const std::vector<Bytes> &pictures, const std::vector<Bytes> &pcm, LONGLONG frames,
               const std::filesystem::path &file) {
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const double seconds = RunOurs(pictures, pcm, frames, file);
    return {seconds, CpuSeconds(RUSAGE_SELF) - cpu};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    LONGLONG frames = 1500;
    int rounds = 3;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--interleave"))
            g_mode = !std::strcmp(argv[i + 1], "capture") ? INTERLEAVE_CAPTURE
                     : !std::strcmp(argv[i + 1], "none")  ? INTERLEAVE_NONE
                                                          : INTERLEAVE_FULL;
        else if (!std::strcmp(argv[i], "--dir"))
            dir = argv[i + 1];
    }
    std::vector<Bytes> pictures;
    for (unsigned i = 0; i < 8; ++i) pictures.push_back(Picture(i));
    const std::vector<Bytes> pcm = PcmBuffers();
    const auto ours = dir / "avi_mux_bench_ours.avi";
    const auto theirs = dir / "avi_mux_bench_ffmpeg.avi";
    auto failed = [&](const char *what) {
        std::fprintf(stderr, "%s failed\n", what);
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        return 1;
    };
    // Once untimed: ffmpeg's input, and both sides' code and libraries loaded.
    if (TimeOurs(pictures, pcm, frames, ours).seconds < 0) return failed("our recording");
    if (RunFfmpeg(ours, theirs, true).seconds < 0) return failed("ffmpeg");
    const double mbOurs = static_cast<double>(std::filesystem::file_size(ours)) / 1e6;
    const double mbTheirs = static_cast<double>(std::filesystem::file_size(theirs)) / 1e6;
    std::printf("%lld frames 1280x720 MJPG (%.0f KB average) + PCM 48 kHz stereo in %s\n",
                static_cast<long long>(frames), mbOurs * 1000 / static_cast<double>(frames),
                dir.c_str());
    std::printf("files: ours %.1f MB, ffmpeg's %.1f MB; MB/s of the file written, wall clock\n",
                mbOurs, mbTheirs);
    std::printf(
        "ours: AVI Mux (%s interleaving, 1 s) + File Writer, from Run to EC_COMPLETE, "
        "file flushed to the disk\n",
        g_mode == INTERLEAVE_FULL      ? "full"
        : g_mode == INTERLEAVE_CAPTURE ? "capture"
                                       : "no");
    std::printf(
        "ffmpeg: -c copy to AVI, the whole process; \"start\": the same command copying "
        "nothing (-t 0)\n");
    std::printf(
        "ratio: ours / ffmpeg; +sync: ours / (ffmpeg + sync); -start: ours / ffmpeg "
        "less its start\n");
    std::printf("%-5s %18s %18s %12s %7s %7s %7s %7s\n", "round", "ours (cpu s)", "ffmpeg (cpu s)",
                "ffmpeg+sync", "start", "ratio", "+sync", "-start");
    std::vector<double> ratios, durableRatios, copyRatios, oursSpeeds, theirSpeeds, durableSpeeds;
    std::vector<double> oursCpu, theirCpu;
    for (int r = 0; r < rounds; ++r) {
        // Who goes first alternates, so that neither always meets the other's write-back.
        Timed a, b, c, start;
        if (r % 2 == 0) {
            a = TimeOurs(pictures, pcm, frames, ours);
            b = RunFfmpeg(ours, theirs, false);
            c = RunFfmpeg(ours, theirs, true);
            start = RunFfmpeg(ours, theirs, false, "-t 0");
        } else {
            start = RunFfmpeg(ours, theirs, false, "-t 0");
            c = RunFfmpeg(ours, theirs, true);
            b = RunFfmpeg(ours, theirs, false);
            a = TimeOurs(pictures, pcm, frames, ours);
        }
        if (a.seconds < 0 || b.seconds < 0 || c.seconds < 0 || start.seconds < 0)
            return failed("a round");
        oursSpeeds.push_back(mbOurs / a.seconds);
        theirSpeeds.push_back(mbTheirs / b.seconds);
        durableSpeeds.push_back(mbTheirs / c.seconds);
        oursCpu.push_back(a.cpu);
        theirCpu.push_back(b.cpu);
        ratios.push_back(oursSpeeds.back() / theirSpeeds.back());
        durableRatios.push_back(oursSpeeds.back() / durableSpeeds.back());
        // Copying alone can take no less than a millisecond.
        copyRatios.push_back(oursSpeeds.back() /
                             (mbTheirs / std::max(b.seconds - start.seconds, 1e-3)));
        std::printf("%-5d %7.0f MB/s %5.3f %7.0f MB/s %5.3f %7.0f MB/s %7.3f %7.2f %7.2f %7.2f\n",
                    r + 1, oursSpeeds.back(), a.cpu, theirSpeeds.back(), b.cpu,
                    durableSpeeds.back(), start.seconds, ratios.back(), durableRatios.back(),
                    copyRatios.back());
    }
    const double best = *std::max_element(oursSpeeds.begin(), oursSpeeds.end()) /
                        *std::max_element(theirSpeeds.begin(), theirSpeeds.end());
    const double bestDurable = *std::max_element(oursSpeeds.begin(), oursSpeeds.end()) /
                               *std::max_element(durableSpeeds.begin(), durableSpeeds.end());
    std::printf("median %5.0f MB/s %5.3f %7.0f MB/s %5.3f %7.0f MB/s\n", Median(oursSpeeds),
                Median(oursCpu), Median(theirSpeeds), Median(theirCpu), Median(durableSpeeds));
    std::printf(
        "ratio ours / ffmpeg: median %.2f, best against best %.2f "
        "(against ffmpeg + sync: median %.2f, best %.2f; against ffmpeg less its start: "
        "median %.2f)\n",
        Median(ratios), best, Median(durableRatios), bestDurable, Median(copyRatios));
    std::printf("processor time ours / ffmpeg: median %.2f\n", Median(oursCpu) / Median(theirCpu));
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    return 0;
}
