// Lazy Theta* (Nash, Koenig & Tovey 2010): any-angle search over the
// skeleton. Its relaxation (SightRelax) gives a successor the expanded
// cell's parent as its own parent, as if that parent saw it; the driver
// checks that sight only when the successor is popped, and then takes the
// cheaper of the segment and the best step from a closed neighbour. (On a
// grid of costs the relaxation costs the segment at once: Theta*.)
//
// A popped entry whose cost grows by that check goes back into the open
// list with its true cost instead of being expanded, so every cell is
// expanded with a cost no higher than its cheapest path of single steps:
// the path found never costs more than the 8- (26-) neighbour optimum.
#pragma once

#include <cmath>
#include <cstdint>

#include "../base/grid.hpp"
#include "../base/stop.hpp"
#include "../domain/sight.hpp"
#include "../engine/search.hpp"
#include "../memory/cells.hpp"
#include "../memory/heap.hpp"
#include "best_first.hpp"

namespace gridsearch {

// A reached cell whose parent is not yet known to see it; the bit is the
// FOCAL flag's, which no other search here uses. Reaching the cell again
// clears it.
inline constexpr uint8_t UNSEEN = IN_FOCAL;

// The relaxation: through the expanded cell's parent p when that is no
// dearer than through the cell itself. On a grid of one cost, lazily: the
// segment from p is taken to be seen, at its cost (its length x the cost),
// and the driver checks that when the successor is popped. On a grid of
// costs the segment is costed (and its sight checked) here, where its
// length x the least cost says it could win (Theta*): a bound the driver
// would check instead is so loose near costly cells that most cells would
// go back into the open list. from() is told the expanded cell first.
template <int Dim>
struct SightRelax {
    static constexpr bool hears_cell = true;   // from() is told the expanded cell
    double least = 0.0;                        // the least cost of a unit of length
    const SegmentCost<Dim>* costed = nullptr;  // a grid of costs: segments costed when relaxed

    bool lazy() const { return costed == nullptr; }

    template <class S>
    void from(const S& s, const At& c) {
        parent = s.cells().parent(c);
        if (parent >= 0) {
            p = s.at(parent);
            gp = s.cells().g(p);
        }
    }

    template <class S>
    Relaxed operator()(const S& s, const At& c, double gc, const At& n, double step) const {
        const double through = gc + step;
        if (parent < 0) return {through, c.i};
        double via = gp + least * Sight<Dim>::length(p, n);
        if (costed != nullptr && via <= through) {
            // The segment is not walked where it cannot improve n, nor be
            // the cheaper way where the step does: when its bound is at
            // least n's cost so far, or when n was reached through p
            // already (p is closed, so its cost is final and the segment
            // would cost the same again).
            const auto r = s.cells().ref(n);
            if (reached(s.cells().state(r)) && (via >= s.cells().g(r) || s.cells().parent(n) == parent))
                return {through, c.i};
            via = gp + (*costed)(p, n);
        }
        if (via <= through) return {via, parent};
        return {through, c.i};
    }

private:
    int32_t parent = -1;
    At p{};
    double gp = 0.0;
};

// The cheapest way into c from a closed neighbour: that neighbour's cost
// plus the step, and the neighbour (first in move order among equals);
// {inf, -1} with none. The moves are taken as the same both ways.
template <class S>
Relaxed cheapest_closed(const S& s, const At& c) {
    Relaxed best{INF, -1};
    const auto& cells = s.cells();
    s.moves()(s.grid(), c, [&](int32_t nx, int32_t ny, int32_t nz, int32_t n, double step) {
        const auto r = cells.ref(At{n, nx, ny, nz});
        if (cells.state(r) != CLOSED) return;
        const double g = cells.g(r) + step;
        if (g < best.g) best = {g, n};
    });
    return best;
}

// f = g + the straight distance to the goal x the least cell cost.
struct SightTerm {
    Cell goal;
    double least;
    double operator()(const At& a) const {
        const double dx = goal.x - a.x, dy = goal.y - a.y, dz = goal.z - a.z;
        return least * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

// The frontier: one binary heap by f = g + the straight distance. Taking a
// cell left UNSEEN checks its parent's sight at last: the segment's cost, or
// the best step from a closed neighbour if cheaper. `segment(a, b)`: the
// cost of the segment between two cells, +inf without sight. The Search's
// moves are SightMoves and its relaxation SightRelax (set up by the
// caller); only a lazy one leaves cells UNSEEN, and `lazy` says so.
template <class Segment>
struct LazySight {
    FHeap<Node>& open;
    const SightTerm& term;
    const Segment& segment;
    bool lazy;
    int32_t expanding = -1;  // the cell whose successors are being pushed

    template <class S>
    void start(S& s) {
        open.clear();
        open.push(term(s.at_start()), s.start_entry());
    }
    template <class S, class P>
    bool next(S& s, P& p) {
        if (!live_top(s, open, p)) return false;
        p.g = s.g(p.ref);
        return true;
    }
    // A popped entry whose cost grows by the sight check goes back with its
    // true cost, unless it would come out first again.
    template <class S, class P>
    bool take(S& s, P& p) {
        open.pop();
        auto& cells = s.cells();
        const At c = p.at;
        if (cells.state(p.ref) & UNSEEN) {
            const int32_t parent = cells.parent(c);
            const At a = s.at(parent);
            Relaxed best{cells.g(a) + segment(a, c), parent};
            // The segment as cheap as it could be (always, where it is seen
            // on a grid of one cost): no step is cheaper.
            if (best.g != p.g) {
                const Relaxed step = cheapest_closed(s, c);
                if (step.g < best.g) best = step;
            }
            // Never below p.g: p.g was the least of these when c was reached.
            const uint8_t stamp = cells.reach(p.ref, c, best.g, best.parent);
            if (best.g > p.g && !open.empty()) {
                const double f = term(c) + best.g;
                if (open.top_key() < f) {
                    open.push(f, Node{c.i, stamp});
                    return false;
                }
            }
            p.g = best.g;
        }
        expanding = c.i;
        return true;
    }
    template <class S>
    void push(S& s, const Node& n, const At& a, double g) {
        if (lazy && s.cells().parent(a) != expanding) s.cells().set_in_focal(a);  // UNSEEN
        open.push(term(a) + g, n);
    }
};

template <class Search, class Segment, class Limit = NoLimit>
RunEnd lazy_theta(Search& search, FHeap<Node>& open, const SightTerm& term, const Segment& segment, bool lazy,
                  const Limit& limit = {}) {
    LazySight<Segment> frontier{open, term, segment, lazy};
    return run(search, frontier, limit);
}

}  // namespace gridsearch
