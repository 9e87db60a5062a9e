// The scalar reference of the picture path, for the tests only: the same
// arithmetic as the SIMD kernels, written out lane by lane, so that the tests
// can pin the SIMD paths byte for byte.
#pragma once

#include "scan_job.h"

namespace vex::mjpg::test {

bool CodeScanScalar(const ScanJob &job, uint8_t **cursor, uint8_t *end);

}  // namespace vex::mjpg::test
