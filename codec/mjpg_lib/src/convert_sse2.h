// Layout converters: eight source lines of 16 pixels each become the Y/Cb/Cr
// samples of one MCU. SSE2 throughout; every converter reads exactly the 16
// pixels of each line at `offset` bytes from the line pointer.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mcu.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace mjpg::simd {
namespace {

inline __m128i Load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store16(uint8_t *p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i *>(p), v);
}

// 4:2:2 copies. kLumaOdd: luminance at the odd bytes; kSwapChroma: the first
// chroma byte of a pair is Cr.
template <bool kLumaOdd, bool kSwapChroma>
inline void ConvertYuv(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (int i = 0; i < 8; ++i) {
        const __m128i a = Load16(lines[i] + offset);
        const __m128i b = Load16(lines[i] + offset + 16);
        __m128i y, c;
        if (kLumaOdd) {
            y = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
            c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        } else {
            y = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
            c = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        }
        const __m128i first = _mm_and_si128(c, low);
        const __m128i second = _mm_srli_epi16(c, 8);
        Store16(s->y[i], y);
        Store16(s->c[i],
                kSwapChroma ? _mm_packus_epi16(second, first) : _mm_packus_epi16(first, second));
    }
}

// Eight pixels as 16-bit R, G, B values (0..255).
struct RgbWords {
    __m128i r, g, b;
};

// Studio-range conversion of 16 pixels (two halves of 8) into one line of
// samples: 16 Y at y, 8 Cb then 8 Cr at c.
inline void RgbToStudio(const RgbWords px[2], uint8_t *y, uint8_t *c) {
    const __m128i k_rg = _mm_set1_epi32((16508 << 16) | 8412);
    const __m128i k_b1 = _mm_set1_epi32((16375 << 16) | 3222);
    const __m128i one = _mm_set1_epi16(1);
    __m128i yw[2], cr[2], cb[2];
    for (int h = 0; h < 2; ++h) {
        const RgbWords &p = px[h];
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(p.r, p.g), k_rg),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(p.b, one), k_b1));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(p.r, p.g), k_rg),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(p.b, one), k_b1));
        const __m128i yp = _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
        yw[h] = _mm_add_epi16(yp, _mm_set1_epi16(16));
        const __m128i y7 = _mm_slli_epi16(yp, 7);
        const __m128i e = _mm_add_epi16(y7, _mm_mulhi_epi16(y7, _mm_set1_epi16(10775)));
        const __m128i bias = _mm_set1_epi16(4112);
        const __m128i crp = _mm_add_epi16(
            bias, _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(p.r, 7), e), _mm_set1_epi16(10264)));
        const __m128i cbp = _mm_add_epi16(
            bias, _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(p.b, 7), e), _mm_set1_epi16(8127)));
        cr[h] = _mm_srai_epi32(_mm_madd_epi16(crp, one), 6);
        cb[h] = _mm_srai_epi32(_mm_madd_epi16(cbp, one), 6);
    }
    Store16(y, _mm_packus_epi16(yw[0], yw[1]));
    Store16(c, _mm_packus_epi16(_mm_packs_epi32(cb[0], cb[1]), _mm_packs_epi32(cr[0], cr[1])));
}

