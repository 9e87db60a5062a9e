/*
 * Tests the compound-file writer and reader on whole in-memory files. Trees of Node built by
 * MakeStream and MakeStorage go through WriteCompoundFile, then back through ReadCompoundFile, and
 * are compared with ExpectSameTree. Helpers read the written bytes directly, with 512-byte sectors
 * and sector s at (s + 1) * 512 after the header. They follow FAT chains, find directory entries
 * by name and patch entry fields with Set32. The damage tests use these edits to build loops,
 * shared chains, oversize lengths, long sibling lines and deep nesting, and expect each to be
 * refused or read without harm.
 */
#include "compound_file.h"

#include <gtest/gtest.h>
#include <platform/base/hresult.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

using vex::storage::Node;
using vex::storage::ReadCompoundFile;
using vex::storage::WriteCompoundFile;

// Each byte is (i * 31 + seed) cut to 8 bits, so streams of equal size but different seeds differ;
// seed 2 gives 2, 33, 64, 95.
std::shared_ptr<Node> MakeStream(const std::u16string &name, std::size_t size, int seed) {
    auto n = std::make_shared<Node>();
    n->name = name;
    n->data.resize(size);
    for (std::size_t i = 0; i < size; ++i) n->data[i] = static_cast<BYTE>(i * 31 + seed);
    return n;
}

std::shared_ptr<Node> MakeStorage(const std::u16string &name) {
    auto n = std::make_shared<Node>();
    n->name = name;
    n->isStorage = true;
    return n;
}

// Compares two trees, ignoring the order of children.
void ExpectSameTree(const Node &a, const Node &b, const std::string &where) {
    EXPECT_EQ(a.isStorage, b.isStorage) << where;
    EXPECT_EQ(a.data, b.data) << where;
    EXPECT_EQ(a.clsid, b.clsid) << where;
    ASSERT_EQ(a.children.size(), b.children.size()) << where;
    // Children are paired by name, not by position; with equal counts and distinct names this
    // matches every child both ways. A missing name ends this level through ASSERT.
    for (const auto &child : a.children) {
        auto it = std::find_if(b.children.begin(), b.children.end(),
                               [&](const auto &o) { return o->name == child->name; });
        ASSERT_NE(it, b.children.end()) << where;
        ExpectSameTree(*child, **it,
                       where + "/" + std::string(child->name.begin(), child->name.end()));
    }
}

