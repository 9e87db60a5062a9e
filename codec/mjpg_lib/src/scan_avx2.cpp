// The AVX2 instantiation of the MCU loop: the converters of the SSE2 set
// (with a byte-shuffle expansion of 24-bit pixels) and a transform that
// works on two blocks per register. Its output is byte-identical to SSE2.
#include <immintrin.h>

#include "convert_ssse3.h"
#include "kernels_sse2.h"
#include "scan_coder.h"
#include "scan_coders.h"
#include "vec256.h"
#include "zigzag.h"

namespace vex::mjpg {

namespace {

// Byte shuffles that gather zigzag row j (positions 8j..8j+7) from the
// transform's output row v (horizontal frequency v, lanes = vertical
// frequency), and which (j, v) pairs contribute at all. Each mask is there
// twice, for both 128-bit halves, so that the shuffles read it from memory.
struct ZigzagGather {
    alignas(32) uint8_t mask[8][8][32];
    bool used[8][8];
};
constexpr ZigzagGather kZigzagGather = [] {
    ZigzagGather g{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 8; ++v) {
            for (int p = 0; p < 32; ++p) g.mask[j][v][p] = 0x80;
        }
        for (int p = 0; p < 8; ++p) {
            const int n = kZigzagToNatural[8 * j + p];
            const int u = n / 8, v = n % 8;
            for (int half = 0; half < 32; half += 16) {
                g.mask[j][v][half + 2 * p] = static_cast<uint8_t>(2 * u);
                g.mask[j][v][half + 2 * p + 1] = static_cast<uint8_t>(2 * u + 1);
            }
            g.used[j][v] = true;
        }
    }
    return g;
}();

// The byte shuffle of Avx2Kernels::TransformYuv: in each 128-bit half (four
// pixel pairs), the Cb bytes as words, then the Cr bytes.
template <Converter C>
inline __m256i YuvChromaShuffle() {
    using B = simd::YuvChromaBytes<C>;
    return _mm256_broadcastsi128_si256(_mm_setr_epi8(B::kCb, -1, B::kCb + 4, -1, B::kCb + 8, -1,
                                                     B::kCb + 12, -1, B::kCr, -1, B::kCr + 4, -1,
                                                     B::kCr + 8, -1, B::kCr + 12, -1));
}

struct Avx2Kernels {
    template <Converter C>
    static void Convert(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
        if constexpr (C == Converter::kBgr24 || C == Converter::kBgr24Full) {
            simd::ConvertBgr24Ssse3(lines, offset, s, C == Converter::kBgr24Full);
        } else {
            simd::ConvertMcu<C, simd::Vec256>(lines, offset, s);
        }
    }

