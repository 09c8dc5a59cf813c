// What every best-first search here shares: the open-list entry, the per-cell
// state, the liveness test, closing and counting a cell, relaxing its
// neighbours, the stop check, and the result. A* and focal search differ only
// in how they pick the next entry.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "../memory/cells.hpp"
#include "../base/grid.hpp"
#include "contracts.hpp"
#include "nodes.hpp"
#include "state_space.hpp"
#include "../base/result.hpp"
#include "../base/stop.hpp"

namespace gridsearch {

// Events of a search for whoever wants them: expanded(cell) as each cell is
// expanded, generated(cell, g) as an entry is pushed for it. The default
// listens to nothing and compiles away.
struct NoListener {
    static constexpr void expanded(const At&) {}
    static constexpr void generated(const At&, double) {}
};

// The cells in the order they were expanded, into *out when out is set.
struct ExpansionOrder {
    std::vector<int32_t>* out = nullptr;
    void expanded(const At& c) const {
        if (out != nullptr) out->push_back(c.i);
    }
    static constexpr void generated(const At&, double) {}
};

// How a successor's cost and parent are set, given the expanded cell c
// (reached with cost gc), the successor n and the step's cost: through c,
// the step added. (Any-angle search would try c's parent instead.)
struct Relaxed {
    double g;
    int32_t parent;
};
struct StepRelax {
    template <class S>
    constexpr Relaxed operator()(const S&, const At& c, double gc, const At&, double step) const {
        return {gc + step, c.i};
    }
};

// Reopening a closed state, as a policy: never (the default: with a
// consistent estimate a closed state's cost is final), or whenever a cheaper
// way into it is found (inconsistent estimates, searches whose costs are
// not final when a state is closed). Off, it compiles to nothing.
struct NeverReopen {
    static constexpr bool reopens = false;
};
struct ReopenCheaper {
    static constexpr bool reopens = true;
};

// A relaxation that declares `hears_cell = true` is told the expanded cell
// before its successors are tried (from(search, cell): Lazy Theta* reads the
// cell's parent once).
template <class, class = void>
struct relax_hears_cell : std::false_type {};
template <class R>
struct relax_hears_cell<R, std::void_t<decltype(R::hears_cell)>> : std::bool_constant<R::hears_cell> {};

// Moves: a policy with operator()(grid, cell, fn), or with
// operator()(grid, cell, parent, fn) when it declares with_parent, calling
// fn(nx, ny, nz, n, step) for each successor in its order, and admit(g),
// false for a tentative cost the search must not record.
// Space: the states and their numbering (engine/state_space.hpp). Relax:
// how a successor's cost and parent are set (StepRelax). Reopen: whether a
// closed state is reached again at a lower cost (NeverReopen, ReopenCheaper;
// reopened states may be reached any number of times, so their stamps
// saturate as Saturating's do).
template <int Dim, class Cells, class Moves, class Listener = NoListener, class Space = CellSpace<Dim>,
          class Relax = StepRelax, class Reopen = NeverReopen>
class Search {
    static_assert(contracts::cells<Dim, Cells>, "Cells must meet the per-cell state contract (engine/contracts.hpp)");
    static_assert(contracts::moves<Dim, Moves>, "Moves must meet the successor contract (engine/contracts.hpp)");
    static_assert(contracts::listener<Listener>, "Listener must meet the listener contract (engine/contracts.hpp)");
    static_assert(contracts::state_space<Dim, Space>,
                  "Space must meet the state space contract (engine/contracts.hpp)");
    static_assert(contracts::relax<Relax>, "Relax must meet the relaxation contract (engine/contracts.hpp)");

public:
    using Ref = typename Cells::Ref;

    // `kept`: per-cell arrays kept by a workspace (for Cells that use them).
    Search(const GridView<Dim>& grid, int32_t count, const Cell& start, const Cell& goal, const Moves& moves,
           const StopCheck& stop, FlatStore* kept = nullptr, const Listener& listener = {})
        : Search(grid, count, start, goal, moves, stop, kept, listener, Space(grid)) {}
    // With a state space that needs more than the grid to be built, or a
    // relaxation that holds settings of its own.
    Search(const GridView<Dim>& grid, int32_t count, const Cell& start, const Cell& goal, const Moves& moves,
           const StopCheck& stop, FlatStore* kept, const Listener& listener, const Space& space,
           const Relax& relax = {})
        : grid_(grid),
          cells_(grid_, count, kept),
          start_(start),
          goal_(goal),
          space_(space),
          s_(space_.index(start)),
          t_(space_.index(goal)),
          moves_(moves),
          poll_(stop),
          listener_(listener),
          relax_(relax) {
        start_stamp_ = cells_.reach(at_start(), 0.0, -1);
    }

