/*
 * Scalar test reference of the scan path. ScalarKernels supplies Convert and Transform to the
 * shared CodeScan template, working in emulated 16-bit lanes through wrapping, saturating,
 * shifting and high-half multiply helpers. Convert turns eight input lines at a byte offset into
 * 16 luma samples plus 8 Cb and 8 Cr per line. Transform runs a separable 8-point transform over
 * four blocks and quantises with per-position bias and reciprocal. It stores zigzag coefficients
 * with their bit sizes, coded bits and a nonzero mask. CodeScanScalar is the single entry point
 * outside this file.
 */
#include "scalar_scan.h"

#include <algorithm>
#include <cstdint>

#include "scan_coder.h"

namespace vex::mjpg::test {

namespace {

// 16-bit lane arithmetic as the vector units do it.
int16_t Wrap(int32_t v) {
    // Keeps the low 16 bits, as a lane add does: 32767 + 1 gives -32768.
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}
int16_t Sat(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
int16_t Add(int16_t a, int16_t b) {
    return Wrap(a + b);
}
int16_t Sub(int16_t a, int16_t b) {
    return Wrap(a - b);
}
// High half of the signed 32-bit product; for example MulHi(1000, 16384) = 16384000 >> 16 = 250.
int16_t MulHi(int16_t a, int16_t b) {
    return static_cast<int16_t>((int32_t{a} * b) >> 16);
}
int16_t Shl(int16_t a, int n) {
    // Shifts through an unsigned value so that bits moved past bit 15 drop, and negative inputs
    // shift without undefined behaviour.
    return Wrap(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) << n));
}
uint8_t ClampByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

struct Rgb {
    int16_t r, g, b;
};

// BGR layouts store blue first. The 16-bit layouts are little-endian and are scaled by a plain
// shift without refilling the low bits, so 5-bit 31 becomes 248 and 6-bit 63 becomes 252. YUV
// converters return from ConvertLine before reaching this function.
Rgb ReadPixel(Converter c, const uint8_t *p) {
    switch (c) {
        case Converter::kBgr24:
        case Converter::kBgr24Full:
        case Converter::kBgrx32:
        case Converter::kBgrx32Full:
            return {p[2], p[1], p[0]};
        case Converter::kRgb555: {
            const int w = p[0] | (p[1] << 8);
            return {int16_t(((w >> 10) & 31) * 8), int16_t(((w >> 5) & 31) * 8),
                    int16_t((w & 31) * 8)};
        }
        case Converter::kRgb565: {
            const int w = p[0] | (p[1] << 8);
            return {int16_t(((w >> 11) & 31) * 8), int16_t(((w >> 5) & 63) * 4),
                    int16_t((w & 31) * 8)};
        }
        default:
            return {0, 0, 0};
    }
}

// One line of 16 RGB pixels into 16 Y and 8 + 8 chroma samples.
void ConvertRgbLine(const Rgb px[16], bool full, uint8_t *y, uint8_t *c) {
    int16_t crp[16], cbp[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb &p = px[i];
        if (full) {
            const int32_t s = (9794 * p.r + 19222 * p.g + 3752 * p.b + 16380) >> 15;
            // Full range: integer luma from 15-bit fractional weights, clamped to 0..255, and
            // colour differences taken against it.
            const int16_t yv = static_cast<int16_t>(std::clamp<int32_t>(Sat(s), 0, 255));
            y[i] = static_cast<uint8_t>(yv);
            crp[i] = Add(257, MulHi(Shl(Sub(p.r, yv), 2), 23902));
            cbp[i] = Add(257, MulHi(Shl(Sub(p.b, yv), 2), 18925));
        } else {
            // Studio range: luma gains 16 on output, and the colour differences are formed from
            // values pre-shifted by 7 for precision.
            const int16_t yp = Sat((8412 * p.r + 16508 * p.g + 3222 * p.b + 16375) >> 15);
            y[i] = ClampByte(Add(yp, 16));
            const int16_t y7 = Shl(yp, 7);
            const int16_t e = Add(y7, MulHi(y7, 10775));
            crp[i] = Add(4112, MulHi(Sub(Shl(p.r, 7), e), 10264));
            cbp[i] = Add(4112, MulHi(Sub(Shl(p.b, 7), e), 8127));
        }
    }
    // The shift divides each pair sum, which both averages the two pixels and removes the scaling.
    // A pair with zero colour difference gives 514 >> 2 = 128 or 8224 >> 6 = 128.
    const int shift = full ? 2 : 6;
    for (int k = 0; k < 8; ++k) {
        c[k] = ClampByte(Sat((cbp[2 * k] + cbp[2 * k + 1]) >> shift));
        c[8 + k] = ClampByte(Sat((crp[2 * k] + crp[2 * k + 1]) >> shift));
    }
}

void ConvertLine(Converter c, const uint8_t *p, uint8_t *y, uint8_t *chroma) {
    switch (c) {
        case Converter::kYuyv:
        case Converter::kUyvy:
        case Converter::kVyuy: {
            // YUYV holds luma at even bytes, UYVY and VYUY at odd ones. Chroma sits at bytes co
            // and co + 2 of each 4-byte group. VYUY swaps them so Cb always fills chroma[0..7] and
            // Cr fills chroma[8..15].
            const int yo = c == Converter::kYuyv ? 0 : 1;
            const int co = 1 - yo;
            const bool swap = c == Converter::kVyuy;
            for (int i = 0; i < 16; ++i) y[i] = p[2 * i + yo];
            for (int k = 0; k < 8; ++k) {
                const uint8_t first = p[4 * k + co], second = p[4 * k + co + 2];
                chroma[k] = swap ? second : first;
                chroma[8 + k] = swap ? first : second;
            }
            return;
        }
        default:
            break;
    }
    const bool full = c == Converter::kBgr24Full || c == Converter::kBgrx32Full;
    // Anything other than the 24- and 32-bit BGR converters is read as 2 bytes per pixel.
    const int bpp = (c == Converter::kBgr24 || c == Converter::kBgr24Full)     ? 3
                    : (c == Converter::kBgrx32 || c == Converter::kBgrx32Full) ? 4
                                                                               : 2;
    Rgb px[16];
    for (int i = 0; i < 16; ++i) px[i] = ReadPixel(c, p + bpp * i);
    ConvertRgbLine(px, full, y, chroma);
}

// The 1-D transform over eight rows of eight lanes: d[i][lane].
void Dct1D(int16_t d[8][8]) {
    for (int l = 0; l < 8; ++l) {
        const int16_t t0 = Add(d[0][l], d[7][l]), t7 = Sub(d[0][l], d[7][l]);
        const int16_t t1 = Add(d[1][l], d[6][l]), t6 = Sub(d[1][l], d[6][l]);
        const int16_t t2 = Add(d[2][l], d[5][l]), t5 = Sub(d[2][l], d[5][l]);
        const int16_t t3 = Add(d[3][l], d[4][l]), t4 = Sub(d[3][l], d[4][l]);
        const int16_t e10 = Add(t0, t3), e13 = Sub(t0, t3);
        const int16_t e11 = Add(t1, t2), e12 = Sub(t1, t2);
        const int16_t z1 = MulHi(Shl(Add(e12, e13), 1), 23170);
        const int16_t o10 = Add(t4, t5), o11 = Add(t5, t6), o12 = Add(t6, t7);
        const int16_t a = MulHi(Shl(t7, 2), 17734);
        const int16_t b = MulHi(Shl(o11, 1), 25080);
        const int16_t z11 = Add(a, b), z13 = Sub(a, b);
        const int16_t z2 = Sub(o10, MulHi(o12, 27146));
        const int16_t z4 = Add(o12, MulHi(o10, 27146));
        d[0][l] = Add(e10, e11);
        d[4][l] = Sub(e10, e11);
        d[2][l] = Add(e13, z1);
        d[6][l] = Sub(e13, z1);
        d[5][l] = Add(z13, z2);
        d[3][l] = Sub(z13, z2);
        d[1][l] = Add(z11, z4);
        d[7][l] = Sub(z11, z4);
    }
}

// One block: samples (8 rows of 8 at `stride`) to quantised coefficients in
// store order.
void TransformBlock(const uint8_t *samples, int stride, const QuantTable &t, McuCoefficients *c,
                    int b) {
    int16_t *zigzag = c->zigzag[b];
    int16_t d[8][8];
    for (int r = 0; r < 8; ++r) {
        // Level shift from 0..255 to -128..127.
        for (int x = 0; x < 8; ++x) d[r][x] = static_cast<int16_t>(samples[r * stride + x] - 128);
    }
    Dct1D(d);
    int16_t tr[8][8];
    for (int r = 0; r < 8; ++r) {
        // Transposes so that the second pass runs along the other axis.
        for (int x = 0; x < 8; ++x) tr[x][r] = d[r][x];
    }
    Dct1D(tr);
    int16_t out[64];
    for (int s = 0; s < 64; ++s) {
        const int16_t y = tr[s / 8][s % 8];
        const int16_t sign = y < 0 ? -1 : 0;
        // Quantises the magnitude, adding the bias, multiplying by the reciprocal and keeping the
        // top 16 bits, then restores the sign. With bias 0 and reciprocal 8192, a magnitude of 100
        // gives 819200 >> 16 = 12.
        const uint16_t a =
            static_cast<uint16_t>(static_cast<uint16_t>((y ^ sign) - sign) + t.bias[s]);
        int16_t q = static_cast<int16_t>((uint32_t{a} * t.recip[s]) >> 16);
        q = Wrap((q ^ sign) - sign);
        const int16_t limit = s == 0 ? kDcLimit : kAcLimit;
        // DC and AC values are clamped to their own limits.
        q = std::clamp<int16_t>(q, static_cast<int16_t>(-limit), limit);
        out[s] = q;
    }
    // Zigzag position k holds natural position kZigzagToNatural[k], stored
    // column by column.
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        const int n = kZigzagToNatural[k];
        // For example, natural position 1 (row 0, column 1) is read from out[8].
        zigzag[k] = out[(n % 8) * 8 + n / 8];
        if (zigzag[k] == 0) continue;
        mask |= uint64_t{1} << k;
        const int v = zigzag[k];
        const int magnitude = v < 0 ? -v : v;
        int size = 0;
        while ((1 << size) <= magnitude) ++size;
        c->size[b][k] = static_cast<uint8_t>(size);
        // Negative values store v - 1 in the low size bits, so -5 at size 3 stores (-6) & 7 = 2.
        c->bits[b][k] = static_cast<uint16_t>((v < 0 ? v - 1 : v) & ((1 << size) - 1));
    }
    c->nonzero[b] = mask;
}

struct ScalarKernels {
    template <Converter C>
    static void Convert(const uint8_t *const lines[8], size_t offset, McuSamples *s) {
        // The same converter runs on each of the eight lines, starting offset bytes in.
        for (int i = 0; i < 8; ++i) ConvertLine(C, lines[i] + offset, s->y[i], s->c[i]);
    }

    static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c) {
        // The two luma blocks are the left and right halves of each 16-wide row. Chroma rows hold
        // 8 Cb then 8 Cr, so the third block is Cb and the fourth Cr, both using table 1.
        TransformBlock(&s.y[0][0], 16, q.table[0], c, 0);
        TransformBlock(&s.y[0][8], 16, q.table[0], c, 1);
        TransformBlock(&s.c[0][0], 16, q.table[1], c, 2);
        TransformBlock(&s.c[0][8], 16, q.table[1], c, 3);
    }
};

}  // namespace

bool CodeScanScalar(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    // Takes the same arguments as a path's scan function, so tests can pass &CodeScanScalar
    // wherever path.scan goes.
    return CodeScan<ScalarKernels>(job, cursor, end);
}

}  // namespace vex::mjpg::test
