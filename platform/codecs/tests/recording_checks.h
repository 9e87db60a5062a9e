// The recording combinations and the checks every recording test makes: ffprobe's reading of
// the file and a playback through our demultiplexers and decoders.
#pragma once

#include <gtest/gtest.h>
#include <platform/media/types.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "codec_test_support.h"

namespace codecs_test {

using namespace vex::codecs;

constexpr REFERENCE_TIME kNtscFrame = 333'667;  // 29.97 frames/s

struct Combination {
    const char *name;
    CLSID video, audio, mux;
    bool mp4;
    const char *videoCodec, *audioCodec, *extension;
};

inline const Combination kCombinations[] = {
    {"Mpeg2ProgramStream", CLSID_Mpeg2VideoEncoder, CLSID_LayerIIAudioEncoder,
     CLSID_MpegMultiplexer, false, "mpeg2video", "mp2", ".mpg"},
    {"H264Mp4", CLSID_H264VideoEncoder, CLSID_AacAudioEncoder, CLSID_Mp4Multiplexer, true, "h264",
     "aac", ".mp4"},
};

inline RecordingSetup SetupOf(const Combination &c, LONGLONG frames, bool interlaced = true,
                              REFERENCE_TIME frameTime = kNtscFrame) {
    RecordingSetup setup{c.video, c.audio, c.mux, {}, {}};
    setup.video.width = 720;
    setup.video.height = 480;
    setup.video.frameTime = frameTime;
    setup.video.interlaced = interlaced;
    setup.video.sampleCount = frames;
    setup.audio.rate = 48000;
    setup.audio.bits = 16;
    setup.audio.channels = 2;
    setup.audio.bufferTime = 100'000;  // 10 ms
    setup.audio.sampleCount = frames * frameTime / 100'000;
    return setup;
}

inline double Number(const std::map<std::string, std::string> *section, const char *key) {
    if (!section || !section->count(key)) return -1;
    return std::atof(section->at(key).c_str());
}

// Sign changes per second of channel 0 of 16-bit stereo PCM, halved: the tone's pitch.
inline double TonePitch(const std::vector<BYTE> &pcm, int rate) {
    const size_t frames = pcm.size() / 4;
    // Only swings past a tenth of full scale count, so coding noise near zero does not.
    // Measured between the first and the last change, so that silence after the end of the
    // tone does not count.
    int crossings = 0;
    int side = 0;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(pcm[4 * i] | pcm[4 * i + 1] << 8);
        const int now = s > 3000 ? 1 : s < -3000 ? -1 : 0;
        if (now != 0 && side != 0 && now != side) {
            if (crossings++ == 0) first = i;
            last = i;
        }
        if (now != 0) side = now;
    }
    return crossings > 1 ? (crossings - 1) / 2.0 * rate / static_cast<double>(last - first) : 0;
}

// An older, longer file where a recording goes: nothing of it may survive the recording.
inline constexpr size_t kOlderFileSize = 6 << 20;
inline void LeaveOlderFileAt(const std::filesystem::path &file, size_t bytes = kOlderFileSize) {
    std::vector<char> junk(bytes);
    unsigned seed = 7;
    for (char &b : junk) b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// Records `frames` pictures with sound, checks the file with ffprobe and plays it back.
inline void RecordProbeAndPlay(const Combination &c, LONGLONG frames,
                               const std::filesystem::path &file) {
    const size_t older = kOlderFileSize + static_cast<size_t>(frames) * 8000;
    LeaveOlderFileAt(file, older);
    const RecordingResult recording = Record(SetupOf(c, frames), file);
    ASSERT_EQ(recording.hr, S_OK);
    EXPECT_EQ(recording.videoEncoded, frames);
    EXPECT_LT(std::filesystem::file_size(file), older);  // the older file's tail is gone

    const double frameSeconds = Seconds(kNtscFrame);
    const double seconds = static_cast<double>(frames) * frameSeconds;
    const ProbeResult probe = Probe(file, true);
    const auto *video = probe.Stream("video");
    const auto *audio = probe.Stream("audio");
    ASSERT_TRUE(video && audio) << "ffprobe found no video or audio stream";
    EXPECT_EQ(video->at("codec_name"), c.videoCodec);
    EXPECT_EQ(video->at("r_frame_rate"), "30000/1001");
    EXPECT_EQ(video->at("field_order"), "tt");
    EXPECT_EQ(Number(video, "nb_read_frames"), static_cast<double>(frames));
    // The picture's duration; the file's may be longer by the sound encoder's priming and
    // padding (AAC: up to two frames of 21 ms).
    EXPECT_NEAR(Number(video, "duration"), seconds, frameSeconds + 0.001);
    EXPECT_NEAR(Number(&probe.format, "duration"), seconds, 0.050);
    EXPECT_EQ(audio->at("codec_name"), c.audioCodec);
    EXPECT_EQ(audio->at("sample_rate"), "48000");

    const PlaybackResult play = Play(file, c.mp4);
    ASSERT_EQ(play.hr, S_OK);
    EXPECT_EQ(play.videoFrames, frames);
    ASSERT_FALSE(play.videoTimes.empty());
    // The picture that carries the last frame number comes at that frame's time.
    vex::media::TestVideoFormat format;
    format.width = 720;
    format.height = 480;
    format.interlaced = true;
    EXPECT_EQ(vex::media::ReadTestFrameNumber(format, play.lastPicture.data(),
                                              static_cast<LONG>(play.lastPicture.size())),
              frames - 1);
    const double lastPicture = Seconds(play.videoTimes.back());
    EXPECT_NEAR(lastPicture, static_cast<double>(frames - 1) * frameSeconds, 0.001);
    EXPECT_NEAR(Seconds(play.videoTimes.front()), 0.0, 0.001);
    // Sound starts with the picture and ends with it, the tone intact: in sync within 40 ms.
    ASSERT_FALSE(play.audioTimes.empty());
    EXPECT_NEAR(Seconds(play.audioTimes.front()), 0.0, 0.040);
    EXPECT_NEAR(Seconds(play.audioEnd), seconds, 0.040);
    EXPECT_NEAR(TonePitch(play.lastLoudSound, 48000), vex::media::TestToneFrequency(0), 50.0);
}

}  // namespace codecs_test
