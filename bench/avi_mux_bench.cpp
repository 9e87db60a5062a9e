// Write throughput of the AVI Mux + File Writer against ffmpeg remuxing the same stream into
// AVI (-c copy), in one run:
//
//   build/bin/avi_mux_bench [--frames N] [--rounds R] [--dir FOLDER]
//
// Our side: a source of ready-made 1280x720 Motion-JPEG pictures (no clock) and 48 kHz stereo
// PCM in 20 ms buffers -> AVI Mux -> File Writer, timed from Run to the writer's completion.
// ffmpeg's side: `ffmpeg -i ours.avi -c copy -f avi theirs.avi`, the same streams and
// interleaving, timed around the process. Each figure is the best of the rounds, in MB/s of
// the file written.
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>
#include <sys/resource.h>

#include <chrono>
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

class PictureStream final : public CSourceStream {
public:
    PictureStream(CSource *filter, const std::vector<Bytes> &pictures, LONGLONG count)
        : CSourceStream("pictures", filter, u"Output"), pictures_(pictures), count_(count) {}
    HRESULT GetMediaType(CMediaType *type) override {
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = kFrame;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = kWidth;
        vih.bmiHeader.biHeight = kHeight;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = 24;
        vih.bmiHeader.biCompression = vex::media::MakeFourcc('M', 'J', 'P', 'G');
        vih.bmiHeader.biSizeImage = kWidth * kHeight * 3;
        *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MJPG);
        type->formattype = FORMAT_VideoInfo;
        type->SetFormat(&vih, sizeof vih);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        std::size_t largest = 0;
        for (const auto &p : pictures_) largest = std::max(largest, p.size());
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = 4;
        want.cbBuffer = static_cast<LONG>(largest);
        want.cbAlign = 1;
        return allocator->SetProperties(&want, &actual);
    }
    HRESULT FillBuffer(IMediaSample *sample) override {
        if (frame_ >= count_) return S_FALSE;
        const Bytes &p = pictures_[static_cast<std::size_t>(frame_) % pictures_.size()];
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, p.data(), p.size());
        sample->SetActualDataLength(static_cast<LONG>(p.size()));
        REFERENCE_TIME start = frame_ * kFrame, stop = start + kFrame;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++frame_;
        return S_OK;
    }

private:
    const std::vector<Bytes> &pictures_;
    LONGLONG count_;
    LONGLONG frame_ = 0;
};

class PictureSource final : public CSource {
public:
    PictureSource(const std::vector<Bytes> &pictures, LONGLONG count)
        : CSource("pictures", nullptr, GUID_NULL) {
        new PictureStream(this, pictures, count);
    }
};

// Our graph once; the seconds from Run to completion, or a negative number on failure.
double RunOurs(const std::vector<Bytes> &pictures, LONGLONG frames,
               const std::filesystem::path &file) {
    ComPtr<IGraphBuilder> graph;
    vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress());
    As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
    ComPtr<IBaseFilter> video(new PictureSource(pictures, frames));
    vex::media::TestAudioFormat format;
    format.bufferTime = UNITS / 50;
    format.sampleCount = frames * 2;
    ComPtr<IBaseFilter> audio, mux, writer;
    vex::media::CreateTestAudioSource(format, IBaseFilter::iid, audio.ReleaseAndGetVoidAddress());
    vex::media::CreateAviMux(nullptr, IBaseFilter::iid, mux.ReleaseAndGetVoidAddress());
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

// With `durable` the output is flushed to the disk afterwards (sync FILE), as the File Writer
// does when it closes the file.
double RunFfmpeg(const std::filesystem::path &in, const std::filesystem::path &out, bool durable) {
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + in.string() +
                                "' -map 0 -c copy -f avi '" + out.string() + "'";
    const auto start = Clock::now();
    const int status = std::system(
        (command + (durable ? " && sync '" + out.string() + "'" : std::string())).c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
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
            rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            dir = argv[i + 1];
    }
    std::vector<Bytes> pictures;
    for (unsigned i = 0; i < 8; ++i) pictures.push_back(Picture(i));
    const auto ours = dir / "avi_mux_bench_ours.avi";
    const auto theirs = dir / "avi_mux_bench_ffmpeg.avi";
    double bestOurs = 1e30, bestTheirs = 1e30, bestDurable = 1e30;
    double cpuOurs = 1e30, cpuTheirs = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        const double a = RunOurs(pictures, frames, ours);
        cpuOurs = std::min(cpuOurs, CpuSeconds(RUSAGE_SELF) - cpu0);
        const double cpu1 = CpuSeconds(RUSAGE_CHILDREN);
        const double b = RunFfmpeg(ours, theirs, false);
        cpuTheirs = std::min(cpuTheirs, CpuSeconds(RUSAGE_CHILDREN) - cpu1);
        const double c = RunFfmpeg(ours, theirs, true);
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "a run failed (ours %.3f, ffmpeg %.3f / %.3f)\n", a, b, c);
            return 1;
        }
        bestOurs = std::min(bestOurs, a);
        bestTheirs = std::min(bestTheirs, b);
        bestDurable = std::min(bestDurable, c);
    }
    const double mbOurs = static_cast<double>(std::filesystem::file_size(ours)) / 1e6;
    const double mbTheirs = static_cast<double>(std::filesystem::file_size(theirs)) / 1e6;
    std::printf("frames %lld (1280x720 MJPG, %.0f KB average) + PCM 48 kHz stereo, best of %d\n",
                static_cast<long long>(frames), mbOurs * 1000 / static_cast<double>(frames),
                rounds);
    std::printf("AVI Mux + File Writer : %8.1f MB in %6.3f s = %7.1f MB/s\n", mbOurs, bestOurs,
                mbOurs / bestOurs);
    std::printf("ffmpeg -c copy to AVI : %8.1f MB in %6.3f s = %7.1f MB/s\n", mbTheirs, bestTheirs,
                mbTheirs / bestTheirs);
    std::printf("ffmpeg + sync of file : %8.1f MB in %6.3f s = %7.1f MB/s\n", mbTheirs, bestDurable,
                mbTheirs / bestDurable);
    std::printf(
        "processor time        : ours %.3f s, ffmpeg %.3f s (best round; robust on a busy "
        "machine)\n",
        cpuOurs, cpuTheirs);
    std::printf("ratio ours / ffmpeg   : %.2f (%.2f against ffmpeg + sync)\n",
                (mbOurs / bestOurs) / (mbTheirs / bestTheirs),
                (mbOurs / bestOurs) / (mbTheirs / bestDurable));
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    return 0;
}
