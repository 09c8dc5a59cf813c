// What a car covers, and whether it fits at a pose on a costmap.
//
// A costmap here is nav2's: one byte per cell, 0 free to 252 costlier,
// 253 inscribed, 254 lethal, 255 unknown. Cells of cost >= `blocking_from`
// (254: lethal and unknown; 253: the inscribed zone too) are obstacles, and
// so is everything beyond the map's edge.
//
// Positions are continuous, in cells: u along the columns (x), v along the
// rows (y); cell (row, col) is the square u in [col, col + 1), v in [row,
// row + 1). A footprint is a circle of some radius or a polygon in the
// car's frame (x forward, y left), and it collides at a pose when it
// overlaps an obstacle cell's square (shares a point of its inside with
// it) or the cell under the pose is an obstacle. The test is exact at the
// pose given; the Euclidean distance transform of the obstacles settles
// most poses at once (far from every obstacle, or with one inside the
// largest circle the footprint holds), and only the rest look at the
// obstacle cells near the footprint.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "../algorithms/distance_transform.hpp"
#include "../base/stop.hpp"
#include "curves.hpp"

namespace gridsearch::vehicle {

inline constexpr uint8_t LETHAL = 254;
inline constexpr uint8_t INSCRIBED = 253;

struct Footprint {
    double radius = 0.0;                         // a circle (metres), when polygon is empty
    std::vector<std::array<double, 2>> polygon;  // vertices (metres, car frame), in order
};

// Whether (x, y) lies inside the polygon (even-odd rule).
inline bool inside(const std::vector<std::array<double, 2>>& poly, double x, double y) {
    bool in = false;
    const std::size_t n = poly.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// The distance from the origin to segment ab.
inline double distance_to_segment(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? -(a[0] * dx + a[1] * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a[0] + t * dx, a[1] + t * dy);
}

// A footprint checked in metres: a finite radius >= 0, or a polygon of at
// least three finite vertices with some area.
inline void check_footprint(const Footprint& f) {
    if (f.polygon.empty()) {
        if (!(f.radius >= 0.0 && f.radius <= 1e6))
            throw std::invalid_argument("footprint radius must be >= 0 and at most 1e6 m, got " +
                                        std::to_string(f.radius));
        return;
    }
    if (f.polygon.size() < 3)
        throw std::invalid_argument("footprint polygon must have at least 3 vertices, got " +
                                    std::to_string(f.polygon.size()));
    const auto& p = f.polygon;
    const std::size_t n = p.size();
    double area = 0.0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        for (double v : p[i])
            if (!(std::fabs(v) <= 1e6))
                throw std::invalid_argument("footprint polygon vertices must be finite and within 1e6 m");
        area += p[j][0] * p[i][1] - p[i][0] * p[j][1];
    }
    if (!(std::fabs(area) > 0.0)) throw std::invalid_argument("footprint polygon has no area");
    // A simple polygon: no two edges meet but neighbours at their shared
    // vertex (a star or a polygon listed twice would leave holes).
    const auto side = [](const std::array<double, 2>& a, const std::array<double, 2>& b,
                         const std::array<double, 2>& c) {
        const double v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        return (v > 0.0) - (v < 0.0);
    };
    const auto on = [](const std::array<double, 2>& a, const std::array<double, 2>& b,
                       const std::array<double, 2>& c) {  // c on segment ab, given collinear
        return std::min(a[0], b[0]) <= c[0] && c[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= c[1] &&
               c[1] <= std::max(a[1], b[1]);
    };
    const auto meet = [&](const std::array<double, 2>& a, const std::array<double, 2>& b,
                          const std::array<double, 2>& c, const std::array<double, 2>& d) {
        const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
        if (s1 != s2 && s3 != s4 && s1 * s2 <= 0 && s3 * s4 <= 0 && (s1 || s2 || s3 || s4)) return true;
        return (s1 == 0 && on(a, b, c)) || (s2 == 0 && on(a, b, d)) || (s3 == 0 && on(c, d, a)) ||
               (s4 == 0 && on(c, d, b));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto &a = p[i], &b = p[(i + 1) % n];
        if (a == b) throw std::invalid_argument("footprint polygon repeats a vertex");
        for (std::size_t j = i + 1; j < n; ++j) {
            const auto &c = p[j], &d = p[(j + 1) % n];
            const bool next = j == i + 1, wraps = i == 0 && j == n - 1;
            if (next || wraps) {
                // Neighbours share one vertex; they must not fold back along each other.
                const auto& shared = next ? b : a;
                const auto& other = next ? d : c;
                const auto& mine = next ? a : b;
                if (side(mine, shared, other) == 0 && on(mine, other, shared) == false)
                    throw std::invalid_argument("footprint polygon must not cross itself");
                continue;
            }
            if (meet(a, b, c, d)) throw std::invalid_argument("footprint polygon must not cross itself");
        }
    }
}

class Collision {
public:
    // costs: rows x cols bytes, copied; resolution: metres per cell.
    Collision(std::vector<uint8_t> costs, int32_t rows, int32_t cols, double resolution, const Footprint& footprint,
              uint8_t blocking_from, const StopCheck& stop = {})
        : costs_(std::move(costs)), rows_(rows), cols_(cols), blocking_from_(blocking_from) {
        check_footprint(footprint);
        radius_ = footprint.radius / resolution;
        for (const auto& p : footprint.polygon) polygon_.push_back({p[0] / resolution, p[1] / resolution});
        if (polygon_.empty()) {
            outer_ = inner_ = radius_;
        } else {
            outer_ = 0.0;
            for (const auto& p : polygon_) outer_ = std::max(outer_, std::hypot(p[0], p[1]));
            inner_ = 0.0;
            if (inside(polygon_, 0.0, 0.0)) {
                inner_ = outer_;
                for (std::size_t i = 0, j = polygon_.size() - 1; i < polygon_.size(); j = i++)
                    inner_ = std::min(inner_, distance_to_segment(polygon_[j], polygon_[i]));
            }
        }
        std::vector<uint8_t> blocked(costs_.size());
        for (std::size_t i = 0; i < costs_.size(); ++i) blocked[i] = costs_[i] >= blocking_from_;
        clearance_.assign(costs_.size(), 0.0);
        if (!costs_.empty())
            distance_transform<2>(blocked.data(), std::array<int64_t, 2>{int64_t(rows_), int64_t(cols_)},
                                  clearance_.data(), nullptr, TransformOptions{}, stop);
    }

    int32_t rows() const { return rows_; }
    int32_t cols() const { return cols_; }
    uint8_t cost(int32_t row, int32_t col) const { return costs_[std::size_t(row) * std::size_t(cols_) + col]; }
    const std::vector<uint8_t>& costs() const { return costs_; }
    // Cells from the centre of cell i to the nearest obstacle cell's centre.
    double clearance(std::size_t i) const { return clearance_[i]; }
    bool obstacle(int32_t row, int32_t col) const {
        return row < 0 || col < 0 || row >= rows_ || col >= cols_ || cost(row, col) >= blocking_from_;
    }
    // The radius of the largest circle about the car's origin inside the
    // footprint, and of the smallest holding it (cells).
    double inner() const { return inner_; }
    double outer() const { return outer_; }

    // How far (cells) the car's origin may move from (u, v), in any
    // direction and at any heading, with the footprint still fitting; <= 0
    // when that is not known. One look at the distance transform.
    double slack(double u, double v) const {
        if (!(u >= 0.0 && v >= 0.0 && u < cols_ && v < rows_)) return 0.0;
        const int32_t col = static_cast<int32_t>(u), row = static_cast<int32_t>(v);
        const double edge = std::min({u + 0.5, v + 0.5, cols_ + 0.5 - u, rows_ + 0.5 - v});
        const double off = std::hypot(u - (col + 0.5), v - (row + 0.5));
        const double c = clearance_[std::size_t(row) * std::size_t(cols_) + col];
        return std::min(c - off, edge) - HALF_DIAGONAL - outer_;
    }

    // Whether the footprint fits at (u, v, theta); counted in checks().
    bool fits(double u, double v, double theta) const {
        ++checks_;
        if (!(u >= 0.0 && v >= 0.0 && u < cols_ && v < rows_)) return false;
        const int32_t col = static_cast<int32_t>(u), row = static_cast<int32_t>(v);
        if (cost(row, col) >= blocking_from_) return false;
        // Obstacle centres beyond the edge are at least this far.
        const double edge = std::min({u + 0.5, v + 0.5, cols_ + 0.5 - u, rows_ + 0.5 - v});
        const double off = std::hypot(u - (col + 0.5), v - (row + 0.5));
        const double c = clearance_[std::size_t(row) * std::size_t(cols_) + col];
        // A lower bound on the distance to the nearest obstacle centre; an
        // obstacle's square comes half a diagonal nearer.
        const double nearest = std::min(c - off, edge);
        if (nearest - HALF_DIAGONAL >= outer_) return true;
        if (polygon_.empty()) {
            if (radius_ == 0.0) return true;
            const double r2 = radius_ * radius_;
            return !any_cell(u, v, radius_ + HALF_DIAGONAL, [&](double cx, double cy) {
                const double dx = std::clamp(u, cx - 0.5, cx + 0.5) - u, dy = std::clamp(v, cy - 0.5, cy + 0.5) - v;
                return dx * dx + dy * dy < r2;
            });
        }
        if (c + off < inner_) return false;  // that obstacle centre lies inside the inner circle
        const double cs = std::cos(theta), sn = std::sin(theta);
        std::array<std::array<double, 2>, 16> local{};
        std::vector<std::array<double, 2>> more;
        std::array<double, 2>* at = local.data();
        if (polygon_.size() > local.size()) {
            more.resize(polygon_.size());
            at = more.data();
        }
        for (std::size_t k = 0; k < polygon_.size(); ++k)
            at[k] = {u + cs * polygon_[k][0] - sn * polygon_[k][1], v + sn * polygon_[k][0] + cs * polygon_[k][1]};
        const std::size_t n = polygon_.size();
        return !any_cell(u, v, outer_ + HALF_DIAGONAL, [&](double cx, double cy) {
            // Into the car's frame for the centre; the edges against the square.
            if (inside(polygon_, cs * (cx - u) + sn * (cy - v), -sn * (cx - u) + cs * (cy - v))) return true;
            for (std::size_t i = 0, j = n - 1; i < n; j = i++)
                if (crosses_square(at[j], at[i], cx, cy)) return true;
            return false;
        });
    }

    int64_t checks() const { return checks_; }
    void reset_checks() const { checks_ = 0; }

private:
    static constexpr double HALF_DIAGONAL = 0.70710678118654757;

    // Whether segment ab passes through the inside of the cell square
    // centred on (cx, cy) (Liang-Barsky clipping against its four sides).
    static bool crosses_square(const std::array<double, 2>& a, const std::array<double, 2>& b, double cx, double cy) {
        double t0 = 0.0, t1 = 1.0;
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const auto clip = [&](double p, double q) {  // keeps the t with p t < q
            if (p == 0.0) return q > 0.0;
            const double r = q / p;
            if (p < 0.0) {
                if (r >= t1) return false;
                t0 = std::max(t0, r);
            } else {
                if (r <= t0) return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        return clip(-dx, a[0] - (cx - 0.5)) && clip(dx, cx + 0.5 - a[0]) && clip(-dy, a[1] - (cy - 0.5)) &&
               clip(dy, cy + 0.5 - a[1]) && t0 < t1;
    }

    // Whether an obstacle cell whose centre lies within `reach` of (u, v)
    // along each axis meets `covers(centre x, centre y)`.
    template <class Covers>
    bool any_cell(double u, double v, double reach, Covers&& covers) const {
        const int32_t c0 = static_cast<int32_t>(std::floor(u - reach - 0.5)),
                      c1 = static_cast<int32_t>(std::ceil(u + reach - 0.5));
        const int32_t r0 = static_cast<int32_t>(std::floor(v - reach - 0.5)),
                      r1 = static_cast<int32_t>(std::ceil(v + reach - 0.5));
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                if (obstacle(r, c) && covers(c + 0.5, r + 0.5)) return true;
        return false;
    }

    std::vector<uint8_t> costs_;
    int32_t rows_, cols_;
    uint8_t blocking_from_;
    double radius_ = 0.0;
    std::vector<std::array<double, 2>> polygon_;
    double inner_ = 0.0, outer_ = 0.0;
    std::vector<double> clearance_;
    mutable int64_t checks_ = 0;
};

}  // namespace gridsearch::vehicle
