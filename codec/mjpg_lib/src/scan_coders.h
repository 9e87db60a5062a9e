// The instantiations of the MCU loop built into the library, and the choice
// between them for this processor.
#pragma once

#include "scan_job.h"

namespace mjpg {

bool CodeScanSse2(const ScanJob &job, uint8_t **cursor, uint8_t *end);
bool CodeScanAvx2(const ScanJob &job, uint8_t **cursor, uint8_t *end);
bool CodeScanAvx512(const ScanJob &job, uint8_t **cursor, uint8_t *end);
bool CodeScanAvx512Fp16(const ScanJob &job, uint8_t **cursor, uint8_t *end);

// The widest path this processor runs.
ScanCoderFn BestScanCoder();

}  // namespace mjpg
