// Whether a recording keeps up in real time: the card stand-in (live, on the graph's clock,
// pictures and sound) -> Smart Tee -> preview into a Null Renderer, capture into a video
// encoder -> multiplexer -> File Writer, the card's sound -> sound encoder -> multiplexer, run
// for a number of seconds per round. Reports pictures received, encoded and dropped by the
// encoder, the card's own drops, the preview's pictures, the CPU the process used (in cores:
// CPU seconds per second) and the machine's load, and what ffprobe reads from the file.
//
//   codecs_realtime_bench [--seconds S] [--rounds R] [--encoder mpeg2|h264|both]
//                         [--format NAME] [--speed N] [--file-dir DIR]
//
// --speed sets the H.264 encoder's Speed (0 fastest ... 9). The card draws its test picture
// (colour bars with moving marks), which costs the encoders less than a camera picture would:
// codecs_bench gives the cost of detailed pictures.
#include <codecs/codec_ids.h>
#include <module_config/interfaces.h>
#include <platform/base/text.h>
#include <platform/card/card_devices.h>
#include <platform/card/card_state.h>
#include <platform/card/formats.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio_encoder_filter.h"
#include "bench_clocks.h"
#include "mux_filter.h"
#include "video_encoder_filter.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using vex::bench::CpuSeconds;
using vex::bench::WallSeconds;

using vex::ComPtr;

// Reads the first three fields of /proc/loadavg, the 1, 5 and 15 minute load averages, and joins
// them with single spaces; if the file cannot be read the three strings stay empty and only the
// two spaces come back.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Looks a pin up by its name; the pointer stays empty when FindPin finds no such pin, and Record
// tests for that before connecting.
ComPtr<IPin> Pin(IBaseFilter *filter, const char16_t *name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.ReleaseAndGetAddressOf());
    return pin;
}

// Hands back the IBaseFilter interface of an object made by one of the encoder or multiplexer
// factories; a null object, which is what a failed creation gives, yields an empty pointer that
// Record's check turns into E_FAIL.
ComPtr<IBaseFilter> Own(CUnknown *object) {
    ComPtr<IBaseFilter> filter;
    if (object)
        object->NonDelegatingQueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
    return filter;
}

// Fills the passed and dropped counts from the pin's IPinCounters; when the pin is null or lacks
// that interface the outputs keep their values, so a Round shows its zero defaults.
void Counters(IPin *pin, LONGLONG *passed, LONGLONG *dropped) {
    ComPtr<vex::media::IPinCounters> counters;
    if (pin && SUCCEEDED(pin->QueryInterface(vex::media::IPinCounters::iid,
                                             counters.ReleaseAndGetVoidAddress())))
        counters->GetCounters(passed, dropped);
}

// Sets one integer parameter, chosen by its GUID, through IModuleConfig and then commits it; the
// HRESULT of the first failing step comes back, or CommitChanges' result when all succeed.
HRESULT SetParam(IBaseFilter *filter, const GUID &id, int value) {
    ComPtr<ModuleConfig::IModuleConfig> config;
    HRESULT hr =
        filter->QueryInterface(ModuleConfig::IModuleConfig::iid, config.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = value;
    if (FAILED(hr = config->SetValue(&id, &v))) return hr;
    return config->CommitChanges(nullptr);
}

// Runs ffprobe on the file and collects its per-stream codec, field order, frame rate and sample
// rate lines plus the container duration, one compact line each; stderr is merged in, so ffprobe's
// own errors end up in the report too.
std::string Probe(const std::filesystem::path &file) {
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_name,field_order,r_frame_rate,sample_rate "
        "-show_entries format=duration -of compact=p=0 '" +
        file.string() + "' 2>&1";
    std::string out;
    // If the pipe cannot be opened, out stays empty and the placeholder line is returned.
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        // Each line is indented by four spaces for the report; lines holding only a newline are
        // dropped.
        while (std::fgets(line, sizeof line, pipe))
            if (line[0] != '\n') out += std::string("    ") + line;
        ::pclose(pipe);
    }
    return out.empty() ? "    (ffprobe printed nothing)\n" : out;
}