// Reads a little-endian 32-bit value; the top byte is cast before the shift by 24 so the result
// stays unsigned instead of going through int.
std::uint32_t U32(const std::vector<BYTE> &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Reads the directory of a written file (up to 109 FAT sectors) and checks that every
// storage's children form a valid red-black binary search tree.
void ExpectValidDirectoryTrees(const std::vector<BYTE> &file) {
    // The FAT is built only from the sector numbers listed in the header at offset 76, one for
    // each FAT sector counted at offset 44, with 128 four-byte entries per sector.
    std::vector<std::uint32_t> fat;
    for (std::uint32_t f = 0; f < U32(file, 44); ++f) {
        const std::uint32_t fatSector = U32(file, 76 + 4 * f);
        for (std::size_t i = 0; i < 128; ++i)
            fat.push_back(U32(file, (fatSector + 1) * 512 + 4 * i));
    }
    std::vector<BYTE> dir;
    // The directory chain starts at the sector named at offset 48 and ends at 0xFFFFFFFE; each
    // sector adds four 128-byte entries, so entry id sits at id * 128 in dir.
    for (std::uint32_t s = U32(file, 48); s != 0xFFFFFFFE; s = fat[s])
        dir.insert(dir.end(), file.begin() + (s + 1) * 512, file.begin() + (s + 2) * 512);
    auto name = [&](std::uint32_t id) {
        std::u16string n;
        // The length at entry offset 64 counts bytes including the terminating zero, so c stops
        // one short of half of it; a stored 8 for "big" yields three characters.
        for (std::size_t c = 0; c + 1 < (dir[id * 128 + 64] | (dir[id * 128 + 65] << 8)) / 2u; ++c)
            n.push_back(
                static_cast<char16_t>(dir[id * 128 + 2 * c] | (dir[id * 128 + 2 * c + 1] << 8)));
        return n;
    };
    // Returns the black height, checking order and colours.
    std::function<int(std::uint32_t, bool, const std::u16string *, const std::u16string *)> check =
        [&](std::uint32_t id, bool parentRed, const std::u16string *lo, const std::u16string *hi) {
            // A missing link counts as one black leaf, so a lone black node with no children
            // returns 2.
            if (id == 0xFFFFFFFF) return 1;
            const BYTE *e = &dir[id * 128];
            const bool red = e[67] == 0;
            EXPECT_FALSE(red && parentRed) << "red child of a red node";
            const std::u16string n = name(id);
            // lo and hi are the nearest ancestors this node must sort after and before; going left
            // passes the node down as the upper bound, going right as the lower bound.
            if (lo) {
                EXPECT_TRUE(vex::storage::ElementNameLess(*lo, n));
            }
            if (hi) {
                EXPECT_TRUE(vex::storage::ElementNameLess(n, *hi));
            }
            const int left = check(U32(dir, id * 128 + 68), red, lo, &n);
            const int right = check(U32(dir, id * 128 + 72), red, &n, hi);
            EXPECT_EQ(left, right) << "unequal black heights";
            // Entries typed 1 or 5 own a separate child tree; its root must be black, and it is
            // checked with fresh bounds, apart from the sibling tree this node sits in.
            if (e[66] == 1 || e[66] == 5) {
                const std::uint32_t child = U32(dir, id * 128 + 76);
                if (child != 0xFFFFFFFF) {
                    EXPECT_EQ(dir[child * 128 + 67], 1) << "red tree root";
                }
                check(child, false, nullptr, nullptr);
            }
            return left + (red ? 0 : 1);
        };
    check(0, false, nullptr, nullptr);
}

TEST(CompoundFile, RoundTripsStreamsOfEverySizeClassAndNestedStorages) {
    Node root;
    root.isStorage = true;
    root.clsid = vex::MakeGuid("11223344-5566-7788-99AA-BBCCDDEEFF00");
    int seed = 0;
    // Sizes sit one below, at and one above 64 and 4096, plus an empty stream and a 70000-byte one
    // spanning many sectors; names run sA to sI with seeds 0 to 8.
    for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 70000u}) {
        root.children.push_back(
            MakeStream(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + seed)), size, seed));
        ++seed;
    }
    auto sub = MakeStorage(u"Sub Storage");
    // 23 children make the sibling tree of Sub Storage several levels deep, and Deeper puts a
    // 5000-byte stream two storages below the root.
    for (int i = 0; i < 23; ++i)
        sub->children.push_back(
            MakeStream(u"child" + std::u16string(1, char16_t(u'a' + i)), 10 * i, i));
    auto deeper = MakeStorage(u"Deeper");
    deeper->children.push_back(MakeStream(u"leaf", 5000, 9));
    sub->children.push_back(deeper);
    root.children.push_back(sub);

    const auto bytes = WriteCompoundFile(root);
    // The file must be whole 512-byte sectors, and its directory trees are checked on the raw
    // bytes before the round trip.
    EXPECT_EQ(bytes.size() % 512, 0u);
    ExpectValidDirectoryTrees(bytes);
    Node back;
    ASSERT_EQ(ReadCompoundFile(bytes, back), S_OK);
    ExpectSameTree(root, back, "");
}

