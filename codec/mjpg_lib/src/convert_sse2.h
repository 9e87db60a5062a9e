// Layout converters: eight source lines of 16 pixels each become the Y/Cb/Cr
// samples of one MCU. SSE2 throughout; every converter reads exactly the 16
// pixels of each line at `offset` bytes from the line pointer.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "layouts.h"
#include "mcu.h"
#include "vec128.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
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

// Byte offsets, within a 4-byte pixel pair of a 4:2:2 layout, of the
// samples that go into the Cb block and the Cr block.
template <Converter C>
struct YuvChromaBytes {
    static constexpr bool kLumaOdd = C != Converter::kYuyv;
    static constexpr int kFirst = kLumaOdd ? 0 : 1;  // first chroma byte of a pair
    static constexpr int kCb = C == Converter::kVyuy ? kFirst + 2 : kFirst;
    static constexpr int kCr = C == Converter::kVyuy ? kFirst : kFirst + 2;
};

// Eight pixels per 128-bit part as 16-bit R, G, B values (0..255).
template <class V>
struct RgbWords {
    typename V::T r, g, b;
};

// The luminance sum (k_rg: R and G gains, k_b1: B gain and rounding term)
// shifted down by 15 and saturated to 16 bits, for eight pixels per part.
template <class V>
inline typename V::T LumaSum(const RgbWords<V> &p, typename V::T k_rg, typename V::T k_b1) {
    const auto one = V::Set16(1);
    const auto lo = V::Add32(V::Madd(V::Lo16(p.r, p.g), k_rg), V::Madd(V::Lo16(p.b, one), k_b1));
    const auto hi = V::Add32(V::Madd(V::Hi16(p.r, p.g), k_rg), V::Madd(V::Hi16(p.b, one), k_b1));
    return V::Packs32(V::template Sar32<15>(lo), V::template Sar32<15>(hi));
}

// Studio-range conversion of 16 pixels (two halves of 8) per 128-bit part
// into that line's samples: 16 Y in *y, 8 Cb then 8 Cr in *c.
template <class V>
inline void RgbToStudio(const RgbWords<V> px[2], typename V::T *y, typename V::T *c) {
    using T = typename V::T;
    const T k_rg = V::Set32((16508 << 16) | 8412);
    const T k_b1 = V::Set32((16375 << 16) | 3222);
    const T one = V::Set16(1);
    T yw[2], cr[2], cb[2];
    for (int h = 0; h < 2; ++h) {
        const RgbWords<V> &p = px[h];
        const T yp = LumaSum<V>(p, k_rg, k_b1);
        yw[h] = V::Add(yp, V::Set16(16));
        const T y7 = V::template Shl<7>(yp);
        const T e = V::Add(y7, V::MulHi(y7, V::Set16(10775)));
        const T bias = V::Set16(4112);
        const T crp = V::Add(bias, V::MulHi(V::Sub(V::template Shl<7>(p.r), e), V::Set16(10264)));
        const T cbp = V::Add(bias, V::MulHi(V::Sub(V::template Shl<7>(p.b), e), V::Set16(8127)));
        cr[h] = V::template Sar32<6>(V::Madd(crp, one));
        cb[h] = V::template Sar32<6>(V::Madd(cbp, one));
    }
    *y = V::Packus16(yw[0], yw[1]);
    *c = V::Packus16(V::Packs32(cb[0], cb[1]), V::Packs32(cr[0], cr[1]));
}

// Full-range (JFIF-style) conversion, same layout as RgbToStudio.
template <class V>
inline void RgbToFull(const RgbWords<V> px[2], typename V::T *y, typename V::T *c) {
    using T = typename V::T;
    const T k_rg = V::Set32((19222 << 16) | 9794);
    const T k_b1 = V::Set32((16380 << 16) | 3752);
    const T one = V::Set16(1);
    T yw[2], cr[2], cb[2];
    for (int h = 0; h < 2; ++h) {
        const RgbWords<V> &p = px[h];
        T yv = LumaSum<V>(p, k_rg, k_b1);
        yv = V::Min(V::Max(yv, V::Set16(0)), V::Set16(255));
        yw[h] = yv;
        const T bias = V::Set16(257);
        const T crp = V::Add(bias, V::MulHi(V::template Shl<2>(V::Sub(p.r, yv)), V::Set16(23902)));
        const T cbp = V::Add(bias, V::MulHi(V::template Shl<2>(V::Sub(p.b, yv)), V::Set16(18925)));
        cr[h] = V::template Sar32<2>(V::Madd(crp, one));
        cb[h] = V::template Sar32<2>(V::Madd(cbp, one));
    }
    *y = V::Packus16(yw[0], yw[1]);
    *c = V::Packus16(V::Packs32(cb[0], cb[1]), V::Packs32(cr[0], cr[1]));
}

