// The SSE2 kernel set: converters of convert_sse2.h and the transform of
// transform_simd.h one block at a time.
#pragma once

#include "convert_sse2.h"
#include "layouts.h"
#include "transform_simd.h"
#include "vec128.h"
#include "zigzag.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
namespace {

// The converter of a layout, RGB layouts with V::kLines lines per vector.
template <Converter C, class V = Vec128>
inline void ConvertMcu(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
    switch (C) {
        case Converter::kYuyv:
            ConvertYuv<false, false>(lines, offset, s);
            break;
        case Converter::kUyvy:
            ConvertYuv<true, false>(lines, offset, s);
            break;
        case Converter::kVyuy:
            ConvertYuv<true, true>(lines, offset, s);
            break;
        case Converter::kBgr24:
            ConvertBgr24<false>(lines, offset, s);
            break;
        case Converter::kBgrx32:
            ConvertRgb<V, RgbSource::kBgrx32, false>(lines, offset, s);
            break;
        case Converter::kRgb555:
            ConvertRgb<V, RgbSource::kRgb555, false>(lines, offset, s);
            break;
        case Converter::kRgb565:
            ConvertRgb<V, RgbSource::kRgb565, false>(lines, offset, s);
            break;
        case Converter::kBgr24Full:
            ConvertBgr24<true>(lines, offset, s);
            break;
        case Converter::kBgrx32Full:
            ConvertRgb<V, RgbSource::kBgrx32, true>(lines, offset, s);
            break;
    }
}

// 64-bit mask of the nonzero lanes of eight 8-lane rows.
inline uint64_t NonzeroMask128(const __m128i r[8]) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i packed = _mm_packs_epi16(r[2 * i], r[2 * i + 1]);
        const uint32_t zeros =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(packed, zero)));
        mask |= uint64_t{~zeros & 0xFFFFu} << (16 * i);
    }
    return mask;
}

struct Sse2Kernels {
    template <Converter C>
    static void Convert(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
        ConvertMcu<C>(lines, offset, s);
    }

    static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c) {
        const __m128i zero = _mm_setzero_si128();
        alignas(16) int16_t store[64];
        for (int pair = 0; pair < 2; ++pair) {
            const uint8_t(*rows)[16] = pair == 0 ? s.y : s.c;
            const QuantTable &table = q.table[pair];
            for (int half = 0; half < 2; ++half) {
                __m128i r[8];
                for (int i = 0; i < 8; ++i) {
                    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(rows[i]));
                    r[i] = half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
                }
                TransformQuantise<Vec128>(r, table.bias, table.recip);
                for (int i = 0; i < 8; ++i) {
                    _mm_store_si128(reinterpret_cast<__m128i *>(store + 8 * i), r[i]);
                }
                const int b = 2 * pair + half;
                StoreToZigzag(store, NonzeroMask128(r), c, b);
            }
        }
    }
};

}  // namespace
}  // namespace vex::mjpg::simd
