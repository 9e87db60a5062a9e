// The MCU loop of one image: converts, transforms and entropy-codes every
// MCU, straight from the source lines into the output buffer. Written once
// for any kernel set (SIMD paths, and the scalar reference of the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "edge_lines.h"
#include "entropy_coder.h"
#include "layouts.h"
#include "mcu.h"
#include "quant_tables.h"
#include "scan_job.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg {
namespace {

// Kernel sets provide:
//   template <Converter C> static void Convert(const uint8_t *const lines[8], size_t offset,
//                                             McuSamples *s);
//   static void Transform(const McuSamples &s, const QuantSet &q, McuCoefficients *c);
// and may provide, for the 4:2:2 layouts, a transform that reads the source
// lines itself (the copy into McuSamples fused into its loads):
//   template <Converter C> static void TransformYuv(const uint8_t *const lines[8],
//                                                  size_t offset, const QuantSet &q,
//                                                  McuCoefficients *c);

namespace detail {

constexpr bool IsYuv(Converter c) {
    return c == Converter::kYuyv || c == Converter::kUyvy || c == Converter::kVyuy;
}

template <class K, Converter C>
[[gnu::always_inline]] inline void TransformMcu(const uint8_t *const lines[8], size_t offset,
                                                const QuantSet &q, McuSamples *s,
                                                McuCoefficients *c) {
    if constexpr (IsYuv(C) && requires { K::template TransformYuv<C>(lines, offset, q, c); }) {
        K::template TransformYuv<C>(lines, offset, q, c);
    } else {
        K::template Convert<C>(lines, offset, s);
        K::Transform(*s, q, c);
    }
}

// Runs `write`, which puts at most kMax bytes through `bits`, without passing
// `end`: when less room is left, it writes into a scratch buffer first and
// the result is copied only if it fits.
template <int kMax, class Write>
inline bool WithinCapacity(BitWriter &bits, uint8_t *end, Write write) {
    if (end - bits.cursor() >= kMax) {
        write();
        return true;
    }
    uint8_t scratch[kMax];
    uint8_t *const out = bits.cursor();
    bits.set_cursor(scratch);
    write();
    const ptrdiff_t n = bits.cursor() - scratch;
    if (n > end - out) return false;
    std::memcpy(out, scratch, static_cast<size_t>(n));
    bits.set_cursor(out + n);
    return true;
}

inline bool EmitMcu(EntropyCoder &coder, const McuCoefficients &coefs, uint8_t *end) {
    return WithinCapacity<EntropyCoder::kMaxMcuBytes>(coder.bits(), end,
                                                      [&] { coder.EncodeMcu(coefs); });
}

template <class K, Converter C>
bool CodeScanWith(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    const int bpp = job.layout.bytes_per_pixel;
    const size_t mcu_bytes = static_cast<size_t>(16 * bpp);
    const int full_mcus = job.width / 16;
    const int edge_pixels = job.width % 16;
    const int mcu_rows = (job.height + 7) / 8;

    EntropyCoder coder(*cursor);
    McuSamples samples;
    McuCoefficients coefs;
    EdgeLines edge;
    const uint8_t *lines[8];

    for (int row = 0; row < mcu_rows; ++row) {
        for (int i = 0; i < 8; ++i) {
            const int y = row * 8 + i < job.height ? row * 8 + i : job.height - 1;
            lines[i] = job.src + static_cast<ptrdiff_t>(y) * job.pitch;
        }
        for (int m = 0; m < full_mcus; ++m) {
            TransformMcu<K, C>(lines, static_cast<size_t>(m) * mcu_bytes, *job.quant, &samples,
                               &coefs);
            if (!EmitMcu(coder, coefs, end)) return false;
        }
        if (edge_pixels != 0) {
            const uint8_t *edge_lines[8];
            edge.Build(lines, static_cast<size_t>(full_mcus) * mcu_bytes, edge_pixels, job.layout,
                       edge_lines);
            TransformMcu<K, C>(edge_lines, 0, *job.quant, &samples, &coefs);
            if (!EmitMcu(coder, coefs, end)) return false;
        }
    }

    BitWriter &bits = coder.bits();
    if (!WithinCapacity<BitWriter::kMaxPendingBytes>(bits, end, [&] { bits.FinishWithOnes(); })) {
        return false;
    }
    *cursor = bits.cursor();
    return true;
}

}  // namespace detail

// Codes the entropy-coded data of one image (everything between SOS and EOI,
// the final byte completed with 1-bits). Returns false, with the cursor
// unchanged, when it does not fit before `end`.
template <class K>
bool CodeScan(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    switch (job.layout.converter) {
        case Converter::kYuyv:
            return detail::CodeScanWith<K, Converter::kYuyv>(job, cursor, end);
        case Converter::kUyvy:
            return detail::CodeScanWith<K, Converter::kUyvy>(job, cursor, end);
        case Converter::kVyuy:
            return detail::CodeScanWith<K, Converter::kVyuy>(job, cursor, end);
        case Converter::kBgr24:
            return detail::CodeScanWith<K, Converter::kBgr24>(job, cursor, end);
        case Converter::kBgrx32:
            return detail::CodeScanWith<K, Converter::kBgrx32>(job, cursor, end);
        case Converter::kRgb555:
            return detail::CodeScanWith<K, Converter::kRgb555>(job, cursor, end);
        case Converter::kRgb565:
            return detail::CodeScanWith<K, Converter::kRgb565>(job, cursor, end);
        case Converter::kBgr24Full:
            return detail::CodeScanWith<K, Converter::kBgr24Full>(job, cursor, end);
        case Converter::kBgrx32Full:
            return detail::CodeScanWith<K, Converter::kBgrx32Full>(job, cursor, end);
    }
    return false;
}

}  // namespace
}  // namespace vex::mjpg
