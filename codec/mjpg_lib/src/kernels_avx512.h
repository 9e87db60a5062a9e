// The AVX-512 kernel set: the four blocks of an MCU are transformed together
// in 512-bit registers, put into zigzag order with word permutes, and the
// size categories and value bits of busy blocks computed in vector registers.
// Its output is byte-identical to the SSE2 path.
#pragma once

#include <immintrin.h>

#include <array>

#include "convert_ssse3.h"
#include "kernels_sse2.h"
#include "transform_simd.h"
#include "vec256.h"
#include "vec512.h"
#include "zigzag.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg {

namespace {

// vpermt2w indices taking zigzag positions 0-31 and 32-63 out of the 64
// store-order words of two registers.
alignas(64) constexpr auto kZigzagIndex = [] {
    std::array<uint16_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[k] = kZigzagToStore[k];
    return t;
}();

// Size categories and value bits of 32 coefficients. kHalfFloat: read the
// size off the exponent of the half-precision value (exact up to 2048),
// else count leading zeros of each word in its own dword.
template <bool kHalfFloat>
inline void SizesAndBits(__m512i v, uint8_t *size, uint16_t *bits) {
    const __m512i a = _mm512_abs_epi16(v);
    __m512i size16;
    if constexpr (kHalfFloat) {
        const __m512i h = _mm512_castph_si512(_mm512_cvtepi16_ph(a));
        size16 = _mm512_sub_epi16(_mm512_srli_epi16(h, 10), _mm512_set1_epi16(14));
        _mm256_store_si256(reinterpret_cast<__m256i *>(size), _mm512_cvtepi16_epi8(size16));
    } else {
        // Two words per dword: the bit lengths of the low and the high word
        // from lzcnt on each alone, put back side by side.
        const __m512i k32 = _mm512_set1_epi32(32);
        const __m512i lo = _mm512_and_si512(a, _mm512_set1_epi32(0xFFFF));
        const __m512i hi = _mm512_srli_epi32(a, 16);
        const __m512i size_lo = _mm512_sub_epi32(k32, _mm512_lzcnt_epi32(lo));
        const __m512i size_hi = _mm512_sub_epi32(k32, _mm512_lzcnt_epi32(hi));
        size16 = _mm512_or_si512(size_lo, _mm512_slli_epi32(size_hi, 16));
        _mm256_store_si256(reinterpret_cast<__m256i *>(size), _mm512_cvtepi16_epi8(size16));
    }
    // Low `size` bits of v - (v < 0).
    const __m512i mask =
        _mm512_srlv_epi16(_mm512_set1_epi16(-1), _mm512_sub_epi16(_mm512_set1_epi16(16), size16));
    const __m512i value = _mm512_add_epi16(v, _mm512_srai_epi16(v, 15));
    _mm512_store_si512(bits, _mm512_and_si512(value, mask));
}

// vpermw indices of Avx512Kernels::TransformYuv: from the 32 bytes of a
// 4:2:2 line (16 pixels) widened to words, the 16 luminance samples, then the
// 8 Cb and the 8 Cr samples.
template <Converter C>
constexpr std::array<uint16_t, 32> YuvWordIndex() {
    using B = simd::YuvChromaBytes<C>;
    std::array<uint16_t, 32> t{};
    for (int p = 0; p < 16; ++p) t[p] = static_cast<uint16_t>(2 * p + (B::kLumaOdd ? 1 : 0));
    for (int k = 0; k < 8; ++k) {
        t[16 + k] = static_cast<uint16_t>(4 * k + B::kCb);
        t[24 + k] = static_cast<uint16_t>(4 * k + B::kCr);
    }
    return t;
}
template <Converter C>
constexpr std::array<uint16_t, 32> kYuvWordIndex = YuvWordIndex<C>();

template <bool kHalfFloatSizes>
struct Avx512Kernels {
    template <Converter C>
    static void Convert(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
        if constexpr (C == Converter::kBgr24 || C == Converter::kBgr24Full) {
            simd::ConvertBgr24Ssse3(lines, offset, s, C == Converter::kBgr24Full);
        } else {
            // Two lines per 256-bit vector: where the processor runs 512-bit
            // operations as two halves (Zen 4), four lines per vector were
            // measured slower.
            simd::ConvertMcu<C, simd::Vec256>(lines, offset, s);
        }
    }

