// The AVX2 instantiation of the MCU loop: the converters of the SSE2 set
// (with a byte-shuffle expansion of 24-bit pixels) and a transform that
// works on two blocks per register. Its output is byte-identical to SSE2.
#include <immintrin.h>

#include "kernels_sse2.h"
#include "scan_coder.h"
#include "scan_coders.h"
#include "vec256.h"

namespace mjpg {

namespace {

struct Avx2Kernels {
    template <Converter C>
    static void Convert(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
        if constexpr (C == Converter::kBgr24 || C == Converter::kBgr24Full) {
            ConvertBgr24(lines, offset, s, C == Converter::kBgr24Full);
        } else {
            simd::ConvertMcu<C>(lines, offset, s);
        }
    }

    static void ConvertBgr24(const uint8_t *const lines[8], size_t offset, McuSamples *s,
                             bool full_range) {
        const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        for (int i = 0; i < 8; ++i) {
            const uint8_t *p = lines[i] + offset;
            const __m128i l0 = simd::Load16(p);
            const __m128i l1 = simd::Load16(p + 16);
            const __m128i l2 = simd::Load16(p + 32);
            __m128i q[4];
            q[0] = _mm_shuffle_epi8(l0, expand);
            q[1] = _mm_shuffle_epi8(_mm_alignr_epi8(l1, l0, 12), expand);
            q[2] = _mm_shuffle_epi8(_mm_alignr_epi8(l2, l1, 8), expand);
            q[3] = _mm_shuffle_epi8(_mm_srli_si128(l2, 4), expand);
            simd::RgbWords px[2];
            simd::SplitBgrx(q[0], q[1], &px[0]);
            simd::SplitBgrx(q[2], q[3], &px[1]);
            if (full_range) {
                simd::RgbToFull(px, s->y[i], s->c[i]);
            } else {
                simd::RgbToStudio(px, s->y[i], s->c[i]);
            }
        }
    }

    // Eight rows of two blocks (one per 128-bit half) with their masks.
    static void StorePair(const __m256i r[8], int16_t *a, int16_t *b, uint64_t *mask_a,
                          uint64_t *mask_b) {
        for (int i = 0; i < 8; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i *>(a + 8 * i), _mm256_castsi256_si128(r[i]));
            _mm_store_si128(reinterpret_cast<__m128i *>(b + 8 * i),
                            _mm256_extracti128_si256(r[i], 1));
        }
        const __m256i zero = _mm256_setzero_si256();
        uint64_t ma = 0, mb = 0;
        for (int i = 0; i < 4; ++i) {
            const __m256i packed = _mm256_packs_epi16(r[2 * i], r[2 * i + 1]);
            const uint32_t nz =
                ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, zero)));
            ma |= uint64_t{nz & 0xFFFFu} << (16 * i);
            mb |= uint64_t{nz >> 16} << (16 * i);
        }
        *mask_a = ma;
        *mask_b = mb;
    }

    static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c) {
        const __m256i shift = _mm256_set1_epi16(128);
        for (int pair = 0; pair < 2; ++pair) {
            const uint8_t(*rows)[16] = pair == 0 ? s.y : s.c;
            __m256i r[8];
            for (int i = 0; i < 8; ++i) {
                const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(rows[i]));
                r[i] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v), shift);
            }
            simd::TransformQuantise<simd::Vec256>(r, q.table[pair]);
            StorePair(r, c->block[2 * pair], c->block[2 * pair + 1], &c->nonzero[2 * pair],
                      &c->nonzero[2 * pair + 1]);
        }
    }
};

}  // namespace

bool CodeScanAvx2(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    return CodeScan<Avx2Kernels>(job, cursor, end);
}

}  // namespace mjpg
