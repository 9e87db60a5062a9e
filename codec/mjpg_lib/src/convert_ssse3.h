// 24-bit B G R expansion with byte shuffles (SSSE3), for the paths that can
// use it; the result is the same as the SSE2 converter's.
#pragma once

#include <tmmintrin.h>

#include "convert_sse2.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
namespace {

inline void ConvertBgr24Ssse3(const uint8_t *const lines[8], size_t offset, McuSamples *s,
                              bool full_range) {
    const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (int i = 0; i < 8; ++i) {
        const uint8_t *p = lines[i] + offset;
        const __m128i l0 = Load16(p);
        const __m128i l1 = Load16(p + 16);
        const __m128i l2 = Load16(p + 32);
        __m128i q[4];
        q[0] = _mm_shuffle_epi8(l0, expand);
        q[1] = _mm_shuffle_epi8(_mm_alignr_epi8(l1, l0, 12), expand);
        q[2] = _mm_shuffle_epi8(_mm_alignr_epi8(l2, l1, 8), expand);
        q[3] = _mm_shuffle_epi8(_mm_srli_si128(l2, 4), expand);
        RgbWords<Vec128> px[2];
        SplitBgrx<Vec128>(q[0], q[1], &px[0]);
        SplitBgrx<Vec128>(q[2], q[3], &px[1]);
        if (full_range) {
            StoreRgbLines<Vec128, true>(px, s, i);
        } else {
            StoreRgbLines<Vec128, false>(px, s, i);
        }
    }
}

}  // namespace
}  // namespace vex::mjpg::simd
