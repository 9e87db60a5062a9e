// The AVI writer and parser without a graph: layouts, many RIFFs, cut and damaged files.
#include <gtest/gtest.h>
#include <platform/media/avi.h>
#include <platform/media/errors.h>

#include <random>

#include "avi/interleaver.h"
#include "avi/riff_bytes.h"

namespace vex::media {
namespace {

using Bytes = std::vector<BYTE>;
using avi::Fourcc;

class MemorySink final : public AviByteSink {
public:
    bool Write(std::uint64_t offset, const BYTE *data, std::size_t length) override {
        // A full disk takes what fits, then fails.
        const std::uint64_t fits =
            failAt == 0 ? length
                        : std::min<std::uint64_t>(length, failAt > offset ? failAt - offset : 0);
        if (bytes.size() < offset + fits) bytes.resize(offset + fits);
        std::copy(data, data + fits, bytes.begin() + static_cast<long>(offset));
        return fits == length;
    }
    Bytes bytes;
    std::uint64_t failAt = 0;
};

AviReadFunction ReaderOver(const Bytes &bytes) {
    return [&bytes](std::uint64_t offset, BYTE *buffer, std::size_t length) -> std::size_t {
        if (offset >= bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(length, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<long>(offset), n, buffer);
        return n;
    };
}

AviStreamDescription Video(LONG width, LONG height) {
    AviStreamDescription d;
    d.type = Fourcc("vids");
    d.handler = Fourcc("MJPG");
    d.scale = 1;
    d.rate = 25;
    d.width = width;
    d.height = height;
    avi::ByteBuilder bih;
    bih.U32(40);
    bih.U32(static_cast<std::uint32_t>(width));
    bih.U32(static_cast<std::uint32_t>(height));
    bih.U16(1);
    bih.U16(24);
    bih.U32(Fourcc("MJPG"));
    bih.Zeros(20);
    d.format = bih.Bytes();
    return d;
}

AviStreamDescription Audio() {  // 48 kHz, 16 bits, stereo
    AviStreamDescription d;
    d.type = Fourcc("auds");
    d.scale = 4;
    d.rate = 192000;
    d.sampleSize = 4;
    avi::ByteBuilder wave;
    wave.U16(1);
    wave.U16(2);
    wave.U32(48000);
    wave.U32(192000);
    wave.U16(4);
    wave.U16(16);
    wave.U16(0);
    d.format = wave.Bytes();
    return d;
}

// A frame whose bytes say which frame it is.
Bytes FrameBytes(std::uint32_t n, std::uint32_t size) {
    Bytes b(size);
    for (std::uint32_t i = 0; i < size; ++i) b[i] = static_cast<BYTE>((n * 31 + i) & 0xFF);
    return b;
}

struct Written {
    Bytes file;
    std::vector<std::pair<int, Bytes>> chunks;  // in file order
    std::vector<std::uint64_t> ends;            // where each chunk's data ends in the file
    int riffs = 0;
};

// 25 fps video of varying frame sizes and 40 ms audio chunks, alternating.
Written WriteFile(int frames, std::uint64_t riffLimit, bool legacyIndex) {
    Written w;
    MemorySink sink;
    AviWriterOptions options;
    options.riffLimit = riffLimit;
    options.legacyIndex = legacyIndex;
    AviWriter writer(sink, {Video(320, 240), Audio()}, options);
    EXPECT_TRUE(writer.Start());
    for (int f = 0; f < frames; ++f) {
        const Bytes frame = FrameBytes(static_cast<std::uint32_t>(f),
                                       3000 + static_cast<std::uint32_t>(f % 7) * 501);
        EXPECT_TRUE(writer.WriteChunk(0, frame.data(), static_cast<std::uint32_t>(frame.size()),
                                      f % 5 == 0, 1));
        w.chunks.emplace_back(0, frame);
        w.ends.push_back(writer.BytesWritten() - (frame.size() & 1));
        const Bytes sound = FrameBytes(static_cast<std::uint32_t>(f) + 1000, 7680);
        EXPECT_TRUE(writer.WriteChunk(1, sound.data(), 7680, true, 1920));
        w.chunks.emplace_back(1, sound);
        w.ends.push_back(writer.BytesWritten());
    }
    EXPECT_TRUE(writer.Finish());
    w.riffs = writer.RiffCount();
    w.file = sink.bytes;
    return w;
}

Bytes ChunkData(const Bytes &file, const AviChunk &c) {
    return Bytes(file.begin() + static_cast<long>(c.offset),
                 file.begin() + static_cast<long>(c.offset + c.size));
}

TEST(AviFormat, WrittenFilesParseBackWholeWithEveryIndexLayout) {
    struct Case {
        const char *what;
        std::uint64_t riffLimit;
        bool legacy;
        const char *expectedIndex;
    };
    const Case cases[] = {
        {"one RIFF with the legacy index", 1u << 30, true, "odml"},
        {"many RIFFs with the legacy index", 64 * 1024, true, "odml"},
        {"many RIFFs without the legacy index", 64 * 1024, false, "odml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Written w = WriteFile(120, c.riffLimit, c.legacy);
        if (c.riffLimit < (1u << 20)) {
            EXPECT_GT(w.riffs, 10);
        }
        AviFile file;
        ASSERT_EQ(ParseAviFile(ReaderOver(w.file), w.file.size(), &file), S_OK);
        EXPECT_EQ(file.indexSource, c.expectedIndex);
        EXPECT_EQ(file.riffCount, w.riffs);
        ASSERT_EQ(file.streams.size(), 2u);
        EXPECT_EQ(file.odmlTotalFrames, 120u);
        EXPECT_EQ(file.streams[0].description.handler, Fourcc("MJPG"));
        EXPECT_EQ(file.streams[0].description.width, 320);
        ASSERT_EQ(file.streams[0].chunks.size(), 120u);
        ASSERT_EQ(file.streams[1].chunks.size(), 120u);
        EXPECT_EQ(file.streams[1].units, 120u * 1920);
        EXPECT_EQ(file.Duration(), 120 * (UNITS / 25));
        std::size_t index[2] = {0, 0};
        for (const auto &[stream, data] : w.chunks) {
            const auto &chunk =
                file.streams[static_cast<std::size_t>(stream)].chunks[index[stream]++];
            ASSERT_EQ(ChunkData(w.file, chunk), data);
        }
        for (std::size_t f = 0; f < 120; ++f) {
            EXPECT_EQ(file.streams[0].chunks[f].keyFrame, f % 5 == 0);
        }
        // Seeking lands on the key frame at or before the time.
        EXPECT_EQ(file.streams[0].ChunkAt(7 * (UNITS / 25) + 1), 5u);
        EXPECT_EQ(file.streams[1].ChunkAt(UNITS), 25u);
    }
}

TEST(AviFormat, TheLegacyIndexAloneStillFindsEveryChunk) {
    const Written w = WriteFile(30, 1u << 30, true);
    Bytes damaged = w.file;
    // Without the super indexes' entries the legacy index is what is left.
    for (std::size_t i = 0; i + 4 <= damaged.size() && i < 16384; ++i)
        if (avi::ReadU32(&damaged[i]) == Fourcc("indx")) damaged[i + 12] = damaged[i + 13] = 0;
    AviFile file;
    ASSERT_EQ(ParseAviFile(ReaderOver(damaged), damaged.size(), &file), S_OK);
    EXPECT_EQ(file.indexSource, "idx1");
    EXPECT_EQ(file.streams[0].chunks.size(), 30u);
    EXPECT_EQ(file.streams[1].chunks.size(), 30u);
}

// A recording cut anywhere (a killed process, a copy cut short) keeps every chunk that is whole
// on the disk, whatever index was written before the cut.
TEST(AviFormat, ACutFileKeepsEveryWholeChunkBeforeTheCut) {
    const Written w = WriteFile(80, 64 * 1024, true);
    AviFile full;
    ASSERT_EQ(ParseAviFile(ReaderOver(w.file), w.file.size(), &full), S_OK);
    const std::uint64_t firstData = full.streams[0].chunks[0].offset;
    for (std::uint64_t cut = firstData - 8; cut < w.file.size(); cut += 997) {
        SCOPED_TRACE(cut);
        const Bytes part(w.file.begin(), w.file.begin() + static_cast<long>(cut));
        AviFile file;
        ASSERT_EQ(ParseAviFile(ReaderOver(part), part.size(), &file), S_OK);
        std::size_t whole = 0;
        for (auto end : w.ends) whole += end <= cut ? 1 : 0;
        const std::size_t found = file.streams[0].chunks.size() + file.streams[1].chunks.size();
        EXPECT_EQ(found, whole);
        for (std::size_t s = 0; s < 2; ++s)
            for (std::size_t i = 0; i < file.streams[s].chunks.size(); ++i)
                ASSERT_EQ(ChunkData(part, file.streams[s].chunks[i]),
                          ChunkData(w.file, full.streams[s].chunks[i]));
    }
    // Cut inside the header: not a file to play.
    AviFile file;
    const Bytes header(w.file.begin(), w.file.begin() + 100);
    EXPECT_EQ(ParseAviFile(ReaderOver(header), header.size(), &file), VFW_E_INVALID_FILE_FORMAT);
}

TEST(AviFormat, NotAnAviFileIsRefused) {
    const std::vector<Bytes> inputs = {
        {},
        {'R', 'I', 'F', 'F'},
        {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
        Bytes(64, 0),
    };
    for (const auto &bytes : inputs) {
        AviFile file;
        EXPECT_EQ(ParseAviFile(ReaderOver(bytes), bytes.size(), &file), VFW_E_INVALID_FILE_FORMAT);
    }
}

// Random damage: the parser answers, and everything it hands out lies inside the file.
TEST(AviFormat, DamagedFilesNeverLeadOutsideTheFile) {
    const Written w = WriteFile(40, 64 * 1024, true);
    std::mt19937 random(20261213);
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        Bytes damaged = w.file;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // Mostly the structure (header, index, chunk headers), sometimes anywhere.
            const std::size_t span = random() % 4 == 0 ? damaged.size() : 8192;
            const std::size_t at = random() % std::min(span, damaged.size());
            switch (random() % 4) {
                case 0:
                    damaged[at] = static_cast<BYTE>(random());
                    break;
                case 1:
                    if (at + 4 <= damaged.size()) {
                        const std::uint32_t v =
                            random() % 2 ? 0xFFFFFFF0u : static_cast<std::uint32_t>(random());
                        for (int i = 0; i < 4; ++i)
                            damaged[at + static_cast<std::size_t>(i)] =
                                static_cast<BYTE>(v >> (8 * i));
                    }
                    break;
                case 2:
                    damaged.resize(at);
                    break;
                default:
                    damaged[at] ^= 0x80;
                    break;
            }
            if (damaged.empty()) break;
        }
        AviFile file;
        const HRESULT hr = ParseAviFile(ReaderOver(damaged), damaged.size(), &file);
        if (hr != S_OK) {
            EXPECT_EQ(hr, VFW_E_INVALID_FILE_FORMAT);
            continue;
        }
        EXPECT_LE(file.streams.size(), 100u);
        for (const auto &s : file.streams) {
            for (const auto &c : s.chunks) {
                ASSERT_LE(c.offset + c.size, damaged.size());
            }
            (void)s.Duration();
            (void)s.ChunkAt(UNITS);
        }
    }
}

TEST(AviFormat, AFailedWriteStopsTheWriter) {
    MemorySink sink;
    sink.failAt = 40000;
    AviWriter writer(sink, {Video(64, 48)}, AviWriterOptions{});
    ASSERT_TRUE(writer.Start());
    const Bytes frame = FrameBytes(0, 5000);
    bool ok = true;
    for (int f = 0; f < 400 && ok; ++f) ok = writer.WriteChunk(0, frame.data(), 5000, true, 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.Finish());
    // What reached the sink is a playable start of the file.
    AviFile file;
    ASSERT_EQ(ParseAviFile(ReaderOver(sink.bytes), sink.bytes.size(), &file), S_OK);
    EXPECT_GT(file.streams[0].chunks.size(), 0u);
}

// --- interleaving ----------------------------------------------------------------------------

avi::PendingChunk Chunk(int stream, REFERENCE_TIME t) {
    avi::PendingChunk c;
    c.stream = stream;
    c.time = t;
    c.data.assign(10, 0);
    return c;
}

std::string Order(const std::vector<avi::PendingChunk> &chunks) {
    std::string text;
    for (const auto &c : chunks)
        text += (c.stream == 0 ? "V" : "A") + std::to_string(c.time / 1000000) + " ";
    return text;
}

TEST(Interleaver, ModesOrderTheSameArrivalsAsDesigned) {
    // Video (stream 0) runs 0.3 s ahead of audio (stream 1); 100 ms chunks; 200 ms groups.
    struct Case {
        InterleavingMode mode;
        REFERENCE_TIME preroll;
        const char *expected;
    };
    const Case cases[] = {
        {INTERLEAVE_NONE, 0, "V0 V1 V2 A0 V3 A1 V4 A2 V5 A3 A4 A5 "},
        {INTERLEAVE_NONE_BUFFERED, 0, "V0 V1 V2 A0 V3 A1 V4 A2 V5 A3 A4 A5 "},
        // Capture: a group goes out once any stream is past it; the lagging audio of the
        // second group lands in the third.
        {INTERLEAVE_CAPTURE, 0, "V0 V1 A0 A1 V2 V3 A2 A3 A4 A5 V4 V5 "},
        // Full: a group goes out only once every stream is past it.
        {INTERLEAVE_FULL, 0, "A0 A1 V0 V1 A2 A3 V2 V3 A4 A5 V4 V5 "},
        // Audio placed 200 ms early: the first group holds 400 ms of it.
        {INTERLEAVE_FULL, 2000000, "A0 A1 A2 A3 V0 V1 A4 A5 V2 V3 V4 V5 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        avi::Interleaver interleaver;
        interleaver.Configure(c.mode, 2000000, c.preroll, {false, true});
        std::vector<avi::PendingChunk> out;
        const int arrivals[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {0, 3}, {1, 1},
                                   {0, 4}, {1, 2}, {0, 5}, {1, 3}, {1, 4}, {1, 5}};
        for (const auto &a : arrivals) interleaver.Add(Chunk(a[0], a[1] * 1000000), out);
        interleaver.EndStream(0, out);
        interleaver.EndStream(1, out);
        interleaver.Drain(out);
        EXPECT_EQ(Order(out), c.expected);
    }
}

// Sources without a clock: the audio has run 30 s ahead (and ended) before the pictures come.
// Capture mode writes each late picture at once instead of holding every one of them until
// the pictures catch up with the audio (hundreds of MB in a real recording).
TEST(Interleaver, CaptureModeDoesNotHoldAStreamFarBehindAnother) {
    avi::Interleaver interleaver;
    interleaver.Configure(INTERLEAVE_CAPTURE, 10'000'000, 0, {false, true});
    std::vector<avi::PendingChunk> out;
    for (int a = 0; a < 1500; ++a) interleaver.Add(Chunk(1, a * 200000), out);
    interleaver.EndStream(1, out);
    const std::size_t audioOut = out.size();
    EXPECT_GE(audioOut, 1450u);  // all but the open group's
    for (int f = 0; f < 100; ++f) {
        interleaver.Add(Chunk(0, f * 400000), out);
        ASSERT_EQ(out.size(), audioOut + static_cast<std::size_t>(f) + 1) << "picture " << f;
    }
    EXPECT_EQ(interleaver.PendingBytes(), 10u * (1500 - audioOut));
    interleaver.Drain(out);
    EXPECT_EQ(out.size(), 1600u);
}

TEST(Interleaver, FullModeHoldsAStreamThatIsAGroupAhead) {
    avi::Interleaver interleaver;
    interleaver.Configure(INTERLEAVE_FULL, 10'000'000, 0, {false, true});
    std::vector<avi::PendingChunk> out;
    for (int f = 0; f < 25; ++f) interleaver.Add(Chunk(0, f * 400000), out);
    EXPECT_FALSE(interleaver.MustWait(0));  // within the next group still
    for (int f = 25; f < 55; ++f) interleaver.Add(Chunk(0, f * 400000), out);
    EXPECT_TRUE(interleaver.MustWait(0));
    EXPECT_TRUE(out.empty());
    interleaver.Add(Chunk(1, 10'000'000), out);  // the audio reaches the first group's end
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(interleaver.MustWait(0) && interleaver.PendingBytes() == 0);
    interleaver.EndStream(1, out);
    EXPECT_FALSE(interleaver.MustWait(0));  // nobody left to wait for
}

}  // namespace
}  // namespace vex::media
