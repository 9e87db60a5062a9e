// Reads the structure of an AVI file: headers, then the chunk list of every stream from the
// OpenDML indexes, else the legacy index, else by walking the data lists; chunks after the last
// indexed one are always looked for, so that a recording cut off before its index was written
// keeps everything that reached the disk. Every size read from the file is checked against the
// file and the enclosing list before it is used.
#include <platform/media/avi.h>
#include <platform/media/errors.h>

#include <algorithm>

#include "riff_bytes.h"

namespace vex::media {

using avi::Fourcc;
using avi::ReadU32;
using avi::SpanReader;

namespace {

// A 128-bit unsigned integer (a GCC and Clang extension), so that unit × scale × 10,000,000 in
// TimeOfUnit cannot overflow before the division by rate.
__extension__ typedef unsigned __int128 Wide;

// The largest 'hdrl' list WalkRiff will read into memory, 1 MiB; a larger declared size ends the
// walk with no header, which ParseAviFile then rejects.
constexpr std::uint64_t kMaxHeaderList = 1 << 20;
// Stream lists past this count are parsed but not kept; two decimal digits in a chunk id can name
// streams 0 to 99, which is exactly this many.
constexpr std::size_t kMaxStreams = 100;
// A standard index chunk whose super-index entry claims more than 256 MiB (or less than the
// 32-byte header) is skipped without being read.
constexpr std::uint64_t kMaxIndexChunk = 256ull << 20;
// Resync reads at most 64 KiB past a damaged chunk header; if no plausible header appears in that
// window, the scan of that data list ends.
constexpr std::size_t kResyncWindow = 64 * 1024;

// One 'movi' data list: dataStart is the byte after the list type, where the first chunk header
// begins; dataEnd is the list's end, clipped to the RIFF end when its size is missing or too
// large.
struct MoviList {
    std::uint64_t dataStart;  // after 'movi'
    std::uint64_t dataEnd;
};

// One super-index entry: the file offset and byte size of a standard index chunk.
struct SuperEntry {
    std::uint64_t offset;
    std::uint32_t size;
};

// State shared by the parse passes. superIndexes is parallel to file->streams, since
// ParseStreamList pushes to both together; movis holds data lists in file order; legacyIndex holds
// raw 'idx1' bytes cut to whole 16-byte entries.
struct Parsed {
    AviFile *file;
    std::vector<std::vector<SuperEntry>> superIndexes;
    std::vector<MoviList> movis;
    std::vector<BYTE> legacyIndex;
};

// Checks every read against the file size given at construction; it holds the read function by
// reference, so it must not outlive it.
class Source {
public:
    Source(const AviReadFunction &read, std::uint64_t size) : read_(read), size_(size) {}
    std::uint64_t Size() const { return size_; }
    // Exactly `length` bytes at `offset`, or false.
    bool Read(std::uint64_t offset, std::size_t length, std::vector<BYTE> *out) const {
        // Comparing length against size_ - offset, rather than offset + length against size_,
        // keeps the sum from wrapping; offset == size_ with length 0 passes.
        if (offset > size_ || length > size_ - offset) return false;
        out->resize(length);
        // A zero-length read succeeds without calling the read function; any other read must
        // return every byte asked for.
        return length == 0 || read_(offset, out->data(), length) == length;
    }
    // The same bounds rule as the vector overload, writing into a caller's buffer that holds at
    // least length bytes.
    bool Read(std::uint64_t offset, BYTE *buffer, std::size_t length) const {
        if (offset > size_ || length > size_ - offset) return false;
        return read_(offset, buffer, length) == length;
    }

private:
    const AviReadFunction &read_;
    std::uint64_t size_;
};

bool IsDigit(BYTE c) {
    return c >= '0' && c <= '9';
}

// The stream a data chunk id names ("01wb" is stream 1), or -1.
int StreamOfChunk(std::uint32_t id, std::size_t streamCount) {
    // The id was read little-endian, so a is the first character in the file and b the second;
    // together they are the stream number in decimal.
    const BYTE a = static_cast<BYTE>(id), b = static_cast<BYTE>(id >> 8);
    const BYTE c = static_cast<BYTE>(id >> 16), d = static_cast<BYTE>(id >> 24);
    if (!IsDigit(a) || !IsDigit(b)) return -1;
    if (c == 'p' && d == 'c') return -1;  // palette change
    if (c == 'i' && d == 'x') return -1;  // an index chunk in the data
    // Two digits give 0 to 99; a number at or past streamCount is not a known stream and gives -1.
    const int n = (a - '0') * 10 + (b - '0');
    return static_cast<std::size_t>(n) < streamCount ? n : -1;
}

// True only when all four bytes are printable ASCII (0x20 to 0x7E); ScanData treats any other id
// as damage and resyncs.
bool IsFourccText(std::uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const BYTE c = static_cast<BYTE>(id >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Builds one stream from a 'strl' list. The stream is kept only if a 'strh' of at least 48 bytes
// was seen and fewer than kMaxStreams streams exist; its super index is kept or dropped with it.
void ParseStreamList(SpanReader r, Parsed &p) {
    AviStream stream;
    std::vector<SuperEntry> super;
    bool haveHeader = false;
    while (r.Left() >= 8) {
        const std::uint32_t id = r.U32();
        const std::uint32_t size = r.U32();
        // A sub-chunk that runs past the list ends this list's parse; fields read before it stay.
        if (size > r.Left()) break;
        // body is bounded to this sub-chunk, so reading its fields cannot run into the next one.
        SpanReader body(std::span<const BYTE>(r.Here(), size));
        auto &d = stream.description;
        // 48 bytes cover every field read here up to sampleSize; the 56-byte form adds the frame
        // rectangle.
        if (id == Fourcc("strh") && size >= 48) {
            d.type = body.U32();
            d.handler = body.U32();
            body.Skip(8);  // flags, priority, language
            d.initialFrames = body.U32();
            d.scale = body.U32();
            d.rate = body.U32();
            body.Skip(8);  // start, length
            body.Skip(8);  // suggested buffer, quality
            d.sampleSize = body.U32();
            if (size >= 56) {
                // Skips the rectangle's first two 16-bit values and takes the next two as width
                // and height.
                body.Skip(4);
                d.width = body.U16();
                d.height = body.U16();
            }
            haveHeader = true;
        } else if (id == Fourcc("strf")) {
            // Keeps at most the first 64 KiB of the format; a shorter format is copied whole.
            d.format.assign(r.Here(), r.Here() + std::min<std::uint32_t>(size, 64 * 1024));
        } else if (id == Fourcc("indx") && size >= 24) {
            const std::uint16_t longsPerEntry = body.U16();
            body.U8();
            const std::uint8_t indexType = body.U8();
            const std::uint32_t entries = body.U32();
            body.Skip(16);
            if (longsPerEntry == 4 && indexType == 0) {
                // Stops at the declared count or when fewer than 16 bytes remain, whichever comes
                // first; entries with a zero offset or size are dropped.
                for (std::uint32_t e = 0; e < entries && body.Left() >= 16; ++e) {
                    const std::uint64_t offset = body.U64();
                    const std::uint32_t bytes = body.U32();
                    body.U32();
                    if (offset != 0 && bytes != 0) super.push_back({offset, bytes});
                }
            }
        }
        // Chunks are padded to an even length: a 5-byte chunk advances 6 bytes past its header.
        r.Skip(size + (size & 1));
    }
    // A list with no header, or one past the limit, adds nothing, so superIndexes stays parallel
    // to streams.
    if (!haveHeader || p.file->streams.size() >= kMaxStreams) return;
    auto &d = stream.description;
    // 40 bytes is a BITMAPINFOHEADER; width sits at offset 4 and height at offset 8.
    if (d.type == Fourcc("vids") && d.format.size() >= 40) {
        // The picture size as the format says, when the header leaves it out.
        if (d.width == 0) d.width = static_cast<LONG>(ReadU32(d.format.data() + 4));
        if (d.height == 0) d.height = static_cast<LONG>(ReadU32(d.format.data() + 8));
    }
    // For audio with no sample size, the 16-bit value at offset 12 of the format becomes it, so
    // Finalize counts units per block.
    if (d.type == Fourcc("auds") && d.sampleSize == 0 && d.format.size() >= 14)
        d.sampleSize = avi::ReadU16(d.format.data() + 12);  // the block
    // A zero scale or rate would make every time 0. Video falls back to avih's frame time (40000
    // µs gives scale 40000 and rate 1,000,000, i.e. 25 per second) or else 25 per second; other
    // streams fall back to one unit per second.
    if (d.scale == 0 || d.rate == 0) {
        d.scale = 1;
        d.rate = d.type == Fourcc("vids") ? 25 : 1;
        if (d.type == Fourcc("vids") && p.file->microSecPerFrame != 0) {
            d.scale = p.file->microSecPerFrame;
            d.rate = 1'000'000;
        }
    }
    p.file->streams.push_back(std::move(stream));
    p.superIndexes.push_back(std::move(super));
}

// Reads the header list body: 'avih' gives the frame time and the total frame count at offset 16,
// each 'strl' list becomes a stream, and an 'odml' list's 'dmlh' gives the OpenDML total frame
// count.
void ParseHeaderList(std::span<const BYTE> bytes, Parsed &p) {
    SpanReader r(bytes);
    while (r.Left() >= 8) {
        const std::uint32_t id = r.U32();
        const std::uint32_t size = r.U32();
        // A chunk that runs past the header list ends the parse; streams found before it stay.
        if (size > r.Left()) break;
        const std::span<const BYTE> body(r.Here(), size);
        if (id == Fourcc("avih") && size >= 20) {
            p.file->microSecPerFrame = ReadU32(body.data());
            p.file->totalFrames = ReadU32(body.data() + 16);
        } else if (id == Fourcc("LIST") && size >= 4) {
            const std::uint32_t type = ReadU32(body.data());
            // inner is the list body after its 4-byte type.
            const auto inner = body.subspan(4);
            if (type == Fourcc("strl")) {
                ParseStreamList(SpanReader(inner), p);
            } else if (type == Fourcc("odml")) {
                SpanReader o(inner);
                while (o.Left() >= 8) {
                    const std::uint32_t oid = o.U32();
                    const std::uint32_t osize = o.U32();
                    if (osize > o.Left()) break;
                    if (oid == Fourcc("dmlh") && osize >= 4)
                        p.file->odmlTotalFrames = ReadU32(o.Here());
                    o.Skip(osize + (osize & 1));
                }
            }
        }
        // Advances past the body and its pad byte, as in ParseStreamList.
        r.Skip(size + (size & 1));
    }
}

// Walks the chunks of one RIFF from `pos` to `end`, collecting header, data lists and the legacy
// index.
void WalkRiff(const Source &src, std::uint64_t pos, std::uint64_t end, bool first, Parsed &p,
              bool *haveHeader) {
    std::vector<BYTE> head;
    // Goes on while a whole chunk header fits before end.
    while (pos + 8 <= end) {
        // Reads 12 bytes when they fit, so a LIST's type comes with its header; with 8 to 11 bytes
        // left, only id and size are read, and a LIST there is not taken.
        if (!src.Read(pos, 12 <= end - pos ? 12 : 8, &head)) return;
        const std::uint32_t id = ReadU32(head.data());
        const std::uint64_t size = ReadU32(head.data() + 4);
        // declaredEnd includes the pad byte; the values are 64-bit, so pos + 8 + size cannot wrap
        // at 32 bits.
        const std::uint64_t declaredEnd = pos + 8 + size + (size & 1);
        if (id == Fourcc("LIST") && head.size() == 12) {
            const std::uint32_t type = ReadU32(head.data() + 8);
            if (type == Fourcc("movi")) {
                // A data list whose size was never written (a recording cut off) or that runs
                // past the file reaches to the end of what is there.
                const std::uint64_t listEnd = size < 4 || declaredEnd > end ? end : pos + 8 + size;
                p.movis.push_back({pos + 12, listEnd});
                // Such a list takes the rest of the RIFF, so nothing after it is walked.
                if (listEnd == end) return;
            } else if (type == Fourcc("hdrl") && first && !*haveHeader) {
                // A header list too small or over 1 MiB ends the walk, leaving haveHeader false.
                if (size < 4 || size > kMaxHeaderList) return;
                std::vector<BYTE> list;
                // size - 4 is the list body after its type.
                if (!src.Read(pos + 12, static_cast<std::size_t>(size - 4), &list)) {
                    // A header cut short: take what is there.
                    const std::uint64_t have = src.Size() > pos + 12 ? src.Size() - pos - 12 : 0;
                    if (!src.Read(pos + 12, static_cast<std::size_t>(have), &list)) return;
                }
                ParseHeaderList(list, p);
                *haveHeader = true;
            }
        } else if (id == Fourcc("idx1") && first && p.legacyIndex.empty()) {
            // The + 1 lets the file end without the pad byte of an odd-sized index; a longer claim
            // leaves the index empty.
            if (declaredEnd <= src.Size() + 1)
                src.Read(pos + 8, static_cast<std::size_t>(size), &p.legacyIndex);
            // Drops a trailing partial entry: 100 bytes become 96, six entries.
            p.legacyIndex.resize(p.legacyIndex.size() / 16 * 16);
        }
        // A chunk running past the RIFF ends the walk; nothing after it in this RIFF is read.
        if (declaredEnd > end) return;
        pos = declaredEnd;
    }
}

// The chunk data [offset, offset + size) must lie wholly in one data list, starting at least 8
// bytes in, since a chunk's 8-byte header precedes its data.
bool InsideData(const Parsed &p, std::uint64_t offset, std::uint64_t size) {
    for (const auto &m : p.movis)
        if (offset >= m.dataStart + 8 && offset + size <= m.dataEnd) return true;
    return false;
}

// stream must index file->streams; callers pass a StreamOfChunk result or a position in
// superIndexes, which runs parallel to it.
void AddChunk(Parsed &p, int stream, std::uint64_t offset, std::uint32_t size, bool key) {
    AviChunk c;
    c.offset = offset;
    c.size = size;
    c.keyFrame = key;
    p.file->streams[static_cast<std::size_t>(stream)].chunks.push_back(c);
}

// Reads, for each stream, every standard index chunk its super index names, adding the chunks that
// fall inside a data list. Returns true if any chunk was added.
bool ReadOdmlIndexes(const Source &src, Parsed &p) {
    bool any = false;
    std::vector<BYTE> ix;
    for (std::size_t s = 0; s < p.superIndexes.size(); ++s) {
        for (const auto &entry : p.superIndexes[s]) {
            // Fewer than 32 bytes cannot hold the header read below.
            if (entry.size < 32 || entry.size > kMaxIndexChunk) continue;
            if (!src.Read(entry.offset, entry.size, &ix)) continue;  // cut off
            SpanReader r(ix);
            // Header: id, size, entry length in 32-bit words, subtype, index type, entry count,
            // chunk id, 64-bit base offset and a reserved word, 32 bytes in all.
            r.U32();
            const std::uint32_t size = r.U32();
            const std::uint16_t longs = r.U16();
            r.U8();
            const std::uint8_t type = r.U8();
            const std::uint32_t count = r.U32();
            r.U32();
            const std::uint64_t base = r.U64();
            r.U32();
            // Only 2-word entries of index type 1 are read, and the chunk's own size must fit in
            // the bytes the super index gave.
            if (longs != 2 || type != 1 || size + 8 > ix.size()) continue;
            for (std::uint32_t e = 0; e < count && r.Left() >= 8; ++e) {
                // Each entry's offset is relative to base and points at the chunk data, past its
                // header.
                const std::uint64_t offset = base + r.U32();
                const std::uint32_t bytes = r.U32();
                // The top bit set marks a chunk that is not a key frame: 0x80001000 is 4096 bytes,
                // not a key frame.
                const std::uint32_t length = bytes & 0x7FFFFFFFu;
                if (!InsideData(p, offset, length)) continue;
                AddChunk(p, static_cast<int>(s), offset, length, (bytes & 0x80000000u) == 0);
                any = true;
            }
        }
    }
    return any;
}

// Adds the chunks the 'idx1' index lists; it needs at least one data list, since offsets are
// measured against the first. Returns true if any chunk was added.
bool ReadLegacyIndex(const Source &src, Parsed &p) {
    if (p.legacyIndex.empty() || p.movis.empty()) return false;
    const std::size_t count = p.legacyIndex.size() / 16;
    // Offsets count from the 'movi' type of the first data list, or (some writers) from the file
    // start: the first entry that names a stream decides which.
    const std::uint64_t moviType = p.movis.front().dataStart - 4;
    std::uint64_t base = moviType;
    // Only the first entry naming a known stream is probed: if its id is found at moviType plus
    // its offset, offsets are relative; else if found at its offset from the file start, they are
    // absolute; if neither, they are taken as relative.
    for (std::size_t e = 0; e < count; ++e) {
        const BYTE *entry = p.legacyIndex.data() + 16 * e;
        if (StreamOfChunk(ReadU32(entry), p.file->streams.size()) < 0) continue;
        BYTE id[4];
        if (src.Read(moviType + ReadU32(entry + 8), id, 4) && ReadU32(id) == ReadU32(entry)) break;
        if (src.Read(ReadU32(entry + 8), id, 4) && ReadU32(id) == ReadU32(entry)) base = 0;
        break;
    }
    bool any = false;
    for (std::size_t e = 0; e < count; ++e) {
        const BYTE *entry = p.legacyIndex.data() + 16 * e;
        const int stream = StreamOfChunk(ReadU32(entry), p.file->streams.size());
        if (stream < 0) continue;
        // The + 8 skips the chunk header: with base 2048 and entry offset 4, the header is at 2052
        // and the data at 2060.
        const std::uint64_t offset = base + ReadU32(entry + 8) + 8;
        const std::uint32_t size = ReadU32(entry + 12);
        if (!InsideData(p, offset, size)) continue;
        // Bit 0x10 of the entry's flags word marks a key frame.
        AddChunk(p, stream, offset, size, (ReadU32(entry + 4) & 0x10) != 0);
        any = true;
    }
    return any;
}

// Looks for the next plausible chunk header after damage: a stream's chunk id whose size fits.
std::uint64_t Resync(const Source &src, std::uint64_t from, std::uint64_t end,
                     std::size_t streams) {
    std::vector<BYTE> window;
    // The window reaches to end or 64 KiB past from, whichever is nearer.
    const std::uint64_t length =
        std::min<std::uint64_t>(kResyncWindow, end > from ? end - from : 0);
    if (length < 8 || !src.Read(from, static_cast<std::size_t>(length), &window)) return end;
    // Candidates are tested every 2 bytes from from; the first that fits is returned.
    for (std::size_t i = 0; i + 8 <= window.size(); i += 2) {
        const std::uint32_t id = ReadU32(window.data() + i);
        const std::uint32_t size = ReadU32(window.data() + i + 4);
        // A candidate needs a known stream's id and a size that ends inside the data list; with
        // none, end is returned and the scan of that list stops.
        if (StreamOfChunk(id, streams) >= 0 && from + i + 8 + size <= end) return from + i;
    }
    return end;
}

// Walks the data lists from after, the end of the last indexed chunk, adding every stream chunk
// found; with after 0 each list is walked whole. Scanned chunks are marked as key frames, as
// nothing says otherwise.
void ScanData(const Source &src, Parsed &p, std::uint64_t after) {
    std::vector<BYTE> head;
    const std::size_t streams = p.file->streams.size();
    for (const auto &m : p.movis) {
        // Lists that end before after are skipped.
        std::uint64_t pos = std::max(m.dataStart, after);
        if (pos >= m.dataEnd) continue;
        // Past an indexed chunk the next header starts pad-aligned: after = 1001 gives 1002.
        if (pos > m.dataStart) pos += pos & 1;
        while (pos + 8 <= m.dataEnd) {
            if (!src.Read(pos, 8, &head)) break;
            const std::uint32_t id = ReadU32(head.data());
            const std::uint64_t size = ReadU32(head.data() + 4);
            // Steps over the LIST header and type only, reading the group's chunks as ordinary
            // ones.
            if (id == Fourcc("LIST")) {  // a 'rec ' group: its chunks follow
                pos += 12;
                continue;
            }
            // A non-text id means damage: the search for the next plausible header starts 2 bytes
            // on.
            if (!IsFourccText(id)) {
                pos = Resync(src, pos + 2, m.dataEnd, streams);
                continue;
            }
            // A chunk cut off by the list's end ends the scan of this list.
            if (pos + 8 + size > m.dataEnd) break;  // cut off inside this chunk
            const int stream = StreamOfChunk(id, streams);
            // Chunks of no known stream, such as padding, palette changes or index chunks, are
            // skipped by their size.
            if (stream >= 0) AddChunk(p, stream, pos + 8, static_cast<std::uint32_t>(size), true);
            pos += 8 + size + (size & 1);
        }
    }
}

void Finalize(AviFile &file) {
    for (auto &s : file.streams) {
        // The sort is stable and index chunks were added before scanned ones, so among equal
        // offsets unique keeps the indexed entry with its key-frame flag.
        std::stable_sort(s.chunks.begin(), s.chunks.end(),
                         [](const AviChunk &a, const AviChunk &b) { return a.offset < b.offset; });
        s.chunks.erase(
            std::unique(s.chunks.begin(), s.chunks.end(),
                        [](const AviChunk &a, const AviChunk &b) { return a.offset == b.offset; }),
            s.chunks.end());
        // For audio with a sample size, units are blocks: a 4096-byte chunk with sampleSize 4
        // covers 1024 units; otherwise each chunk is one unit.
        const bool audio = s.description.type == Fourcc("auds") && s.description.sampleSize != 0;
        std::uint64_t units = 0;
        for (auto &c : s.chunks) {
            c.unit = units;
            // Integer division drops a partial block at the end of a chunk.
            units += audio ? c.size / s.description.sampleSize : 1;
        }
        s.units = units;
    }
}

}  // namespace

// A unit's start in 100-ns units: with scale 1, rate 25 and unit 50, the result is 50 × 10,000,000
// / 25 = 20,000,000, 2 seconds.
REFERENCE_TIME AviStream::TimeOfUnit(std::uint64_t unit) const {
    if (description.rate == 0) return 0;
    const Wide t = Wide{unit} * description.scale * 10'000'000u / description.rate;
    // Results beyond the largest REFERENCE_TIME are held at that value.
    return t > Wide{0x7FFFFFFFFFFFFFFFull} ? 0x7FFFFFFFFFFFFFFFll : static_cast<REFERENCE_TIME>(t);
}

// The chunk to start from for time t: the last chunk starting at or before t, for video stepped
// back to a key frame. It relies on units rising with the index, which Finalize ensures; empty
// chunks give 0, equal to chunks.size().
std::size_t AviStream::ChunkAt(REFERENCE_TIME t) const {
    if (chunks.empty()) return 0;
    auto it = std::upper_bound(
        chunks.begin(), chunks.end(), t,
        [this](REFERENCE_TIME time, const AviChunk &c) { return time < TimeOfUnit(c.unit); });
    // upper_bound gives the first chunk starting after t; the one before it holds t, and a t
    // before the first chunk gives 0.
    std::size_t i = it == chunks.begin() ? 0 : static_cast<std::size_t>(it - chunks.begin()) - 1;
    if (description.type == Fourcc("vids"))
        while (i > 0 && !chunks[i].keyFrame) --i;
    return i;
}

REFERENCE_TIME AviFile::Duration() const {
    REFERENCE_TIME d = 0;
    // The file lasts as long as its longest stream.
    for (const auto &s : streams) d = std::max(d, s.Duration());
    return d;
}

// Order: check the RIFF/AVI header, walk the first RIFF for header, data lists and legacy index,
// walk the AVIX RIFFs for more data lists, read an index, scan past the indexed data, then
// Finalize.
HRESULT ParseAviFile(const AviReadFunction &read, std::uint64_t fileSize, AviFile *file) {
    if (!file) return E_POINTER;
    *file = AviFile{};
    const Source src(read, fileSize);
    std::vector<BYTE> head;
    if (!src.Read(0, 12, &head) || ReadU32(head.data()) != Fourcc("RIFF") ||
        ReadU32(head.data() + 8) != Fourcc("AVI "))
        return VFW_E_INVALID_FILE_FORMAT;
    Parsed p{file, {}, {}, {}};
    const std::uint64_t size = ReadU32(head.data() + 4);
    // A RIFF size too small or past the file's end makes the RIFF reach to the file's end.
    std::uint64_t riffEnd = size < 4 || 8 + size > fileSize ? fileSize : 8 + size;
    bool haveHeader = false;
    WalkRiff(src, 12, riffEnd, true, p, &haveHeader);
    // No header or no stream makes the file invalid.
    if (!haveHeader || file->streams.empty()) return VFW_E_INVALID_FILE_FORMAT;
    file->riffCount = 1;
    // The OpenDML extension RIFFs follow one another.
    std::uint64_t pos = riffEnd + (riffEnd & 1);
    // Stops at the first block that is not a RIFF of type AVIX, or when 12 bytes no longer fit.
    while (pos + 12 <= fileSize) {
        if (!src.Read(pos, 12, &head) || ReadU32(head.data()) != Fourcc("RIFF") ||
            ReadU32(head.data() + 8) != Fourcc("AVIX"))
            break;
        const std::uint64_t extent = ReadU32(head.data() + 4);
        const std::uint64_t end =
            extent < 4 || pos + 8 + extent > fileSize ? fileSize : pos + 8 + extent;
        // first is false, so only data lists are taken from extension RIFFs.
        WalkRiff(src, pos + 12, end, false, p, &haveHeader);
        ++file->riffCount;
        pos = end + (end & 1);
    }
    // The legacy index is read only when the OpenDML indexes gave no chunk.
    if (ReadOdmlIndexes(src, p))
        file->indexSource = "odml";
    else if (ReadLegacyIndex(src, p))
        file->indexSource = "idx1";
    // indexedEnd is the furthest end of any indexed chunk, 0 when nothing was indexed, so the scan
    // then walks every list.
    std::uint64_t indexedEnd = 0;
    std::size_t indexed = 0;
    for (const auto &s : file->streams) {
        indexed += s.chunks.size();
        for (const auto &c : s.chunks) indexedEnd = std::max(indexedEnd, c.offset + c.size);
    }
    ScanData(src, p, indexedEnd);
    std::size_t total = 0;
    for (const auto &s : file->streams) total += s.chunks.size();
    // indexSource becomes "odml" or "idx1", "scan" when no index gave a chunk, and gains "+scan"
    // when the scan added chunks.
    if (file->indexSource.empty())
        file->indexSource = "scan";
    else if (total > indexed)
        file->indexSource += "+scan";
    // Sorting, duplicate removal and unit numbering come last, after every pass has added its
    // chunks.
    Finalize(*file);
    return S_OK;
}

}  // namespace vex::media
