// Line of sight between cell centres, and what the straight segment between
// two centres crosses and costs.
//
// A segment has sight when it crosses the interior of no blocked cell and
// does not squeeze through a point where blocked cells pinch the free space:
// where it passes from one cell to another across a lattice edge (3D) or
// corner, the cell it leaves and the cell it enters must be joined, through
// free cells around that point, by cells sharing faces. In 2D: a segment
// through a corner where two blocked cells touch diagonally has no sight,
// one beside a single blocked cell has. Cell centres never lie on a cell
// border, so no segment between them runs along one.
//
// The walk is exact: the parameter t at which the segment crosses the k-th
// plane of an axis that changes by n cells is (2k - 1) / 2n, and crossings
// are ordered by comparing integers; simultaneous crossings (a corner) are
// found as ties, never by rounding.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "../base/grid.hpp"
#include "../base/result.hpp"
#include "../memory/cells.hpp"
#include "move_set.hpp"

namespace gridsearch {

// Whether a step from cell `from` across `axes` planes at once (1 to 3; `o`:
// the linear offsets of the axes' unit steps) may be taken: the target is
// walkable and, across an edge or a corner, joined to `from` by free cells
// around the crossing point that share faces.
template <int Dim>
inline bool passable(const GridView<Dim>& g, int32_t from, const int32_t* o, int axes) {
    if (axes == 1) return g.free(from + o[0]);
    if (Dim == 2 || axes == 2) return g.free(from + o[0] + o[1]) && (g.free(from + o[0]) || g.free(from + o[1]));
    if (!g.free(from + o[0] + o[1] + o[2])) return false;
    // Around a corner of the 2 x 2 x 2 block, `from` and the opposite cell
    // are joined exactly when some cell one step away is free together with
    // a cell one step further that it shares a face with.
    for (int a = 0; a < 3; ++a) {
        const int32_t one = from + o[a];
        if (!g.free(one)) continue;
        for (int b = 0; b < 3; ++b)
            if (b != a && g.free(one + o[b])) return true;
    }
    return false;
}

// Where a walk along a 2D segment that changes both axes (nx, ny cells) is:
// the crossings made of each axis, the ticks of the next ones (crossing k of
// axis 0 comes at tick (2k - 1) ny, of axis 1 at (2k - 1) nx) and the cell.
struct PlaneWalk {
    PlaneWalk(const At& a, const At& b, int32_t stride)
        : nx(std::llabs(int64_t(b.x) - a.x)),
          ny(std::llabs(int64_t(b.y) - a.y)),
          s0(b.x < a.x ? -stride : stride),
          s1(b.y < a.y ? -1 : 1),
          t0(ny),
          t1(nx),
          at(a.i) {}

    void step0() {
        at += s0;
        t0 += 2 * ny;
        ++k0;
    }
    void step1() {
        at += s1;
        t1 += 2 * nx;
        ++k1;
    }
    // Whether the end lies within r steps on both axes.
    bool near_end(int64_t r) const { return nx - k0 <= r && ny - k1 <= r; }
    // Moves on over the square of r steps around the cell, the end not in
    // it: by r crossings of the axis that changes most (or those it has
    // left), and by the crossings of the other axis that come no later (at
    // most as many: it changes less; a tie is a step through the corner).
    // The walk is monotone on both axes, so every cell between lies in the
    // square. Returns the tick of the last crossing made.
    int64_t pass(int64_t r) {
        int64_t t;
        if (nx >= ny) {
            const int64_t m = nx - k0 < r ? nx - k0 : r;
            k0 += m;
            t = (2 * k0 - 1) * ny;
            const int64_t k = std::min(ny, (t + nx) / (2 * nx));
            at += static_cast<int32_t>(m * s0 + (k - k1) * s1);  // in 64 bits: lands in the grid
            k1 = k;
        } else {
            const int64_t m = ny - k1 < r ? ny - k1 : r;
            k1 += m;
            t = (2 * k1 - 1) * nx;
            const int64_t k = std::min(nx, (t + ny) / (2 * ny));
            at += static_cast<int32_t>((k - k0) * s0 + m * s1);
            k0 = k;
        }
        t0 = (2 * k0 + 1) * ny;
        t1 = (2 * k1 + 1) * nx;
        return t;
    }

