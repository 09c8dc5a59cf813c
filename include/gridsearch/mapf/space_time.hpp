// A* in space and time: the states are (time step, cell) pairs of the grid
// stacked along time, a 3D grid whose state number is t x cells + cell, so
// the skeleton's per-cell storage (flat, or tiled for large ones: only the
// layers and regions a search touches cost memory) and its state space serve
// unchanged. A step moves to a walkable 4-neighbour or waits, one time step
// each, unless the reservation table forbids the cell at the arrival, or the
// move at the departure. The goal is reached when the agent can stay there
// for ever.
//
// Only the times at which something still changes need layers of their own:
// from the last change on (of the table, and of whatever else the search
// reads, such as other agents' paths) every time step looks the same, so one
// last layer stands for all of them. There a state is a cell reached at
// time g, waiting is never of use, and the first expansion of a cell is its
// earliest arrival (the estimate is consistent). The stacked grid is thus
// (last change + 2) x cells at most, whatever the plan's length, and a
// search that runs dry has proved that no plan exists.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "../algorithms/best_first.hpp"
#include "../memory/cells.hpp"
#include "../engine/search.hpp"
#include "../memory/heap.hpp"
#include "timed_options.hpp"

namespace gridsearch::mapf {

// Successors of (t, cell) in the stacked grid: At{i, t, row, col}.
struct TimedMoves {
    const Graph* graph;
    const ReservationTable* table;
    Distances* to_goal;
    int32_t start_time;
    int32_t top;      // the last layer (relative to the start)
    bool settled;     // the last layer stands for every later time
    int64_t horizon;  // the latest arrival (relative to the start)
    mutable bool pruned = false;
    mutable bool settled_used = false;  // a state of the last layer was expanded

