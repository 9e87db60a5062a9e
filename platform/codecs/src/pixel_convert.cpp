#include "pixel_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vex::codecs {
namespace {

// Byte positions of one pixel pair in the packed layouts.
struct Layout {
    int y, u, v;
};
constexpr Layout kYuy2{0, 1, 3};
constexpr Layout kUyvy{1, 0, 2};

void LumaRow(const uint8_t *src, uint8_t *y, int width, const Layout &at) {
    int x = 0;
#if defined(__SSE2__)
    // 16 pixels a step: the luma bytes are the low (YUY2) or high (UYVY) byte of each 16-bit word.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; x + 16 <= width; x += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x + 16));
        if (at.y == 0) {
            a = _mm_and_si128(a, low);
            b = _mm_and_si128(b, low);
        } else {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x), _mm_packus_epi16(a, b));
    }
#endif
    for (; x < width; ++x) y[x] = src[2 * x + at.y];
}

// One chroma row from two source lines: each sample the rounded-up mean of the two.
void ChromaRow(const uint8_t *a, const uint8_t *b, uint8_t *u, uint8_t *v, int width,
               const Layout &at) {
    int x = 0;  // in pixel pairs
#if defined(__SSE2__)
    // 8 pairs (16 pixels) a step. _mm_avg_epu8 rounds as (a + b + 1) >> 1, like the plain loop.
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= width / 2; x += 8) {
        const auto *pa = reinterpret_cast<const __m128i *>(a + 4 * x);
        const auto *pb = reinterpret_cast<const __m128i *>(b + 4 * x);
        __m128i m1 = _mm_avg_epu8(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
        __m128i m2 = _mm_avg_epu8(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
        // Keep the chroma byte of each 16-bit word: U V U V ... as words.
        if (at.u == 1) {
            m1 = _mm_srli_epi16(m1, 8);
            m2 = _mm_srli_epi16(m2, 8);
        } else {
            m1 = _mm_and_si128(m1, low);
            m2 = _mm_and_si128(m2, low);
        }
        const __m128i uv = _mm_packus_epi16(m1, m2);  // U0 V0 U1 V1 ... U7 V7
        const __m128i us = _mm_packus_epi16(_mm_and_si128(uv, low), zero);
        const __m128i vs = _mm_packus_epi16(_mm_srli_epi16(uv, 8), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(u + x), us);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(v + x), vs);
    }
#endif
    for (; x < width / 2; ++x) {
        u[x] = static_cast<uint8_t>((a[4 * x + at.u] + b[4 * x + at.u] + 1) >> 1);
        v[x] = static_cast<uint8_t>((a[4 * x + at.v] + b[4 * x + at.v] + 1) >> 1);
    }
}

}  // namespace

void PackedToPlanar420(const uint8_t *packed, int width, int height, bool uyvy, bool interlaced,
                       const PlanarPicture &out) {
    const Layout &at = uyvy ? kUyvy : kYuy2;
    const long stride = static_cast<long>(width) * 2;
    for (int row = 0; row < height; ++row)
        LumaRow(packed + row * stride, out.y + static_cast<long>(row) * out.yStride, width, at);
    for (int crow = 0; crow < height / 2; ++crow) {
        // The two source lines that make this chroma row.
        int first = 2 * crow;
        int second = 2 * crow + 1;
        if (interlaced) {
            const int field = crow % 2;
            const int fieldRow = crow / 2;
            first = 4 * fieldRow + field;
            second = first + 2;
            if (second >= height) second = first;
        }
        ChromaRow(packed + first * stride, packed + second * stride,
                  out.u + static_cast<long>(crow) * out.uStride,
                  out.v + static_cast<long>(crow) * out.vStride, width, at);
    }
}

}  // namespace vex::codecs
