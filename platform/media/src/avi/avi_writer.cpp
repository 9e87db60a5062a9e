// The OpenDML AVI writer: see avi.h for the layout it writes.
#include <platform/media/avi.h>

#include <algorithm>

#include "riff_bytes.h"

namespace vex::media {

using avi::ByteBuilder;
using avi::Fourcc;

namespace {

// Capacity of the write buffer; Put flushes before an append would take it past this, and the
// constructor reserves it up front so appends never reallocate.
constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kDirectWrite = 256 * 1024;  // payloads at least this big skip the buffer
// The first header is padded so that the data list starts on a multiple of this; later rebuilds
// keep that same size.
constexpr std::size_t kHeaderAlignment = 4096;
// Main header flags for index present, interleaved layout and trusted chunk types, ORed together
// in BuildHeader; kAviifKeyFrame marks key frames in legacy index entries.
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;
constexpr std::uint32_t kAvifTrustCkType = 0x800;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
// Bytes of a standard index chunk before its entries, as CloseRiff writes them: two-byte entry
// size, sub type and index type bytes, entry count, chunk id, 64-bit base offset and a reserved
// word.
constexpr std::uint32_t kStdIndexHeader = 24;  // after the chunk header
// The super index's fields before its entries, as BuildHeader writes them, also come to 24 bytes.
constexpr std::uint32_t kSuperIndexHeader = 24;

// Builds a chunk id from two decimal digits of the stream index plus "wb" for auds or "dc" for
// anything else, with the first character in the lowest byte: stream 1 of type auds gives 01wb,
// and stream 12 gives 12dc. Only two digits are formed, so ids stay distinct only for indices
// below 100.
std::uint32_t ChunkIdOf(int stream, std::uint32_t type) {
    const char two[2] = {static_cast<char>('0' + stream / 10),
                         static_cast<char>('0' + stream % 10)};
    const char *suffix = type == Fourcc("auds") ? "wb" : "dc";
    return static_cast<std::uint32_t>(static_cast<BYTE>(two[0])) |
           static_cast<std::uint32_t>(static_cast<BYTE>(two[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<BYTE>(suffix[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<BYTE>(suffix[1])) << 24;
}

// Keeps the low two bytes of ix00, which hold its first two characters in the byte order ChunkIdOf
// uses, and puts the stream's two digits above them, so stream 3 gives ix03.
std::uint32_t IndexIdOf(int stream) {
    return (Fourcc("ix00") & 0x0000FFFFu) | static_cast<std::uint32_t>('0' + stream / 10) << 16 |
           static_cast<std::uint32_t>('0' + stream % 10) << 24;
}

}  // namespace

AviWriter::AviWriter(AviByteSink &sink, std::vector<AviStreamDescription> streams,
                     AviWriterOptions options)
    : sink_(sink), options_(options) {
    // Offsets in a standard index are 32 bits from its RIFF's data list.
    options_.riffLimit = std::clamp<std::uint64_t>(options_.riffLimit, 64 * 1024, 0x7FFFFFFFu);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Stream s;
        s.description = std::move(streams[i]);
        s.chunkId = ChunkIdOf(static_cast<int>(i), s.description.type);
        streams_.push_back(std::move(s));
    }
    buffer_.reserve(kBufferSize);
}

AviWriter::~AviWriter() = default;

std::uint64_t AviWriter::Units(int stream) const {
    return streams_.at(static_cast<std::size_t>(stream)).units;
}

// A zero scale or rate leaves the old timing in place; the stream index is checked first by at,
// which throws std::out_of_range.
void AviWriter::SetTiming(int stream, std::uint32_t scale, std::uint32_t rate) {
    auto &d = streams_.at(static_cast<std::size_t>(stream)).description;
    if (scale == 0 || rate == 0) return;
    d.scale = scale;
    d.rate = rate;
}

// Builds everything before the data list: the RIFF AVI preamble, hdrl with avih, one strl per
// stream, odml, and JUNK padding. Start calls it with headerSize_ at zero to fix the size;
// CloseRiff and Finish rebuild it and Patch it over offset 0, which relies on the result keeping
// that size.
std::vector<BYTE> AviWriter::BuildHeader() const {
    ByteBuilder b;
    // firstRiffEnd_ is set only when the first RIFF closes; until then the RIFF size field is
    // written as zero.
    const bool closedFirst = firstRiffEnd_ != 0;
    b.U32(Fourcc("RIFF"));
    // The size excludes the eight bytes of the RIFF id and size field.
    b.U32(closedFirst ? static_cast<std::uint32_t>(firstRiffEnd_ - 8) : 0u);
    b.U32(Fourcc("AVI "));
    const std::size_t hdrl = b.Begin(Fourcc("LIST"), Fourcc("hdrl"));

    const Stream *video = nullptr;
    std::uint32_t largest = 0;
    std::uint64_t dataBytes = 0;
    for (const auto &s : streams_) {
        // The first vids stream supplies frame timing, frame counts and picture size; without one
        // these fields are zero.
        if (!video && s.description.type == Fourcc("vids")) video = &s;
        largest = std::max(largest, s.largestChunk);
    }
    // Bytes after the header, counting buffered ones, since position_ includes them.
    dataBytes = position_ > headerSize_ ? position_ - headerSize_ : 0;
    REFERENCE_TIME duration = 0;
    // Duration of the longest stream in 100 ns units, units × scale / rate seconds: 250 units at
    // scale 1 and rate 25 give 100,000,000. Streams with rate zero are skipped.
    for (const auto &s : streams_) {
        const auto &d = s.description;
        if (d.rate != 0)
            duration = std::max<REFERENCE_TIME>(
                duration, static_cast<REFERENCE_TIME>(s.units * d.scale * 10'000'000ull / d.rate));
    }
    // Once the first RIFF has closed, the main header counts only its frames, while dmlh carries
    // the total.
    const auto framesInFirst = video ? (closedFirst ? video->unitsInFirstRiff : video->units) : 0;

    const std::size_t avih = b.Begin(Fourcc("avih"));
    // Microseconds per frame: scale 1 and rate 25 give 40,000.
    b.U32(video && video->description.rate
              ? static_cast<std::uint32_t>(std::uint64_t{video->description.scale} * 1'000'000 /
                                           video->description.rate)
              : 0u);
    // Average bytes per second over the longest stream, capped at 32 bits: 10,000,000 data bytes
    // over a duration of 100,000,000 give 1,000,000.
    b.U32(duration > 0
              ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    dataBytes * 10'000'000ull / static_cast<std::uint64_t>(duration), 0xFFFFFFFFu))
              : 0u);
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex | kAvifTrustCkType | (options_.interleaved ? kAvifIsInterleaved : 0u));
    b.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(framesInFirst, 0xFFFFFFFFu)));
    b.U32(0);  // initial frames
    b.U32(static_cast<std::uint32_t>(streams_.size()));
    // Suggested buffer size: the largest chunk plus its eight-byte chunk header.
    b.U32(largest + 8);
    b.U32(video ? static_cast<std::uint32_t>(video->description.width) : 0u);
    // The height's sign is dropped, here and in strh, so a negative height still gives a positive
    // size.
    b.U32(video ? static_cast<std::uint32_t>(std::abs(video->description.height)) : 0u);
    b.Zeros(16);
    b.End(avih);

    for (std::size_t i = 0; i < streams_.size(); ++i) {
        const auto &s = streams_[i];
        const auto &d = s.description;
        const std::size_t strl = b.Begin(Fourcc("LIST"), Fourcc("strl"));
        const std::size_t strh = b.Begin(Fourcc("strh"));
        b.U32(d.type);
        b.U32(d.handler);
        b.U32(0);  // flags
        b.U16(0);  // priority
        b.U16(0);  // language
        b.U32(d.initialFrames);
        b.U32(d.scale);
        b.U32(d.rate);
        b.U32(0);  // start
        // Length in the stream's own units, capped at 32 bits.
        b.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(s.units, 0xFFFFFFFFu)));
        b.U32(s.largestChunk);
        b.U32(0xFFFFFFFFu);  // quality: default
        b.U32(d.sampleSize);
        // The frame rectangle's left and top are zero; right and bottom are the width and height
        // cut to 16 bits.
        b.U16(0);
        b.U16(0);
        b.U16(static_cast<std::uint16_t>(d.width));
        b.U16(static_cast<std::uint16_t>(std::abs(d.height)));
        b.End(strh);
        const std::size_t strf = b.Begin(Fourcc("strf"));
        b.Raw(d.format.data(), d.format.size());
        b.End(strf);
        // The super index, with room for a fixed number of per-RIFF index chunks.
        const std::size_t indx = b.Begin(Fourcc("indx"));
        b.U16(4);  // longs per entry
        b.U8(0);   // sub type
        b.U8(0);   // index of indexes
        // Entries in use. The loop writes superIndexEntries slots in any case and zero-fills the
        // unused ones, so indx, and with it the header, keeps one size as RIFFs are added.
        b.U32(static_cast<std::uint32_t>(s.superIndex.size()));
        b.U32(s.chunkId);
        b.Zeros(12);
        for (std::uint32_t e = 0; e < options_.superIndexEntries; ++e) {
            if (e < s.superIndex.size()) {
                b.U64(s.superIndex[e].offset);
                b.U32(s.superIndex[e].size);
                b.U32(s.superIndex[e].duration);
            } else {
                b.Zeros(16);
            }
        }
        b.End(indx);
        b.End(strl);
    }
    const std::size_t odml = b.Begin(Fourcc("LIST"), Fourcc("odml"));
    const std::size_t dmlh = b.Begin(Fourcc("dmlh"));
    // Total video frames across all RIFFs, followed by reserved zeros.
    b.U32(video ? static_cast<std::uint32_t>(std::min<std::uint64_t>(video->units, 0xFFFFFFFFu))
                : 0u);
    b.Zeros(244);
    b.End(dmlh);
    b.End(odml);
    b.End(hdrl);
    // Pads up to where the data list starts, so that the header can be rewritten in place.
    const std::size_t target = headerSize_ != 0 ? headerSize_
                                                : (b.Size() + 8 + kHeaderAlignment - 1) /
                                                      kHeaderAlignment * kHeaderAlignment;
    const std::size_t junk = b.Begin(Fourcc("JUNK"));
    b.Zeros(target - b.Size());
    b.End(junk);
    return std::move(b.Bytes());
}

