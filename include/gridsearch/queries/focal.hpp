// The focal query: among the open cells with f <= w x f_min, expands the
// one with the least (key, f, g); the path costs at most w x the optimum
// (algorithms/incremental_focal.hpp).
#pragma once

#include <cmath>
#include <string>
#include <type_traits>

#include "../algorithms/dispatch.hpp"
#include "../algorithms/estimates.hpp"
#include "../algorithms/incremental_focal.hpp"
#include "../algorithms/options.hpp"
#include "../engine/search.hpp"
#include "query.hpp"

namespace gridsearch::query {

// The focal query type: check validates the options once, each drops the expansion log for a
// batch's queries, and run does one search.
template <int Dim>
struct Focal {
    using Options = FocalOptions;

    static void check(const GridData<Dim>& g, const Options& o) {
        // NaN fails the >= test, so both NaN and +inf w are rejected here.
        if (!(o.w >= 1.0) || o.w == INF)
            throw std::invalid_argument("w must be >= 1 and finite, got " + GridData<Dim>::number(o.w));
        check_limit(o.max_expansions);
        // Without a key map, the focal key falls back to the goal estimate (see key in run).
        if (o.key) check_map(g, *o.key, "key");
    }

    // A batch's queries keep no expansion log (they run side by side).
    static Options each(const Options& o) {
        Options e = o;
        // Batch queries run side by side, so none of them writes to the caller's expansion log.
        e.order = nullptr;
        return e;
    }

    static PlanResult<Dim> run(const GridData<Dim>& g, const Cell& start, const Cell& goal, const Options& o,
                               const StopCheck& stop, Workspace& ws) {
        ws.visited = o.visited;
        // A blocked start or goal ends the query as no_path without searching; there is no cost
        // limit, so moves gets INF.
        if (!free_at(g, start) || !free_at(g, goal)) return unsearched(g, false, o.visited);
        const double* keys = o.key ? o.key->data() : nullptr;
        return dispatch::moves<false>(g, INF, [&](const auto& moves) {
            using Moves = std::decay_t<decltype(moves)>;
            // The estimate is scaled by the grid's cheapest cell cost, or by 0 when that is INF,
            // so the scale stays finite.
            const planning::GoalTerm<Dim, Moves::fixed_count> term{g.connectivity(), g.options().use_uniform_step_cost,
                                                                   goal, g.min_cost() == INF ? 0.0 : g.min_cost()};
            // Each cell's key is its key-map entry when a map is given, else its estimate h.
            const auto key = [keys](const At& a, const auto& h) { return keys != nullptr ? keys[a.i] : h(a); };
            return dispatch::storage<Dim>(g.count(), [&](auto* cells_tag) {
                using Cells = std::remove_pointer_t<decltype(cells_tag)>;
                Search<Dim, Cells, Moves, ExpansionOrder> search(g.view(), g.count(), start, goal, moves, stop,
                                                                 &ws.cells, ExpansionOrder{o.order});
                const RunEnd end = incremental_focal(search, term, key, o.w, ws.radix, ws.wait, ws.focal, NoMoreGoals{},
                                                     ExpansionLimit{o.max_expansions});
                // Unlike Astar, pruned moves are not passed on: status_of always gets false.
                const Status status = status_of(end, false);
                return planned(search.finish(status == Status::found, ws.radix, o.visited), status);
            });
        });
    }
};

}  // namespace gridsearch::query