    static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c) {
        __m512i r[8];
        for (int i = 0; i < 8; ++i) {
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(s.y[i]))),
                _mm_load_si128(reinterpret_cast<const __m128i *>(s.c[i])), 1);
            r[i] = _mm512_cvtepu8_epi16(v);
        }
        TransformRows(r, q, c);
    }

    // The 4:2:2 layouts straight from the source: each line's 32 bytes
    // widened to words and permuted into the four blocks' rows.
    template <Converter C>
    static void TransformYuv(const uint8_t *const lines[8], size_t offset, const QuantSet &q,
                             McuCoefficients *c) {
        const __m512i index = _mm512_loadu_si512(kYuvWordIndex<C>.data());
        __m512i r[8];
        for (int i = 0; i < 8; ++i) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lines[i] + offset));
            r[i] = _mm512_permutexvar_epi16(index, _mm512_cvtepu8_epi16(v));
        }
        TransformRows(r, q, c);
    }

    // Rows i of the four blocks (lanes = columns) to their coefficients.
    [[gnu::always_inline]] static void TransformRows(__m512i r[8], const QuantSet &q,
                                                     McuCoefficients *c) {
        simd::TransformQuantise<simd::Vec512>(r, &q.mcu_bias[0][0], &q.mcu_recip[0][0]);

        // Regroup: blocks[b][h] holds rows 4h..4h+3 of block b.
        __m512i blocks[4][2];
        for (int h = 0; h < 2; ++h) {
            const __m512i *g = r + 4 * h;
            const __m512i t0 = _mm512_shuffle_i64x2(g[0], g[1], 0x44);
            const __m512i t1 = _mm512_shuffle_i64x2(g[0], g[1], 0xEE);
            const __m512i t2 = _mm512_shuffle_i64x2(g[2], g[3], 0x44);
            const __m512i t3 = _mm512_shuffle_i64x2(g[2], g[3], 0xEE);
            blocks[0][h] = _mm512_shuffle_i64x2(t0, t2, 0x88);
            blocks[1][h] = _mm512_shuffle_i64x2(t0, t2, 0xDD);
            blocks[2][h] = _mm512_shuffle_i64x2(t1, t3, 0x88);
            blocks[3][h] = _mm512_shuffle_i64x2(t1, t3, 0xDD);
        }
        const __m512i idx_lo = _mm512_load_si512(kZigzagIndex.data());
        const __m512i idx_hi = _mm512_load_si512(kZigzagIndex.data() + 32);
        for (int b = 0; b < 4; ++b) {
            const __m512i lo = _mm512_permutex2var_epi16(blocks[b][0], idx_lo, blocks[b][1]);
            const __m512i hi = _mm512_permutex2var_epi16(blocks[b][0], idx_hi, blocks[b][1]);
            _mm512_store_si512(c->zigzag[b], lo);
            _mm512_store_si512(c->zigzag[b] + 32, hi);
            const uint64_t nonzero = uint64_t{_mm512_test_epi16_mask(lo, lo)} |
                                     (uint64_t{_mm512_test_epi16_mask(hi, hi)} << 32);
            c->nonzero[b] = nonzero;
            // Busy blocks: all positions in vector registers; sparse ones
            // (smooth pictures, most chroma): the few nonzero AC positions
            // one by one, which is cheaper than 64 in vectors.
            if (__builtin_popcountll(nonzero) > kVectorSizesFrom) {
                SizesAndBits<kHalfFloatSizes>(lo, c->size[b], c->bits[b]);
                SizesAndBits<kHalfFloatSizes>(hi, c->size[b] + 32, c->bits[b] + 32);
            } else {
                for (uint64_t m = nonzero & ~uint64_t{1}; m != 0; m &= m - 1) {
                    const int k = __builtin_ctzll(m);
                    const int v = c->zigzag[b][k];
                    const uint32_t size = SizeCategory(v);
                    c->size[b][k] = static_cast<uint8_t>(size);
                    c->bits[b][k] = static_cast<uint16_t>(ValueBits(v, size));
                }
            }
        }
    }

    static constexpr int kVectorSizesFrom = 10;
};

}  // namespace

}  // namespace vex::mjpg
