// 512-bit counterpart of vec128.h (AVX-512BW): four independent 128-bit
// parts, so that the four blocks of an MCU are transformed at once.
#pragma once

#include <immintrin.h>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace mjpg::simd {
namespace {

struct Vec512 {
    using T = __m512i;
    static T Set16(short v) { return _mm512_set1_epi16(v); }
    static T Add(T a, T b) { return _mm512_add_epi16(a, b); }
    static T AddSat(T a, T b) { return _mm512_adds_epi16(a, b); }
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
    static T Xor(T a, T b) { return _mm512_xor_si512(a, b); }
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
};

}  // namespace
}  // namespace mjpg::simd