// Must precede WriteChunk: sizes and writes the header, then opens the first movi list at its end.
// headerSize_ is cleared first so that BuildHeader picks the padded size afresh.
bool AviWriter::Start() {
    headerSize_ = 0;
    auto header = BuildHeader();
    headerSize_ = header.size();
    position_ = 0;
    bufferStart_ = 0;
    buffer_.clear();
    if (!Put(header.data(), header.size())) return false;
    // The first RIFF's data list follows the header.
    riffCount_ = 1;
    riffStart_ = 0;
    // moviStart_ is the offset of the LIST header; standard index offsets and the movi size patch
    // are measured from it.
    moviStart_ = position_;
    ByteBuilder movi;
    movi.U32(Fourcc("LIST"));
    // Size placeholder, patched by CloseRiff once the list's length is known.
    movi.U32(0);
    movi.U32(Fourcc("movi"));
    return Put(movi.Bytes().data(), movi.Size());
}

// Appends at position_, which also counts buffered bytes. Payloads of kDirectWrite or more flush
// the buffer first, so the sink gets bytes in file order, and are then written straight from the
// caller's memory. A failed sink write sets failed_, after which every write returns false.
bool AviWriter::Put(const void *data, std::size_t length) {
    if (failed_) return false;
    const auto *p = static_cast<const BYTE *>(data);
    if (length >= kDirectWrite) {
        if (!FlushBuffer()) return false;
        if (!sink_.Write(position_, p, length)) {
            failed_ = true;
            return false;
        }
        position_ += length;
        bufferStart_ = position_;
        return true;
    }
    // Any payload below kDirectWrite fits in an emptied 1 MiB buffer, so one flush is enough.
    if (buffer_.size() + length > kBufferSize && !FlushBuffer()) return false;
    buffer_.insert(buffer_.end(), p, p + length);
    position_ += length;
    return true;
}

