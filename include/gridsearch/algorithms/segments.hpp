// Paths made of straight segments between cell centres: their cost, every
// cell they cross, the turning points of a chain of cells, and smoothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../base/grid.hpp"
#include "../base/result.hpp"
#include "../base/stop.hpp"
#include "../domain/sight.hpp"

namespace gridsearch {

template <int Dim>
using CellPath = std::vector<std::array<int32_t, Dim>>;

template <int Dim>
At at_cell(const GridView<Dim>& g, const std::array<int32_t, Dim>& c) {
    const int32_t z = Dim == 3 ? c[Dim - 1] : 0;
    return {g.index(c[0], c[1], z), c[0], c[1], z};
}

// The sum of the segments' costs, in order; +inf when one has no sight.
template <int Dim>
double path_cost(const SegmentCost<Dim>& cost, const CellPath<Dim>& points) {
    const GridView<Dim>& g = cost.sight().grid();
    double sum = 0.0;
    for (std::size_t k = 1; k < points.size(); ++k)
        sum = sum + cost(at_cell<Dim>(g, points[k - 1]), at_cell<Dim>(g, points[k]));
    return sum;
}

// The points without those that lie on the straight line between their
// neighbours, between them: the same segments, as few points as turn.
template <int Dim>
CellPath<Dim> turning_points(const CellPath<Dim>& points) {
    CellPath<Dim> out;
    for (const auto& p : points) {
        if (out.size() >= 2) {
            const auto& a = out[out.size() - 2];
            const auto& b = out.back();
            int64_t u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
            for (int d = 0; d < Dim; ++d) {
                u[d] = int64_t(b[d]) - a[d];
                v[d] = int64_t(p[d]) - b[d];
            }
            const bool straight = u[1] * v[2] == u[2] * v[1] && u[2] * v[0] == u[0] * v[2] &&
                                  u[0] * v[1] == u[1] * v[0] && u[0] * v[0] + u[1] * v[1] + u[2] * v[2] > 0;
            if (straight) out.pop_back();
        }
        if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
}

// Every cell the segments between consecutive points cross, in order, each
// once where segments meet; empty when a segment has no sight.
template <int Dim>
CellPath<Dim> crossed_cells(const Sight<Dim>& sight, const CellPath<Dim>& points, const StopCheck& stop = {}) {
    const GridView<Dim>& g = sight.grid();
    const Coordinates<Dim> at(g);
    CellPath<Dim> out;
    if (points.empty()) return out;
    out.push_back(points[0]);
    StopPoll poll(stop);
    for (std::size_t k = 1; k < points.size(); ++k) {
        bool first = true;
        const bool ok =
            sight.walk(at_cell<Dim>(g, points[k - 1]), at_cell<Dim>(g, points[k]), [&](int32_t i, double, double) {
                poll.tick();
                if (first) {
                    first = false;
                    return;
                }
                const At c = at(i);
                std::array<int32_t, Dim> cell;
                cell[0] = c.x;
                cell[1] = c.y;
                if constexpr (Dim == 3) cell[2] = c.z;
                out.push_back(cell);
            });
        if (!ok) return {};
    }
    return out;
}

// Waypoints of `path` (a chain of cells, each segment between consecutive
// ones with sight) whose segments all have sight and whose cost is never
// above the path's: from each waypoint, the farthest later cell of the path
// that it sees, where the cost so far with that segment is no more than the
// path's up to that cell (summed in the same order, so that rounding cannot
// make the result dearer). Returns the index in `path` of each waypoint.
template <int Dim>
std::vector<std::size_t> smooth_path(const SegmentCost<Dim>& cost, const CellPath<Dim>& path,
                                     const StopCheck& stop = {}) {
    const GridView<Dim>& g = cost.sight().grid();
    std::vector<std::size_t> keep;
    if (path.empty()) return keep;
    std::vector<double> upto(path.size(), 0.0);  // the path's cost up to each cell
    for (std::size_t k = 1; k < path.size(); ++k)
        upto[k] = upto[k - 1] + cost(at_cell<Dim>(g, path[k - 1]), at_cell<Dim>(g, path[k]));
    StopPoll poll(stop);
    std::size_t from = 0;
    double total = 0.0;  // the waypoints' cost so far, never above upto[from]
    keep.push_back(0);
    while (from + 1 < path.size()) {
        const At a = at_cell<Dim>(g, path[from]);
        std::size_t best = from + 1;
        double best_total = total + cost(a, at_cell<Dim>(g, path[from + 1]));
        for (std::size_t k = from + 2; k < path.size(); ++k) {
            poll.tick();
            const double c = cost(a, at_cell<Dim>(g, path[k]));
            if (c == INF) break;
            if (total + c <= upto[k]) {
                best = k;
                best_total = total + c;
            }
        }
        keep.push_back(best);
        from = best;
        total = best_total;
    }
    return keep;
}

// Fewer waypoints for a path of segments over cells of several costs, never
// dearer: where two waypoints b, c between a and d can give way to one
// cell p near them (within `margin` cells of b or of c, each axis) whose
// two segments a-p, p-d see and cost no more than a-b-c-d, the cheapest
// such p takes their place. An any-angle path over a costmap bends often
// by a little to save a little; many of those bends merge at no cost.
// Windows are tried from the start, stepping back after each merge to the
// first window that holds the new point: at most one window a waypoint and
// three a merge, and once done no window of the result can merge.
// `least`: the least cost of a cell, so that a cell whose two segments
// would be dearer even at that cost is passed over unmeasured.
template <int Dim>
CellPath<Dim> merge_bends(const SegmentCost<Dim>& cost, CellPath<Dim> points, double least, int32_t margin = 2,
                          const StopCheck& stop = {}) {
    using Point = std::array<int32_t, Dim>;
    const GridView<Dim>& g = cost.sight().grid();
    StopPoll poll(stop);
    const auto segment = [&](const Point& a, const Point& b) { return cost(at_cell<Dim>(g, a), at_cell<Dim>(g, b)); };
    const auto near = [&](const Point& p, const Point& centre) {
        for (int k = 0; k < Dim; ++k)
            if (std::abs(p[k] - centre[k]) > margin) return false;
        return true;
    };
    std::size_t i = 0;
    while (i + 3 < points.size()) {
        const Point a = points[i], b = points[i + 1], c = points[i + 2], d = points[i + 3];
        const double before = segment(a, b) + segment(b, c) + segment(c, d);
        const At from = at_cell<Dim>(g, a), to = at_cell<Dim>(g, d);
        double best = INF;
        Point chosen{};
        for (int side = 0; side < 2; ++side) {
            const Point& centre = side == 0 ? b : c;
            Point low{}, high{};
            for (int k = 0; k < Dim; ++k) {
                low[k] = std::max<int32_t>(centre[k] - margin, 0);
                high[k] = std::min<int32_t>(centre[k] + margin, static_cast<int32_t>(g.shape[k]) - 1);
            }
            Point p = low;
            while (true) {
                poll.tick();
                if (side == 0 || !near(p, b)) {  // each cell once
                    const At at = at_cell<Dim>(g, p);
                    const double bound = Sight<Dim>::length(from, at) * least + Sight<Dim>::length(at, to) * least;
                    const double first = bound <= before ? cost(from, at) : INF;
                    if (first <= before) {
                        const double both = first + cost(at, to);
                        if (both <= before && both < best) {
                            best = both;
                            chosen = p;
                        }
                    }
                }
                int k = 0;
                for (; k < Dim; ++k) {
                    if (p[k] < high[k]) {
                        ++p[k];
                        break;
                    }
                    p[k] = low[k];
                }
                if (k == Dim) break;
            }
        }
        if (best == INF) {
            ++i;
            continue;
        }
        points[i + 1] = chosen;
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        i = i >= 2 ? i - 2 : 0;  // back to the first window holding the new point
    }
    return points;
}

}  // namespace gridsearch
