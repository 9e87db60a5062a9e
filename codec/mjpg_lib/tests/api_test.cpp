// The exported entry points: four-character codes, argument checks, module
// information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pl_enc_mjpg.h"

namespace {

constexpr uint32_t kYuy2 = MJPG_FOURCC('Y', 'U', 'Y', '2');

// Every code here must be rejected before anything is written: dst is filled with 0x5A and must
// come back unchanged, so a partly written header would fail the check.
TEST(Api, UnknownFourccReturnsZeroAndLeavesOutputUntouched) {
    std::vector<uint8_t> src(32 * 16 * 4, 100);
    std::vector<uint8_t> dst(65536, 0x5A);
    for (uint32_t fourcc : {MJPG_FOURCC('Y', 'V', '1', '2'), MJPG_FOURCC('y', 'u', 'y', '2'), 0u,
                            MJPG_FOURCC('R', 'G', 'B', 'A')}) {
        EXPECT_EQ(CompressBuffer_MJPG(src.data(), 128, dst.data(), int32_t(dst.size()), 32, 16, 75,
                                      0, fourcc, 0, nullptr),
                  0);
    }
    EXPECT_EQ(std::vector<uint8_t>(dst.size(), 0x5A), dst);
}

TEST(Api, SizesAJpegFrameCannotCarryReturnZero) {
    std::vector<uint8_t> src(64 * 4, 128);
    std::vector<uint8_t> dst(65536);
    struct Case {
        int32_t width, height;
        uint32_t flags;
    };
    // Zero or negative sizes, one line split into two fields (16x1 with MJPG_FLAG_FIELDS), and a
    // width of 70000 each return 0.
    for (const Case c : {Case{0, 2, 0u}, Case{-16, 2, 0u}, Case{16, 0, 0u}, Case{16, -8, 0u},
                         Case{16, 1, MJPG_FLAG_FIELDS}, Case{70000, 1, 0u}}) {
        EXPECT_EQ(CompressBuffer_MJPG(src.data(), 32, dst.data(), int32_t(dst.size()), c.width,
                                      c.height, 75, c.flags, kYuy2, 0, nullptr),
                  0)
            << c.width << "x" << c.height;
    }
    // No output buffer, or none of it.
    EXPECT_EQ(CompressBuffer_MJPG(src.data(), 32, nullptr, 65536, 16, 2, 75, 0, kYuy2, 0, nullptr),
              0);
    // A capacity of zero or less counts as no room, just like a null buffer.
    EXPECT_EQ(CompressBuffer_MJPG(src.data(), 32, dst.data(), 0, 16, 2, 75, 0, kYuy2, 0, nullptr),
              0);
    EXPECT_EQ(CompressBuffer_MJPG(src.data(), 32, dst.data(), -5, 16, 2, 75, 0, kYuy2, 0, nullptr),
              0);
}

TEST(Api, InternalEntryRejectsUnknownLayouts) {
    std::vector<uint8_t> src(32 * 16 * 4, 100);
    std::vector<uint8_t> dst(65536, 0x5A);
    int32_t state[2] = {256, 0};
    // None of these words is a layout the internal entry knows, not even the YUY2 code, so each
    // returns 0; the same arguments with a known layout below must succeed.
    for (uint32_t layout : {0u, 0x08C32330u, kYuy2, 0x08C44325u}) {
        EXPECT_EQ(CompressBufferMJPEGInternal(dst.data(), int32_t(dst.size()), src.data(), 128, 32,
                                              16, 0, layout, state, 75),
                  0);
    }
    EXPECT_GT(CompressBufferMJPEGInternal(dst.data(), int32_t(dst.size()), src.data(), 128, 32, 16,
                                          0, MJPG_LAYOUT_BGRX32_FULL, state, 75),
              0);
}

TEST(Api, ModuleInformation) {
    // Index 1 alone is expected to give a function; 0 and 2 give null.
    EXPECT_EQ(MJPG_Compress_GetAPIExt(0), nullptr);
    EXPECT_EQ(MJPG_Compress_GetAPIExt(2), nullptr);
    auto info = reinterpret_cast<MJPG_Compress_GetInfo_t>(MJPG_Compress_GetAPIExt(1));
    ASSERT_NE(info, nullptr);

    // buf is zeroed first because texts carry no terminator, so the std::string stops at the first
    // zero byte.
    auto text = [&](int item) {
        char buf[64];
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(info(item, buf), 0);
        return std::string(buf);
    };
    EXPECT_EQ(text(MJPG_INFO_NAME), "Palomir MJPG Encoder");
    EXPECT_EQ(text(MJPG_INFO_VERSION), "9.5.7.2154");
    EXPECT_EQ(text(MJPG_INFO_PLATFORM), "PLPLATFORM_IA32");

    // Texts carry no terminating zero.
    char buf[64];
    // Filling with '#' shows whether a terminator is written: the version text is ten characters
    // long, so byte 10 must still be '#'.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(info(MJPG_INFO_VERSION, buf), 0);
    EXPECT_EQ(buf[10], '#');

    int32_t v = -1;
    EXPECT_EQ(info(MJPG_INFO_ITEM2, &v), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(info(MJPG_INFO_ITEM3, &v), 0);
    EXPECT_EQ(v, 1);

    // A null output pointer and items 0 and 6 return 1, where accepted items return 0.
    EXPECT_EQ(info(1, nullptr), 1);
    EXPECT_EQ(info(0, buf), 1);
    EXPECT_EQ(info(6, buf), 1);
}

}  // namespace
