// 512-bit counterpart of vec128.h (AVX-512BW): four independent 128-bit
// parts, so that the four blocks of an MCU are transformed at once.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
namespace {

struct Vec512 {
    using T = __m512i;
    static T Set16(short v) { return _mm512_set1_epi16(v); }
    static T Add(T a, T b) { return _mm512_add_epi16(a, b); }
    static T Sub(T a, T b) { return _mm512_sub_epi16(a, b); }
    static T MulHi(T a, T b) { return _mm512_mulhi_epi16(a, b); }
    static T MulHiU(T a, T b) { return _mm512_mulhi_epu16(a, b); }
    template <int N>
    static T Shl(T a) {
        return _mm512_slli_epi16(a, N);
    }
    template <int N>
    static T Sar(T a) {
        return _mm512_srai_epi16(a, N);
    }
    static T Abs(T a) { return _mm512_abs_epi16(a); }
    // q with the sign of s.
    static T CopySign(T q, T s) {
        return _mm512_mask_sub_epi16(q, _mm512_movepi16_mask(s), _mm512_setzero_si512(), q);
    }
    static T Min(T a, T b) { return _mm512_min_epi16(a, b); }
    static T Max(T a, T b) { return _mm512_max_epi16(a, b); }
    static T Lo16(T a, T b) { return _mm512_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm512_unpackhi_epi16(a, b); }
    static T Lo32(T a, T b) { return _mm512_unpacklo_epi32(a, b); }
    static T Hi32(T a, T b) { return _mm512_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm512_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm512_unpackhi_epi64(a, b); }
    // Parts 0 and 1 (the luminance blocks) from a, parts 2 and 3 from b.
    static T LoadRows(const void *a, const void *b) {
        const __m256i lo =
            _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i *>(a)));
        const __m256i hi =
            _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i *>(b)));
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }

    // A row of QuantSet::mcu_bias / mcu_recip: luminance, luminance,
    // chrominance, chrominance.
    static constexpr int kQuantRowStep = 32;
    static T LoadQuantRow(const uint16_t *p) { return _mm512_load_si512(p); }
    // Colour conversion: each 128-bit part holds one source line.
    static constexpr int kLines = 4;
    static T Set32(int v) { return _mm512_set1_epi32(v); }
    static T And(T a, T b) { return _mm512_and_si512(a, b); }
    template <int N>
    static T Shr32(T a) {
        return _mm512_srli_epi32(a, N);
    }
    template <int N>
    static T Sar32(T a) {
        return _mm512_srai_epi32(a, N);
    }
    template <int N>
    static T Shr16(T a) {
        return _mm512_srli_epi16(a, N);
    }
    static T Add32(T a, T b) { return _mm512_add_epi32(a, b); }
    static T Madd(T a, T b) { return _mm512_madd_epi16(a, b); }
    static T Packs32(T a, T b) { return _mm512_packs_epi32(a, b); }
    static T Packus16(T a, T b) { return _mm512_packus_epi16(a, b); }
    static T LoadLines(const uint8_t *const *p, size_t offset) {
        const __m256i lo = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[0] + offset))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[1] + offset)), 1);
        const __m256i hi = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[2] + offset))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[3] + offset)), 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }
    // LoadLines at offset, offset + 16, + 32 and + 48: each line's 64 bytes in
    // one load, then the 4 x 4 parts transposed.
    static void LoadLines4(const uint8_t *const *p, size_t offset, T out[4]) {
        T l[4];
        for (int i = 0; i < 4; ++i) l[i] = _mm512_loadu_si512(p[i] + offset);
        const T t0 = _mm512_shuffle_i64x2(l[0], l[1], 0x44);  // l0.0 l0.1 l1.0 l1.1
        const T t1 = _mm512_shuffle_i64x2(l[0], l[1], 0xEE);  // l0.2 l0.3 l1.2 l1.3
        const T t2 = _mm512_shuffle_i64x2(l[2], l[3], 0x44);
        const T t3 = _mm512_shuffle_i64x2(l[2], l[3], 0xEE);
        out[0] = _mm512_shuffle_i64x2(t0, t2, 0x88);  // l0.0 l1.0 l2.0 l3.0
        out[1] = _mm512_shuffle_i64x2(t0, t2, 0xDD);
        out[2] = _mm512_shuffle_i64x2(t1, t3, 0x88);
        out[3] = _mm512_shuffle_i64x2(t1, t3, 0xDD);
    }
    // Byte shuffles within each 128-bit part.
    static constexpr bool kByteShuffle = true;
    static T Broadcast16(__m128i v) { return _mm512_broadcast_i32x4(v); }
    static T Shuffle8(T a, T index) { return _mm512_shuffle_epi8(a, index); }
    static T Lo8(T a, T b) { return _mm512_unpacklo_epi8(a, b); }
    static T Hi8(T a, T b) { return _mm512_unpackhi_epi8(a, b); }
    static void StoreRows(uint8_t *dst, T v) { _mm512_store_si512(dst, v); }
};

}  // namespace
}  // namespace vex::mjpg::simd
