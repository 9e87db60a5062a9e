// The AVI filters in graphs: recordings read back by the probe and by our splitter, the
// interleaving layout, dropped frames, the master stream, stopping, a full disk, a killed
// recorder, a cut file, seeking, and the decompressor.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/capture_graph.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/testing/filter_harness.h>
#include <platform/testing/temp_folder.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "avi/avi_test_support.h"
#include "avi/riff_bytes.h"
#include "media_test_support.h"

namespace vex::media::test {
namespace {

using avi::Fourcc;
using namespace std::chrono_literals;

// One picture's duration at 25 frames a second, in REFERENCE_TIME units of 100 ns: UNITS / 25 =
// 400,000, which is 40 ms. Fifty frames therefore make the 2 * UNITS durations the tests expect.
constexpr REFERENCE_TIME kFrame = UNITS / 25;

// Builds a 48 kHz, 16-bit stereo test source that sends `buffers` buffers of `bufferTime` each.
// With the default of UNITS / 50, which is 20 ms, each buffer carries 960 samples, so 100 buffers
// give 96,000 samples, or 2 s. The check uses EXPECT rather than ASSERT because gtest's ASSERT
// macros can only return from a void function.
ComPtr<IBaseFilter> NewAudio(LONGLONG buffers, REFERENCE_TIME bufferTime = UNITS / 50) {
    TestAudioFormat format;
    format.rate = 48000;
    format.bits = 16;
    format.channels = 2;
    format.bufferTime = bufferTime;
    format.sampleCount = buffers;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateTestAudioSource(format, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()),
              S_OK);
    return filter;
}

// Builds a JPEG picture source of `count` frames spaced kFrame apart. The frame numbers listed in
// `skip` are never delivered.
ComPtr<IBaseFilter> NewJpeg(LONGLONG count, std::vector<LONGLONG> skip = {}) {
    JpegSourceFormat format;
    format.count = count;
    format.frameTime = kFrame;
    format.skipFrames = std::move(skip);
    return NewJpegSource(format);
}

// Reads a numeric field from one probe section. A missing key or the text "N/A" gives -1, so a
// comparison against a real value fails instead of throwing. Any other text goes through
// std::stod, so "2.000000" becomes 2.0.
double Number(const std::map<std::string, std::string> &keys, const std::string &key) {
    const auto it = keys.find(key);
    return it == keys.end() || it->second == "N/A" ? -1 : std::stod(it->second);
}

// Each test gets its own temporary folder, and File() joins a file name onto it.
class AviGraph : public ::testing::Test {
protected:
    std::filesystem::path File(const char *name) { return folder_ / name; }
    vex::testing::TempFolder folder_;
};

// --- recordings read back --------------------------------------------------------------------

TEST_F(AviGraph, RecordingsReadBackInTheProbeAndThroughTheSplitter) {
    // Each case drives the mux with a different RIFF size limit and legacy-index setting. Every
    // case must still parse with an OpenDML index and play back the same way.
    struct Case {
        const char *what;
        std::uint64_t riffLimit;  // 0: the default
        BOOL legacyIndex;
    };
    const Case cases[] = {
        {"one RIFF, legacy index", 0, TRUE},
        {"OpenDML RIFFs, legacy index", 96 * 1024, TRUE},
        {"OpenDML RIFFs, no legacy index (as the application records)", 96 * 1024, FALSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = File("record.avi");
        {
            // The braces around this block end the Recording before the file is parsed and played
            // back.
            Recording r = BuildRecording({NewJpeg(50), NewAudio(100)}, path);
            if (c.riffLimit) {
                // A 96 KiB limit is far smaller than the recording, so the mux must open several
                // RIFF chunks. The riffCount > 2 check below depends on this.
                ASSERT_EQ(SetAviMuxRiffLimit(r.mux.Get(), c.riffLimit), S_OK);
            }
            ASSERT_EQ(As<IConfigAviMux>(r.mux.Get())->SetOutputCompatibilityIndex(c.legacyIndex),
                      S_OK);
            ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
        }
        AviFile parsed;
        ASSERT_EQ(ParseFile(path, &parsed), S_OK);
        EXPECT_EQ(parsed.indexSource, "odml");
        if (c.riffLimit) {
            EXPECT_GT(parsed.riffCount, 2);
        }
        ASSERT_EQ(parsed.streams.size(), 2u);
        EXPECT_EQ(parsed.streams[0].chunks.size(), 50u);
        // 100 buffers of 960 samples make 96,000 audio units.
        EXPECT_EQ(parsed.streams[1].units, 96000u);
        EXPECT_EQ(parsed.Duration(), 2 * UNITS);

        if (HaveProbe()) {
            auto probe = Probe(path);
            // The probe's section -1 holds the container fields, and the sections 0 and 1 hold the
            // streams.
            EXPECT_EQ(probe[-1]["format_name"], "avi");
            EXPECT_NEAR(Number(probe[-1], "duration"), 2.0, 0.05);
            EXPECT_EQ(probe[0]["codec_name"], "mjpeg");
            EXPECT_EQ(probe[0]["codec_tag_string"], "MJPG");
            EXPECT_EQ(Number(probe[0], "nb_frames"), 50);
            EXPECT_NEAR(Number(probe[0], "duration"), 2.0, 0.01);
            EXPECT_EQ(probe[1]["codec_name"], "pcm_s16le");
            EXPECT_EQ(Number(probe[1], "sample_rate"), 48000);
            EXPECT_EQ(Number(probe[1], "nb_frames"), 96000);  // the probe counts PCM in samples
        } else {
            // A missing ffprobe marks the case failed but lets it continue, so the splitter checks
            // below still run.
            ADD_FAILURE() << "ffprobe is not installed (scripts/packages.txt lists ffmpeg)";
        }

        Playback p = BuildPlayback(path);
        ASSERT_EQ(p.sinks.size(), 2u);
        ASSERT_TRUE(PlayToEnd(p, 20000));
        EXPECT_EQ(p.sinks[0]->Count(), 50);
        EXPECT_EQ(p.sinks[1]->Count(), 100);
        const auto times = p.sinks[0]->StartTimes();
        ASSERT_EQ(times.size(), 50u);
        for (std::size_t f = 0; f < times.size(); ++f) {
            // Frame f must start at f × 40 ms, with no drift across the 50 frames.
            EXPECT_EQ(times[f], static_cast<REFERENCE_TIME>(f) * kFrame);
        }
        // The last picture delivered must carry frame number 49, which shows the splitter read all
        // the way to the end.
        EXPECT_EQ(JpegFrameNumber(p.sinks[0]->LastData().data(), p.sinks[0]->LastData().size()),
                  49);
    }
}

// The file order of chunks, with each chunk's stream and time.
struct Placed {
    std::size_t stream;
    REFERENCE_TIME time;
};
// Gathers every chunk of every stream with its byte offset, then sorts by offset to recover the
// order in the file. Each entry keeps the stream index and the chunk's start time, which comes
// from the unit number through TimeOfUnit.
std::vector<Placed> FileOrder(const AviFile &file) {
    std::vector<std::pair<std::uint64_t, Placed>> all;
    for (std::size_t s = 0; s < file.streams.size(); ++s)
        for (const auto &c : file.streams[s].chunks)
            all.push_back({c.offset, {s, file.streams[s].TimeOfUnit(c.unit)}});
    std::sort(all.begin(), all.end(), [](auto &a, auto &b) { return a.first < b.first; });
    std::vector<Placed> order;
    for (auto &a : all) order.push_back(a.second);
    return order;
}

TEST_F(AviGraph, FullInterleavingWritesGroupsOfTheDurationAudioFirst) {
    struct Case {
        REFERENCE_TIME duration, preroll;
    };
    // The first case uses groups of 0.2 s with no preroll. The second uses groups of 0.5 s with
    // 0.3 s of audio preroll.
    for (const Case c : {Case{2'000'000, 0}, Case{5'000'000, 3'000'000}}) {
        SCOPED_TRACE(c.duration);
        const auto path = File("full.avi");
        {
            Recording r = BuildRecording({NewJpeg(50), NewAudio(100)}, path);
            ASSERT_EQ(As<IConfigInterleaving>(r.mux.Get())->put_Mode(INTERLEAVE_FULL), S_OK);
            ASSERT_EQ(
                As<IConfigInterleaving>(r.mux.Get())->put_Interleaving(&c.duration, &c.preroll),
                S_OK);
            ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
        }
        AviFile parsed;
        ASSERT_EQ(ParseFile(path, &parsed), S_OK);
        const auto order = FileOrder(parsed);
        ASSERT_EQ(order.size(), 150u);
        // Walking the chunks: groups in order; in each, its audio (placed by time - preroll) then
        // its video.
        std::int64_t group = -1;
        bool videoSeen = false;
        for (const auto &p : order) {
            const bool audio = p.stream == 1;
            // A chunk's group is its time divided by the group duration, and audio is first
            // shifted back by the preroll. For example, with a duration of 5,000,000 and a preroll
            // of 3,000,000, audio at 0.6 s falls in group (6,000,000 − 3,000,000) / 5,000,000 = 0,
            // while video at 0.6 s falls in group 1. A negative shifted time is mapped to -1
            // explicitly, because integer division truncates toward zero and would otherwise put
            // audio at 0.2 s into group 0.
            const std::int64_t g = (audio ? p.time - c.preroll : p.time) >= 0
                                       ? (audio ? p.time - c.preroll : p.time) / c.duration
                                       : -1;
            ASSERT_GE(g, group) << "a chunk of an earlier group after a later one";
            if (g > group) {
                group = g;
                videoSeen = false;
            }
            if (audio) {
                ASSERT_FALSE(videoSeen) << "audio after video within a group";
            } else
                videoSeen = true;
        }
        // With a preroll the file starts with that much audio before the first picture.
        REFERENCE_TIME audioBeforeVideo = 0;
        // Finds the end time of the last audio chunk written before the first picture, that
        // chunk's start plus its 20 ms. With 0.5 s groups and 0.3 s preroll, at least 0.8 s of
        // audio must come first.
        for (const auto &p : order) {
            if (p.stream == 0) break;
            audioBeforeVideo = p.time + UNITS / 50;
        }
        EXPECT_GE(audioBeforeVideo, c.duration + c.preroll);
    }
}

TEST_F(AviGraph, NoInterleavingWritesInArrivalOrderAndCaptureModeStillPlays) {
    // The file layout differs from mode to mode, so only each stream's own time order is checked.
    for (InterleavingMode mode : {INTERLEAVE_NONE, INTERLEAVE_NONE_BUFFERED, INTERLEAVE_CAPTURE}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto path = File("modes.avi");
        {
            Recording r = BuildRecording({NewJpeg(50), NewAudio(100)}, path);
            ASSERT_EQ(As<IConfigInterleaving>(r.mux.Get())->put_Mode(mode), S_OK);
            ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
        }
        AviFile parsed;
        ASSERT_EQ(ParseFile(path, &parsed), S_OK);
        const auto order = FileOrder(parsed);
        ASSERT_EQ(order.size(), 150u);
        // Each stream's own chunks stay in time order whatever the mode.
        REFERENCE_TIME last[2] = {-1, -1};
        for (const auto &p : order) {
            ASSERT_GT(p.time, last[p.stream]);
            last[p.stream] = p.time;
        }
    }
}

TEST_F(AviGraph, DroppedFramesKeepTheirTimeAndTheMasterStreamSetsTheLength) {
    const auto path = File("dropped.avi");
    {
        // Frames 10-12 never come; the audio runs 2.2 s against 2 s of pictures.
        Recording r = BuildRecording({NewJpeg(50, {10, 11, 12}), NewAudio(110)}, path);
        ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
    }
    AviFile parsed;
    ASSERT_EQ(ParseFile(path, &parsed), S_OK);
    // The three missing frames still take slots in the index, as zero-size chunks. That is why
    // there are 50 chunks and why chunk 11 is empty.
    ASSERT_EQ(parsed.streams[0].chunks.size(), 50u);
    EXPECT_EQ(parsed.streams[0].chunks[11].size, 0u);
    EXPECT_EQ(parsed.streams[0].Duration(), 2 * UNITS);
    Playback p = BuildPlayback(path);
    ASSERT_TRUE(PlayToEnd(p, 20000));
    const auto times = p.sinks[0]->StartTimes();
    // Playback skips the 3 empty chunks and delivers 47 pictures. Entry 10 is frame 13, which
    // keeps its own time of 13 × 40 ms.
    ASSERT_EQ(times.size(), 47u);
    EXPECT_EQ(times[10], 13 * kFrame);

    const auto mastered = File("mastered.avi");
    {
        Recording r = BuildRecording({NewJpeg(50), NewAudio(110)}, mastered);
        // This makes the audio stream, index 1, the master. The video length is then stretched to
        // the 2.2 s of audio; it would otherwise stay at the 2 s that its 50 frames cover.
        ASSERT_EQ(As<IConfigAviMux>(r.mux.Get())->SetMasterStream(1), S_OK);
        ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
    }
    ASSERT_EQ(ParseFile(mastered, &parsed), S_OK);
    // The tolerance of 100 units is 10 µs.
    EXPECT_NEAR(static_cast<double>(parsed.streams[0].Duration()), 2.2 * UNITS, 100);
    if (HaveProbe()) {
        EXPECT_NEAR(Number(Probe(mastered)[0], "duration"), 2.2, 0.01);
    }
}

TEST_F(AviGraph, SettingsAreRefusedWhileRunningAndOutOfRange) {
    // The sources are built with a count of 0 and the graph is only started briefly, so the number
    // of samples they send does not matter here.
    Recording r = BuildRecording({NewJpeg(0), NewAudio(0)}, File("settings.avi"));
    auto interleaving = As<IConfigInterleaving>(r.mux.Get());
    auto config = As<IConfigAviMux>(r.mux.Get());
    InterleavingMode unknown{};
    const int seven = 7;  // as a caller across the interface may pass
    // Copies the raw value 7 into the enum to get a mode that matches none of the enumerators.
    std::memcpy(&unknown, &seven, sizeof unknown);
    EXPECT_EQ(interleaving->put_Mode(unknown), E_INVALIDARG);
    const REFERENCE_TIME negative = -1, second = UNITS;
    EXPECT_EQ(interleaving->put_Interleaving(&negative, &second), E_INVALIDARG);
    EXPECT_EQ(config->SetMasterStream(-2), E_INVALIDARG);
    const REFERENCE_TIME d = 1'000'000, pre = 0;
    ASSERT_EQ(interleaving->put_Mode(INTERLEAVE_CAPTURE), S_OK);
    ASSERT_EQ(interleaving->put_Interleaving(&d, &pre), S_OK);
    // gotD and gotP start at values other than those expected, so the checks below prove that
    // get_Interleaving writes both outputs.
    REFERENCE_TIME gotD = 0, gotP = 1;
    InterleavingMode mode{};
    EXPECT_EQ(interleaving->get_Interleaving(&gotD, &gotP), S_OK);
    EXPECT_EQ(interleaving->get_Mode(&mode), S_OK);
    EXPECT_EQ(gotD, d);
    EXPECT_EQ(gotP, 0);
    EXPECT_EQ(mode, INTERLEAVE_CAPTURE);
    // Once the graph runs, each setter must refuse with VFW_E_NOT_STOPPED. The graph is stopped
    // again at the end.
    ASSERT_EQ(As<IMediaControl>(r.graph.Get())->Run(), S_OK);
    EXPECT_EQ(interleaving->put_Mode(INTERLEAVE_FULL), VFW_E_NOT_STOPPED);
    EXPECT_EQ(config->SetMasterStream(1), VFW_E_NOT_STOPPED);
    EXPECT_EQ(SetAviMuxRiffLimit(r.mux.Get(), 1 << 20), VFW_E_NOT_STOPPED);
    As<IMediaControl>(r.graph.Get())->Stop();
}

// --- ending a recording ----------------------------------------------------------------------

TEST_F(AviGraph, StoppingARecordingFinishesTheFile) {
    const auto path = File("stopped.avi");
    {
        // The test relies on these count-0 sources not ending on their own, because it waits for
        // 60 frames and then ends the recording with Stop.
        Recording r = BuildRecording({NewJpeg(0), NewAudio(0)}, path);
        ASSERT_EQ(SetAviMuxRiffLimit(r.mux.Get(), 96 * 1024), S_OK);
        ASSERT_EQ(As<IMediaControl>(r.graph.Get())->Run(), S_OK);
        const auto until = std::chrono::steady_clock::now() + 10s;
        // Polls until the mux's first input has passed on 60 samples, giving up after 10 s. If the
        // deadline is reached, the frame count check below fails.
        while (PassedOn(r.mux.Get(), u"Input 00") < 60 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(As<IMediaControl>(r.graph.Get())->Stop(), S_OK);
    }
    AviFile parsed;
    ASSERT_EQ(ParseFile(path, &parsed), S_OK);
    EXPECT_EQ(parsed.indexSource, "odml") << "every chunk indexed";
    const auto frames = parsed.streams[0].chunks.size();
    EXPECT_GE(frames, 60u);
    // The OpenDML total frame count in the header must equal the chunks actually written, so Stop
    // has to finalise the header as well as the index.
    EXPECT_EQ(parsed.odmlTotalFrames, frames);
    if (HaveProbe()) {
        EXPECT_EQ(Number(Probe(path)[0], "nb_frames"), static_cast<double>(frames));
    }
}

TEST_F(AviGraph, AFullDiskEndsTheRecordingWithAnErrorAndAPlayableFile) {
    const auto mountPoint = File("small");
    std::filesystem::create_directory(mountPoint);
    // Mounting a tmpfs usually needs privileges, so the test is skipped rather than failed when
    // the mount is refused.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() {
            // Unmounts on every exit path from the test. If a plain unmount fails, for example
            // while the mount is busy, a lazy detach is used instead.
            if (::umount(at.c_str()) != 0) ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{mountPoint};
    const auto path = mountPoint / "full.avi";
    {
        Recording r = BuildRecording({NewJpeg(0), NewAudio(0)}, path);
        // A 200 KiB RIFF limit lets several RIFFs be finished within the 1 MiB mount before the
        // disk fills. The riffCount > 1 check depends on this.
        ASSERT_EQ(SetAviMuxRiffLimit(r.mux.Get(), 200 * 1024), S_OK);
        LONG_PTR failure = 0;
        // The graph must end with EC_ERRORABORT, and its parameter must carry the disk-full
        // HRESULT. Name() turns a mismatching code into readable text.
        EXPECT_EQ(RunUntilDone(r.graph.Get(), 20000, &failure), EC_ERRORABORT);
        EXPECT_EQ(static_cast<HRESULT>(failure), HRESULT_FROM_WIN32(ERROR_DISK_FULL))
            << Name(static_cast<HRESULT>(failure));
    }
    AviFile parsed;
    ASSERT_EQ(ParseFile(path, &parsed), S_OK);
    EXPECT_GT(parsed.riffCount, 1);
    const auto frames = static_cast<LONGLONG>(parsed.streams[0].chunks.size());
    EXPECT_GT(frames, 10);
    Playback p = BuildPlayback(path);
    ASSERT_TRUE(PlayToEnd(p, 20000));
    // Every chunk recorded before the disk filled must play.
    EXPECT_EQ(p.sinks[0]->Count(), frames);
    if (HaveProbe()) {
        EXPECT_EQ(Probe(path)[0]["codec_name"], "mjpeg");
    }
}

TEST_F(AviGraph, AKilledRecorderLeavesAFileThatPlaysUpToTheKill) {
    const auto path = File("killed.avi");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child process replaces itself with the vexgraph tool, which records raw 160×120 test
    // video until it is killed.
    if (child == 0) {
        // The recorder: endless, until killed.
        execl(VEX_VEXGRAPH, "vexgraph", "run",
              ("Vex Test Video Source width=160 height=120 ! AVI Mux ! File Writer file=" +
               path.string())
                  .c_str(),
              static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the handlers or
        // flushing the stdio buffers it inherited from the test process.
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        // With an error_code, file_size returns the largest uintmax_t value while the file does
        // not exist yet. The !ec check keeps that value from ending the wait early.
        if (std::filesystem::file_size(path, ec) > 3'000'000 && !ec) break;
        std::this_thread::sleep_for(10ms);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A status that is not a signal means the recorder exited on its own, so the file was not left
    // unfinished by a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder ended by itself: " << status;
    AviFile parsed;
    ASSERT_EQ(ParseFile(path, &parsed), S_OK);
    // "scan" means no index was found and the chunks were located by walking the data. This is
    // expected, since the recorder never finished the file.
    EXPECT_EQ(parsed.indexSource, "scan");
    const auto frames = static_cast<LONGLONG>(parsed.streams[0].chunks.size());
    EXPECT_GT(frames, 50);
    Playback p = BuildPlayback(path);
    ASSERT_TRUE(PlayToEnd(p, 20000));
    EXPECT_EQ(p.sinks[0]->Count(), frames);
    const auto last = p.sinks[0]->LastData();
    TestVideoFormat format;
    format.width = 160;
    format.height = 120;
    // The last picture played must be frame frames − 1, so every chunk found up to the kill plays
    // in order.
    EXPECT_EQ(ReadTestFrameNumber(format, last.data(), static_cast<LONG>(last.size())), frames - 1);
    if (HaveProbe()) {
        EXPECT_EQ(Probe(path)[0]["codec_name"], "rawvideo");
    }
}

TEST_F(AviGraph, ACutFilePlaysUpToTheCut) {
    const auto path = File("whole.avi");
    {
        Recording r = BuildRecording({NewJpeg(100), NewAudio(200)}, path);
        ASSERT_EQ(SetAviMuxRiffLimit(r.mux.Get(), 96 * 1024), S_OK);
        // The sources run unpaced, so capture interleaving would lay the file out by arrival;
        // full interleaving keeps the cut in the middle of the pictures on every run.
        ASSERT_EQ(As<IConfigInterleaving>(r.mux.Get())->put_Mode(INTERLEAVE_FULL), S_OK);
        ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
    }
    AviFile whole;
    ASSERT_EQ(ParseFile(path, &whole), S_OK);
    const auto size = std::filesystem::file_size(path);
    // Cuts the copy a little past 60 % of the original's size.
    const std::uint64_t cut = size * 6 / 10 + 3;
    std::filesystem::copy_file(path, File("cut.avi"));
    std::filesystem::resize_file(File("cut.avi"), cut);
    LONGLONG expected = 0;
    // Counts only the video chunks that end at or before the cut. For example, a chunk at offset
    // 1000 of size 500 counts only if cut ≥ 1500, so a chunk sliced by the cut is not expected to
    // play.
    for (const auto &c : whole.streams[0].chunks) expected += c.offset + c.size <= cut ? 1 : 0;
    // Together with the next check, this confirms the cut lands among the pictures rather than
    // before them or after them.
    ASSERT_GT(expected, 40);
    ASSERT_LT(expected, 100);
    Playback p = BuildPlayback(File("cut.avi"));
    ASSERT_EQ(p.sinks.size(), 2u);
    ASSERT_TRUE(PlayToEnd(p, 20000));
    EXPECT_EQ(p.sinks[0]->Count(), expected);
    EXPECT_EQ(JpegFrameNumber(p.sinks[0]->LastData().data(), p.sinks[0]->LastData().size()),
              expected - 1);
    if (HaveProbe()) {
        EXPECT_EQ(Probe(File("cut.avi"))[0]["codec_name"], "mjpeg");
    }

    // Not an AVI file at all: the splitter refuses the connection.
    {
        std::ofstream junk(File("junk.avi"), std::ios::binary);
        junk << "RIFF\x10\0\0\0AVI junk that is not a header";
    }
    HRESULT connected = S_OK;
    // The second argument receives the result of connecting the splitter.
    BuildPlayback(File("junk.avi"), &connected);
    EXPECT_EQ(connected, VFW_E_INVALID_FILE_FORMAT);
}

// --- seeking ---------------------------------------------------------------------------------

TEST_F(AviGraph, TheSplitterSeeksWhileStoppedAndWhileRunning) {
    const auto path = File("seek.avi");
    {
        Recording r = BuildRecording({NewJpeg(50), NewAudio(100)}, path);
        ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
    }
    Playback p = BuildPlayback(path);
    auto seeking = As<IMediaSeeking>(Pin(p.splitter.Get(), u"Stream 00").Get());
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 2 * UNITS);
    // Only time positions are supported, so a frame time format is reported as S_FALSE.
    const GUID frames = TIME_FORMAT_FRAME;
    EXPECT_EQ(seeking->IsFormatSupported(&frames), S_FALSE);
    // Times are not scaled, so only the normal rate is taken.
    EXPECT_EQ(seeking->SetRate(2.0), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(1.0), S_OK);

    // The start is 1 s plus half a frame, which is 1.02 s and lies inside frame 25 (1.00 to 1.04
    // s). Frames 25 to 49 leave 25 pictures, the first starting 20 ms before the position. Audio
    // restarts at buffer 51, the buffer that begins at 1.02 s, which leaves 100 − 51 = 49 buffers.
    LONGLONG start = UNITS + kFrame / 2, stop = 0;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(PlayToEnd(p, 20000));
    // From the frame that covers the position; times count from the position.
    const auto times = p.sinks[0]->StartTimes();
    ASSERT_EQ(times.size(), 25u);
    EXPECT_EQ(times.front(), -kFrame / 2);
    EXPECT_EQ(p.sinks[1]->Count(), 49);  // 20 ms buffers from 1.02 s

    // While running: a slow renderer, a seek to 1.6 s part way through.
    CountingSink::Options slow;
    slow.receiveTime = 10ms;
    // The 10 ms receive time slows playback enough for a seek to land while the stream is still
    // running.
    Playback q = BuildPlayback(path, nullptr, slow);
    ASSERT_EQ(As<IMediaControl>(q.graph.Get())->Run(), S_OK);
    ASSERT_TRUE(q.sinks[0]->WaitForCount(5, 5s));
    // The seek goes through the audio pin. The video timestamps checked below show that it moves
    // the video stream too.
    auto seekQ = As<IMediaSeeking>(Pin(q.splitter.Get(), u"Stream 01").Get());
    start = 16 * UNITS / 10;
    ASSERT_EQ(seekQ->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(q.sinks[0]->WaitForEndOfStream(10s));
    const auto after = q.sinks[0]->StartTimes();
    // 1.6 s is exactly frame 40, so frames 40 to 49 give the last 10 pictures. Their times restart
    // from 0 at the position.
    ASSERT_GE(after.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(after[after.size() - 10 + i], static_cast<REFERENCE_TIME>(i) * kFrame);
    As<IMediaControl>(q.graph.Get())->Stop();
}

// --- the decompressor ------------------------------------------------------------------------

CMediaType VideoType(const GUID &subtype, DWORD compression, WORD bits, LONG width, LONG height) {
    // Fills a VIDEOINFOHEADER with biSize 40, the size of a BITMAPINFOHEADER. The image size is
    // width × height × bits / 8, so 32×16 at 24 bits gives 1536 bytes. The height is positive,
    // which for the RGB types means bottom-up rows.
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = kFrame;
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    vih.bmiHeader.biCompression = compression;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * bits / 8);
    CMediaType mt(MEDIATYPE_Video, subtype);
    mt.formattype = FORMAT_VideoInfo;
    mt.SetFormat(&vih, sizeof vih);
    return mt;
}

TEST(AviDecompressor, DecodesPicturesIntoEachOutputLayout) {
    const CMediaType jpeg =
        VideoType(MEDIASUBTYPE_MJPG, MakeFourcc('M', 'J', 'P', 'G'), 24, 32, 16);
    struct Case {
        GUID subtype;
        DWORD compression;
        WORD bits;
        // 200 is the gray level the input JPEG is encoded with. In YUY2 it maps to a studio-range
        // Y of about 16 + 200 × 219 / 255 ≈ 188, with neutral chroma of 128. In RGB32 the fourth
        // byte is 255.
        std::vector<int> expected;  // the first pixel's bytes
    };
    const Case cases[] = {
        {MEDIASUBTYPE_RGB32, BI_RGB, 32, {200, 200, 200, 255}},
        {MEDIASUBTYPE_RGB24, BI_RGB, 24, {200, 200, 200}},
        {MEDIASUBTYPE_YUY2, MakeFourcc('Y', 'U', 'Y', '2'), 16, {188, 128, 188, 128}},
    };
    for (const auto &c : cases) {
        ComPtr<IBaseFilter> filter = NewFilter(CreateAviDecompressor);
        FilterHarness h(filter.Get());
        const CMediaType out = VideoType(c.subtype, c.compression, c.bits, 32, 16);
        ASSERT_EQ(h.Connect(jpeg, &out), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        EXPECT_EQ(h.Push(EncodeJpeg(32, 16, 200, false), 0, kFrame), S_OK);
        Bytes broken = EncodeJpeg(32, 16, 10, false);
        broken.resize(broken.size() / 3);
        // The push succeeds, but the truncated picture produces no output, so the sink still holds
        // only one sample.
        EXPECT_EQ(h.Push(broken, kFrame, 2 * kFrame), S_OK);  // dropped, the stream goes on
        ASSERT_EQ(h.Sink().Count(), 1);
        const Bytes picture = h.Sink().LastData();
        // The output size follows the chosen layout: 32 × 16 × bits / 8 bytes.
        ASSERT_EQ(picture.size(), 32u * 16 * c.bits / 8);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(picture[i], c.expected[i], 2) << i;
        h.Stop();
    }
}

TEST(AviDecompressor, ConvertsPackedYuvToBottomUpRgb) {
    for (const GUID &subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY}) {
        const bool uyvy = subtype == MEDIASUBTYPE_UYVY;
        ComPtr<IBaseFilter> filter = NewFilter(CreateAviDecompressor);
        FilterHarness h(filter.Get());
        const CMediaType in = VideoType(
            subtype, uyvy ? MakeFourcc('U', 'Y', 'V', 'Y') : MakeFourcc('Y', 'U', 'Y', '2'), 16, 2,
            2);
        const CMediaType out = VideoType(MEDIASUBTYPE_RGB24, BI_RGB, 24, 2, 2);
        ASSERT_EQ(h.Connect(in, &out), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        // Top row: black and white; bottom row: Y 81, U 90, V 240 (a strong red).
        const Bytes picture = uyvy ? Bytes{128, 16, 128, 235, 90, 81, 240, 81}
                                   : Bytes{16, 128, 235, 128, 81, 90, 81, 240};
        ASSERT_EQ(h.Push(picture, 0, kFrame), S_OK);
        const Bytes rgb = h.Sink().LastData();
        // Each RGB24 row is 2 × 3 = 6 bytes, padded to 8 to keep a 4-byte stride, so 2 rows give
        // 16 bytes.
        ASSERT_EQ(rgb.size(), 16u);  // rows of 6 bytes padded to 8
        // The first row in memory is the bottom of the picture.
        EXPECT_NEAR(rgb[0], 0, 1);
        EXPECT_NEAR(rgb[1], 0, 1);
        // Bytes are in B, G, R order, so 0, 0, 254 is the red pixel.
        EXPECT_NEAR(rgb[2], 254, 1);
        // Bytes 8 to 10 are the top row's black pixel. Byte 11 begins its white pixel.
        EXPECT_EQ((std::vector<int>{rgb[8], rgb[9], rgb[10]}), (std::vector<int>{0, 0, 0}));
        EXPECT_NEAR(rgb[11], 255, 1);
        h.Stop();
    }
    // What it cannot make is refused.
    ComPtr<IBaseFilter> filter = NewFilter(CreateAviDecompressor);
    FilterHarness h(filter.Get());
    // Only an input type is offered, and the decompressor cannot take RGB32 in.
    EXPECT_NE(h.Connect(VideoType(MEDIASUBTYPE_RGB32, BI_RGB, 32, 16, 16)), S_OK);
}

// --- the stock list and vexgraph -------------------------------------------------------------

TEST_F(AviGraph, VexgraphRecordsAndPlaysThroughTheStockNames) {
    const auto path = File("tool.avi");
    // The shell command records 30 pictures at 64×48 and mono 32 kHz audio into the mux named m.
    // The "m." at the end links the audio chain to that mux.
    const std::string record =
        std::string(VEX_VEXGRAPH) +
        " run \"Vex Test Video Source count=30 width=64 height=48 ! AVI Mux name=m ! "
        "File Writer file=" +
        path.string() + " ; Vex Test Audio Source rate=32000 channels=1 count=50 buffer=20 ! m.\"" +
        " >/dev/null";
    ASSERT_EQ(std::system(record.c_str()), 0);
    AviFile parsed;
    ASSERT_EQ(ParseFile(path, &parsed), S_OK);
    ASSERT_EQ(parsed.streams.size(), 2u);
    EXPECT_EQ(parsed.streams[0].chunks.size(), 30u);
    // Each 20 ms buffer at 32,000 Hz carries 640 samples, and 50 of them make 32,000.
    EXPECT_EQ(parsed.streams[1].units, 32000u);  // 50 buffers of 20 ms
    const std::string play = std::string(VEX_VEXGRAPH) +
                             " run \"File Source (Async) file=" + path.string() +
                             " ! AVI Splitter ! Null Renderer\" 2>&1";
    FILE *pipe = popen(play.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) output += line;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("Stream 00"), std::string::npos) << output;
    EXPECT_NE(output.find("Stream 01"), std::string::npos) << output;
    // Checks that all 30 video samples passed through, as the tool reports them.
    EXPECT_NE(output.find("passed 30"), std::string::npos) << output;
}

}  // namespace
}  // namespace vex::media::test

namespace vex::media::test {
namespace {

// Playback the way the application builds it: the graph renders the file source's pin and finds
// the splitter and the decompressor once they are registered.
TEST_F(AviGraph, RenderingAFileFindsTheSplitterAndTheDecompressor) {
    // Points filter registration at the test's own folder for the duration of the test.
    vex::testing::ScopedEnv registry{"VEX_REGISTRY_DIR", File("registry").string()};
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Uninitialize {
        ~Uninitialize() { CoUninitialize(); }
    } uninitialize;
    // Registers the AVI filters so that Render can find them. They are unregistered again at the
    // end.
    ASSERT_EQ(RegisterAviFilters(TRUE), S_OK);
    const auto path = File("render.avi");
    {
        Recording r = BuildRecording({NewJpeg(20), NewAudio(40)}, path);
        ASSERT_EQ(RunUntilDone(r.graph.Get(), 20000), EC_COMPLETE);
    }
    ComPtr<IGraphBuilder> graph = NewGraph();
    // With no reference clock, samples are rendered as soon as they arrive instead of being paced.
    ASSERT_EQ(As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr), S_OK);
    ComPtr<IBaseFilter> source = NewFilter(CreateAsyncFileSource);
    ASSERT_EQ(As<IFileSourceFilter>(source.Get())->Load(WidePath(path).c_str(), nullptr), S_OK);
    ASSERT_EQ(graph->AddFilter(source.Get(), u"File Reader"), S_OK);
    CountingSink::Options rgbOnly;
    // The video renderer accepts only RGB32, so Render must place the decompressor between the
    // splitter's MJPG output and this sink.
    rgbOnly.accept = [](const CMediaType &t) {
        return t.majortype == MEDIATYPE_Video && t.subtype == MEDIASUBTYPE_RGB32;
    };
    CountingSink::Options audioOnly;
    audioOnly.accept = [](const CMediaType &t) { return t.majortype == MEDIATYPE_Audio; };
    auto *video = new CountingSink(rgbOnly);
    auto *audio = new CountingSink(audioOnly);
    ComPtr<IBaseFilter> videoFilter(video), audioFilter(audio);
    ASSERT_EQ(graph->AddFilter(videoFilter.Get(), u"Video Renderer"), S_OK);
    ASSERT_EQ(graph->AddFilter(audioFilter.Get(), u"Audio Renderer"), S_OK);
    ASSERT_EQ(graph->Render(Pin(source.Get(), u"Output").Get()), S_OK);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(u"AVI Splitter", found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(graph->FindFilterByName(u"AVI Decompressor", found.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(As<IMediaControl>(graph.Get())->Run(), S_OK);
    EXPECT_TRUE(video->WaitForEndOfStream(10s));
    EXPECT_TRUE(audio->WaitForEndOfStream(10s));
    As<IMediaControl>(graph.Get())->Stop();
    EXPECT_EQ(video->Count(), 20);
    EXPECT_EQ(audio->Count(), 40);
    // Each 64×48 picture arrives as RGB32 at 4 bytes a pixel, which is 12,288 bytes.
    EXPECT_EQ(video->LastData().size(), 64u * 48 * 4);
    EXPECT_EQ(RegisterAviFilters(FALSE), S_OK);
}

}  // namespace
}  // namespace vex::media::test