// The figures of one recording: wall and CPU seconds, the video encoder's own counts, the card's
// counts read while the graph ran, and the tee's Preview pin counts. hr holds the first failing
// step, or otherwise the result of Stop.
struct Round {
    double seconds = 0, cpu = 0;
    LONGLONG received = 0, encoded = 0, dropped = 0;
    LONGLONG cardDelivered = 0, cardDropped = 0;
    LONGLONG preview = 0, previewDropped = 0;
    HRESULT hr = S_OK;
};

// Builds one graph, connects it, runs it for the given seconds and gathers a Round. With h264 set
// it pairs the H.264 encoder with AAC sound and the MP4 multiplexer; otherwise MPEG-2 with Layer
// II and the MPEG multiplexer. Any setup failure returns at once with hr set and every count still
// zero.
Round Record(bool h264, int speed, double seconds, const std::filesystem::path &file) {
    Round r;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(r.hr = vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                                    graph.ReleaseAndGetVoidAddress())))
        return r;
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> capture, tee, preview, writer;
    // Device 0 is the card whose signal main set to the chosen format.
    vex::card::CreateCaptureFilter(0, IBaseFilter::iid, capture.ReleaseAndGetVoidAddress());
    vex::media::CreateSmartTee(nullptr, IBaseFilter::iid, tee.ReleaseAndGetVoidAddress());
    vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, preview.ReleaseAndGetVoidAddress());
    vex::media::CreateFileWriter(nullptr, IBaseFilter::iid, writer.ReleaseAndGetVoidAddress());
    using vex::codecs::CAudioEncoderFilter;
    using vex::codecs::CMuxFilter;
    using vex::codecs::CVideoEncoderFilter;
    // The factories write their status into hr, but only the null checks below decide whether
    // setup goes on.
    ComPtr<IBaseFilter> video = Own(h264 ? CVideoEncoderFilter::CreateH264(nullptr, &hr)
                                         : CVideoEncoderFilter::CreateMpeg2(nullptr, &hr));
    ComPtr<IBaseFilter> audio = Own(h264 ? CAudioEncoderFilter::CreateAac(nullptr, &hr)
                                         : CAudioEncoderFilter::CreateLayerII(nullptr, &hr));
    ComPtr<IBaseFilter> mux =
        Own(h264 ? CMuxFilter::CreateMp4(nullptr, &hr) : CMuxFilter::CreateMpeg(nullptr, &hr));
    if (!capture || !tee || !preview || !writer || !video || !audio || !mux) {
        r.hr = E_FAIL;
        return r;
    }
    // Only the H.264 encoder receives Speed; the MPEG-2 encoder keeps its defaults. SetParam's
    // result is not checked.
    if (h264) SetParam(video.Get(), vex::codecs::CodecParam::Speed, speed);
    ComPtr<IFileSinkFilter> sink;
    // The File Writer is given its target through IFileSinkFilter. Every round of one encoder
    // writes the same path, so each round overwrites the last.
    writer->QueryInterface(IFileSinkFilter::iid, sink.ReleaseAndGetVoidAddress());
    const std::u16string name = vex::Utf8ToUtf16(file.string());
    sink->SetFileName(name.c_str(), nullptr);
    graph->AddFilter(capture.Get(), u"Vexmora Capture 0");
    graph->AddFilter(tee.Get(), u"Smart Tee");
    graph->AddFilter(preview.Get(), u"Preview");
    graph->AddFilter(video.Get(), u"Video Encoder");
    graph->AddFilter(audio.Get(), u"Audio Encoder");
    graph->AddFilter(mux.Get(), u"Multiplexer");
    graph->AddFilter(writer.Get(), u"File Writer");
    // Links run from upstream to downstream, so the tee's input is joined before its two outputs
    // and each encoder's input before its output. A null input name picks the writer's first
    // enumerated pin.
    const struct {
        IBaseFilter *from;
        const char16_t *out;
        IBaseFilter *to;
        const char16_t *in;
    } links[] = {
        {capture.Get(), u"Capture", tee.Get(), u"Input"},
        {tee.Get(), u"Preview", preview.Get(), u"In"},
        {tee.Get(), u"Capture", video.Get(), u"XForm In"},
        {video.Get(), u"XForm Out", mux.Get(), u"Video"},
        {capture.Get(), u"Audio", audio.Get(), u"XForm In"},
        {audio.Get(), u"XForm Out", mux.Get(), u"Audio"},
        {mux.Get(), u"Output", writer.Get(), nullptr},
    };
    for (const auto &link : links) {
        ComPtr<IPin> out = Pin(link.from, link.out);
        ComPtr<IPin> in;
        if (link.in) {
            in = Pin(link.to, link.in);
        } else {
            ComPtr<IEnumPins> pins;
            link.to->EnumPins(pins.ReleaseAndGetAddressOf());
            // Only the first pin the writer enumerates is taken as its input.
            pins->Next(1, in.ReleaseAndGetAddressOf(), nullptr);
        }
        // Each link is joined with ConnectDirect and no media type. When a pin is missing, r.hr
        // still holds the earlier success, so the next line replaces it with VFW_E_NOT_FOUND.
        if (!out || !in || FAILED(r.hr = graph->ConnectDirect(out.Get(), in.Get(), nullptr))) {
            if (SUCCEEDED(r.hr)) r.hr = VFW_E_NOT_FOUND;
            // The message names the output pin of the link that failed.
            std::fprintf(stderr, "codecs_realtime_bench: cannot connect %s\n",
                         vex::Utf16ToUtf8(link.out).c_str());
            return r;
        }
    }
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
    ComPtr<IKsPropertySet> properties;
    // The card's delivered and dropped counts are read from its property set through
    // IKsPropertySet.
    capture->QueryInterface(IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress());
    // Both clocks start before Run and stop after Stop, so start-up and shutdown count toward the
    // cores figure and the expected picture count.
    const double c0 = CpuSeconds(), w0 = WallSeconds();
    if (FAILED(r.hr = control->Run())) return r;
    // The calling thread only sleeps; the graph streams on its own threads meanwhile.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    DWORD value = 0, returned = 0;
    // The card counters are read while the graph is still running, just before Stop. The same
    // 4-byte value serves as both the instance and the data buffer.
    properties->Get(vex::card::kDevicePropertySet, vex::card::kPropFramesDelivered, &value, 4,
                    &value, 4, &returned);
    r.cardDelivered = value;
    properties->Get(vex::card::kDevicePropertySet, vex::card::kPropFramesDropped, &value, 4, &value,
                    4, &returned);
    r.cardDropped = value;
    // Stop's result becomes the round's hr, so a failing Stop marks the round as failed even
    // though its counts were read.
    r.hr = control->Stop();
    r.cpu = CpuSeconds() - c0;
    r.seconds = WallSeconds() - w0;
    ComPtr<vex::codecs::IEncoderStatistics> stats;
    video->QueryInterface(vex::codecs::IEncoderStatistics::iid, stats.ReleaseAndGetVoidAddress());
    // The encoder's received, encoded and dropped totals are read after Stop, so they cover the
    // whole run.
    stats->GetStatistics(&r.received, &r.encoded, &r.dropped);
    // The preview counts come from the tee's Preview output pin, the one feeding the Null
    // Renderer.
    Counters(Pin(tee.Get(), u"Preview").Get(), &r.preview, &r.previewDropped);
    return r;
}

