// Load fed with random and mutated stream images: it never crashes, and when it refuses an
// image nothing has changed. Bounded in time; the seed can be set with
// MODULE_CONFIG_FUZZ_SEED to replay a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "image_builder.h"
#include "memory_stream.h"
#include "test_owner.h"

namespace module_config_test {
namespace {

// Valid images to mutate: the defaults, other values, and records of many kinds.
std::vector<std::vector<BYTE>> Seeds() {
    std::vector<std::vector<BYTE>> seeds;
    ImageBuilder defaults;
    defaults.Header(3, 7);
    for (const GUID &id : kAllIds) defaults.IntRecord(id, id == MJPGEncParam::Quality ? 75 : 0);
    seeds.push_back(defaults.bytes);

    ImageBuilder mixed;
    mixed.Header(3, 9)
        .IntRecord(MJPGEncParam::Quality, 12, false)
        .TextRecord(MJPGEncParam::UseInterlace, VT_BSTR, u"1")
        .TextRecord(MJPGEncParam::OneFieldOnly, VT_DECIMAL, u"0")
        .Guid(MJPGEncParam::InvertFieldOrder)
        .U16(VT_I8)
        .U32(1)
        .U32(0)
        .U32(1)
        .Guid(MJPGEncParam::InvertAVI1Order)
        .U16(VT_UI1)
        .Raw({1})
        .U32(1)
        .Guid(MJPGEncParam::EnabledBitrateControl)
        .U16(VT_UNKNOWN)
        .U32(0)
        .Guid(MJPGEncParam::StrongBitrateControl)
        .U16(VT_BYREF | VT_UI1)
        .U32(0)
        .U32(1)
        .Guid(MJPGEncParam::Quality)
        .U16(VT_BOOL)
        .U16(0xFFFF)
        .U32(1)
        .Guid(MJPGEncParam::Quality)
        .U16(VT_BSTR)
        .U32(0)
        .U32(1);
    seeds.push_back(mixed.bytes);
    return seeds;
}

// Changes an image in one of a few ways that reach the reader's corners.
void Mutate(std::vector<BYTE> &image, std::mt19937 &random) {
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(random);
    };
    const int times = 1 + static_cast<int>(pick(3));
    for (int t = 0; t < times; ++t) {
        switch (pick(5)) {
            case 0:  // flip a bit
                if (!image.empty())
                    image[pick(image.size() - 1)] ^= static_cast<BYTE>(1 << pick(7));
                break;
            case 1:  // set a byte to an edge value
                if (!image.empty())
                    image[pick(image.size() - 1)] =
                        static_cast<BYTE>(std::array<int, 5>{0, 1, 2, 0x7F, 0xFF}[pick(4)]);
                break;
            case 2:  // cut the tail
                image.resize(pick(image.size()));
                break;
            case 3:  // insert random bytes
                for (std::size_t n = pick(8); n > 0; --n)
                    image.insert(image.begin() + static_cast<std::ptrdiff_t>(pick(image.size())),
                                 static_cast<BYTE>(pick(255)));
                break;
            case 4:  // rewrite the record count (past the version field only)
                if (image.size() >= 24) image[20 + pick(3)] = static_cast<BYTE>(pick(255));
                break;
            default:  // a type code of some record: any 16-bit value at a plausible place
                if (image.size() >= 42) {
                    const std::size_t at = 40 + pick(image.size() - 42);
                    image[at] = static_cast<BYTE>(pick(255));
                    image[at + 1] = static_cast<BYTE>(pick(1) ? 0 : pick(255));
                }
                break;
        }
    }
}

TEST(LoadFuzz, RandomAndMutatedImagesNeverCrashOrHalfLoad) {
    unsigned seed = 20240611;
    if (const char *text = std::getenv("MODULE_CONFIG_FUZZ_SEED"))
        seed = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    std::mt19937 random(seed);
    const auto seeds = Seeds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);

    int loaded = 0, refused = 0;
    for (int i = 0; i < 50000 && std::chrono::steady_clock::now() < deadline; ++i) {
        std::vector<BYTE> image;
        if (i % 8 == 0) {
            // Random bytes behind a valid header, so that the records are reached.
            image = ImageBuilder().Header(3, static_cast<DWORD>(random() % 12)).bytes;
            for (std::size_t n = random() % 200; n > 0; --n)
                image.push_back(static_cast<BYTE>(random()));
        } else {
            image = seeds[static_cast<std::size_t>(i) % seeds.size()];
            Mutate(image, random);
        }

        TestOwner owner;
        owner.Commit(MJPGEncParam::UseInterlace, 1);
        owner.Commit(MJPGEncParam::Quality, 40);
        const Snapshot before = Snapshot::Of(owner);
        MemoryStream stream(image);
        const HRESULT hr = owner.Load(&stream);
        if (FAILED(hr)) {
            ++refused;
            ASSERT_EQ(hr, E_FAIL) << "seed " << seed << " image " << i;
            ASSERT_EQ(Snapshot::Of(owner), before) << "seed " << seed << " image " << i;
            continue;
        }
        ++loaded;
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(owner.Version(), 3u);
        for (int p = 0; p < kMJPGEncParamCount; ++p) {
            const int value = owner.Committed(p);
            const bool valid =
                p == kQualityIndex ? value >= 1 && value <= 100 : value == 0 || value == 1;
            ASSERT_TRUE(valid) << "parameter " << p << " seed " << seed << " image " << i;
        }
    }
    RecordProperty("loaded", loaded);
    RecordProperty("refused", refused);
    // Both outcomes must have been exercised for the run to mean anything.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace module_config_test
