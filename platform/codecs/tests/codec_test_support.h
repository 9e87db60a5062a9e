// Support for the codec filter tests: the module registered in a temporary registry, recording
// and playback graphs, and ffprobe's view of a file.
#pragma once

#include <codecs/codec_ids.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/testing/temp_folder.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace codecs_test {

using vex::ComPtr;

// The module registered with vexregsvr into a temporary registry, COM initialised.
class RegisteredModule {
public:
    RegisteredModule();
    ~RegisteredModule();
    const std::filesystem::path &Folder() const { return folder_.path(); }

private:
    vex::testing::TempFolder folder_;
    std::optional<vex::testing::ScopedEnv> env_;
};

// Graph building: a filter made by class id (checked), a pin by direction and (optionally)
// name, a direct connection of two filters, a new graph, and the graph's clock taken away.
ComPtr<IBaseFilter> Create(const CLSID &clsid);
ComPtr<IPin> PinOf(IBaseFilter *filter, PIN_DIRECTION want, const char16_t *name = nullptr);
HRESULT Link(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to,
             const char16_t *outName = nullptr, const char16_t *inName = nullptr);
ComPtr<IGraphBuilder> NewGraph();
void NoClock(IGraphBuilder *graph);

// Runs a command and returns its standard output.
std::string RunCommand(const std::string &command);

// ffprobe's streams and format of a file: one key -> value map per stream (in file order) and
// one for the format.
struct ProbeResult {
    std::vector<std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
    const std::map<std::string, std::string> *Stream(const std::string &codecType) const;
};
ProbeResult Probe(const std::filesystem::path &file, bool countFrames = false);

struct RecordingSetup {
    CLSID videoEncoder;
    CLSID audioEncoder;  // GUID_NULL: no sound
    CLSID multiplexer;
    vex::media::TestVideoFormat video;
    vex::media::TestAudioFormat audio;
};

// What a recording graph left behind.
struct RecordingResult {
    HRESULT hr = E_FAIL;  // the run (completion, or stop when sources are endless)
    LONGLONG videoReceived = 0, videoEncoded = 0, videoDropped = 0;
};

// Source(s) -> encoder(s) -> multiplexer -> File Writer. With endless sources the graph runs
// `runFor` and is stopped (with a clock, as a capture graph runs); with counted sources it
// runs to completion without a clock.
RecordingResult Record(const RecordingSetup &setup, const std::filesystem::path &file,
                       double runForSeconds = 0, bool withClock = false);
// The same with a video encoder made (and configured) by the caller.
RecordingResult RecordWith(const RecordingSetup &setup, IBaseFilter *videoEncoder,
                           const std::filesystem::path &file, double runForSeconds = 0,
                           bool withClock = false);

// File Source -> demultiplexer -> decoders -> counting sinks, run to the end of both streams.
struct PlaybackResult {
    HRESULT hr = E_FAIL;
    LONGLONG videoFrames = 0;
    LONGLONG audioBuffers = 0;
    std::vector<REFERENCE_TIME> videoTimes;
    std::vector<REFERENCE_TIME> audioTimes;
    std::vector<BYTE> lastPicture;    // YUY2
    std::vector<BYTE> lastSound;      // 16-bit PCM
    std::vector<BYTE> lastLoudSound;  // the last buffer carrying sound
    CMediaType videoType, audioType;
    REFERENCE_TIME audioEnd = 0;  // the end of the last sound buffer
};
PlaybackResult Play(const std::filesystem::path &file, bool mp4,
                    const std::vector<std::pair<GUID, int>> &demuxParams = {});

// The time of a frame number at a frame time.
inline double Seconds(REFERENCE_TIME t) {
    return static_cast<double>(t) / 1e7;
}

}  // namespace codecs_test