    int64_t nx, ny;
    int32_t s0, s1;
    int64_t k0 = 0, k1 = 0;
    int64_t t0, t1;
    int32_t at;
};

template <int Dim>
class Sight {
public:
    explicit Sight(const GridView<Dim>& g)
        : g_(g), stride_{Dim == 2 ? g.cols : g.cols * g.depth, Dim == 2 ? 1 : g.depth, Dim == 2 ? 0 : 1} {}
    // With the grid's room (domain/room.hpp, 2D): walk_plane passes over
    // the squares of cells of the least cost instead of visiting them.
    Sight(const GridView<Dim>& g, const uint8_t* room) : Sight(g) { room_ = room; }

    const GridView<Dim>& grid() const { return g_; }

    // Walks the segment from the centre of a to the centre of b: visit(index,
    // t0, t1) for each cell it crosses, in order, with the part [t0, t1] of
    // the segment inside it. Stops at the first crossing it may not make;
    // true when it reached b. a must be walkable.
    template <class Visit>
    bool walk(const At& a, const At& b, Visit&& visit) const {
        constexpr int Axes = Dim;
        const int32_t d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        // The k-th crossing of an axis that changes by n cells comes at
        // t = (2k - 1) / 2n = T / 2N, with N the product of the nonzero n and
        // T = (2k - 1) N / n, an integer below 2^33 (N is at most the cell
        // count): T starts at N / n and grows by 2N / n a crossing.
        int64_t n[Axes], next[Axes], grow[Axes], whole = 1;
        int32_t step[Axes];
        for (int ax = 0; ax < Axes; ++ax) {
            n[ax] = std::llabs(static_cast<int64_t>(d[ax]));
            if (n[ax] != 0) whole *= n[ax];
            step[ax] = d[ax] < 0 ? -stride_[ax] : stride_[ax];
        }
        for (int ax = 0; ax < Axes; ++ax) {
            next[ax] = n[ax] != 0 ? whole / n[ax] : NEVER;
            grow[ax] = 2 * (n[ax] != 0 ? whole / n[ax] : 0);
        }
        const double span = 2.0 * static_cast<double>(whole);
        int32_t at = a.i;
        double t0 = 0.0;
        for (;;) {
            int64_t first = next[0];
            for (int ax = 1; ax < Axes; ++ax) first = next[ax] < first ? next[ax] : first;
            if (first == NEVER) {
                visit(at, t0, 1.0);
                return true;
            }
            const double t1 = static_cast<double>(first) / span;
            visit(at, t0, t1);
            int32_t o[3] = {0, 0, 0};
            int axes = 0;
            for (int ax = 0; ax < Axes; ++ax) {
                if (next[ax] != first) continue;
                o[axes++] = step[ax];
                next[ax] = --n[ax] == 0 ? NEVER : next[ax] + grow[ax];
            }
            if (axes == 1) {
                if (!g_.free(at + o[0])) return false;
            } else if (!passable(g_, at, o, axes)) {
                return false;
            }
            for (int m = 0; m < axes; ++m) at += o[m];
            t0 = t1;
        }
    }

