// Forward transform and quantisation of 8x8 blocks in 16-bit lanes, written
// once for any vector type of vec128.h / vec256.h. One vector holds one row
// of a block (or of two blocks, one per 128-bit half).
//
// The transform is the Arai-Agui-Nakajima factorisation with the odd part
// scaled by 1.082392, so that y(u, v) = DCT(u, v) * F(u, v) / 2048 with F as in
// kTransformScale. The vertical pass runs first, then one transpose, then the
// horizontal pass: the result comes out column by column (store order).
#pragma once

#include <cstdint>

#include "quant_tables.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg::simd {
namespace {

template <class V>
inline void Dct1D(typename V::T d[8]) {
    using T = typename V::T;
    const T tmp0 = V::Add(d[0], d[7]);
    const T tmp7 = V::Sub(d[0], d[7]);
    const T tmp1 = V::Add(d[1], d[6]);
    const T tmp6 = V::Sub(d[1], d[6]);
    const T tmp2 = V::Add(d[2], d[5]);
    const T tmp5 = V::Sub(d[2], d[5]);
    const T tmp3 = V::Add(d[3], d[4]);
    const T tmp4 = V::Sub(d[3], d[4]);

    // Even part.
    const T e10 = V::Add(tmp0, tmp3);
    const T e13 = V::Sub(tmp0, tmp3);
    const T e11 = V::Add(tmp1, tmp2);
    const T e12 = V::Sub(tmp1, tmp2);
    d[0] = V::Add(e10, e11);
    d[4] = V::Sub(e10, e11);
    const T z1 = V::MulHi(V::template Shl<1>(V::Add(e12, e13)), V::Set16(23170));  // x 0.707107
    d[2] = V::Add(e13, z1);
    d[6] = V::Sub(e13, z1);

    // Odd part, scaled by 1.082392.
    const T o10 = V::Add(tmp4, tmp5);
    const T o11 = V::Add(tmp5, tmp6);
    const T o12 = V::Add(tmp6, tmp7);
    const T a = V::MulHi(V::template Shl<2>(tmp7), V::Set16(17734));  // x 1.082392
    const T b = V::MulHi(V::template Shl<1>(o11), V::Set16(25080));   // x 0.765367
    const T z11 = V::Add(a, b);
    const T z13 = V::Sub(a, b);
    const T z2 = V::Sub(o10, V::MulHi(o12, V::Set16(27146)));  // o10 - 0.414214 o12
    const T z4 = V::Add(o12, V::MulHi(o10, V::Set16(27146)));  // o12 + 0.414214 o10
    d[5] = V::Add(z13, z2);
    d[3] = V::Sub(z13, z2);
    d[1] = V::Add(z11, z4);
    d[7] = V::Sub(z11, z4);
}

template <class V>
inline void Transpose8x8(typename V::T r[8]) {
    using T = typename V::T;
    const T t0 = V::Lo16(r[0], r[1]), t1 = V::Hi16(r[0], r[1]);
    const T t2 = V::Lo16(r[2], r[3]), t3 = V::Hi16(r[2], r[3]);
    const T t4 = V::Lo16(r[4], r[5]), t5 = V::Hi16(r[4], r[5]);
    const T t6 = V::Lo16(r[6], r[7]), t7 = V::Hi16(r[6], r[7]);
    const T u0 = V::Lo32(t0, t2), u1 = V::Hi32(t0, t2);
    const T u2 = V::Lo32(t1, t3), u3 = V::Hi32(t1, t3);
    const T u4 = V::Lo32(t4, t6), u5 = V::Hi32(t4, t6);
    const T u6 = V::Lo32(t5, t7), u7 = V::Hi32(t5, t7);
    r[0] = V::Lo64(u0, u4);
    r[1] = V::Hi64(u0, u4);
    r[2] = V::Lo64(u1, u5);
    r[3] = V::Hi64(u1, u5);
    r[4] = V::Lo64(u2, u6);
    r[5] = V::Hi64(u2, u6);
    r[6] = V::Lo64(u3, u7);
    r[7] = V::Hi64(u3, u7);
}

// Quantises one output row (store order row `i`, bias and reciprocal rows as
// V::LoadQuantRow reads them) and clamps it to the limits of baseline coding.
template <class V>
inline typename V::T Quantise(typename V::T y, const uint16_t *bias, const uint16_t *recip, int i) {
    using T = typename V::T;
    // The magnitude is rounded and clamped, then takes the sign of y back
    // (y = 0 always gives 0).
    const T a = V::Add(V::Abs(y), V::LoadQuantRow(bias));
    T q = V::MulHiU(a, V::LoadQuantRow(recip));
    // DC sits in lane 0 of row 0 of every block.
    alignas(16) static constexpr int16_t kRow0Limit[8] = {kDcLimit, kAcLimit, kAcLimit, kAcLimit,
                                                          kAcLimit, kAcLimit, kAcLimit, kAcLimit};
    q = V::Min(q, i == 0 ? V::LoadRows(kRow0Limit, kRow0Limit) : V::Set16(kAcLimit));
    return V::CopySign(q, y);
}

// Transforms sample rows r[0..7] (0..255, lanes = columns) and quantises
// them in place: afterwards r[v] holds horizontal frequency v, lanes =
// vertical frequency. bias and recip point at row 0 of the tables in the form
// V::LoadQuantRow reads, V::kQuantRowStep entries apart.
//
// The level shift by -128 is applied to the DC output alone (-64 x 128): only
// DC sums the samples, every other output and every multiplication sees
// differences, in which the shift cancels, so the result is the same bit for
// bit as shifting each sample first.
template <class V>
inline void TransformQuantise(typename V::T r[8], const uint16_t *bias, const uint16_t *recip) {
    Dct1D<V>(r);
    Transpose8x8<V>(r);
    Dct1D<V>(r);
    alignas(16) static constexpr int16_t kLevelShift[8] = {64 * 128, 0, 0, 0, 0, 0, 0, 0};
    r[0] = V::Sub(r[0], V::LoadRows(kLevelShift, kLevelShift));
    for (int i = 0; i < 8; ++i) {
        r[i] = Quantise<V>(r[i], bias + i * V::kQuantRowStep, recip + i * V::kQuantRowStep, i);
    }
}

}  // namespace
}  // namespace vex::mjpg::simd
