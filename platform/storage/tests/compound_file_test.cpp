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
    for (const auto &child : a.children) {
        auto it = std::find_if(b.children.begin(), b.children.end(),
                               [&](const auto &o) { return o->name == child->name; });
        ASSERT_NE(it, b.children.end()) << where;
        ExpectSameTree(*child, **it,
                       where + "/" + std::string(child->name.begin(), child->name.end()));
    }
}

std::uint32_t U32(const std::vector<BYTE> &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Reads the directory of a written file (up to 109 FAT sectors) and checks that every
// storage's children form a valid red-black binary search tree.
void ExpectValidDirectoryTrees(const std::vector<BYTE> &file) {
    std::vector<std::uint32_t> fat;
    for (std::uint32_t f = 0; f < U32(file, 44); ++f) {
        const std::uint32_t fatSector = U32(file, 76 + 4 * f);
        for (std::size_t i = 0; i < 128; ++i)
            fat.push_back(U32(file, (fatSector + 1) * 512 + 4 * i));
    }
    std::vector<BYTE> dir;
    for (std::uint32_t s = U32(file, 48); s != 0xFFFFFFFE; s = fat[s])
        dir.insert(dir.end(), file.begin() + (s + 1) * 512, file.begin() + (s + 2) * 512);
    auto name = [&](std::uint32_t id) {
        std::u16string n;
        for (std::size_t c = 0; c + 1 < (dir[id * 128 + 64] | (dir[id * 128 + 65] << 8)) / 2u; ++c)
            n.push_back(
                static_cast<char16_t>(dir[id * 128 + 2 * c] | (dir[id * 128 + 2 * c + 1] << 8)));
        return n;
    };
    // Returns the black height, checking order and colours.
    std::function<int(std::uint32_t, bool, const std::u16string *, const std::u16string *)> check =
        [&](std::uint32_t id, bool parentRed, const std::u16string *lo, const std::u16string *hi) {
            if (id == 0xFFFFFFFF) return 1;
            const BYTE *e = &dir[id * 128];
            const bool red = e[67] == 0;
            EXPECT_FALSE(red && parentRed) << "red child of a red node";
            const std::u16string n = name(id);
            if (lo) {
                EXPECT_TRUE(vex::storage::ElementNameLess(*lo, n));
            }
            if (hi) {
                EXPECT_TRUE(vex::storage::ElementNameLess(n, *hi));
            }
            const int left = check(U32(dir, id * 128 + 68), red, lo, &n);
            const int right = check(U32(dir, id * 128 + 72), red, &n, hi);
            EXPECT_EQ(left, right) << "unequal black heights";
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
    for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 70000u}) {
        root.children.push_back(
            MakeStream(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + seed)), size, seed));
        ++seed;
    }
    auto sub = MakeStorage(u"Sub Storage");
    for (int i = 0; i < 23; ++i)
        sub->children.push_back(
            MakeStream(u"child" + std::u16string(1, char16_t(u'a' + i)), 10 * i, i));
    auto deeper = MakeStorage(u"Deeper");
    deeper->children.push_back(MakeStream(u"leaf", 5000, 9));
    sub->children.push_back(deeper);
    root.children.push_back(sub);

    const auto bytes = WriteCompoundFile(root);
    EXPECT_EQ(bytes.size() % 512, 0u);
    ExpectValidDirectoryTrees(bytes);
    Node back;
    ASSERT_EQ(ReadCompoundFile(bytes, back), S_OK);
    ExpectSameTree(root, back, "");
}

TEST(CompoundFile, LargeFilesUseExtraFatIndexSectors) {
    Node root;
    root.isStorage = true;
    root.children.push_back(MakeStream(u"big", 8u << 20, 3));  // needs more than 109 FAT sectors
    const auto bytes = WriteCompoundFile(root);
    EXPECT_GT(U32(bytes, 72), 0u);  // DIFAT sectors used
    Node back;
    ASSERT_EQ(ReadCompoundFile(bytes, back), S_OK);
    ExpectSameTree(root, back, "");
}

TEST(CompoundFile, ForeignOrDamagedBytesAreRefusedWithoutHarm) {
    Node empty;
    EXPECT_EQ(ReadCompoundFile(std::vector<BYTE>(600, 'x'), empty), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(ReadCompoundFile({}, empty), STG_E_FILEALREADYEXISTS);

    Node root;
    root.isStorage = true;
    root.children.push_back(MakeStream(u"small", 300, 1));
    root.children.push_back(MakeStream(u"large", 9000, 2));
    const auto good = WriteCompoundFile(root);
    auto truncated = good;
    truncated.resize(1024);
    EXPECT_EQ(ReadCompoundFile(truncated, empty), STG_E_DOCFILECORRUPT);
    auto looped = good;
    const std::uint32_t fatSector = U32(good, 76);
    for (int i = 0; i < 4; ++i) looped[(fatSector + 1) * 512 + i] = 0;  // sector 0 -> sector 0
    EXPECT_NE(ReadCompoundFile(looped, empty), S_OK);

    // Random damage never crashes; whatever is read is either refused or a tree.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        auto damaged = good;
        for (int k = 0; k < 4; ++k)
            damaged[random() % damaged.size()] = static_cast<BYTE>(random());
        Node out;
        const HRESULT hr = ReadCompoundFile(damaged, out);
        EXPECT_TRUE(hr == S_OK || hr == STG_E_DOCFILECORRUPT || hr == STG_E_FILEALREADYEXISTS);
    }
}

}  // namespace
