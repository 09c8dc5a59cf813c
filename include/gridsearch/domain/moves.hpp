// The sweep of 2D moves and the move distances every estimate is made of.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gridsearch {

// 2D moves: one sweep around the cell, starting with (+1, +1).
inline constexpr int32_t DX[8] = {1, 1, 1, 0, -1, -1, -1, 0};
inline constexpr int32_t DY[8] = {1, 0, -1, -1, -1, 0, 1, 1};

// Octile distance in the form min * (sqrt2 - 2) + (a + b): product first, then the sum.
inline double octile2D(int32_t a, int32_t b) {
    return static_cast<double>(std::min(a, b)) * -0.5857864376269049 + static_cast<double>(a + b);
}

inline double chebyshev2D(int32_t a, int32_t b) { return static_cast<double>(std::max(a, b)); }

inline double octile3D(int32_t a, int32_t b, int32_t c) {
    int32_t lo = std::min(a, std::min(b, c));
    int32_t hi = std::max(a, std::max(b, c));
    int32_t mid = std::max(std::min(a, b), std::min(std::max(a, b), c));
    return (static_cast<double>(lo) * 1.7320508075688772 + static_cast<double>(mid - lo) * 1.4142135623730951) +
           static_cast<double>(hi - mid);
}

inline double chebyshev3D(int32_t a, int32_t b, int32_t c) { return static_cast<double>(std::max(a, std::max(b, c))); }

inline int32_t absdiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

}  // namespace gridsearch