    // Stores eight rows of two blocks (one per 128-bit half) in zigzag order:
    // zigzag row j gathers its words from the rows of the horizontal
    // frequencies it touches with byte shuffles, which work on both blocks
    // at once.
    static void StorePair(const __m256i r[8], McuCoefficients *c, int first) {
        __m256i zz[8];
        // Unrolled whole, so that the table's tests and masks are constants.
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            __m256i row = _mm256_setzero_si256();
#pragma GCC unroll 8
            for (int v = 0; v < 8; ++v) {
                if (kZigzagGather.used[j][v]) {
                    const __m256i mask = _mm256_load_si256(
                        reinterpret_cast<const __m256i *>(kZigzagGather.mask[j][v]));
                    row = _mm256_or_si256(row, _mm256_shuffle_epi8(r[v], mask));
                }
            }
            zz[j] = row;
            _mm_store_si128(reinterpret_cast<__m128i *>(c->zigzag[first] + 8 * j),
                            _mm256_castsi256_si128(row));
            _mm_store_si128(reinterpret_cast<__m128i *>(c->zigzag[first + 1] + 8 * j),
                            _mm256_extracti128_si256(row, 1));
        }
        const __m256i zero = _mm256_setzero_si256();
        uint64_t ma = 0, mb = 0;
        for (int i = 0; i < 4; ++i) {
            const __m256i packed = _mm256_packs_epi16(zz[2 * i], zz[2 * i + 1]);
            const uint32_t nz =
                ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, zero)));
            ma |= uint64_t{nz & 0xFFFFu} << (16 * i);
            mb |= uint64_t{nz >> 16} << (16 * i);
        }
        c->nonzero[first] = ma;
        c->nonzero[first + 1] = mb;
        // Busy blocks: all positions in vector registers; sparse ones: the
        // few nonzero positions one by one.
        if (__builtin_popcountll(ma) + __builtin_popcountll(mb) > kVectorSizesFrom) {
            for (int j = 0; j < 8; ++j) SizesAndBitsRow(zz[j], c, first, j);
        } else {
            SizesAndBits(c, first);
            SizesAndBits(c, first + 1);
        }
    }

    static constexpr int kVectorSizesFrom = 24;

    // Size categories and value bits of zigzag row j of both blocks: the size
    // is read off the exponent of the magnitude converted to float.
    static void SizesAndBitsRow(__m256i v, McuCoefficients *c, int first, int j) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i a = _mm256_abs_epi16(v);
        const __m256i value = _mm256_add_epi16(v, _mm256_srai_epi16(v, 15));
        const __m256i all = _mm256_set1_epi32(-1);
        __m256i size[2], bits[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i a32 =
                h == 0 ? _mm256_unpacklo_epi16(a, zero) : _mm256_unpackhi_epi16(a, zero);
            const __m256i v32 =
                h == 0 ? _mm256_unpacklo_epi16(value, zero) : _mm256_unpackhi_epi16(value, zero);
            const __m256i exponent =
                _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(a32)), 23);
            // 0 for a zero magnitude, else the bit length.
            const __m256i s =
                _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(126)), zero);
            size[h] = s;
            bits[h] = _mm256_and_si256(
                v32, _mm256_srlv_epi32(all, _mm256_sub_epi32(_mm256_set1_epi32(32), s)));
        }
        const __m256i bits16 = _mm256_packus_epi32(bits[0], bits[1]);
        const __m256i size16 = _mm256_packus_epi32(size[0], size[1]);
        const __m256i size8 = _mm256_packus_epi16(size16, zero);
        _mm_store_si128(reinterpret_cast<__m128i *>(c->bits[first] + 8 * j),
                        _mm256_castsi256_si128(bits16));
        _mm_store_si128(reinterpret_cast<__m128i *>(c->bits[first + 1] + 8 * j),
                        _mm256_extracti128_si256(bits16, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(c->size[first] + 8 * j),
                         _mm256_castsi256_si128(size8));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(c->size[first + 1] + 8 * j),
                         _mm256_extracti128_si256(size8, 1));
    }

    // Size categories and value bits of the nonzero AC coefficients of block b.
    static void SizesAndBits(McuCoefficients *c, int b) {
        for (uint64_t m = c->nonzero[b] & ~uint64_t{1}; m != 0; m &= m - 1) {
            const int k = __builtin_ctzll(m);
            const int v = c->zigzag[b][k];
            const uint32_t size = SizeCategory(v);
            c->size[b][k] = static_cast<uint8_t>(size);
            c->bits[b][k] = static_cast<uint16_t>(ValueBits(v, size));
        }
    }

    // Transforms, quantises and stores the two blocks of `r` (pair 0: the
    // luminance blocks, 1: Cb and Cr).
    [[gnu::always_inline]] static void TransformPair(__m256i r[8], const QuantSet &q, int pair,
                                                     McuCoefficients *c) {
        simd::TransformQuantise<simd::Vec256>(r, q.table[pair].bias, q.table[pair].recip);
        StorePair(r, c, 2 * pair);
    }

    static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c) {
        for (int pair = 0; pair < 2; ++pair) {
            const uint8_t(*rows)[16] = pair == 0 ? s.y : s.c;
            __m256i r[8];
            for (int i = 0; i < 8; ++i) {
                const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(rows[i]));
                r[i] = _mm256_cvtepu8_epi16(v);
            }
            TransformPair(r, q, pair, c);
        }
    }

    // The 4:2:2 layouts straight from the source: one 32-byte load per line
    // gives the luminance of both blocks as words (one block per 128-bit
    // half), and its chroma bytes, gathered per half and then across, the
    // Cb row in the low half and the Cr row in the high half.
    template <Converter C>
    static void TransformYuv(const uint8_t *const lines[8], size_t offset, const QuantSet &q,
                             McuCoefficients *c) {
        const __m256i chroma = YuvChromaShuffle<C>();
        __m256i y[8], cbcr[8];
        for (int i = 0; i < 8; ++i) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lines[i] + offset));
            y[i] = C == Converter::kYuyv ? _mm256_and_si256(v, _mm256_set1_epi16(0x00FF))
                                         : _mm256_srli_epi16(v, 8);
            cbcr[i] = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, chroma), 0xD8);
        }
        TransformPair(y, q, 0, c);
        TransformPair(cbcr, q, 1, c);
    }
};

}  // namespace

bool CodeScanAvx2(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    return CodeScan<Avx2Kernels>(job, cursor, end);
}

}  // namespace vex::mjpg