// bufferStart_ is the file offset of the buffer's first byte; after writing, the buffer restarts
// at position_.
bool AviWriter::FlushBuffer() {
    if (failed_) return false;
    if (!buffer_.empty() && !sink_.Write(bufferStart_, buffer_.data(), buffer_.size())) {
        failed_ = true;
        return false;
    }
    buffer_.clear();
    bufferStart_ = position_;
    return true;
}

// Flushes first, because patching bytes still in the buffer would be undone when that buffer is
// flushed later.
bool AviWriter::Patch(std::uint64_t offset, const std::vector<BYTE> &bytes) {
    if (!FlushBuffer()) return false;
    if (!sink_.Write(offset, bytes.data(), bytes.size())) {
        failed_ = true;
        return false;
    }
    return true;
}

// Bytes CloseRiff would add: per stream with entries, an ix chunk of 8 + 24 + 8 per entry, and in
// the first RIFF an idx1 of 8 + 16 per entry, each count with one spare entry. A stream with 99
// entries counts 8 + 24 + 800 = 832 bytes.
std::uint64_t AviWriter::PendingIndexBytes() const {
    std::uint64_t bytes = 0;
    for (const auto &s : streams_)
        if (!s.segment.empty()) bytes += 8 + kStdIndexHeader + 8 * (s.segment.size() + 1);
    if (riffCount_ == 1 && options_.legacyIndex) bytes += 8 + 16 * (legacy_.size() + 1);
    return bytes;
}

