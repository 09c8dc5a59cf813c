// Focal search in space and time, the low level of conflict-based search
// with a bound: among the states within w x f_min it expands the one whose
// path so far has the fewest conflicts with the other agents' paths (a
// conflict table), so the path it returns costs at most w x the optimum and
// avoids the others where it can. The planner's incremental focal driver
// over the stacked grid of space_time.hpp; the key of a state is read
// through its parent, set before the state is filed, so it follows the path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "../algorithms/incremental_focal.hpp"
#include "../memory/workspace.hpp"
#include "conflicts.hpp"
#include "space_time.hpp"

namespace gridsearch::mapf {

struct FocalPlan {
    Path path;           // empty: none
    int64_t cost = -1;   // len(path) - 1
    int64_t bound = -1;  // a lower bound on the least cost under the same constraints
    Status status = Status::no_path;
};

inline FocalPlan space_time_focal(const Graph& g, int32_t s, int32_t goal, const ReservationTable& table,
                                  const ConflictTable& others, double w, Distances& to_goal, Workspace& ws,
                                  const StopCheck& stop = {}) {
    FocalPlan out;
    const int32_t cells = g.cells();
    const Stacked k = stacked(g, s, goal, table, 0, -1, to_goal, others.settled_from());
    if (k.refusal != Status::found) {
        out.status = k.refusal;
        return out;
    }
    const TimedMoves moves{&g, &table, &to_goal, 0, k.top, k.settled, k.horizon};
    const auto term = [&](const At& a) { return double(to_goal(a.i - a.x * cells)); };
    const auto staying = [&](int32_t i) { return i / cells >= k.stay && i % cells == goal; };
    bool settled_used = false;
    const auto run = [&](auto* tag) {
        using Cells = std::remove_pointer_t<decltype(tag)>;
        Search<3, Cells, TimedMoves> search(k.view, k.count, {0, g.row(s), g.col(s)},
                                            {k.stay, g.row(goal), g.col(goal)}, moves, stop);
        std::unordered_map<int32_t, int32_t> conflicts{{search.at_start().i, 0}};
        const auto key = [&](const At& a, const auto&) {
            const auto known = conflicts.find(a.i);
            if (known != conflicts.end()) return double(known->second);
            // The step leaves at the parent's layer (in the last layer, a
            // time from which the others' paths no longer change).
            const int32_t p = search.cells().parent(a);
            const int32_t u = p - (p / cells) * cells, v = a.i - a.x * cells;
            const int32_t k = conflicts.at(p) + others.step(u, v, p / cells);
            conflicts.emplace(a.i, k);
            return double(k);
        };
        const RunEnd end = incremental_focal(search, term, key, w, ws.radix, ws.wait, ws.focal, staying);
        if (end == RunEnd::found) {
            // The least f still open (read before finish() clears the
            // states), or the path's own cost.
            const int64_t low = drop_stale(search, ws.radix) ? static_cast<int64_t>(ws.radix.top_key()) : -1;
            Result<3> r = search.finish(true, ws.radix, false);
            for (const auto& c : r.path) out.path.push_back(g.index(c[1], c[2]));
            out.cost = static_cast<int64_t>(out.path.size()) - 1;
            out.bound = low < 0 ? out.cost : std::min(low, out.cost);
            out.status = Status::found;
            settled_used = search.moves().settled_used;
        } else {
            out.status = k.limited && search.moves().pruned ? Status::max_time : Status::no_path;
            if (end == RunEnd::limit) out.status = Status::max_expansions;
            search.finish(false, ws.radix, false);
        }
    };
    stacked_storage(k.count, run);
    // Focal search closes a state of the last layer at whatever arrival it
    // was chosen with (it is never reopened), so above w = 1 the least f
    // open there may exceed the optimum: the optimum under the constraints
    // (which the other agents' paths do not change) is then asked of A*, and
    // its path taken when the focal one costs more than w x that.
    if (out.status == Status::found && w > 1.0 && settled_used) {
        const PlanResult<2> exact = space_time_astar(g, s, goal, table, TimedOptions{}, to_goal, stop);
        if (exact.status == Status::found) {
            out.bound = static_cast<int64_t>(exact.cost);
            if (double(out.cost) > w * double(out.bound)) {
                out.path.clear();
                for (const auto& c : exact.path) out.path.push_back(g.index(c[0], c[1]));
                out.cost = out.bound;
            }
        }
    }
    return out;
}

}  // namespace gridsearch::mapf
