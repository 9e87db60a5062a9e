#include "scan_coders.h"

namespace mjpg {

ScanCoderFn BestScanCoder() {
    static const ScanCoderFn best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return &CodeScanAvx2;
        return &CodeScanSse2;
    }();
    return best;
}

}  // namespace mjpg
