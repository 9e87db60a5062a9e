// The AVX-512 instantiation of the MCU loop.
#include "kernels_avx512.h"
#include "scan_coder.h"
#include "scan_coders.h"

namespace vex::mjpg {

bool CodeScanAvx512(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    return CodeScan<Avx512Kernels<false>>(job, cursor, end);
}

}  // namespace vex::mjpg