    Cells& cells() { return cells_; }
    const Cells& cells() const { return cells_; }
    StopPoll& poll() { return poll_; }
    const GridView<Dim>& grid() const { return grid_; }

    At at_start() const { return {s_, start_.x, start_.y, start_.z}; }
    Node start_entry() const { return {s_, start_stamp_}; }

    // The coordinates of a linear cell index.
    At at(int32_t i) const { return space_.at(i); }
    // The cell of a record (open or FOCAL entry).
    template <class E>
    At at(const E& e) const {
        return at(e.cell);
    }

    // An entry is live while it is its open cell's latest push (while its g
    // would equal the cell's best cost).
    template <class E>
    bool live(Ref r, const E& e) const {
        return stamp_of(cells_.state(r)) == e.stamp;
    }
    template <class E>
    bool live(const At& c, const E& e) const {
        return live(cells_.ref(c), e);
    }

    // Closes and counts the cell of a live entry; true when it is the goal.
    bool expand(Ref r, const At& c) {
        listener_.expanded(c);
        cells_.close(r, c);
        poll_.at(static_cast<uint32_t>(++expansions_));
        return c.i == t_;
    }
    bool expand(const At& c) { return expand(cells_.ref(c), c); }

    // Best known cost of a reached cell.
    double g(Ref r) const { return cells_.g(r); }

    // Tries the moves of the expanded cell c, reached with cost gc, in table
    // order. A neighbour that is walkable, open and strictly cheaper through c
    // takes c as its parent; push(entry, cell, g) then files its new entry.
    // (With reopening, so does a closed one.) Successors that depend on how
    // c was reached are given its parent (jumps) or its cost (an arrival
    // time).
    template <class Push>
    void relax(const At& c, double gc, Push&& push) {
        if constexpr (relax_hears_cell<Relax>::value) relax_.from(*this, c);
        const auto each = [&](int32_t nx, int32_t ny, int32_t nz, int32_t n, double step) {
            const At a{n, nx, ny, nz};
            const Ref r = cells_.ref(a);
            const uint8_t st = cells_.state(r);
            if constexpr (!Reopen::reopens) {
                if (st & CLOSED) return;
            }
            const Relaxed via = relax_(*this, c, gc, a, step);
            const double tentative = via.g;
            if constexpr (Reopen::reopens) {
                if (st != 0 && !(cells_.g(r) > tentative)) return;
                if (!moves_.admit(tentative)) return;
                listener_.generated(a, tentative);
                const uint8_t stamp = st & CLOSED ? cells_.reopen(r, a, tentative, via.parent)
                                                  : cells_.reach_saturating(r, a, tentative, via.parent);
                push(Node{n, stamp}, a, tentative);
            } else {
                if (reached(st) && !(cells_.g(r) > tentative)) return;
                if (!moves_.admit(tentative)) return;
                listener_.generated(a, tentative);
                push(Node{n, cells_.reach(r, a, tentative, via.parent)}, a, tentative);
            }
        };
        if constexpr (contracts::takes_parent<Moves>)
            moves_(grid_, c, cells_.parent(c), each);
        else if constexpr (contracts::takes_cost<Moves>)
            moves_(grid_, c, gc, each);
        else
            moves_(grid_, c, each);
    }

    // An expanded cell that another goal test accepted becomes the goal of
    // the result.
    void adopt_goal(const At& c) {
        t_ = c.i;
        goal_ = {c.x, c.y, c.z};
    }

    int32_t expansions() const { return expansions_; }
    const Moves& moves() const { return moves_; }

    // The result once the loop has stopped; `open` holds an entry for every
    // reached cell that is not closed. Without `visited` the result's visited
    // block is empty.
    template <class Open>
    Result<Dim> finish(bool found, const Open& open, bool visited = true) {
        Result<Dim> r;
        r.shape = shape_of(grid_);
        if (found) {
            r.path = space_.path(s_, t_, [&](int32_t i) { return cells_.parent(at(i)); });
            r.cost = cells_.g({t_, goal_.x, goal_.y, goal_.z});
        }
        r.expansions = expansions_;
        r.visited = cells_.finish(open, visited);
        return r;
    }

private:
    const GridView<Dim> grid_;
    Cells cells_;
    Cell start_;
    Cell goal_;
    Space space_;
    int32_t s_;
    int32_t t_;
    Moves moves_;
    uint32_t start_stamp_ = 0;
    int32_t expansions_ = 0;
    StopPoll poll_;
    Listener listener_;
    Relax relax_;
};

}  // namespace gridsearch
