/*
 * Turns a tree of Node storages and streams into a version-3 compound-file byte image, and parses
 * such images (version 3 or 4) back into a Node tree. WriteCompoundFile flattens the tree into
 * directory entries, linking each storage's children as a balanced red-black tree in
 * ElementNameLess order. It then lays out stream sectors, the mini stream, mini FAT, directory,
 * FAT and DIFAT behind a 512-byte header. ReadCompoundFile checks the header, collects the FAT
 * through the DIFAT, reads the directory and mini stream, then walks the storage and sibling trees
 * with explicit stacks. All reads go through Reader, which lets each sector belong to one chain at
 * most.
 */
#include "compound_file.h"

#include <platform/base/hresult.h>
#include <platform/base/text.h>

#include <algorithm>
#include <cstring>

namespace vex::storage {
namespace {

// Special FAT values that mark chain ends and the FAT's own sectors. kNoStream fills absent left,
// right and child links in directory entries.
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kSector = 512;
constexpr std::size_t kMiniSector = 64;
// Streams shorter than this go into 64-byte mini sectors inside the mini stream when writing. The
// reader uses the header's cutoff instead.
constexpr std::size_t kMiniCutoff = 4096;
constexpr std::size_t kEntry = 128;
constexpr BYTE kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Values of the type byte at offset 66 of a directory entry; the reader accepts only storage and
// stream below the root, and a root at entry 0.
enum EntryType : BYTE { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

// All integers in the file are little-endian; each Get is the inverse of the Put of the same
// width.
void Put16(std::vector<BYTE> &b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}
void Put32(std::vector<BYTE> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void Put64(std::vector<BYTE> &b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
std::uint32_t Get16(const BYTE *p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Get32(const BYTE *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Get64(const BYTE *p) {
    return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
// Data1 to Data3 are stored little-endian and Data4 as raw bytes; GetGuid reads the same layout
// back.
void PutGuid(std::vector<BYTE> &b, std::size_t at, const GUID &g) {
    Put32(b, at, g.Data1);
    Put16(b, at + 4, g.Data2);
    Put16(b, at + 6, g.Data3);
    std::memcpy(&b[at + 8], g.Data4, 8);
}
GUID GetGuid(const BYTE *p) {
    GUID g{};
    g.Data1 = Get32(p);
    g.Data2 = static_cast<WORD>(Get16(p + 4));
    g.Data3 = static_cast<WORD>(Get16(p + 6));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}
void PutFileTime(std::vector<BYTE> &b, std::size_t at, const FILETIME &t) {
    Put32(b, at, t.dwLowDateTime);
    Put32(b, at + 4, t.dwHighDateTime);
}

// Number of units needed to hold n, rounding up: Ceil(100, 64) is 2 and Ceil(0, 64) is 0.
std::size_t Ceil(std::size_t n, std::size_t unit) {
    return (n + unit - 1) / unit;
}

// One directory entry while writing; its index in the entries vector is its directory id. node
// points into the tree given to WriteCompoundFile, and start stays kEndOfChain for storages and
// empty streams.
struct Entry {
    const Node *node;
    BYTE type;
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    bool red = false;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// Builds a balanced tree over sorted ids; nodes on the deepest level of an incomplete tree are
// red, all others black, which keeps every path's black count equal.
std::uint32_t BuildTree(std::vector<Entry> &entries, const std::vector<std::uint32_t> &ids,
                        std::size_t lo, std::size_t hi, int depth, int deepest) {
    // The middle id becomes the subtree root, so an in-order walk gives back the sorted order.
    // With 3 ids the deepest level is 1: the middle one is black and both others red.
    if (lo >= hi) return kNoStream;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t id = ids[mid];
    entries[id].left = BuildTree(entries, ids, lo, mid, depth + 1, deepest);
    entries[id].right = BuildTree(entries, ids, mid + 1, hi, depth + 1, deepest);
    // The tree's root (depth 0) is always black, even when it is the only node.
    entries[id].red = depth == deepest && depth > 0;
    return id;
}

int TreeDepth(std::size_t n) {  // depth of the deepest node of a balanced tree of n nodes
    // n = 1 gives 0, n = 2 or 3 gives 1, n = 4 to 7 gives 2, matching the shape BuildTree makes.
    int d = -1;
    while (n > 0) {
        ++d;
        n /= 2;
    }
    return d;
}

void AddEntries(const Node &node, std::vector<Entry> &entries, std::uint32_t self) {
    // Sorts a copy of the pointers, so the Node's own child order is left as it is.
    std::vector<std::shared_ptr<Node>> sorted = node.children;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return ElementNameLess(a->name, b->name); });
    std::vector<std::uint32_t> ids;
    for (const auto &child : sorted) {
        // A storage's children get consecutive ids before any grandchild is added, so each sibling
        // tree covers one contiguous id range.
        ids.push_back(static_cast<std::uint32_t>(entries.size()));
        entries.push_back({child.get(), child->isStorage ? kStorage : kStream});
    }
    entries[self].child = BuildTree(entries, ids, 0, ids.size(), 0, TreeDepth(ids.size()));
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i]->isStorage) AddEntries(*sorted[i], entries, ids[i]);
}

}  // namespace

// Shorter names come first, and equal lengths compare code unit by code unit after case folding.
// Names that differ only in case are neither less nor greater.
bool ElementNameLess(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

std::vector<BYTE> WriteCompoundFile(const Node &root) {
    // Entry 0 is always the root.
    std::vector<Entry> entries{{&root, kRoot}};
    AddEntries(root, entries, 0);

    // Small streams go to the mini stream, the others to chains of their own.
    std::vector<BYTE> miniStream;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint32_t> fat;
    std::vector<BYTE> body;  // the sectors after the header
    // Appends whole sectors for data to body and links them in fat. Because body starts right
    // after the header, a sector's index in body is its sector number. 1300 bytes take 3 sectors,
    // chained first to first+1 to first+2 to end; size 0 gives kEndOfChain and no sectors.
    auto allocate = [&](const BYTE *data, std::size_t size) -> std::uint32_t {
        const std::size_t count = Ceil(size, kSector);
        if (count == 0) return kEndOfChain;
        const auto first = static_cast<std::uint32_t>(fat.size());
        for (std::size_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : kEndOfChain);
        body.resize(body.size() + count * kSector, 0);
        if (size > 0) std::memcpy(&body[first * kSector], data, size);
        return first;
    };
    for (auto &e : entries) {
        // Storages and the root hold no data of their own.
        if (e.type != kStream) continue;
        const auto &data = e.node->data;
        e.size = data.size();
        if (data.empty()) continue;
        if (data.size() < kMiniCutoff) {
            const std::size_t count = Ceil(data.size(), kMiniSector);
            const auto first = static_cast<std::uint32_t>(miniFat.size());
            for (std::size_t i = 0; i < count; ++i)
                miniFat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1
                                                : kEndOfChain);
            e.start = first;
            miniStream.insert(miniStream.end(), data.begin(), data.end());
            // Pads the mini stream to whole mini sectors, so the next stream starts on a
            // mini-sector boundary: 100 bytes take 2 mini sectors, 128 bytes.
            miniStream.resize(miniFat.size() * kMiniSector, 0);
        } else {
            e.start = allocate(data.data(), data.size());
        }
    }
    // The mini stream is stored as an ordinary chain and is reached through the root entry's start
    // and size; an empty one gets kEndOfChain and size 0.
    entries[0].start = allocate(miniStream.data(), miniStream.size());
    entries[0].size = miniStream.size();

    // Filled with 0xFF bytes so the unused slots of the last sector read as kFreeSector.
    std::vector<BYTE> miniFatBytes(Ceil(miniFat.size() * 4, kSector) * kSector, 0xFF);
    for (std::size_t i = 0; i < miniFat.size(); ++i) Put32(miniFatBytes, i * 4, miniFat[i]);
    const std::uint32_t miniFatStart =
        miniFat.empty() ? kEndOfChain : allocate(miniFatBytes.data(), miniFatBytes.size());

    // Four 128-byte entries fit in a sector; slots past the last entry stay zero, which reads as
    // type kUnused, with no-stream links.
    std::vector<BYTE> dir(Ceil(entries.size() * kEntry, kSector) * kSector, 0);
    for (std::size_t i = 0; i < dir.size() / kEntry; ++i) {
        const std::size_t at = i * kEntry;
        Put32(dir, at + 68, kNoStream);
        Put32(dir, at + 72, kNoStream);
        Put32(dir, at + 76, kNoStream);
        if (i >= entries.size()) continue;
        const Entry &e = entries[i];
        // Names are written as UTF-16 code units; the zero-filled buffer supplies the terminator
        // that the byte count at offset 64 includes: "Root Entry" has 10 characters, giving 22.
        const std::u16string name = i == 0 ? u"Root Entry" : e.node->name;
        for (std::size_t c = 0; c < name.size(); ++c) Put16(dir, at + 2 * c, name[c]);
        Put16(dir, at + 64, static_cast<std::uint32_t>((name.size() + 1) * 2));
        dir[at + 66] = e.type;
        // The color byte is 0 for red and 1 for black.
        dir[at + 67] = e.red ? 0 : 1;
        Put32(dir, at + 68, e.left);
        Put32(dir, at + 72, e.right);
        Put32(dir, at + 76, e.child);
        // Only storages and the root carry a class id; only storages get timestamps here, so the
        // root's stay zero.
        if (e.type != kStream) PutGuid(dir, at + 80, e.node->clsid);
        Put32(dir, at + 96, e.node->stateBits);
        if (e.type == kStorage) {
            PutFileTime(dir, at + 100, e.node->created);
            PutFileTime(dir, at + 108, e.node->modified);
        }
        // Storages carry no data, so their start and size are written as zero, while the root's
        // describe the mini stream.
        Put32(dir, at + 116, e.type == kStorage ? 0 : e.start);
        Put64(dir, at + 120, e.type == kStorage ? 0 : e.size);
    }
    const std::uint32_t dirStart = allocate(dir.data(), dir.size());

    // FAT and DIFAT sectors: their count depends on the total, which includes themselves.
    const std::size_t dataSectors = fat.size();
    std::size_t fatSectors = 0, difatSectors = 0;
    for (;;) {
        // Each FAT sector maps 128 sectors, and FAT sector numbers past the first 109 need DIFAT
        // sectors of 127 each. With 1000 data sectors, needFat is 8, and the second pass gives
        // Ceil(1008, 128), again 8, so the loop stops with no DIFAT.
        const std::size_t needFat = Ceil(dataSectors + fatSectors + difatSectors, kSector / 4);
        const std::size_t needDifat = needFat > 109 ? Ceil(needFat - 109, kSector / 4 - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // FAT and DIFAT sectors are placed after every data sector, so their numbers are known before
    // the FAT is written.
    const auto fatStart = static_cast<std::uint32_t>(dataSectors);
    const auto difatStart = static_cast<std::uint32_t>(dataSectors + fatSectors);
    for (std::size_t i = 0; i < fatSectors; ++i) fat.push_back(kFatSector);
    for (std::size_t i = 0; i < difatSectors; ++i) fat.push_back(kDifatSector);
    // Pads the FAT to whole sectors with free marks.
    fat.resize(fatSectors * (kSector / 4), kFreeSector);

    // The header: offset 26 holds the version (3) and 30 the sector size as a power of two (9 for
    // 512); ReadCompoundFile also checks the values at 28 and 32. Offsets 44 to 72 give the FAT
    // count, directory start, cutoff, mini FAT start and count, and DIFAT start and count, then
    // 109 FAT sector numbers.
    std::vector<BYTE> out(kSector, 0);
    std::memcpy(out.data(), kSignature, 8);
    Put16(out, 24, 0x003E);
    Put16(out, 26, 0x0003);
    Put16(out, 28, 0xFFFE);
    Put16(out, 30, 9);
    Put16(out, 32, 6);
    Put32(out, 44, static_cast<std::uint32_t>(fatSectors));
    Put32(out, 48, dirStart);
    Put32(out, 56, kMiniCutoff);
    Put32(out, 60, miniFatStart);
    Put32(out, 64, static_cast<std::uint32_t>(Ceil(miniFat.size() * 4, kSector)));
    Put32(out, 68, difatSectors ? difatStart : kEndOfChain);
    Put32(out, 72, static_cast<std::uint32_t>(difatSectors));
    for (std::size_t i = 0; i < 109; ++i)
        Put32(out, 76 + 4 * i,
              i < fatSectors ? fatStart + static_cast<std::uint32_t>(i) : kFreeSector);
    // The output order, body then FAT then DIFAT, must match the sector numbers handed out above.
    out.insert(out.end(), body.begin(), body.end());
    std::vector<BYTE> fatBytes(fat.size() * 4);
    for (std::size_t i = 0; i < fat.size(); ++i) Put32(fatBytes, i * 4, fat[i]);
    out.insert(out.end(), fatBytes.begin(), fatBytes.end());
    // DIFAT sectors: the FAT sector numbers after the first 109, 127 per sector, then the next.
    for (std::size_t d = 0; d < difatSectors; ++d) {
        std::vector<BYTE> sector(kSector, 0xFF);
        for (std::size_t i = 0; i < kSector / 4 - 1; ++i) {
            const std::size_t index = 109 + d * (kSector / 4 - 1) + i;
            if (index < fatSectors)
                Put32(sector, i * 4, fatStart + static_cast<std::uint32_t>(index));
        }
        // The last slot of each DIFAT sector links to the next one.
        Put32(sector, kSector - 4,
              d + 1 < difatSectors ? difatStart + static_cast<std::uint32_t>(d) + 1 : kEndOfChain);
        out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
}

namespace {

// Reads sector chains, giving every sector to one chain at most: entries that point at sectors
// already read for something else (shared chains, loops, a stream inside the directory) are
// refused, so the bytes copied never exceed the file's own size.
struct Reader {
    // Refers to the caller's bytes, which must stay alive while the Reader is used.
    const std::vector<BYTE> &bytes;
    std::size_t sectorSize = kSector;
    std::size_t sectorCount = 0;
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> miniFat;
    std::vector<BYTE> miniStream;
    std::vector<bool> sectorTaken;
    std::vector<bool> miniSectorTaken;

    const BYTE *SectorData(std::uint32_t sector) const {
        // Sector n starts at (n + 1) * sectorSize because the first slot holds the header. No
        // bounds check here: callers pass only sectors that Take or Chain accepted, which are
        // below sectorCount.
        return bytes.data() + (static_cast<std::size_t>(sector) + 1) * sectorSize;
    }

    // Used for DIFAT and FAT sectors, which are single sectors rather than chains.
    bool Take(std::uint32_t sector) {
        if (sector >= sectorCount || sectorTaken[sector]) return false;
        sectorTaken[sector] = true;
        return true;
    }

    // Follows a chain through table, taking its sectors: up to the end of the chain when count
    // is 0, else exactly count sectors. False when it leaves the table or meets a taken sector.
    static bool Chain(const std::vector<std::uint32_t> &table, std::vector<bool> &taken,
                      std::uint32_t start, std::size_t count, std::vector<std::uint32_t> &out) {
        out.clear();
        std::uint32_t s = start;
        // With a count, the chain stops after count sectors whatever the table holds next. A loop
        // in the table ends at an already-taken sector and fails.
        while (count == 0 ? s != kEndOfChain : out.size() < count) {
            if (s >= table.size() || s >= taken.size() || taken[s]) return false;
            taken[s] = true;
            out.push_back(s);
            s = table[s];
        }
        return true;
    }

    // The first size bytes of a chain of whole sectors (all of it when size is 0).
    bool ReadChain(std::uint32_t start, std::size_t size, std::vector<BYTE> &out) {
        std::vector<std::uint32_t> chain;
        if (!Chain(fat, sectorTaken, start, Ceil(size, sectorSize), chain)) return false;
        if (size == 0) size = chain.size() * sectorSize;
        out.resize(size);
        for (std::size_t i = 0; i < chain.size(); ++i)
            std::memcpy(&out[i * sectorSize], SectorData(chain[i]),
                        std::min(sectorSize, size - i * sectorSize));
        return true;
    }

    // Mini sector numbers index into miniStream, whose size bounds miniSectorTaken, so Chain
    // refuses numbers past its end.
    bool ReadMiniChain(std::uint32_t start, std::size_t size, std::vector<BYTE> &out) {
        std::vector<std::uint32_t> chain;
        if (!Chain(miniFat, miniSectorTaken, start, Ceil(size, kMiniSector), chain)) return false;
        out.resize(size);
        for (std::size_t i = 0; i < chain.size(); ++i)
            std::memcpy(&out[i * kMiniSector], &miniStream[chain[i] * kMiniSector],
                        std::min(kMiniSector, size - i * kMiniSector));
        return true;
    }
};

// Reads one directory entry (not the root) into a node without its children.
bool ReadEntry(Reader &r, const BYTE *e, std::uint32_t major, std::uint32_t cutoff, Node &node) {
    const std::uint32_t nameBytes = Get16(e + 64);
    // The byte count includes the terminator, so 2 to 64 even bytes give 0 to 31 characters; 22
    // bytes read 10.
    if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return false;
    for (std::uint32_t c = 0; c + 1 < nameBytes / 2; ++c)
        node.name.push_back(static_cast<char16_t>(Get16(e + 2 * c)));
    const BYTE type = e[66];
    if (type == kStorage) {
        node.isStorage = true;
        node.clsid = GetGuid(e + 80);
        node.stateBits = Get32(e + 96);
        node.created = {Get32(e + 100), Get32(e + 104)};
        node.modified = {Get32(e + 108), Get32(e + 112)};
        return true;
    }
    // Any type other than storage or stream, including unused and root, is refused.
    if (type != kStream) return false;
    // Version 3 files use only the low 32 bits of the size.
    const std::uint64_t size = major == 3 ? Get32(e + 120) : Get64(e + 120);
    // Caps the size by the file's length before any buffer of that size is allocated.
    if (size > r.bytes.size()) return false;  // more than the file holds
    if (size == 0) return true;
    const std::uint32_t start = Get32(e + 116);
    return size < cutoff ? r.ReadMiniChain(start, static_cast<std::size_t>(size), node.data)
                         : r.ReadChain(start, static_cast<std::size_t>(size), node.data);
}

}  // namespace

HRESULT ReadCompoundFile(const std::vector<BYTE> &bytes, Node &root) {
    // A file without the signature counts as one of another kind, as StgOpenStorage documents.
    if (bytes.size() < kSector || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return STG_E_FILEALREADYEXISTS;
    const BYTE *h = bytes.data();
    const std::uint32_t major = Get16(h + 26), shift = Get16(h + 30);
    // Version 3 needs 512-byte sectors (shift 9) and version 4 needs 4096 (shift 12).
    if (Get16(h + 28) != 0xFFFE || Get16(h + 32) != 6 ||
        !((major == 3 && shift == 9) || (major == 4 && shift == 12)))
        return STG_E_DOCFILECORRUPT;
    Reader r{bytes, kSector, 0, {}, {}, {}, {}, {}};
    r.sectorSize = std::size_t{1} << shift;
    if (bytes.size() < r.sectorSize) return STG_E_DOCFILECORRUPT;
    // The header's slot is not counted, and a trailing partial sector is ignored.
    r.sectorCount = bytes.size() / r.sectorSize - 1;
    r.sectorTaken.assign(r.sectorCount, false);
    const std::size_t perSector = r.sectorSize / 4;

    // DIFAT: 109 entries in the header, then a chain of DIFAT sectors.
    const std::uint32_t fatCount = Get32(h + 44);
    if (fatCount > r.sectorCount) return STG_E_DOCFILECORRUPT;
    std::vector<std::uint32_t> fatSectors;
    // The header lists up to 109 FAT sectors; more come from the DIFAT chain.
    for (std::size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(Get32(h + 76 + 4 * i));
    for (std::uint32_t difat = Get32(h + 68); fatSectors.size() < fatCount;) {
        // Take fails on a loop, an end marker or an out-of-range sector while FAT sectors are
        // still missing.
        if (!r.Take(difat)) return STG_E_DOCFILECORRUPT;
        const BYTE *p = r.SectorData(difat);
        for (std::size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(p + 4 * i));
        difat = Get32(p + r.sectorSize - 4);
    }
    r.fat.reserve(fatSectors.size() * perSector);
    for (std::uint32_t s : fatSectors) {
        // Taking FAT sectors keeps any stream chain from reading them.
        if (!r.Take(s)) return STG_E_DOCFILECORRUPT;
        const BYTE *p = r.SectorData(s);
        for (std::size_t i = 0; i < perSector; ++i) r.fat.push_back(Get32(p + 4 * i));
    }

    std::vector<BYTE> dir;
    // The directory chain is followed to its end, its length being unrecorded.
    if (!r.ReadChain(Get32(h + 48), 0, dir)) return STG_E_DOCFILECORRUPT;
    const std::size_t entryCount = dir.size() / kEntry;
    // Entry 0 must be the root.
    if (entryCount == 0 || dir[66] != kRoot) return STG_E_DOCFILECORRUPT;

    const std::uint32_t cutoff = Get32(h + 56);
    // Mini FAT and mini stream.
    if (Get32(h + 64) > 0) {
        std::vector<BYTE> miniFatBytes;
        if (!r.ReadChain(Get32(h + 60), 0, miniFatBytes)) return STG_E_DOCFILECORRUPT;
        r.miniFat.reserve(miniFatBytes.size() / 4);
        for (std::size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            r.miniFat.push_back(Get32(&miniFatBytes[i]));
    }
    // The root entry's size is the mini stream's length.
    const std::uint64_t miniSize = major == 3 ? Get32(&dir[120]) : Get64(&dir[120]);
    if (miniSize > 0) {
        if (miniSize > bytes.size() ||
            !r.ReadChain(Get32(&dir[116]), static_cast<std::size_t>(miniSize), r.miniStream))
            return STG_E_DOCFILECORRUPT;
    }
    // Mini sectors can only be tracked once the mini stream is known.
    r.miniSectorTaken.assign(r.miniStream.size() / kMiniSector, false);

    // The directory is a tree of storages, each holding a binary tree of siblings. Both are
    // walked with explicit stacks (a file may link its siblings in one long line), each entry
    // is visited once, and storages deeper than kMaxStorageDepth are refused.
    struct Pending {
        std::uint32_t firstChild;
        Node *storage;
        std::size_t depth;
    };
    Node parsed;
    parsed.isStorage = true;
    parsed.clsid = GetGuid(&dir[80]);
    parsed.stateBits = Get32(&dir[96]);
    // Marks visited entries so an entry reached twice, by sharing or a cycle, fails.
    std::vector<bool> seen(entryCount, false);
    seen[0] = true;
    std::vector<Pending> storages{{Get32(&dir[76]), &parsed, 0}};
    // Shared by all storages; it is empty again when a storage's sibling tree is done.
    std::vector<std::uint32_t> path;  // the sibling tree's nodes above the current one
    while (!storages.empty()) {
        const Pending storage = storages.back();
        storages.pop_back();
        // In-order walk, so the children keep the directory's order.
        std::uint32_t id = storage.firstChild;
        while (id != kNoStream || !path.empty()) {
            // Descends along left links (offset 68), stacking each entry, before visiting it.
            for (; id != kNoStream; id = Get32(&dir[id * kEntry + 68])) {
                if (id >= entryCount || seen[id]) return STG_E_DOCFILECORRUPT;
                seen[id] = true;
                path.push_back(id);
            }
            id = path.back();
            path.pop_back();
            const BYTE *e = &dir[id * kEntry];
            auto node = std::make_shared<Node>();
            if (!ReadEntry(r, e, major, cutoff, *node)) return STG_E_DOCFILECORRUPT;
            if (node->isStorage) {
                if (storage.depth + 1 > kMaxStorageDepth) return STG_E_DOCFILECORRUPT;
                // node.get() stays valid after node is moved into children, since the Node itself
                // does not move.
                storages.push_back({Get32(e + 76), node.get(), storage.depth + 1});
            }
            storage.storage->children.push_back(std::move(node));
            // Continues with the right sibling link at offset 72.
            id = Get32(e + 72);
        }
    }
    // root is replaced only on success; every failure leaves it as it was.
    root = std::move(parsed);
    return S_OK;
}

}  // namespace vex::storage
