// Overflow-checked size arithmetic for the readers and the frame layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vex::mjpg::picture::detail {

inline std::optional<size_t> mul(size_t a, size_t b) {
    size_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<size_t> add(size_t a, size_t b) {
    size_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<size_t> mul_add(size_t a, size_t b, size_t c) {
    auto p = mul(a, b);
    return p ? add(*p, c) : std::nullopt;
}

}  // namespace vex::mjpg::picture::detail
