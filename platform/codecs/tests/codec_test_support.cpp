/*
 * Builds and runs the DirectShow-style graphs the codec tests drive, and reads back what those
 * graphs produced. Create, PinOf, Link, NewGraph and NoClock are the building blocks. Record and
 * RecordWith join test sources, encoders, a multiplexer and a file writer, then run them either
 * for a fixed time or to completion. Play joins a file source, a demultiplexer, decoders, a
 * SoundTap and counting sinks, and waits for end of stream on each branch it managed to connect.
 * Probe runs ffprobe through RunCommand and parses its sectioned text into per-stream and format
 * maps. Tests that create filters by class id hold a RegisteredModule so the module is registered
 * and COM is initialised.
 */
#include "codec_test_support.h"

#include <gtest/gtest.h>
#include <module_config/interfaces.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/transform.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace codecs_test {
namespace {

// Passes 16-bit PCM on and keeps the last buffer that carries sound (not the silent tail a
// sound encoder pads its last frame with).
class SoundTap final : public CTransInPlaceFilter {
public:
    // Made directly with new in Play rather than through a class factory, so it carries no class
    // id, and the in-place base passes each sample on unchanged.
    SoundTap() : CTransInPlaceFilter("sound tap", nullptr, GUID_NULL) {}
    // Only the major type is checked, so Transform reads the bytes as 16-bit little-endian samples
    // whatever the subtype.
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A buffer counts as loud when more than length/8 of its samples exceed 3000 in magnitude;
    // length is in bytes, so that is a quarter of the samples. For a 4096-byte buffer of 2048
    // samples, more than 512 loud samples are needed before it is kept.
    HRESULT Transform(IMediaSample *sample) override {
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        int loud = 0;
        // The i + 1 < length bound skips a trailing odd byte instead of reading past the buffer.
        for (LONG i = 0; i + 1 < length; i += 2)
            if (std::abs(static_cast<int16_t>(data[i] | data[i + 1] << 8)) > 3000) ++loud;
        // Each loud buffer replaces the previous copy, so after the run only the last one remains.
        if (loud > length / 8) lastLoud.assign(data, data + length);
        return S_OK;
    }
    // Stays empty when no buffer was loud; Play reads it after Stop.
    std::vector<BYTE> lastLoud;
};

}  // namespace

// EXPECT_EQ records a failure but lets the test continue; on failure the returned pointer is
// empty. Record checks for that, Play does not.
ComPtr<IBaseFilter> Create(const CLSID &clsid) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                               filter.ReleaseAndGetVoidAddress()),
              S_OK);
    return filter;
}

// With a name, FindPin decides and the direction is ignored; without one, the first pin of the
// wanted direction in enumeration order is returned. An empty pointer means no match.
ComPtr<IPin> PinOf(IBaseFilter *filter, PIN_DIRECTION want, const char16_t *name) {
    if (name) {
        ComPtr<IPin> pin;
        filter->FindPin(name, pin.ReleaseAndGetAddressOf());
        return pin;
    }
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.ReleaseAndGetAddressOf());
    ComPtr<IPin> pin;
    // ReleaseAndGetAddressOf drops the previous pin on each turn, so only the returned pin keeps a
    // reference.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == want) return pin;
    }
    return {};
}

// ConnectDirect with no media type lets the two pins negotiate between themselves, and no
// intermediate filters are inserted. A missing pin on either side gives VFW_E_NOT_FOUND before any
// connection is tried.
HRESULT Link(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to, const char16_t *outName,
             const char16_t *inName) {
    ComPtr<IPin> out = PinOf(from, PINDIR_OUTPUT, outName);
    ComPtr<IPin> in = PinOf(to, PINDIR_INPUT, inName);
    if (!out || !in) return VFW_E_NOT_FOUND;
    return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
}

ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                            graph.ReleaseAndGetVoidAddress()),
              S_OK);
    return graph;
}

// With no sync source, samples are not held back until their time stamps, so counted sources run
// as fast as the filters can work.
void NoClock(IGraphBuilder *graph) {
    ComPtr<IMediaFilter> media;
    graph->QueryInterface(IMediaFilter::iid, media.ReleaseAndGetVoidAddress());
    media->SetSyncSource(nullptr);
}

