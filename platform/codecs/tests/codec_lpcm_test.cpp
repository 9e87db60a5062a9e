// Uncompressed sound and the MPEG filters: a program stream with LPCM sound (as DVD-style
// recorders write it) plays through our MPEG demultiplexer and audio decoder; the multiplexers
// refuse PCM when the pins connect, so that a recording graph never passes over the chosen
// sound encoder.
#include <gtest/gtest.h>
#include <platform/com/runtime.h>

#include <cmath>
#include <fstream>
#include <string_view>

#include "codec_test_support.h"
#include "media_formats.h"
#include "recording_checks.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace codecs_test {
namespace {

constexpr int kRate = 48000;
constexpr double kTone = 1000.0;

// `seconds` of a stereo tone as LPCM in a program stream, written by libavformat in packets
// of 10 ms (as a capture card delivers sound).
bool WriteLpcmProgramStream(const std::filesystem::path &file, double seconds) {
    AVFormatContext *format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "vob", file.c_str()) < 0) return false;
    AVStream *st = avformat_new_stream(format, nullptr);
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16BE;
    par->sample_rate = kRate;
    av_channel_layout_default(&par->ch_layout, 2);
    par->bits_per_coded_sample = 16;
    par->block_align = 4;
    par->bit_rate = int64_t{kRate} * 32;
    st->time_base = {1, kRate};
    bool ok = avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(format, nullptr) >= 0;
    constexpr int kFrames = kRate / 100;
    const int packets = static_cast<int>(seconds * 100);
    AVPacket *packet = av_packet_alloc();
    for (int p = 0; ok && p < packets; ++p) {
        ok = av_new_packet(packet, kFrames * 4) >= 0;
        for (int i = 0; ok && i < kFrames; ++i) {
            const double t = static_cast<double>(p * kFrames + i) / kRate;
            const auto s = static_cast<int16_t>(16000 * std::sin(2 * M_PI * kTone * t));
            for (int c = 0; c < 2; ++c) {
                packet->data[4 * i + 2 * c] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
                packet->data[4 * i + 2 * c + 1] = static_cast<uint8_t>(s & 0xFF);
            }
        }
        if (!ok) break;
        packet->stream_index = 0;
        packet->pts = packet->dts = av_rescale_q(p * kFrames, {1, kRate}, st->time_base);
        packet->duration = av_rescale_q(kFrames, {1, kRate}, st->time_base);
        ok = av_interleaved_write_frame(format, packet) >= 0;
    }
    av_packet_free(&packet);
    if (ok) ok = av_write_trailer(format) >= 0;
    avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

// The time stamp (90 kHz) of the private-stream packet whose start code begins at `at`, or -1
// when it carries none.
int64_t PacketTime(const std::vector<char> &bytes, size_t at) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + at;
    if (at + 14 > bytes.size() || !(p[7] & 0x80)) return -1;
    const uint8_t *t = p + 9;
    return int64_t{(t[0] >> 1) & 7} << 30 | int64_t{(t[1] << 7) | (t[2] >> 1)} << 15 |
           ((t[3] << 7) | (t[4] >> 1));
}

void SetPacketTime(std::vector<char> &bytes, size_t at, int64_t time) {
    auto *t = reinterpret_cast<uint8_t *>(bytes.data()) + at + 9;
    t[0] = static_cast<uint8_t>(0x21 | ((time >> 29) & 0x0E));
    t[1] = static_cast<uint8_t>(time >> 22);
    t[2] = static_cast<uint8_t>(((time >> 14) & 0xFE) | 1);
    t[3] = static_cast<uint8_t>(time >> 7);
    t[4] = static_cast<uint8_t>(((time << 1) & 0xFE) | 1);
}

// Labels the last timed sound packet with the time of 20 ms after the first, as the
// program-stream writer can leave it when it flushes.
bool LabelLastPacketOld(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string code("\x00\x00\x01\xBD", 4);
    const std::string_view view(bytes.data(), bytes.size());
    const size_t first = view.find(code);
    size_t last = view.rfind(code);
    while (last != std::string_view::npos && last > first && PacketTime(bytes, last) < 0)
        last = view.rfind(code, last - 1);
    const int64_t start = PacketTime(bytes, first);
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first ||
        start < 0)
        return false;
    SetPacketTime(bytes, last, start + 1800);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return true;
}

TEST(MpegDemultiplexerSound, LpcmPlaysThroughTheMpegAudioDecoderWholeAndInOrder) {
    RegisteredModule module;
    constexpr double kSeconds = 2.0;
    for (const bool oldLabel : {false, true}) {
        SCOPED_TRACE(oldLabel ? "last packet labelled with an old time" : "as written");
        const auto file = module.Folder() / "lpcm.mpg";
        ASSERT_TRUE(WriteLpcmProgramStream(file, kSeconds));
        if (oldLabel) {
            ASSERT_TRUE(LabelLastPacketOld(file));
        }
        const ProbeResult probe = Probe(file);
        ASSERT_TRUE(probe.Stream("audio"));
        ASSERT_EQ(probe.Stream("audio")->at("codec_name"), "pcm_dvd");

        const PlaybackResult play = Play(file, false);
        ASSERT_EQ(play.hr, S_OK);
        ASSERT_FALSE(play.audioTimes.empty());
        const auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(play.audioType.Format());
        ASSERT_TRUE(wfx);
        EXPECT_EQ(wfx->nSamplesPerSec, static_cast<DWORD>(kRate));
        EXPECT_EQ(wfx->nChannels, 2);
        EXPECT_NEAR(Seconds(play.audioTimes.front()), 0.0, 0.001);
        // The packets' times belong to sample groups that begin inside them (and the last may
        // be wrong): the sound still runs on without gaps or overlaps and ends with the tone.
        for (size_t i = 1; i < play.audioTimes.size(); ++i)
            ASSERT_GT(play.audioTimes[i], play.audioTimes[i - 1]) << "buffer " << i;
        EXPECT_NEAR(Seconds(play.audioEnd), kSeconds, 0.005);
        // The samples' byte order survived: the tone comes back at its pitch.
        EXPECT_NEAR(TonePitch(play.lastLoudSound, kRate), kTone, 20.0);
    }
}

TEST(Multiplexers, RefuseUncompressedSoundWhenThePinsConnect) {
    RegisteredModule module;
    const CMediaType pcm = vex::codecs::PcmAudioType(48000, 2);
    for (const CLSID &clsid : {CLSID_MpegMultiplexer, CLSID_Mp4Multiplexer}) {
        ComPtr<IBaseFilter> mux = Create(clsid);
        ASSERT_TRUE(mux);
        ComPtr<IPin> audio = PinOf(mux.Get(), PINDIR_INPUT, u"Audio");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->QueryAccept(&pcm), S_FALSE);
    }
}

}  // namespace
}  // namespace codecs_test
