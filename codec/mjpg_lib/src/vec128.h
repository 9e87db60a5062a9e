// 128-bit integer vector operations (SSE2) in the form the shared transform
// code uses; vec256.h offers the same names for AVX2, where every operation
// works on the two 128-bit halves independently.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
namespace {

struct Vec128 {
    using T = __m128i;
    static T Set16(short v) { return _mm_set1_epi16(v); }
    static T Add(T a, T b) { return _mm_add_epi16(a, b); }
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
    static T Abs(T a) {
        const T sign = _mm_srai_epi16(a, 15);
        return _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
    }
    // |q| with the sign of s (0 where s is 0 is not needed: q is 0 there).
    static T CopySign(T q, T s) {
        const T sign = _mm_srai_epi16(s, 15);
        return _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
    }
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

    // A quantiser row of one table.
    static constexpr int kQuantRowStep = 8;
    static T LoadQuantRow(const uint16_t *p) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
    }
    // Colour conversion: each 128-bit part holds one source line.
    static constexpr int kLines = 1;
    static T Set32(int v) { return _mm_set1_epi32(v); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    template <int N>
    static T Shr32(T a) {
        return _mm_srli_epi32(a, N);
    }
    template <int N>
    static T Sar32(T a) {
        return _mm_srai_epi32(a, N);
    }
    template <int N>
    static T Shr16(T a) {
        return _mm_srli_epi16(a, N);
    }
    static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
    static T Madd(T a, T b) { return _mm_madd_epi16(a, b); }
    static T Packs32(T a, T b) { return _mm_packs_epi32(a, b); }
    static T Packus16(T a, T b) { return _mm_packus_epi16(a, b); }
    static T LoadLines(const uint8_t *const *p, size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[0] + offset));
    }
    // LoadLines at offset, offset + 16, + 32 and + 48.
    static void LoadLines4(const uint8_t *const *p, size_t offset, T out[4]) {
        for (int j = 0; j < 4; ++j) out[j] = LoadLines(p, offset + 16 * static_cast<size_t>(j));
    }
    // No byte shuffles in SSE2.
    static constexpr bool kByteShuffle = false;
    static void StoreRows(uint8_t *dst, T v) {
        _mm_store_si128(reinterpret_cast<__m128i *>(dst), v);
    }
};

}  // namespace
}  // namespace vex::mjpg::simd
