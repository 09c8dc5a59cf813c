// The estimates Hybrid-A* orders its poses by, both lengths in cells: the
// shortest curve to the goal as if there were no obstacles (from a table
// around the goal, one per turning radius, heading count and motion model,
// shared by the planners of the process and filled as it is read), and
// the cost of the cheapest 8-connected way to the goal's cell around the
// obstacles (a distance field on the costmap, grown once per goal:
// hybrid_astar.hpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "curves.hpp"

namespace gridsearch::vehicle {

class CurveTable {
public:
    // radius: the turning radius in cells; the table covers poses up to
    // about four radii from the goal (at least 8 cells, at most 80). Its
    // entries are filled as they are first read (by any thread: each is
    // one value, written whole, the same whoever writes it).
    CurveTable(double radius, int headings, bool reverse)
        : radius_(radius),
          headings_(headings),
          reverse_(reverse),
          step_(TWO_PI / headings),
          reach_(reach_for(radius)),
          lengths_(std::size_t(2 * reach_ + 1) * std::size_t(reach_ + 1) * std::size_t(headings)) {
        for (auto& v : lengths_) v.store(-1.0f, std::memory_order_relaxed);
    }

    static int32_t reach_for(double radius) {
        return std::clamp(static_cast<int32_t>(std::ceil(std::min(4.0 * radius, 1e6))) + 2, 8, 80);
    }
    static std::size_t bytes_for(double radius, int headings) {
        const auto r = std::size_t(reach_for(radius));
        return (2 * r + 1) * (r + 1) * std::size_t(headings) * sizeof(float);
    }

    // The curve's length from (x, y, theta), in the goal's frame (cells).
    double operator()(double x, double y, double theta) const {
        if (y < 0.0) {  // the mirror image is as long
            y = -y;
            theta = -theta;
        }
        const double i = std::nearbyint(x), j = std::nearbyint(y);
        if (std::fabs(i) > reach_ || j > reach_) return std::hypot(x, y);
        int k = static_cast<int>(std::nearbyint(positive(theta) / step_));
        if (k >= headings_) k -= headings_;
        const std::size_t at =
            (std::size_t(j) * std::size_t(2 * reach_ + 1) + std::size_t(int32_t(i) + reach_)) * std::size_t(headings_) +
            std::size_t(k);
        float v = lengths_[at].load(std::memory_order_relaxed);
        if (v < 0.0f) {
            v = static_cast<float>(shortest_curve({i, j, k * step_}, {}, radius_, reverse_).length * radius_);
            lengths_[at].store(v, std::memory_order_relaxed);
        }
        return v;
    }

private:
    double radius_;
    int headings_;
    bool reverse_;
    double step_;
    int32_t reach_;
    mutable std::vector<std::atomic<float>> lengths_;  // -1: not yet
};

// The table for a radius (cells), heading count and motion model, made on
// first use and kept for the next plans.
inline std::shared_ptr<const CurveTable> curve_table(double radius, int headings, bool reverse) {
    static std::mutex guard;
    static std::map<std::tuple<double, int, bool>, std::shared_ptr<const CurveTable>> made;
    const auto key = std::make_tuple(radius, headings, reverse);
    std::lock_guard<std::mutex> lock(guard);
    // A process that plans for many cars keeps at most 256 MB of tables
    // (a table in use lives on with its plan).
    static std::size_t bytes = 0;
    if (made.find(key) == made.end()) {
        const std::size_t more = CurveTable::bytes_for(radius, headings);
        if (bytes + more > (std::size_t(256) << 20)) {
            made.clear();
            bytes = 0;
        }
        bytes += more;
    }
    auto& table = made[key];
    if (!table) table = std::make_shared<const CurveTable>(radius, headings, reverse);
    return table;
}

}  // namespace gridsearch::vehicle