// Full-range (JFIF-style) conversion, same output as RgbToStudio.
inline void RgbToFull(const RgbWords px[2], uint8_t *y, uint8_t *c) {
    const __m128i k_rg = _mm_set1_epi32((19222 << 16) | 9794);
    const __m128i k_b1 = _mm_set1_epi32((16380 << 16) | 3752);
    const __m128i one = _mm_set1_epi16(1);
    __m128i yw[2], cr[2], cb[2];
    for (int h = 0; h < 2; ++h) {
        const RgbWords &p = px[h];
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(p.r, p.g), k_rg),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(p.b, one), k_b1));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(p.r, p.g), k_rg),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(p.b, one), k_b1));
        __m128i yv = _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
        yv = _mm_min_epi16(_mm_max_epi16(yv, _mm_setzero_si128()), _mm_set1_epi16(255));
        yw[h] = yv;
        const __m128i bias = _mm_set1_epi16(257);
        const __m128i crp = _mm_add_epi16(
            bias,
            _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(p.r, yv), 2), _mm_set1_epi16(23902)));
        const __m128i cbp = _mm_add_epi16(
            bias,
            _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(p.b, yv), 2), _mm_set1_epi16(18925)));
        cr[h] = _mm_srai_epi32(_mm_madd_epi16(crp, one), 2);
        cb[h] = _mm_srai_epi32(_mm_madd_epi16(cbp, one), 2);
    }
    Store16(y, _mm_packus_epi16(yw[0], yw[1]));
    Store16(c, _mm_packus_epi16(_mm_packs_epi32(cb[0], cb[1]), _mm_packs_epi32(cr[0], cr[1])));
}

// Splits 8 B G R X pixels (two vectors of 4) into words.
inline void SplitBgrx(__m128i p0, __m128i p1, RgbWords *out) {
    const __m128i m = _mm_set1_epi32(0xFF);
    out->b = _mm_packs_epi32(_mm_and_si128(p0, m), _mm_and_si128(p1, m));
    out->g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), m),
                             _mm_and_si128(_mm_srli_epi32(p1, 8), m));
    out->r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), m),
                             _mm_and_si128(_mm_srli_epi32(p1, 16), m));
}

// Splits 8 16-bit RGB words; kGreen6: 5-6-5, else 5-5-5. Low bits stay zero.
template <bool kGreen6>
inline void SplitRgb16(__m128i w, RgbWords *out) {
    const __m128i m5 = _mm_set1_epi16(0xF8);
    if (kGreen6) {
        out->r = _mm_and_si128(_mm_srli_epi16(w, 8), m5);
        out->g = _mm_and_si128(_mm_srli_epi16(w, 3), _mm_set1_epi16(0xFC));
    } else {
        out->r = _mm_and_si128(_mm_srli_epi16(w, 7), m5);
        out->g = _mm_and_si128(_mm_srli_epi16(w, 2), m5);
    }
    out->b = _mm_and_si128(_mm_slli_epi16(w, 3), m5);
}

// Expands 16 B G R pixels (48 bytes) into B G R X dwords.
inline void ExpandBgr24(const uint8_t *p, __m128i out[4]) {
    alignas(16) uint8_t tmp[64];
    for (int i = 0; i < 16; ++i) {
        tmp[4 * i + 0] = p[3 * i + 0];
        tmp[4 * i + 1] = p[3 * i + 1];
        tmp[4 * i + 2] = p[3 * i + 2];
        tmp[4 * i + 3] = 0;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(tmp + 16 * i));
}

enum class RgbSource { kBgr24, kBgrx32, kRgb555, kRgb565 };

template <RgbSource kSource, bool kFullRange>
inline void ConvertRgb(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
    for (int i = 0; i < 8; ++i) {
        const uint8_t *p = lines[i] + offset;
        RgbWords px[2];
        if constexpr (kSource == RgbSource::kBgrx32 || kSource == RgbSource::kBgr24) {
            __m128i q[4];
            if constexpr (kSource == RgbSource::kBgrx32) {
                for (int k = 0; k < 4; ++k) q[k] = Load16(p + 16 * k);
            } else {
                ExpandBgr24(p, q);
            }
            SplitBgrx(q[0], q[1], &px[0]);
            SplitBgrx(q[2], q[3], &px[1]);
        } else {
            constexpr bool kGreen6 = kSource == RgbSource::kRgb565;
            SplitRgb16<kGreen6>(Load16(p), &px[0]);
            SplitRgb16<kGreen6>(Load16(p + 16), &px[1]);
        }
        if constexpr (kFullRange) {
            RgbToFull(px, s->y[i], s->c[i]);
        } else {
            RgbToStudio(px, s->y[i], s->c[i]);
        }
    }
}

}  // namespace
}  // namespace mjpg::simd