// Splits 8 B G R X pixels (two vectors of 4 per part) into words.
template <class V>
inline void SplitBgrx(typename V::T p0, typename V::T p1, RgbWords<V> *out) {
    if constexpr (V::kByteShuffle) {
        // The B, G, R and X bytes of each part's four pixels gathered, then
        // both vectors' bytes of a colour side by side and widened.
        const auto gather =
            V::Broadcast16(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        const auto s0 = V::Shuffle8(p0, gather);
        const auto s1 = V::Shuffle8(p1, gather);
        const auto bg = V::Lo32(s0, s1);  // B0-3 B4-7 G0-3 G4-7
        const auto rx = V::Hi32(s0, s1);  // R0-3 R4-7 X0-3 X4-7
        const auto zero = V::Set16(0);
        out->b = V::Lo8(bg, zero);
        out->g = V::Hi8(bg, zero);
        out->r = V::Lo8(rx, zero);
    } else {
        const auto m = V::Set32(0xFF);
        out->b = V::Packs32(V::And(p0, m), V::And(p1, m));
        out->g =
            V::Packs32(V::And(V::template Shr32<8>(p0), m), V::And(V::template Shr32<8>(p1), m));
        out->r =
            V::Packs32(V::And(V::template Shr32<16>(p0), m), V::And(V::template Shr32<16>(p1), m));
    }
}

// Splits 8 16-bit RGB words per part; kGreen6: 5-6-5, else 5-5-5. Low bits
// stay zero.
template <class V, bool kGreen6>
inline void SplitRgb16(typename V::T w, RgbWords<V> *out) {
    const auto m5 = V::Set16(0xF8);
    if (kGreen6) {
        out->r = V::And(V::template Shr16<8>(w), m5);
        out->g = V::And(V::template Shr16<3>(w), V::Set16(0xFC));
    } else {
        out->r = V::And(V::template Shr16<7>(w), m5);
        out->g = V::And(V::template Shr16<2>(w), m5);
    }
    out->b = V::And(V::template Shl<3>(w), m5);
}

template <class V, bool kFullRange>
inline void StoreRgbLines(const RgbWords<V> px[2], McuSamples *s, int line) {
    typename V::T y, c;
    if constexpr (kFullRange) {
        RgbToFull<V>(px, &y, &c);
    } else {
        RgbToStudio<V>(px, &y, &c);
    }
    V::StoreRows(s->y[line], y);
    V::StoreRows(s->c[line], c);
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
    for (int i = 0; i < 4; ++i) {
        out[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(tmp + 16 * i));
    }
}

enum class RgbSource { kBgrx32, kRgb555, kRgb565 };

// Packed RGB layouts, V::kLines source lines per vector.
template <class V, RgbSource kSource, bool kFullRange>
inline void ConvertRgb(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
    for (int i = 0; i < 8; i += V::kLines) {
        const uint8_t *const *p = lines + i;
        RgbWords<V> px[2];
        if constexpr (kSource == RgbSource::kBgrx32) {
            typename V::T q[4];
            V::LoadLines4(p, offset, q);
            SplitBgrx<V>(q[0], q[1], &px[0]);
            SplitBgrx<V>(q[2], q[3], &px[1]);
        } else {
            constexpr bool kGreen6 = kSource == RgbSource::kRgb565;
            SplitRgb16<V, kGreen6>(V::LoadLines(p, offset), &px[0]);
            SplitRgb16<V, kGreen6>(V::LoadLines(p, offset + 16), &px[1]);
        }
        StoreRgbLines<V, kFullRange>(px, s, i);
    }
}

// 24-bit B G R, one line at a time through a B G R X expansion.
template <bool kFullRange>
inline void ConvertBgr24(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
    for (int i = 0; i < 8; ++i) {
        __m128i q[4];
        ExpandBgr24(lines[i] + offset, q);
        RgbWords<Vec128> px[2];
        SplitBgrx<Vec128>(q[0], q[1], &px[0]);
        SplitBgrx<Vec128>(q[2], q[3], &px[1]);
        StoreRgbLines<Vec128, kFullRange>(px, s, i);
    }
}

}  // namespace
}  // namespace vex::mjpg::simd
