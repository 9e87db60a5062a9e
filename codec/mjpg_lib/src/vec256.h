// 256-bit counterpart of vec128.h (AVX2): the same operations on two
// independent 128-bit halves, so that two blocks are transformed at once.
#pragma once

#include <immintrin.h>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace mjpg::simd {
namespace {

struct Vec256 {
    using T = __m256i;
    static T Set16(short v) { return _mm256_set1_epi16(v); }
    static T Add(T a, T b) { return _mm256_add_epi16(a, b); }
    static T AddSat(T a, T b) { return _mm256_adds_epi16(a, b); }
    static T Sub(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T MulHi(T a, T b) { return _mm256_mulhi_epi16(a, b); }
    static T MulHiU(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    template <int N>
    static T Shl(T a) {
        return _mm256_slli_epi16(a, N);
    }
    template <int N>
    static T Sar(T a) {
        return _mm256_srai_epi16(a, N);
    }
    static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    static T Min(T a, T b) { return _mm256_min_epi16(a, b); }
    static T Max(T a, T b) { return _mm256_max_epi16(a, b); }
    static T Lo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static T Lo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T Hi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
    // A table row in both halves; the two blocks of a vector are of one kind.
    static T LoadRows(const void *a, const void *) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i *>(a)));
    }
};

}  // namespace
}  // namespace mjpg::simd