bool AviWriter::WriteChunk(int stream, const BYTE *data, std::uint32_t length, bool keyFrame,
                           std::uint32_t units) {
    if (failed_ || finished_ || stream < 0 || static_cast<std::size_t>(stream) >= streams_.size())
        return false;
    auto &s = streams_[static_cast<std::size_t>(stream)];
    // Room this chunk needs: header, data and pad byte plus one standard and one legacy index
    // entry; a 1,001-byte chunk needs 8 + 1,001 + 1 + 8 + 16 = 1,034.
    const std::uint64_t need = 8 + length + (length & 1) + 8 + 16;
    // A split happens only when the RIFF already holds a chunk, so a chunk larger than the limit
    // still goes into the fresh RIFF rather than opening RIFFs without end.
    bool any = false;
    for (const auto &t : streams_) any = any || !t.segment.empty();
    if (any && position_ + need + PendingIndexBytes() - riffStart_ > options_.riffLimit) {
        if (!CloseRiff() || !OpenRiff()) return false;
    }
    // Offset of the chunk's data, past its 8-byte header; the standard index stores it relative to
    // moviStart_.
    const std::uint64_t dataOffset = position_ + 8;
    BYTE head[8];
    for (int i = 0; i < 4; ++i) head[i] = static_cast<BYTE>(s.chunkId >> (8 * i));
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<BYTE>(length >> (8 * i));
    if (!Put(head, sizeof head)) return false;
    if (length != 0 && !Put(data, length)) return false;
    // RIFF chunks start on even offsets, so an odd length gets a zero pad byte that the stored
    // length leaves out.
    if (length & 1) {
        const BYTE pad = 0;
        if (!Put(&pad, 1)) return false;
    }
    // A set top bit in the size marks a chunk that is not a key frame.
    s.segment.push_back({dataOffset, length | (keyFrame ? 0u : 0x80000000u)});
    s.segmentUnits += units;
    s.units += units;
    s.largestChunk = std::max(s.largestChunk, length);
    // The legacy offset runs from the movi fourcc to the chunk header: with moviStart_ at 4,096
    // and the first chunk at 4,108, it is 4,116 − 8 − 4,104 = 4.
    if (riffCount_ == 1 && options_.legacyIndex)
        legacy_.push_back({s.chunkId, keyFrame ? kAviifKeyFrame : 0u,
                           static_cast<std::uint32_t>(dataOffset - 8 - (moviStart_ + 8)), length});
    return true;
}