    // walk for a 2D segment that changes both axes, in integers: visit(index,
    // ticks) for each cell, the part of the segment inside it being ticks /
    // (2 nx ny) of it (nx, ny the cells it changes by). The k-th crossing of
    // axis 0 comes at tick (2k - 1) ny, of axis 1 at (2k - 1) nx; once an
    // axis has made its crossings its tick is above every other, so the loop
    // ends by arriving. (clear() has the same loop without the ticks.) With
    // the grid's room, runs of plain cells (room.hpp) are passed over and
    // given to plain(ticks) as a whole instead.
    template <class Visit, class Plain>
    bool walk_plane(const At& a, const At& b, Visit&& visit, Plain&& plain) const {
        PlaneWalk w(a, b, stride_[0]);
        int64_t last = 0;
        const uint8_t* room = room_;
        while (w.at != b.i) {
            if (room != nullptr && room[w.at] >= 3) {
                const int64_t r = room[w.at] - 1;
                if (w.near_end(r)) {
                    plain(2 * w.nx * w.ny - last);
                    return true;
                }
                const int64_t t = w.pass(r);
                plain(t - last);
                last = t;
                continue;
            }
            const int64_t t = w.t0 < w.t1 ? w.t0 : w.t1;
            visit(w.at, t - last);
            last = t;
            if (w.t0 < w.t1) {
                w.step0();
            } else if (w.t1 < w.t0) {
                w.step1();
            } else {
                if (!g_.free(w.at + w.s0) && !g_.free(w.at + w.s1)) return false;
                w.step0();
                w.step1();
            }
            if (!g_.free(w.at)) return false;
        }
        visit(w.at, 2 * w.nx * w.ny - last);
        return true;
    }

    bool clear(const At& a, const At& b) const {
        if constexpr (Dim == 2) {
            if (a.x != b.x && a.y != b.y) return clear_2d(a, b);
        }
        return walk(a, b, [](int32_t, double, double) {});
    }

    static double length(const At& a, const At& b) {
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

private:
    static constexpr int64_t NEVER = INT64_MAX;

    // walk_plane's loop without the ticks (a separate loop: the sight
    // check of the searches is the hottest loop here).
    bool clear_2d(const At& a, const At& b) const {
        const int64_t nx = std::llabs(int64_t(b.x) - a.x), ny = std::llabs(int64_t(b.y) - a.y);
        const int32_t s0 = b.x < a.x ? -stride_[0] : stride_[0], s1 = b.y < a.y ? -1 : 1;
        int64_t t0 = ny, t1 = nx;
        int32_t at = a.i;
        while (at != b.i) {
            if (t0 < t1) {
                at += s0;
                t0 += 2 * ny;
            } else if (t1 < t0) {
                at += s1;
                t1 += 2 * nx;
            } else {
                if (!g_.free(at + s0) && !g_.free(at + s1)) return false;
                at += s0 + s1;
                t0 += 2 * ny;
                t1 += 2 * nx;
            }
            if (!g_.free(at)) return false;
        }
        return true;
    }

    GridView<Dim> g_;
    int32_t stride_[3];
    const uint8_t* room_ = nullptr;  // 2D: the grid's room, or null
};

// The cost of a segment, +inf without sight: its length times the one cost
// of every walkable cell (`costs` null), or the length inside each cell
// times that cell's cost. A step to a neighbour costs L x (cost[a] +
// cost[b]) / 2, the same number as the planner's "mean" model gives it.
template <int Dim>
class SegmentCost {
public:
    // `room`: the grid's room for the walks that sum costs (2D), or null.
    SegmentCost(const GridView<Dim>& g, const double* costs, double same, const uint8_t* room = nullptr)
        : sight_(g, room), costs_(costs), same_(same) {}
    // With a room it keeps alive while it is used (or none).
    SegmentCost(const GridView<Dim>& g, const double* costs, double same,
                std::shared_ptr<const std::vector<uint8_t>> room)
        : SegmentCost(g, costs, same, room ? room->data() : nullptr) {
        room_ = std::move(room);
    }

    const Sight<Dim>& sight() const { return sight_; }
    bool same() const { return costs_ == nullptr; }

