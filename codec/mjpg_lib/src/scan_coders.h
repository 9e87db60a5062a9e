// The instantiations of the MCU loop built into the library, one per
// instruction-set path (simd_paths.h lists them with their requirements).
#pragma once

#include "scan_job.h"

namespace vex::mjpg {

bool CodeScanSse2(const ScanJob &job, uint8_t **cursor, uint8_t *end);
bool CodeScanAvx2(const ScanJob &job, uint8_t **cursor, uint8_t *end);
bool CodeScanAvx512(const ScanJob &job, uint8_t **cursor, uint8_t *end);
bool CodeScanAvx512Fp16(const ScanJob &job, uint8_t **cursor, uint8_t *end);

}  // namespace vex::mjpg
