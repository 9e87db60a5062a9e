// 128-bit integer vector operations (SSE2) in the form the shared transform
// code uses; vec256.h offers the same names for AVX2, where every operation
// works on the two 128-bit halves independently.
#pragma once

#include <emmintrin.h>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace mjpg::simd {
namespace {

struct Vec128 {
    using T = __m128i;
    static T Set16(short v) { return _mm_set1_epi16(v); }
    static T Add(T a, T b) { return _mm_add_epi16(a, b); }
    static T AddSat(T a, T b) { return _mm_adds_epi16(a, b); }
    static T Sub(T a, T b) { return _mm_sub_epi16(a, b); }
    static T MulHi(T a, T b) { return _mm_mulhi_epi16(a, b); }
    static T MulHiU(T a, T b) { return _mm_mulhi_epu16(a, b); }
    template <int N>
    static T Shl(T a) {
        return _mm_slli_epi16(a, N);
    }
    template <int N>
    static T Sar(T a) {
        return _mm_srai_epi16(a, N);
    }
    static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
    static T Min(T a, T b) { return _mm_min_epi16(a, b); }
    static T Max(T a, T b) { return _mm_max_epi16(a, b); }
    static T Lo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T Lo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T Hi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
    // A table row (see Quantise); one vector holds one block.
    static T LoadRows(const void *a, const void *) {
        return _mm_load_si128(static_cast<const __m128i *>(a));
    }
};

}  // namespace
}  // namespace mjpg::simd