    double operator()(const At& a, const At& b) const {
        const double len = Sight<Dim>::length(a, b);
        if (costs_ == nullptr) return sight_.clear(a, b) ? len * same_ : INF;
        if (std::abs(b.x - a.x) <= 1 && std::abs(b.y - a.y) <= 1 && std::abs(b.z - a.z) <= 1) {
            if (!sight_.clear(a, b)) return INF;
            return len * ((costs_[a.i] + costs_[b.i]) * 0.5);
        }
        double sum = 0.0;
        if constexpr (Dim == 2) {
            if (a.x != b.x && a.y != b.y) {
                // The ticks in cells of the least cost counted apart, in
                // integers, so that runs of them may be passed over.
                int64_t least = 0;
                const bool ok = sight_.walk_plane(
                    a, b,
                    [&](int32_t i, int64_t ticks) {
                        if (costs_[i] == same_)
                            least += ticks;
                        else
                            sum += costs_[i] * static_cast<double>(ticks);
                    },
                    [&](int64_t ticks) { least += ticks; });
                const double whole = 2.0 * std::abs(b.x - a.x) * std::abs(b.y - a.y);
                return ok ? (same_ * static_cast<double>(least) + sum) / whole * len : INF;
            }
        }
        const bool ok = sight_.walk(a, b, [&](int32_t i, double t0, double t1) { sum += costs_[i] * (t1 - t0); });
        return ok ? sum * len : INF;
    }

private:
    Sight<Dim> sight_;
    const double* costs_;                               // null: every walkable cell costs same_
    double same_;                                       // the least cost of a walkable cell
    std::shared_ptr<const std::vector<uint8_t>> room_;  // the room sight_ reads, when kept here
};

// The neighbours of any-angle search: every cell one step away on each
// axis (8 in 2D, 26 in 3D) that a segment from the cell's centre sees,
// with the step's cost by SegmentCost's rule; no cost limit.
template <int Dim>
class SightMoves {
public:
    SightMoves(const GridView<Dim>& g, const double* costs, double same) : costs_(costs), same_(same) {
        const MoveSet<Dim> set = make_moves<Dim>(g, Dim == 2 ? 8 : 26, false);
        const int32_t stride[3] = {Dim == 2 ? g.cols : g.cols * g.depth, Dim == 2 ? 1 : g.depth, 1};
        count_ = set.count;
        for (int k = 0; k < count_; ++k) {
            Move& m = move_[k];
            const PlanMove& p = set.move[k];
            for (int ax = 0; ax < 3; ++ax) {
                m.d[ax] = p.d[ax];
                if (p.d[ax] != 0) m.o[m.axes++] = p.d[ax] * stride[ax];
            }
            m.offset = p.offset;
            m.length = p.length;
        }
    }

    template <class Fn>
    void operator()(const GridView<Dim>& g, const At& c, Fn&& fn) const {
        bool inside = c.x > 0 && c.x < g.rows - 1 && c.y > 0 && c.y < g.cols - 1;
        if constexpr (Dim == 3) inside = inside && c.z > 0 && c.z < g.depth - 1;
        for (int k = 0; k < count_; ++k) {
            const Move& m = move_[k];
            const int32_t nx = c.x + m.d[0], ny = c.y + m.d[1], nz = c.z + m.d[2];
            if (!inside) {
                if (!in_range(nx, g.rows) || !in_range(ny, g.cols)) continue;
                if (Dim == 3 && !in_range(nz, g.depth)) continue;
            }
            if (!passable(g, c.i, m.o, m.axes)) continue;
            const int32_t n = c.i + m.offset;
            fn(nx, ny, nz, n, costs_ == nullptr ? m.length * same_ : m.length * ((costs_[c.i] + costs_[n]) * 0.5));
        }
    }
    static constexpr bool admit(double) { return true; }

private:
    struct Move {
        int32_t d[3];
        int32_t o[3];
        int axes = 0;
        int32_t offset;
        double length;
    };
    Move move_[26];
    int count_ = 0;
    const double* costs_;
    double same_;
};

}  // namespace gridsearch