// Prints the option summary and returns 2, which main returns as the exit status.
int Usage() {
    std::fprintf(stderr,
                 "usage: codecs_realtime_bench [--seconds S] [--rounds R] "
                 "[--encoder mpeg2|h264|both] [--format NAME] [--speed N] [--file-dir DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 20;
    int rounds = 3;
    int speed = 0;
    std::string encoders = "both";
    std::string formatName = "1080i59.94";
    std::filesystem::path fileDir = std::filesystem::temp_directory_path();
    // Every option needs a value after it; an unknown option or a missing value ends in Usage.
    // atof and atoi give 0 for text that is not a number, so "--seconds x" becomes 0 and is
    // rejected below.
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--seconds") && more)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && more)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--encoder") && more)
            encoders = argv[++i];
        else if (!std::strcmp(argv[i], "--format") && more)
            formatName = argv[++i];
        else if (!std::strcmp(argv[i], "--speed") && more)
            speed = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--file-dir") && more)
            fileDir = argv[++i];
        else
            return Usage();
    }
    // An unknown format name, a non-positive seconds or rounds value, or an encoder other than the
    // three choices all end in Usage.
    const vex::card::VideoFormat *format = vex::card::ParseVideoFormat(formatName);
    if (!format || seconds <= 0 || rounds <= 0 ||
        (encoders != "mpeg2" && encoders != "h264" && encoders != "both"))
        return Usage();
    // Lowers libav's logging to errors only, so encoder chatter does not break up the table.
    av_log_set_level(AV_LOG_ERROR);

    // A card state folder of the bench's own, the card showing the format's signal.
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed; on failure main returns 1.
    std::string folder = (base / "codecs_rt-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    ::setenv("VEX_CARD_DIR", folder.c_str(), 1);
    vex::card::StateStore store(folder);
    // Sets card 0's signal to the format's id; returning true from the callback lets the update
    // proceed.
    store.Update([&](vex::card::CardTable &t) {
        t.Find(0)->signal = format->id;
        return true;
    });
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    vex::media::RegisterMediaClasses();
    vex::card::RegisterCardDevices();

    // The frame rate turns measured seconds into an expected count: at 25 pictures/s and 20.2 s
    // measured, expected prints as 505.
    const double frameRate = format->FrameRate();
    std::printf(
        "recording %s (%dx%d, %.3f pictures/s) from the card stand-in with a preview, "
        "%.0f s per round, %d rounds, H.264 Speed %d\n",
        format->name, static_cast<int>(format->width), static_cast<int>(format->height), frameRate,
        seconds, rounds, speed);
    std::printf("%-8s %5s %9s %8s %8s %8s %11s %8s %10s %6s %6s  %s\n", "encoder", "round",
                "expected", "received", "encoded", "dropped", "card drops", "preview", "prev drops",
                "cores", "kept", "load (1 5 15 min)");
    int failures = 0;
    // MPEG-2 runs before H.264; --encoder skips one of the two unless it is "both".
    for (bool h264 : {false, true}) {
        if ((h264 && encoders == "mpeg2") || (!h264 && encoders == "h264")) continue;
        const std::filesystem::path file = fileDir / (h264 ? "codecs_rt.mp4" : "codecs_rt.mpg");
        for (int round = 1; round <= rounds; ++round) {
            const Round r = Record(h264, speed, seconds, file);
            // A failed round is reported with its HRESULT, counted, and left out of the table, and
            // the remaining rounds still run.
            if (FAILED(r.hr)) {
                std::fprintf(stderr, "codecs_realtime_bench: the recording failed (0x%08x)\n",
                             static_cast<unsigned>(r.hr));
                ++failures;
                continue;
            }
            // Expected uses the measured wall time, Run to Stop, rather than the requested
            // seconds.
            const double expected = r.seconds * frameRate;
            // Kept: the share of the pictures the card delivered that the encoder did not drop
            // (the one or two still in the encoder when the graph stops count as kept).
            const double kept = r.received > 0 ? 100.0 * (1.0 - static_cast<double>(r.dropped) /
                                                                    static_cast<double>(r.received))
                                               : 0;
            // Cores is CPU seconds over wall seconds: 30 CPU seconds in a 20-second round print as
            // 1.50.
            std::printf("%-8s %5d %9.0f %8lld %8lld %8lld %11lld %8lld %10lld %6.2f %5.1f%%  %s\n",
                        h264 ? "H.264" : "MPEG-2", round, expected,
                        static_cast<long long>(r.received), static_cast<long long>(r.encoded),
                        static_cast<long long>(r.dropped), static_cast<long long>(r.cardDropped),
                        static_cast<long long>(r.preview), static_cast<long long>(r.previewDropped),
                        r.cpu / r.seconds, kept, LoadAverage().c_str());
        }
        // The probe runs once per encoder, after its rounds, on the file the latest round wrote.
        std::printf("  %s as ffprobe reads it:\n%s", file.filename().c_str(), Probe(file).c_str());
    }
    std::printf(
        "cores: CPU seconds of the process per second of recording (2 on this machine); "
        "kept: pictures not dropped / received (100%%: real time)\n");
    // The card state folder is removed after COM shuts down; a failed removal is ignored through
    // the error_code.
    CoUninitialize();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return failures == 0 ? 0 : 1;
}
