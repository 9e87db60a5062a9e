// The AVX-512 instantiation of the MCU loop for processors with half-precision
// arithmetic, which gives the size categories of the coefficients directly.
// This unit alone is built with that instruction set.
#include "kernels_avx512.h"
#include "scan_coder.h"
#include "scan_coders.h"

namespace vex::mjpg {

bool CodeScanAvx512Fp16(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    return CodeScan<Avx512Kernels<true>>(job, cursor, end);
}

}  // namespace vex::mjpg
