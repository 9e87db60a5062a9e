// The instruction-set paths of the picture path: one table of what each
// needs of the processor, used by the dispatcher, the tests and the
// benchmarks, and the choice of the path a process runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scan_job.h"

namespace vex::mjpg {

// Processor features the paths need, one bit each.
enum CpuFeature : uint32_t {
    kCpuBmi = 1u << 0,
    kCpuBmi2 = 1u << 1,
    kCpuLzcnt = 1u << 2,
    kCpuAvx2 = 1u << 3,
    kCpuAvx512f = 1u << 4,
    kCpuAvx512bw = 1u << 5,
    kCpuAvx512vl = 1u << 6,
    kCpuAvx512cd = 1u << 7,
    kCpuAvx512fp16 = 1u << 8,
};
using CpuFeatures = uint32_t;

struct SimdPath {
    std::string_view name;  // as VEX_MJPG_PATH and the benchmarks' --path take it
    CpuFeatures needs;      // every feature the path's code was built with
    ScanCoderFn scan;

    // The features of `needs` missing from `have` (0: the path runs).
    CpuFeatures Missing(CpuFeatures have) const { return needs & ~have; }
};

// Every path, from the baseline (SSE2, which every x86-64 processor has) to
// the widest.
std::span<const SimdPath> SimdPaths();

// The path of that name, or null.
const SimdPath *FindSimdPath(std::string_view name);

// The features among the above that this processor and operating system
// offer (AVX and AVX-512 only when the system saves their registers).
CpuFeatures ProcessorFeatures();

// Feature names separated by blanks, e.g. "avx512bw avx512fp16".
std::string CpuFeatureNames(CpuFeatures features);

// The environment variable that forces a path.
inline constexpr const char *kPathVariable = "VEX_MJPG_PATH";

struct PathChoice {
    const SimdPath *path;  // never null
    // What was asked for, and why it was not taken when it was not: "" when
    // nothing was asked for or it was honoured.
    std::string requested;
    std::string ignored_because;
};

// The path for a request (a path name, or null or empty for none) on a
// processor with `features`: the named path when the processor runs it,
// otherwise the widest path it runs.
PathChoice ChooseSimdPath(const char *requested, CpuFeatures features);

// The path of this process, chosen once from VEX_MJPG_PATH and the processor.
const PathChoice &ActiveSimdPath();

}  // namespace vex::mjpg
