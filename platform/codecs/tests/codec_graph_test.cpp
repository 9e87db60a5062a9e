// Recording graphs per combination (test source -> encoders -> multiplexer -> File Writer):
// what ffprobe reads in the file, and what our demultiplexers and decoders play back of it.
#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/capture_graph.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/media/types.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "codec_test_support.h"
#include "recording_checks.h"

namespace codecs_test {
namespace {

using namespace vex::codecs;

// One fixture for each Combination; module_ keeps the codec classes registered and provides the
// folder where each test writes its files.
class RecordingCombination : public ::testing::TestWithParam<Combination> {
protected:
    RegisteredModule module_;
};

// Records 90 pictures, then checks what ffprobe reads in the file and what the demultiplexer and
// decoders play back.
TEST_P(RecordingCombination, FileReadsRightAndPlaysBackInSync) {
    RecordProbeAndPlay(GetParam(), 90,
                       module_.Folder() / (std::string("rec") + GetParam().extension));
}

TEST_P(RecordingCombination, StoppedWithoutEndOfStreamTheFileIsFinishedAndPlays) {
    // Endless sources, stopped like a recording: the writer closes first, the multiplexer
    // finishes the file itself.
    const Combination &c = GetParam();
    const auto file = module_.Folder() / (std::string("stop") + c.extension);
    // Larger than a second of any combination, however fast the machine encodes.
    constexpr size_t kOlder = size_t{64} << 20;
    // An older file of kOlder bytes is placed at the recording's path; the size check after the
    // recording shows that the writer replaced this file rather than writing over its start.
    LeaveOlderFileAt(file, kOlder);
    const RecordingResult recording = Record(SetupOf(c, 0), file, 1.0, true);
    ASSERT_EQ(recording.hr, S_OK);
    ASSERT_GT(recording.videoEncoded, 5);
    EXPECT_LT(std::filesystem::file_size(file), kOlder);  // the older file's tail is gone
    const ProbeResult probe = Probe(file, true);
    ASSERT_TRUE(probe.Stream("video") && probe.Stream("audio"));
    const double frames = Number(probe.Stream("video"), "nb_read_frames");
    EXPECT_GT(frames, 5);
    // The file holds at most what the encoder produced and at least four fewer, for example
    // between 26 and 30 frames when 30 pictures were encoded.
    EXPECT_LE(frames, static_cast<double>(recording.videoEncoded));
    // Everything the encoder handed over is in the file: only the pictures it still held for
    // reordering or look-ahead when it was stopped are missing.
    EXPECT_GE(frames, static_cast<double>(recording.videoEncoded - 4));
    if (c.mp4) {  // the fragment index closes the file
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 64u);
        // The last 64 bytes of the file are searched for the "mfro" box name, which must come at
        // the file's end.
        EXPECT_NE(std::string(bytes.end() - 64, bytes.end()).find("mfro"), std::string::npos);
    }
    const PlaybackResult play = Play(file, c.mp4);
    EXPECT_EQ(play.hr, S_OK);
    // Playback through our own filters must deliver exactly the number of frames ffprobe counted.
    EXPECT_EQ(static_cast<double>(play.videoFrames), frames);
}

TEST_P(RecordingCombination, DamagedAndCutFilesPlayWhatIsSound) {
    const Combination &c = GetParam();
    const auto whole = module_.Folder() / (std::string("whole") + c.extension);
    ASSERT_EQ(Record(SetupOf(c, 60), whole).hr, S_OK);
    std::ifstream in(whole, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    struct Damage {
        const char *name;
        size_t keep;      // bytes kept from the start
        size_t garbleAt;  // 0: nothing garbled
    };
    // For a file of 1,000,000 bytes, the cuts keep 600,000 and 970,000 bytes, and the garbled case
    // damages bytes 400,000 to 404,095 of the whole file.
    const Damage cases[] = {
        {"cut at 60%", bytes.size() * 6 / 10, 0},
        {"cut at 97%", bytes.size() * 97 / 100, 0},
        {"garbled at 40%", bytes.size(), bytes.size() * 4 / 10},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<char> damaged(bytes.begin(), bytes.begin() + static_cast<long>(d.keep));
        // A garbleAt of 0 means no garbling. The mapping b*31+7 changes every byte, because 30b+7
        // is odd and so is never a multiple of 256.
        if (d.garbleAt)
            for (size_t i = d.garbleAt; i < d.garbleAt + 4096 && i < damaged.size(); ++i)
                damaged[i] = static_cast<char>(damaged[i] * 31 + 7);
        const auto file = module_.Folder() / (std::string("damaged") + c.extension);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        const PlaybackResult play = Play(file, c.mp4);
        EXPECT_EQ(play.hr, S_OK);  // reaches the end, no hang
        // Even the file cut at 60% must still play more than 10 of the 60 recorded pictures, and
        // no case may play more than were recorded.
        EXPECT_GT(play.videoFrames, 10);
        EXPECT_LE(play.videoFrames, 60);
    }
}

// Each instance is named after its Combination's name field.
INSTANTIATE_TEST_SUITE_P(Codecs, RecordingCombination, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

// The recording graph as the capture layer builds it: the capture graph builder makes the
// multiplexer (by class id) with a File Writer, the tee's capture pins are rendered through the
// encoders already in the graph, and the multiplexer is configured like the AVI one.
TEST_P(RecordingCombination, BuiltThroughTheCaptureGraphBuilderAndConfiguredLikeAvi) {
    const Combination &c = GetParam();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                            graph.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               ICaptureGraphBuilder2::iid, builder.ReleaseAndGetVoidAddress()),
              S_OK);
    // The builder must know the graph before SetOutputFileName and RenderStream, which add filters
    // to it and connect them.
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    RecordingSetup setup = SetupOf(c, 30);
    ComPtr<IBaseFilter> video, audio, tee, videoEncoder, audioEncoder, mux;
    ASSERT_EQ(vex::media::CreateTestVideoSource(setup.video, IBaseFilter::iid,
                                                video.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(vex::media::CreateTestAudioSource(setup.audio, IBaseFilter::iid,
                                                audio.ReleaseAndGetVoidAddress()),
              S_OK);
    // Both encoders are created by class id and added to the graph before rendering, so
    // RenderStream routes each source through the encoder already present.
    for (auto [clsid, out] : {std::pair{c.video, &videoEncoder}, std::pair{c.audio, &audioEncoder}})
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                   out->ReleaseAndGetVoidAddress()),
                  S_OK);
    graph->AddFilter(video.Get(), u"Video Source");
    graph->AddFilter(audio.Get(), u"Audio Source");
    graph->AddFilter(videoEncoder.Get(), u"Video Encoder");
    graph->AddFilter(audioEncoder.Get(), u"Audio Encoder");
    const auto file = module_.Folder() / (std::string("builder") + c.extension);
    const std::u16string path = vex::Utf8ToUtf16(file.string());
    ComPtr<IFileSinkFilter> sink;
    // The builder creates the multiplexer from the class id in c.mux, adds a File Writer for the
    // path, and returns both filters.
    ASSERT_EQ(builder->SetOutputFileName(&c.mux, path.c_str(), mux.ReleaseAndGetAddressOf(),
                                         sink.ReleaseAndGetAddressOf()),
              S_OK);
    // With no pin category and no media type, each source's output pin is rendered into the
    // multiplexer through the encoders.
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, video.Get(), nullptr, mux.Get()), S_OK);
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, audio.Get(), nullptr, mux.Get()), S_OK);
    ComPtr<IConfigAviMux> avi;
    ComPtr<IConfigInterleaving> interleaving;
    // The multiplexer must expose the AVI multiplexer's configuration interfaces, and each setting
    // below must return S_OK.
    ASSERT_EQ(mux.As(avi), S_OK);
    ASSERT_EQ(mux.As(interleaving), S_OK);
    EXPECT_EQ(avi->SetMasterStream(1), S_OK);
    EXPECT_EQ(avi->SetOutputCompatibilityIndex(FALSE), S_OK);
    EXPECT_EQ(interleaving->put_Mode(INTERLEAVE_CAPTURE), S_OK);
    // REFERENCE_TIME counts 100 ns units, so 1,000,000 is an interleaving of 100 ms, with no
    // preroll.
    const REFERENCE_TIME leaving = 1'000'000, preroll = 0;
    EXPECT_EQ(interleaving->put_Interleaving(&leaving, &preroll), S_OK);
    ComPtr<IMediaFilter> noClock;
    graph.As(noClock);
    // With no clock the graph runs as fast as it can encode, and the video encoder waits for room
    // in its queue rather than dropping, so all 30 pictures must reach the file.
    noClock->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(control);
    graph.As(events);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Up to 60 s for the sources to reach their end and the graph to report completion.
    EXPECT_EQ(events->WaitForCompletion(60'000, &code), S_OK);
    control->Stop();
    const ProbeResult probe = Probe(file, true);
    ASSERT_TRUE(probe.Stream("video") && probe.Stream("audio"));
    // ffprobe's frame count must be exactly 30, the number of pictures requested in SetupOf.
    EXPECT_EQ(probe.Stream("video")->at("nb_read_frames"), "30");
}

TEST(RecordingFormats, ProgressiveAndPalInputKeepTheirFieldOrderAndRate) {
    RegisteredModule module;
    struct Case {
        Combination combination;
        bool interlaced;
        REFERENCE_TIME frameTime;
        const char *fieldOrder;
        const char *rate;
    };
    // A frame time of 400,000 units is 40 ms, giving "25/1". A frame time of 166,833 units is
    // about 16.68 ms, which ffprobe must report as "60000/1001", about 59.94 frames per second.
    const Case cases[] = {
        {kCombinations[0], false, 400'000, "progressive", "25/1"},
        {kCombinations[1], false, 166'833, "progressive", "60000/1001"},
        {kCombinations[0], true, 400'000, "tt", "25/1"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.combination.name) + " " + k.rate);
        const auto file = module.Folder() / (std::string("fmt") + k.combination.extension);
        // SetupOf is given each case's scan and frame time as well as the picture count.
        ASSERT_EQ(Record(SetupOf(k.combination, 30, k.interlaced, k.frameTime), file).hr, S_OK);
        const ProbeResult probe = Probe(file);
        ASSERT_TRUE(probe.Stream("video"));
        EXPECT_EQ(probe.Stream("video")->at("field_order"), k.fieldOrder);
        EXPECT_EQ(probe.Stream("video")->at("r_frame_rate"), k.rate);
    }
}

// A Motion-JPEG AVI file written elsewhere (4:2:2 and 4:2:0 JPEG pictures, as cameras and other
// programs write them) plays through the AVI Splitter and the MJPG decoder, every picture
// decoded to YUY2 of the file's size.
TEST(MjpgAviPlayback, PicturesOfAnotherWritersFilePlayThroughTheSplitterAndTheDecoder) {
    RegisteredModule module;
    for (const char *pixelFormat : {"yuvj422p", "yuvj420p"}) {
        SCOPED_TRACE(pixelFormat);
        const auto file = module.Folder() / (std::string(pixelFormat) + ".avi");
        // ffmpeg writes 25 pictures of 320x240 test pattern at 25 per second, encoded as MJPEG
        // with the pixel format of this pass. The path is placed in single quotes on the command
        // line.
        RunCommand(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 25 "
            "-c:v mjpeg -pix_fmt " +
            std::string(pixelFormat) + " -y '" + file.string() + "'");
        ASSERT_TRUE(std::filesystem::exists(file));
        ComPtr<IGraphBuilder> graph = NewGraph();
        // With no clock the graph plays as fast as it decodes, so the 30 s wait is spent only on
        // work.
        NoClock(graph.Get());
        ComPtr<IBaseFilter> source, splitter;
        ASSERT_EQ(vex::media::CreateAsyncFileSource(nullptr, IBaseFilter::iid,
                                                    source.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vex::media::CreateAviSplitter(nullptr, IBaseFilter::iid,
                                                splitter.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(source.As(load), S_OK);
        ASSERT_EQ(load->Load(vex::Utf8ToUtf16(file.string()).c_str(), nullptr), S_OK);
        ComPtr<IBaseFilter> decoder = Create(CLSID_MjpgVideoDecoder);
        auto *sink = new vex::media::test::CountingSink();
        ComPtr<IBaseFilter> sinkRef = sink;
        graph->AddFilter(source.Get(), u"File Reader");
        graph->AddFilter(splitter.Get(), u"AVI Splitter");
        graph->AddFilter(decoder.Get(), u"MJPG Decoder");
        graph->AddFilter(sink, u"Sink");
        ASSERT_EQ(Link(graph.Get(), source.Get(), splitter.Get()), S_OK);
        // The splitter's output pin "Stream 00" carries the file's first and only stream, the
        // video.
        ASSERT_EQ(Link(graph.Get(), splitter.Get(), decoder.Get(), u"Stream 00"), S_OK);
        ASSERT_EQ(Link(graph.Get(), decoder.Get(), sink), S_OK);
        // The decoder must connect with YUY2 output for both the 4:2:2 and the 4:2:0 JPEG input.
        EXPECT_EQ(sink->ConnectionType().subtype, MEDIASUBTYPE_YUY2);
        ComPtr<IMediaControl> control;
        graph.As(control);
        ASSERT_EQ(control->Run(), S_OK);
        EXPECT_TRUE(sink->WaitForEndOfStream(std::chrono::seconds(30)));
        control->Stop();
        // All 25 pictures arrive, and the last is 320 * 240 * 2 = 153,600 bytes, which is YUY2 at
        // two bytes per pixel.
        EXPECT_EQ(sink->Count(), 25);
        EXPECT_EQ(sink->LastData().size(), static_cast<size_t>(320 * 240 * 2));
    }
}

}  // namespace
}  // namespace codecs_test
