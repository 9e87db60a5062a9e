// The SSE2 instantiation of the MCU loop.
#include "kernels_sse2.h"
#include "scan_coder.h"
#include "scan_coders.h"

namespace vex::mjpg {

bool CodeScanSse2(const ScanJob &job, uint8_t **cursor, uint8_t *end) {
    return CodeScan<simd::Sse2Kernels>(job, cursor, end);
}

}  // namespace vex::mjpg
