// The clocks the benchmarks measure with.
#pragma once

#include <time.h>

#include <chrono>

namespace vex::bench {

// CPU time of the whole process (every thread), in seconds.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A steady wall clock, in seconds.
inline double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace vex::bench
