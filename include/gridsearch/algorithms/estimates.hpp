// The estimates of the cost still to go (the term added to g), for every
// search: the move distance to one goal or the nearest of several, scaled
// (by w, and by the smallest cell cost on the planner's grids), and a
// caller's per-cell map; and which of them let the radix heap serve.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "../base/grid.hpp"
#include "../base/result.hpp"
#include "../domain/move_set.hpp"
#include "../memory/cells.hpp"

namespace gridsearch {

inline double finite_or_inf(double h) { return std::isfinite(h) ? h : INF; }

// f = w * h + g with h read from the caller's map; non-finite values count as +inf.
struct MapTerm {
    const double* values;
    double w;
    double operator()(const At& a) const { return w * finite_or_inf(values[a.i]); }
};

namespace planning {

// f = g + scale x the least move length to the goal (scale: w, times the
// smallest cell cost on a grid of costs), for the connectivity Conn (0:
// `connectivity`). Unit: 1 when every move has length 1, 0 when not, -1 to
// read `uniform` (fixed at compile time, no branch per estimate).
template <int Dim, int Conn, int Unit = -1>
struct GoalTerm {
    int connectivity;
    bool uniform;
    Cell goal;
    double scale;
    double operator()(const At& a) const {
        const int32_t dx = absdiff(a.x, goal.x), dy = absdiff(a.y, goal.y);
        const int32_t dz = Dim == 3 ? absdiff(a.z, goal.z) : 0;
        return scale * move_distance(Conn != 0 ? Conn : connectivity, Unit < 0 ? uniform : Unit == 1, dx, dy, dz);
    }
};

// The same estimate toward the nearest of several goals: the least over the
// goals when they are few, else the distance to the box around them (both
// consistent).
template <int Dim, int Conn>
struct GoalSetTerm {
    static constexpr std::size_t FEW = 8;
    int connectivity;
    bool uniform;
    const std::vector<Cell>* goals;
    Cell lo, hi;
    double scale;
    double operator()(const At& a) const {
        const int conn = Conn != 0 ? Conn : connectivity;
        if (goals->size() <= FEW) {
            double least = INF;
            for (const Cell& t : *goals) {
                const double d = move_distance(conn, uniform, absdiff(a.x, t.x), absdiff(a.y, t.y),
                                               Dim == 3 ? absdiff(a.z, t.z) : 0);
                least = d < least ? d : least;
            }
            return scale * least;
        }
        return scale * move_distance(conn, uniform, outside(a.x, lo.x, hi.x), outside(a.y, lo.y, hi.y),
                                     Dim == 3 ? outside(a.z, lo.z, hi.z) : 0);
    }
    static int32_t outside(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0); }
};

// The astar and focal modules' estimate: the move distance to the goal times w (1: plain A*),
// with every move of length 1 (Chebyshev) or not (octile).
template <int Dim, bool Uniform>
using DistanceTerm = GoalTerm<Dim, Dim == 2 ? 8 : 26, Uniform ? 1 : 0>;
template <int Dim, bool Uniform>
DistanceTerm<Dim, Uniform> distance_term(const Cell& goal, double w = 1.0) {
    return {Dim == 2 ? 8 : 26, Uniform, goal, w};
}

// The open list a term allows: keys never decrease with the built-in estimate
// and w = 1, so the radix heap serves; any other term takes the binary heap.
template <class Term>
inline constexpr bool consistent_term = false;
template <int Dim, int Conn, int Unit>
inline constexpr bool consistent_term<GoalTerm<Dim, Conn, Unit>> = true;
template <int Dim, int Conn>
inline constexpr bool consistent_term<GoalSetTerm<Dim, Conn>> = true;

}  // namespace planning

}  // namespace gridsearch