TEST(CompoundFile, LargeFilesUseExtraFatIndexSectors) {
    Node root;
    root.isStorage = true;
    // 8 MiB is 16384 sectors; at 128 entries per FAT sector that takes at least 128 FAT sectors,
    // more than the 109 the header can list.
    root.children.push_back(MakeStream(u"big", 8u << 20, 3));  // needs more than 109 FAT sectors
    const auto bytes = WriteCompoundFile(root);
    EXPECT_GT(U32(bytes, 72), 0u);  // DIFAT sectors used
    Node back;
    ASSERT_EQ(ReadCompoundFile(bytes, back), S_OK);
    ExpectSameTree(root, back, "");
}

TEST(CompoundFile, ForeignOrDamagedBytesAreRefusedWithoutHarm) {
    Node empty;
    // Bytes that are not a compound file at all, including no bytes, get a different result from
    // damaged ones.
    EXPECT_EQ(ReadCompoundFile(std::vector<BYTE>(600, 'x'), empty), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(ReadCompoundFile({}, empty), STG_E_FILEALREADYEXISTS);

    Node root;
    root.isStorage = true;
    root.children.push_back(MakeStream(u"small", 300, 1));
    root.children.push_back(MakeStream(u"large", 9000, 2));
    const auto good = WriteCompoundFile(root);
    auto truncated = good;
    // 1024 bytes keep the header and a single sector, so the chains the header names run past the
    // end.
    truncated.resize(1024);
    EXPECT_EQ(ReadCompoundFile(truncated, empty), STG_E_DOCFILECORRUPT);
    auto looped = good;
    const std::uint32_t fatSector = U32(good, 76);
    for (int i = 0; i < 4; ++i) looped[(fatSector + 1) * 512 + i] = 0;  // sector 0 -> sector 0
    EXPECT_NE(ReadCompoundFile(looped, empty), S_OK);

    // Random damage never crashes; whatever is read is either refused or a tree.
    std::mt19937 random(12345);
    // The fixed seed makes all 300 rounds of four random byte overwrites the same on every run, so
    // a failing round can be reproduced.
    for (int round = 0; round < 300; ++round) {
        auto damaged = good;
        for (int k = 0; k < 4; ++k)
            damaged[random() % damaged.size()] = static_cast<BYTE>(random());
        Node out;
        const HRESULT hr = ReadCompoundFile(damaged, out);
        EXPECT_TRUE(hr == S_OK || hr == STG_E_DOCFILECORRUPT || hr == STG_E_FILEALREADYEXISTS);
    }
}

// File offsets of the directory entries of a written file.
std::vector<std::size_t> DirectoryEntryOffsets(const std::vector<BYTE> &file) {
    // FAT sector numbers come first from the header's 109 slots. They then come from the chain of
    // extra index sectors starting at offset 68, each holding 127 numbers and the next index
    // sector at byte 508. Collection stops once the count at offset 44 is reached.
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t f = 0; f < 109 && f < U32(file, 44); ++f)
        fatSectors.push_back(U32(file, 76 + 4 * f));
    for (std::uint32_t d = U32(file, 68); fatSectors.size() < U32(file, 44);
         d = U32(file, (d + 1) * 512 + 508))
        for (std::size_t i = 0; i < 127 && fatSectors.size() < U32(file, 44); ++i)
            fatSectors.push_back(U32(file, (d + 1) * 512 + 4 * i));
    std::vector<std::uint32_t> fat;
    for (const std::uint32_t fatSector : fatSectors)
        for (std::size_t i = 0; i < 128; ++i)
            fat.push_back(U32(file, (fatSector + 1) * 512 + 4 * i));
    std::vector<std::size_t> offsets;
    // A position in the result is the directory id: the k-th sector of the chain, s, yields ids 4k
    // to 4k + 3 at (s + 1) * 512 + i * 128.
    for (std::uint32_t s = U32(file, 48); s != 0xFFFFFFFE; s = fat[s])
        for (std::size_t i = 0; i < 4; ++i) offsets.push_back((s + 1) * 512 + i * 128);
    return offsets;
}