    template <class Fn>
    void operator()(const GridView<3>&, const At& c, Fn&& fn) const {
        const int32_t cells = graph->cells();
        int32_t t = c.x + 1;
        if (t > top) {
            if (!settled) {
                pruned = true;
                return;
            }
            t = top;
            settled_used = true;
        }
        const int32_t u = c.i - c.x * cells;
        const int32_t now = start_time + c.x;
        std::array<int32_t, 4> nb;
        const int k = graph->neighbors(u, nb);
        for (int j = 0; j < k; ++j) {
            const int32_t v = nb[j];
            if ((*to_goal)(v) == NEVER || !table->cell_free(v, now + 1) || !table->move_free(u, v, now)) continue;
            fn(t, graph->row(v), graph->col(v), t * cells + v, 1.0);
        }
        // Waiting in the last layer leads nowhere new.
        if (t != c.x && table->cell_free(u, now + 1)) fn(t, c.y, c.z, c.i + cells, 1.0);
    }
    // In the last layer g is the time: arrivals after the horizon are refused.
    bool admit(double g) const {
        if (g <= double(horizon)) return true;
        pruned = true;
        return false;
    }
};

// The first time from which the agent may stay at `goal` for ever (NEVER:
// it never may).
inline int32_t staying_from(const ReservationTable& table, int32_t goal, int32_t start_time) {
    if (table.reserved_from(goal) != NEVER) return NEVER;
    const auto& f = table.forbidden(goal);
    return std::max(start_time, f.empty() ? 0 : f.back() + 1);
}

// The stacked grid of one search from start_time: layers 0..top, the last
// one standing for every later time when `settled`, and the checks made
// before any state is searched. `refusal` is found when the search may run,
// else the status of its result without a search. `changes_until`: the
// first absolute time from which nothing the search reads changes any more
// (besides the table, which is looked at here).
struct Stacked {
    GridView<3> view;
    int32_t count = 0, top = 0;
    bool settled = false;
    int64_t horizon = 0;   // the latest arrival, relative to the start
    int32_t stay = 0;      // the first layer at which the agent may stay at the goal
    bool limited = false;  // the horizon is a limit (max_time or the time steps' range), not a proof
    Status refusal = Status::found;
};

inline Stacked stacked(const Graph& g, int32_t s, int32_t goal, const ReservationTable& table, int32_t start_time,
                       int32_t max_time, Distances& to_goal, int64_t changes_until = 0) {
    Stacked k;
    const int32_t cells = g.cells();
    const int32_t stay = staying_from(table, goal, start_time);
    // Arrivals end below NEVER and at most MAX_PLAN_STEPS after the start.
    const int64_t most = std::min<int64_t>(int64_t(NEVER) - 1 - start_time, MAX_PLAN_STEPS);
    k.horizon = max_time >= 0 ? int64_t(max_time) - start_time : most;
    k.limited = max_time >= 0 || k.horizon >= most;
    k.horizon = std::min(k.horizon, most);
    if (!table.cell_free(s, start_time) || to_goal(s) == NEVER || stay == NEVER) {
        k.refusal = Status::no_path;
        return k;
    }
    if (int64_t(stay) - start_time > k.horizon) {
        k.refusal = k.limited ? Status::max_time : Status::no_path;
        return k;
    }
    // From `still` (relative) on, every time step looks the same.
    const int64_t still = std::max<int64_t>({int64_t(table.last_change()) + 1, changes_until, start_time}) - start_time;
    int64_t top = std::min(still, k.horizon);
    k.settled = still < k.horizon;
    // State numbers are 32-bit: a table whose changes reach further than
    // that on this grid is a limit of the search, not a proof.
    if ((top + 1) * int64_t(cells) > MAX_CELLS) {
        k.refusal = Status::max_time;
        k.limited = true;
        return k;
    }
    k.top = static_cast<int32_t>(top);
    k.stay = stay - start_time;
    k.count = static_cast<int32_t>((top + 1) * cells);
    k.view.rows = k.top + 1;
    k.view.cols = g.rows();
    k.view.depth = g.cols();
    k.view.shape[0] = k.view.rows;
    k.view.shape[1] = g.rows();
    k.view.shape[2] = g.cols();
    return k;
}

// fn(static_cast<Cells*>(nullptr)) with the per-state storage for `count`
// stacked states: flat, or tiled (only the regions searched cost memory).
template <class Fn>
decltype(auto) stacked_storage(int32_t count, Fn&& fn) {
    return with_cells<3>(count, false, fn);
}

inline PlanResult<2> space_time_astar(const Graph& g, int32_t s, int32_t goal, const ReservationTable& table,
                                      const TimedOptions& o, Distances& to_goal, const StopCheck& stop = {}) {
    const int32_t cells = g.cells();
    const Stacked k = stacked(g, s, goal, table, o.start_time, o.max_time, to_goal);
    if (k.refusal != Status::found) return timed_result(g, {}, 0, k.refusal);
    const Cell start{0, g.row(s), g.col(s)};
    const Cell first_goal{k.stay, g.row(goal), g.col(goal)};
    const TimedMoves moves{&g, &table, &to_goal, o.start_time, k.top, k.settled, k.horizon};
    const TimedEstimate h(to_goal, cells);
    const auto term = [&](const At& a) { return h(a.i - a.x * cells); };
    const auto staying = [&](int32_t i) { return i / cells >= k.stay && i % cells == goal; };

    const auto run = [&](auto* tag) {
        using Cells = std::remove_pointer_t<decltype(tag)>;
        Search<3, Cells, TimedMoves> search(k.view, k.count, start, first_goal, moves, stop);
        FHeap<Node> open;
        const RunEnd end = best_first(search, open, term, staying, ExpansionLimit{o.max_expansions});
        // Only a caller's max_time (or the time steps' range) makes a limit.
        const Status status = status_of(end, k.limited && search.moves().pruned);
        Result<3> r = search.finish(status == Status::found, open, false);
        std::vector<int32_t> path;
        path.reserve(r.path.size());
        for (const auto& p : r.path) path.push_back(g.index(p[1], p[2]));
        return timed_result(g, path, r.expansions, status);
    };
    return stacked_storage(k.count, run);
}

}  // namespace gridsearch::mapf