// Ends the current RIFF. It appends ix chunks inside movi, patches the movi size, writes idx1
// after movi for the first RIFF only, patches AVIX sizes, and rewrites the header. A stream with
// no chunks here gets no ix chunk.
bool AviWriter::CloseRiff() {
    // One standard index chunk per stream at the end of this RIFF's data list.
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        auto &s = streams_[i];
        if (s.segment.empty()) continue;
        ByteBuilder ix;
        const std::size_t at = ix.Begin(IndexIdOf(static_cast<int>(i)));
        // Two longs per entry, sub type 0, index type 1 (a chunk index).
        ix.U16(2);
        ix.U8(0);
        ix.U8(1);  // index of chunks
        ix.U32(static_cast<std::uint32_t>(s.segment.size()));
        ix.U32(s.chunkId);
        ix.U64(moviStart_);
        ix.U32(0);
        for (const auto &e : s.segment) {
            ix.U32(static_cast<std::uint32_t>(e.offset - moviStart_));
            ix.U32(e.size);
        }
        ix.End(at);
        // The super index entry points at the ix chunk's header and records the chunk's full size
        // and the units it covers.
        const std::uint64_t ixOffset = position_;
        if (!Put(ix.Bytes().data(), ix.Size())) return false;
        if (s.superIndex.size() < options_.superIndexEntries)
            s.superIndex.push_back({ixOffset, static_cast<std::uint32_t>(ix.Size()),
                                    static_cast<std::uint32_t>(s.segmentUnits)});
        s.segment.clear();
        s.segmentUnits = 0;
    }
    if (!FlushBuffer()) return false;
    ByteBuilder size;
    // The movi size covers everything after its 8-byte LIST header, including the ix chunks just
    // written, and is patched before idx1, which sits outside the list.
    size.U32(static_cast<std::uint32_t>(position_ - moviStart_ - 8));
    if (!Patch(moviStart_ + 4, size.Bytes())) return false;
    // The first RIFF alone gets idx1, fixes the frame counts the main header reports, and records
    // its end for the RIFF size that BuildHeader writes.
    if (riffCount_ == 1) {
        if (options_.legacyIndex) {
            ByteBuilder idx;
            const std::size_t at = idx.Begin(Fourcc("idx1"));
            for (const auto &e : legacy_) {
                idx.U32(e.id);
                idx.U32(e.flags);
                idx.U32(e.offset);
                idx.U32(e.size);
            }
            idx.End(at);
            if (!Put(idx.Bytes().data(), idx.Size())) return false;
            legacy_.clear();
            // legacy_ gets no entries once riffCount_ passes 1, so its memory is released.
            legacy_.shrink_to_fit();
        }
        for (auto &s : streams_) s.unitsInFirstRiff = s.units;
        firstRiffEnd_ = position_;
    }
    if (!FlushBuffer()) return false;
    // AVIX RIFFs get their size patched here; the first RIFF's size comes from firstRiffEnd_ in
    // the header.
    if (riffCount_ > 1) {
        ByteBuilder riffSize;
        riffSize.U32(static_cast<std::uint32_t>(position_ - riffStart_ - 8));
        if (!Patch(riffStart_ + 4, riffSize.Bytes())) return false;
    }
    // The header with the counts so far: a recording cut off later keeps them.
    return Patch(0, BuildHeader());
}

// Starts an AVIX RIFF with its movi list at the end of the file, both sizes zero until CloseRiff
// patches them; moviStart_ lies 12 bytes in, past RIFF, the size and AVIX.
bool AviWriter::OpenRiff() {
    ++riffCount_;
    riffStart_ = position_;
    moviStart_ = position_ + 12;
    ByteBuilder b;
    b.U32(Fourcc("RIFF"));
    b.U32(0);
    b.U32(Fourcc("AVIX"));
    b.U32(Fourcc("LIST"));
    b.U32(0);
    b.U32(Fourcc("movi"));
    return Put(b.Bytes().data(), b.Size());
}

// A second call returns true without writing. finished_ is set even when closing fails, so
// WriteChunk refuses further chunks either way.
bool AviWriter::Finish() {
    if (failed_) return false;
    if (finished_) return true;
    const bool ok = CloseRiff();
    finished_ = true;
    // The first RIFF's size was not known until now when it is the only one.
    return ok && Patch(0, BuildHeader()) && FlushBuffer();
}

}  // namespace vex::media