// The registry folder is set in the environment before COM starts and before the registration
// command runs, so both the registration and later lookups use the temporary folder. Output is
// discarded; only exit code 0 is checked.
RegisteredModule::RegisteredModule() {
    env_.emplace("VEX_REGISTRY_DIR", folder_.path().string());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::string command =
        std::string(VEX_REGSVR) + " -s " + VEX_CODECS_MODULE + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

RegisteredModule::~RegisteredModule() {
    // Runs before the members are destroyed, so COM is shut down while the environment setting is
    // still in place.
    CoUninitialize();
}

// Only standard output is captured; stderr reaches it only if the command redirects it. popen
// failure yields an empty string, and the exit status is discarded.
std::string RunCommand(const std::string &command) {
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Returns the first stream whose codec_type matches, or null. The pointer points into streams and
// stays valid while this result is alive and unchanged.
const std::map<std::string, std::string> *ProbeResult::Stream(const std::string &type) const {
    for (const auto &s : streams) {
        auto it = s.find("codec_type");
        if (it != s.end() && it->second == type) return &s;
    }
    return nullptr;
}

// ffprobe's default writer prints [STREAM] and [FORMAT] sections of key=value lines. -count_frames
// makes it decode the file so that nb_read_frames is filled.
ProbeResult Probe(const std::filesystem::path &file, bool countFrames) {
    const std::string text = RunCommand(
        std::string("ffprobe -v error ") + (countFrames ? "-count_frames " : "") +
        "-show_entries stream=codec_type,codec_name,r_frame_rate,field_order,sample_rate,"
        "channels,duration,nb_read_frames,bit_rate:format=duration,format_name,bit_rate '" +
        file.string() + "' 2>/dev/null");
    ProbeResult result;
    std::map<std::string, std::string> *section = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]") {
            result.streams.emplace_back();
            // The pointer is taken again after each emplace_back, because growing streams may move
            // the earlier maps.
            section = &result.streams.back();
        } else if (line == "[FORMAT]") {
            section = &result.format;
        } else if (line.starts_with("[/")) {
            // A closing tag ends the section, so any line between sections is ignored.
            section = nullptr;
        } else if (section) {
            const auto eq = line.find('=');
            // Splitting at the first '=' keeps any later '=' inside the value.
            if (eq != std::string::npos) (*section)[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return result;
}

RecordingResult Record(const RecordingSetup &setup, const std::filesystem::path &file,
                       double runForSeconds, bool withClock) {
    ComPtr<IBaseFilter> encoder = Create(setup.videoEncoder);
    // The result keeps its default hr of E_FAIL when the encoder cannot be created.
    if (!encoder) return {};
    return RecordWith(setup, encoder.Get(), file, runForSeconds, withClock);
}

RecordingResult RecordWith(const RecordingSetup &setup, IBaseFilter *encoderFilter,
                           const std::filesystem::path &file, double runForSeconds,
                           bool withClock) {
    RecordingResult result;
    ComPtr<IGraphBuilder> graph = NewGraph();
    // Without a clock, a counted recording finishes as fast as it can encode. With one, the run
    // paces like a capture graph.
    if (!withClock) NoClock(graph.Get());
    ComPtr<IBaseFilter> video, audio, writer;
    EXPECT_EQ(vex::media::CreateTestVideoSource(setup.video, IBaseFilter::iid,
                                                video.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IBaseFilter> videoEncoder(encoderFilter);
    ComPtr<IBaseFilter> mux = Create(setup.multiplexer);
    EXPECT_EQ(
        vex::media::CreateFileWriter(nullptr, IBaseFilter::iid, writer.ReleaseAndGetVoidAddress()),
        S_OK);
    // Any missing filter returns the default result, with hr E_FAIL and zero counters.
    if (!video || !videoEncoder || !mux || !writer) return result;
    ComPtr<IFileSinkFilter> sink;
    writer.As(sink);
    const std::u16string name = vex::Utf8ToUtf16(file.string());
    EXPECT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
    graph->AddFilter(video.Get(), u"Video Source");
    graph->AddFilter(videoEncoder.Get(), u"Video Encoder");
    graph->AddFilter(mux.Get(), u"Multiplexer");
    graph->AddFilter(writer.Get(), u"File Writer");
    EXPECT_EQ(Link(graph.Get(), video.Get(), videoEncoder.Get()), S_OK);
    // The multiplexer's input is picked by the name "Video"; the encoder's output is picked by
    // direction.
    EXPECT_EQ(Link(graph.Get(), videoEncoder.Get(), mux.Get(), nullptr, u"Video"), S_OK);
    // GUID_NULL means video only, and no audio source is even created.
    if (setup.audioEncoder != GUID_NULL) {
        EXPECT_EQ(vex::media::CreateTestAudioSource(setup.audio, IBaseFilter::iid,
                                                    audio.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<IBaseFilter> audioEncoder = Create(setup.audioEncoder);
        graph->AddFilter(audio.Get(), u"Audio Source");
        graph->AddFilter(audioEncoder.Get(), u"Audio Encoder");
        EXPECT_EQ(Link(graph.Get(), audio.Get(), audioEncoder.Get()), S_OK);
        EXPECT_EQ(Link(graph.Get(), audioEncoder.Get(), mux.Get(), nullptr, u"Audio"), S_OK);
    }
    EXPECT_EQ(Link(graph.Get(), mux.Get(), writer.Get()), S_OK);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(control);
    graph.As(events);
    result.hr = control->Run();
    if (SUCCEEDED(result.hr)) {
        // Endless sources never signal completion, so a timed run just sleeps and reports S_OK.
        // Otherwise the run waits up to 120,000 ms, and any event code other than EC_COMPLETE is
        // turned into E_FAIL.
        if (runForSeconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(runForSeconds));
            result.hr = S_OK;
        } else {
            LONG code = 0;
            result.hr = events->WaitForCompletion(120'000, &code);
            if (SUCCEEDED(result.hr) && code != EC_COMPLETE) result.hr = E_FAIL;
        }
    }
    // Stop runs even after a failed Run or wait, so the encoder's counters are no longer moving
    // when they are read.
    control->Stop();
    ComPtr<vex::codecs::IEncoderStatistics> stats;
    // An encoder without IEncoderStatistics leaves all three counters at zero.
    if (SUCCEEDED(videoEncoder.As(stats)))
        stats->GetStatistics(&result.videoReceived, &result.videoEncoded, &result.videoDropped);
    return result;
}

PlaybackResult Play(const std::filesystem::path &file, bool mp4,
                    const std::vector<std::pair<GUID, int>> &demuxParams) {
    using vex::codecs::CLSID_Mp4AudioDecoder;
    PlaybackResult result;
    ComPtr<IGraphBuilder> graph = NewGraph();
    NoClock(graph.Get());
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(vex::media::CreateAsyncFileSource(nullptr, IBaseFilter::iid,
                                                source.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IFileSourceFilter> load;
    source.As(load);
    const std::u16string name = vex::Utf8ToUtf16(file.string());
    // A file that will not load ends playback at once with Load's HRESULT.
    if (FAILED(result.hr = load->Load(name.c_str(), nullptr))) return result;
    ComPtr<IBaseFilter> demux =
        Create(mp4 ? vex::codecs::CLSID_Mp4Demultiplexer : vex::codecs::CLSID_MpegDemultiplexer);
    ComPtr<IBaseFilter> videoDecoder =
        Create(mp4 ? vex::codecs::CLSID_Mp4VideoDecoder : vex::codecs::CLSID_MpegVideoDecoder);
    ComPtr<IBaseFilter> audioDecoder =
        Create(mp4 ? CLSID_Mp4AudioDecoder : vex::codecs::CLSID_MpegAudioDecoder);
    graph->AddFilter(source.Get(), u"File Reader");
    graph->AddFilter(demux.Get(), u"PL Demux");
    graph->AddFilter(videoDecoder.Get(), u"PL Vid Dec");
    graph->AddFilter(audioDecoder.Get(), u"PL Aud Dec");
    if (FAILED(result.hr = Link(graph.Get(), source.Get(), demux.Get(), u"Output", u"Input")))
        return result;
    ComPtr<ModuleConfig::IModuleConfig> config;
    // Parameters are set and committed once the demultiplexer's input is connected and before any
    // of its outputs are linked. Each value is a VT_INT, and one CommitChanges covers them all.
    if (!demuxParams.empty()) {
        EXPECT_EQ(demux.As(config), S_OK);
        for (const auto &[id, value] : demuxParams) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_INT;
            v.intVal = value;
            EXPECT_EQ(config->SetValue(&id, &v), S_OK);
        }
        EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    }
    // Kept as concrete pointers so Count, StartTimes and LastData can be called. The ComPtr
    // references keep both sinks alive after Stop, when those results are read.
    auto *videoSink = new vex::media::test::CountingSink();
    auto *audioSink = new vex::media::test::CountingSink();
    ComPtr<IBaseFilter> videoSinkRef(videoSink), audioSinkRef(audioSink);
    graph->AddFilter(videoSink, u"Video Sink");
    graph->AddFilter(audioSink, u"Audio Sink");
    bool haveVideo = false, haveAudio = false;
    // If the demultiplexer offers no "Video" pin, for example when the stream is switched off,
    // haveVideo stays false and that sink is not waited on.
    if (Link(graph.Get(), demux.Get(), videoDecoder.Get(), u"Video",
             mp4 ? u"AVC/H.264" : u"MPEG In") == S_OK) {
        haveVideo =
            Link(graph.Get(), videoDecoder.Get(), videoSink, mp4 ? u"Video" : u"Video Out") == S_OK;
    }
    auto *tap = new SoundTap();
    ComPtr<IBaseFilter> tapRef(tap);
    graph->AddFilter(tap, u"Sound Tap");
    // The audio decoder's input pin is found by direction, and the tap sits between the decoder
    // and the audio sink.
    if (Link(graph.Get(), demux.Get(), audioDecoder.Get(), u"Audio") == S_OK) {
        haveAudio =
            Link(graph.Get(), audioDecoder.Get(), tap, mp4 ? u"XForm Out" : u"PCM Out") == S_OK &&
            Link(graph.Get(), tap, audioSink) == S_OK;
    }
    ComPtr<IMediaControl> control;
    graph.As(control);
    result.hr = control->Run();
    if (SUCCEEDED(result.hr)) {
        using namespace std::chrono_literals;
        // Each connected branch gets up to 120 s. Both waits run even if the first one timed out,
        // and either timeout sets VFW_E_TIMEOUT.
        if (haveVideo && !videoSink->WaitForEndOfStream(120s)) result.hr = VFW_E_TIMEOUT;
        if (haveAudio && !audioSink->WaitForEndOfStream(120s)) result.hr = VFW_E_TIMEOUT;
    }
    control->Stop();
    // Counts and data are read even after a failure, so a test can see how far the graph got.
    result.videoFrames = videoSink->Count();
    result.audioBuffers = audioSink->Count();
    result.videoTimes = videoSink->StartTimes();
    result.audioTimes = audioSink->StartTimes();
    result.lastPicture = videoSink->LastData();
    result.lastSound = audioSink->LastData();
    result.lastLoudSound = tap->lastLoud;
    if (haveVideo) result.videoType = videoSink->ConnectionType();
    if (haveAudio) {
        result.audioType = audioSink->ConnectionType();
        const auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(result.audioType.Format());
        // The end time is the last buffer's start plus its length, computed as bytes / nBlockAlign
        // frames × 10,000,000 / rate. For example, 3840 bytes of 16-bit stereo at 48 kHz is 960
        // frames, which adds 200,000 units (20 ms). Multiplying before dividing keeps the whole
        // units.
        if (!result.audioTimes.empty() && wfx)
            result.audioEnd =
                result.audioTimes.back() +
                static_cast<REFERENCE_TIME>(result.lastSound.size() / wfx->nBlockAlign) *
                    10'000'000 / wfx->nSamplesPerSec;
    }
    return result;
}

}  // namespace codecs_test
