/*
 * Lists the scan-coder paths by name with the CPU features each requires, and reads which of those
 * features the processor has. Normally the widest path whose requirements are met is used. A name
 * read from the environment variable kPathVariable replaces it only when that path exists and can
 * run here. ChooseSimdPath records the request and, if it was ignored, why, naming the missing
 * features through CpuFeatureNames. ActiveSimdPath evaluates this once and keeps the result.
 */
#include "simd_paths.h"

#include <cstdlib>

#include "scan_coders.h"

namespace vex::mjpg {

namespace {

// Every path above sse2 needs BMI, BMI2 and LZCNT; kAvx512 also adds AVX2.
constexpr CpuFeatures kBitOps = kCpuBmi | kCpuBmi2 | kCpuLzcnt;
constexpr CpuFeatures kAvx512 =
    kBitOps | kCpuAvx2 | kCpuAvx512f | kCpuAvx512bw | kCpuAvx512vl | kCpuAvx512cd;

// Must agree with the instruction sets each unit is compiled for
// (CMakeLists.txt).
constexpr SimdPath kPaths[] = {
    {"sse2", 0, &CodeScanSse2},
    {"avx2", kBitOps | kCpuAvx2, &CodeScanAvx2},
    {"avx512", kAvx512, &CodeScanAvx512},
    {"avx512fp16", kAvx512 | kCpuAvx512fp16, &CodeScanAvx512Fp16},
};

struct FeatureName {
    CpuFeature feature;
    const char *name;
};
// The order here sets the order of the names CpuFeatureNames returns.
constexpr FeatureName kFeatureNames[] = {
    {kCpuBmi, "bmi"},           {kCpuBmi2, "bmi2"},         {kCpuLzcnt, "lzcnt"},
    {kCpuAvx2, "avx2"},         {kCpuAvx512f, "avx512f"},   {kCpuAvx512bw, "avx512bw"},
    {kCpuAvx512vl, "avx512vl"}, {kCpuAvx512cd, "avx512cd"}, {kCpuAvx512fp16, "avx512fp16"},
};

// Keeps the last kPaths entry that lacks nothing, so with kPaths running narrow to wide the widest
// usable path wins. Since sse2 requires nothing, a path is always found.
const SimdPath &WidestRunning(CpuFeatures features) {
    const SimdPath *best = &kPaths[0];
    for (const SimdPath &p : kPaths) {
        if (p.Missing(features) == 0) best = &p;
    }
    return *best;
}

}  // namespace

std::span<const SimdPath> SimdPaths() {
    return kPaths;
}

const SimdPath *FindSimdPath(std::string_view name) {
    for (const SimdPath &p : kPaths) {
        // This is an exact, case-sensitive comparison; the function returns nullptr when no path
        // has that name.
        if (p.name == name) return &p;
    }
    return nullptr;
}

CpuFeatures ProcessorFeatures() {
    // __builtin_cpu_supports takes string literals only, hence one call per
    // feature. It also checks that the system saves the vector registers.
    __builtin_cpu_init();
    CpuFeatures f = 0;
    if (__builtin_cpu_supports("bmi")) f |= kCpuBmi;
    if (__builtin_cpu_supports("bmi2")) f |= kCpuBmi2;
    if (__builtin_cpu_supports("lzcnt")) f |= kCpuLzcnt;
    if (__builtin_cpu_supports("avx2")) f |= kCpuAvx2;
    if (__builtin_cpu_supports("avx512f")) f |= kCpuAvx512f;
    if (__builtin_cpu_supports("avx512bw")) f |= kCpuAvx512bw;
    if (__builtin_cpu_supports("avx512vl")) f |= kCpuAvx512vl;
    if (__builtin_cpu_supports("avx512cd")) f |= kCpuAvx512cd;
    if (__builtin_cpu_supports("avx512fp16")) f |= kCpuAvx512fp16;
    return f;
}

// For example, kCpuBmi2 | kCpuAvx2 gives "bmi2 avx2", and 0 gives an empty string.
std::string CpuFeatureNames(CpuFeatures features) {
    std::string names;
    for (const FeatureName &n : kFeatureNames) {
        if ((features & n.feature) == 0) continue;
        if (!names.empty()) names += ' ';
        names += n.name;
    }
    return names;
}

PathChoice ChooseSimdPath(const char *requested, CpuFeatures features) {
    PathChoice choice{&WidestRunning(features), "", ""};
    // A null or empty request keeps the widest running path, leaving requested and ignored_because
    // empty.
    if (requested == nullptr || *requested == '\0') return choice;
    choice.requested = requested;
    const SimdPath *named = FindSimdPath(requested);
    // An unknown or unrunnable name leaves path at the widest running one; only ignored_because
    // records the refusal.
    if (named == nullptr) {
        choice.ignored_because = "no such path";
    } else if (const CpuFeatures missing = named->Missing(features); missing != 0) {
        choice.ignored_because = "this processor lacks " + CpuFeatureNames(missing);
    } else {
        choice.path = named;
    }
    return choice;
}

const PathChoice &ActiveSimdPath() {
    // Built on the first call only, so later changes to the environment variable have no effect.
    static const PathChoice choice =
        ChooseSimdPath(std::getenv(kPathVariable), ProcessorFeatures());
    return choice;
}

}  // namespace vex::mjpg
