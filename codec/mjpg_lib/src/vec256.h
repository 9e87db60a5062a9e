// 256-bit counterpart of vec128.h (AVX2): the same operations on two
// independent 128-bit halves, so that two blocks are transformed at once.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
namespace {

struct Vec256 {
    using T = __m256i;
    static T Set16(short v) { return _mm256_set1_epi16(v); }
    static T Add(T a, T b) { return _mm256_add_epi16(a, b); }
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
    static T Abs(T a) { return _mm256_abs_epi16(a); }
    // q with the sign of s; q is 0 wherever s is.
    static T CopySign(T q, T s) { return _mm256_sign_epi16(q, s); }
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

    // A quantiser row of one table, in both halves (both blocks are of one kind).
    static constexpr int kQuantRowStep = 8;
    static T LoadQuantRow(const uint16_t *p) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(p)));
    }
    // Colour conversion: each 128-bit part holds one source line.
    static constexpr int kLines = 2;
    static T Set32(int v) { return _mm256_set1_epi32(v); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    template <int N>
    static T Shr32(T a) {
        return _mm256_srli_epi32(a, N);
    }
    template <int N>
    static T Sar32(T a) {
        return _mm256_srai_epi32(a, N);
    }
    template <int N>
    static T Shr16(T a) {
        return _mm256_srli_epi16(a, N);
    }
    static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T Madd(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T Packs32(T a, T b) { return _mm256_packs_epi32(a, b); }
    static T Packus16(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T LoadLines(const uint8_t *const *p, size_t offset) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[0] + offset))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[1] + offset)), 1);
    }
    // LoadLines at offset, offset + 16, + 32 and + 48.
    static void LoadLines4(const uint8_t *const *p, size_t offset, T out[4]) {
        for (int j = 0; j < 4; ++j) out[j] = LoadLines(p, offset + 16 * static_cast<size_t>(j));
    }
    // Byte shuffles within each 128-bit part.
    static constexpr bool kByteShuffle = true;
    static T Broadcast16(__m128i v) { return _mm256_broadcastsi128_si256(v); }
    static T Shuffle8(T a, T index) { return _mm256_shuffle_epi8(a, index); }
    static T Lo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T Hi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static void StoreRows(uint8_t *dst, T v) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(dst), v);
    }
};

}  // namespace
}  // namespace vex::mjpg::simd