// Writes v little-endian, low byte first, the layout U32 reads.
void Set32(std::vector<BYTE> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// The directory id of the element called name.
std::uint32_t EntryId(const std::vector<BYTE> &file, const std::vector<std::size_t> &entries,
                      const std::u16string &name) {
    // On no match the failure is recorded and id 0 is returned, so the test goes on with the root
    // entry instead of indexing out of range.
    for (std::size_t id = 0; id < entries.size(); ++id) {
        const std::size_t at = entries[id];
        std::u16string n;
        for (std::size_t c = 0; c + 1 < (file[at + 64] | (file[at + 65] << 8)) / 2u; ++c)
            n.push_back(static_cast<char16_t>(file[at + 2 * c] | (file[at + 2 * c + 1] << 8)));
        if (n == name) return static_cast<std::uint32_t>(id);
    }
    ADD_FAILURE() << "no entry";
    return 0;
}

// Entries that claim sectors already given to something else, or more than their chain holds,
// are refused: each sector is read for one stream at most, so the work and memory stay bounded
// by the file's size however many entries point at one chain.
TEST(CompoundFile, ChainsClaimedTwiceOrTooShortAreRefused) {
    Node root;
    root.isStorage = true;
    // big and big2 are stored in ordinary sectors and small in the mini stream. The 200 empty
    // entries, named e0A to e9T, give pointAll many entries to redirect at one chain.
    root.children.push_back(MakeStream(u"big", 64 * 1024, 1));
    root.children.push_back(MakeStream(u"big2", 9000, 2));
    root.children.push_back(MakeStream(u"small", 300, 3));
    for (int i = 0; i < 200; ++i)
        root.children.push_back(MakeStream(u"e" + std::u16string(1, char16_t(u'0' + i % 10)) +
                                               std::u16string(1, char16_t(u'A' + i / 10)),
                                           0, 0));
    const auto good = WriteCompoundFile(root);
    const auto entries = DirectoryEntryOffsets(good);
    const std::size_t big = entries[EntryId(good, entries, u"big")];
    const std::size_t big2 = entries[EntryId(good, entries, u"big2")];
    const std::size_t small = entries[EntryId(good, entries, u"small")];
    // Copies the start sector (offset 116) and size (offset 120) of from into each non-root entry
    // typed 2 whose first size byte and high size word (offset 124) are zero; this takes in the
    // 200 empty streams.
    auto pointAll = [&](std::vector<BYTE> &f, std::size_t from) {
        for (std::size_t id = 1; id < entries.size(); ++id) {
            const std::size_t at = entries[id];
            if (f[at + 66] != 2 || f[at + 120] != 0 || U32(f, at + 124) != 0) continue;
            Set32(f, at + 116, U32(f, from + 116));
            Set32(f, at + 120, U32(f, from + 120));
        }
    };
    // Each case damages a fresh copy of good and must be refused as corrupt rather than read any
    // sector for a second stream or past a chain's end.
    const struct {
        const char *what;
        std::function<void(std::vector<BYTE> &)> damage;
    } cases[] = {
        {"two large streams on one chain",
         [&](auto &f) { Set32(f, big2 + 116, U32(f, big + 116)); }},
        {"200 empty entries on the large chain", [&](auto &f) { pointAll(f, big); }},
        {"200 empty entries on the small stream's mini chain",
         [&](auto &f) { pointAll(f, small); }},
        {"a stream on the directory's sectors",
         [&](auto &f) {
             // big2 now starts at the directory's first sector and claims 4096 bytes, eight
             // sectors, so it sits on sectors the directory already uses.
             Set32(f, big2 + 116, U32(f, 48));
             Set32(f, big2 + 120, 4096);
         }},
        {"a stream on the mini stream's sectors",
         [&](auto &f) {
             // The root entry's start sector is where the mini stream begins, so big2 now claims
             // the mini stream's sectors.
             Set32(f, big2 + 116, U32(f, entries[0] + 116));
             Set32(f, big2 + 120, 4096);
         }},
        {"a stream longer than its chain", [&](auto &f) { Set32(f, big2 + 120, 9000 + 4096); }},
        {"a small stream longer than its mini chain", [&](auto &f) { Set32(f, small + 120, 400); }},
        {"a mini stream larger than the file",
         [&](auto &f) { Set32(f, entries[0] + 120, static_cast<std::uint32_t>(f.size() + 512)); }},
    };
    // In the length cases, big2's 9000 bytes fill 18 sectors, while 13096 would need 26. The small
    // stream written with 300 bytes claims 400.
    for (const auto &c : cases) {
        auto damaged = good;
        c.damage(damaged);
        Node out;
        EXPECT_EQ(ReadCompoundFile(damaged, out), STG_E_DOCFILECORRUPT) << c.what;
    }
    // The undamaged bytes still read, so each refusal above comes from its damage alone.
    Node back;
    EXPECT_EQ(ReadCompoundFile(good, back), S_OK);
}

// A flat file of count elements (streams or storages) whose directory is then relinked.
std::vector<BYTE> FlatFile(std::size_t count, bool storages) {
    Node root;
    root.isStorage = true;
    for (std::size_t i = 0; i < count; ++i) {
        auto n = storages ? MakeStorage(u"") : MakeStream(u"", 0, 0);
        // Names are the digits of i + 1 in base 26, least significant first, so all differ: i = 0
        // gives "b", i = 25 gives "ab", i = 26 gives "bb".
        for (std::size_t v = i + 1; v > 0; v /= 26) n->name.push_back(char16_t(u'a' + v % 26));
        root.children.push_back(n);
    }
    return WriteCompoundFile(root);
}

// Sibling lists of any length are read without recursion; storages nest up to the limit and
// deeper nesting is refused, in a file of a few megabytes.
TEST(CompoundFile, LongSiblingChainsAndDeepNestingDoNotExhaustTheStack) {
    const std::size_t kLimit = vex::storage::kMaxStorageDepth;
    const struct {
        const char *what;
        std::size_t count;
        bool nest;  // storages each inside the previous, else siblings in one right-leaning line
        HRESULT expected;
    } cases[] = {
        {"60000 siblings in a line", 60000, false, S_OK},
        {"storages nested to the limit", kLimit, true, S_OK},
        {"one storage deeper than the limit", kLimit + 1, true, STG_E_DOCFILECORRUPT},
        {"60000 nested storages", 60000, true, STG_E_DOCFILECORRUPT},
    };
    for (const auto &c : cases) {
        auto file = FlatFile(c.count, c.nest);
        const auto entries = DirectoryEntryOffsets(file);
        // The root's child becomes entry 1 and each element is rewired by id, all coloured black
        // and the last one ending in 0xFFFFFFFF. In a line each element points right to the next;
        // when nested each points down to it.
        Set32(file, entries[0] + 76, 1);
        for (std::size_t id = 1; id <= c.count; ++id) {
            const std::size_t at = entries[id];
            const auto next = id < c.count ? static_cast<std::uint32_t>(id + 1) : 0xFFFFFFFF;
            Set32(file, at + 68, 0xFFFFFFFF);
            Set32(file, at + 72, c.nest ? 0xFFFFFFFF : next);
            Set32(file, at + 76, c.nest ? next : 0xFFFFFFFF);
            file[at + 67] = 1;
        }
        Node out;
        ASSERT_EQ(ReadCompoundFile(file, out), c.expected) << c.what;
        if (c.expected != S_OK) continue;
        // depth counts levels down the first child and must equal count when nested; for siblings
        // the root must hold all count children.
        std::size_t depth = 0, width = out.children.size();
        for (const Node *n = &out; !n->children.empty(); n = n->children.front().get()) ++depth;
        EXPECT_EQ(c.nest ? depth : width, c.count) << c.what;
    }
}

}  // namespace
