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

namespace mjpg {

namespace {

struct Avx2Kernels {
    template <Converter C>
    static void Convert(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
        if constexpr (C == Converter::kBgr24 || C == Converter::kBgr24Full) {
            simd::ConvertBgr24Ssse3(lines, offset, s, C == Converter::kBgr24Full);
        } else {
            simd::ConvertMcu<C, simd::Vec256>(lines, offset, s);
        }
    }

    // Stores eight rows of two blocks (one per 128-bit half) in zigzag order.
    static void StorePair(const __m256i r[8], McuCoefficients *c, int first) {
        alignas(32) int16_t store[2][64];
        for (int i = 0; i < 8; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i *>(store[0] + 8 * i),
                            _mm256_castsi256_si128(r[i]));
            _mm_store_si128(reinterpret_cast<__m128i *>(store[1] + 8 * i),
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
        StoreToZigzag(store[0], ma, c, first);
        StoreToZigzag(store[1], mb, c, first + 1);
    }

    static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c) {
        for (int pair = 0; pair < 2; ++pair) {
            const uint8_t(*rows)[16] = pair == 0 ? s.y : s.c;
            __m256i r[8];
            for (int i = 0; i < 8; ++i) {
                const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(rows[i]));
                r[i] = _mm256_cvtepu8_epi16(v);
            }
            simd::TransformQuantise<simd::Vec256>(r, q.table[pair].bias, q.table[pair].recip);
            StorePair(r, c, 2 * pair);
        }
    }
};

}  // namespace

bool CodeScanAvx2(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    return CodeScan<Avx2Kernels>(job, cursor, end);
}

}  // namespace mjpg
