/*
 * Picks the widest scan coder this processor runs, once per process. An AVX-512 path (the fp16 one
 * if present) needs BMI, BMI2, LZCNT and four AVX-512 subsets; otherwise AVX2 plus those bit
 * operations is used, else SSE2.
 */
#include "scan_coders.h"

namespace mjpg {

ScanCoderFn BestScanCoder() {
    static const ScanCoderFn best = [] {
        __builtin_cpu_init();
        const bool bit_ops = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                             __builtin_cpu_supports("lzcnt");
        if (bit_ops && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd")) {
            if (__builtin_cpu_supports("avx512fp16")) return &CodeScanAvx512Fp16;
            return &CodeScanAvx512;
        }
        if (bit_ops && __builtin_cpu_supports("avx2")) return &CodeScanAvx2;
        return &CodeScanSse2;
    }();
    return best;
}

}  // namespace mjpg
