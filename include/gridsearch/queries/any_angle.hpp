// The any-angle query: Lazy Theta* (algorithms/lazy_theta.hpp). The path is
// the turning points of a path of straight segments between cell centres,
// each with line of sight (domain/sight.hpp), and its cost the sum of the
// segments' (SegmentCost: the length inside each cell x its cost). Never
// above the cheapest path of steps to the 8 (26) neighbours a segment sees,
// with a step costing L x (cost[a] + cost[b]) / 2.
#pragma once

#include <stdexcept>
#include <type_traits>
#include <utility>

#include "../algorithms/dispatch.hpp"
#include "../algorithms/lazy_theta.hpp"
#include "../algorithms/options.hpp"
#include "../algorithms/segments.hpp"
#include "../engine/search.hpp"
#include "query.hpp"

namespace gridsearch::query {

template <int Dim>
struct LazyTheta {
    using Options = AnyAngleOptions;

    static void check(const GridData<Dim>& g, const Options& o) {
        check_limit(o.max_expansions);
        if (g.options().use_uniform_step_cost)
            throw std::invalid_argument(
                "any-angle search measures segments by their length; it does not apply to a grid with "
                "use_uniform_step_cost");
    }

    static PlanResult<Dim> run(const GridData<Dim>& g, const Cell& start, const Cell& goal, const Options& o,
                               const StopCheck& stop, Workspace& ws) {
        ws.visited = o.visited;
        if (!free_at(g, start) || !free_at(g, goal)) return unsearched(g, false, o.visited);
        const SegmentCost<Dim> cost = segment_costs(g);
        const double least = g.min_cost();
        const SightMoves<Dim> moves(g.view(), g.same_cost() ? nullptr : g.costs(), least);
        return dispatch::storage<Dim>(g.count(), [&](auto* cells_tag) {
            using Cells = std::remove_pointer_t<decltype(cells_tag)>;
            SightRelax<Dim> relax;
            relax.least = least;
            if (!g.same_cost()) relax.costed = &cost;
            Search<Dim, Cells, SightMoves<Dim>, NoListener, CellSpace<Dim>, SightRelax<Dim>> search(
                g.view(), g.count(), start, goal, moves, stop, &ws.cells, NoListener{}, CellSpace<Dim>(g.view()),
                relax);
            const RunEnd end = lazy_theta(search, ws.open, SightTerm{goal, least}, cost, relax.lazy(),
                                          ExpansionLimit{o.max_expansions});
            const Status status = status_of(end, false);
            PlanResult<Dim> r = planned(search.finish(status == Status::found, ws.open, o.visited), status);
            if (status == Status::found) {
                // The points on straight lines dropped, unless one segment
                // for several rounds above their sum (then all are kept).
                // r.cost is the parents' segments summed in path order.
                CellPath<Dim> turns = turning_points<Dim>(r.path);
                if (turns.size() < r.path.size()) {
                    const double straight = gridsearch::path_cost<Dim>(cost, turns);
                    if (straight <= r.cost) {
                        r.path = std::move(turns);
                        r.cost = straight;
                    }
                }
                // Over cells of several costs, the bends that cost nothing
                // to leave out go: the shortcuts a smoothing finds, then
                // pairs of waypoints merged into one.
                // Each step is never dearer in its own sums; summed anew
                // over the whole path it may round one ulp above, and is
                // then not taken.
                if (!g.same_cost() && r.path.size() > 2) {
                    const auto take = [&](CellPath<Dim>&& fewer) {
                        const double c = gridsearch::path_cost<Dim>(cost, fewer);
                        if (fewer.size() >= r.path.size() || !(c <= r.cost)) return;
                        r.path = std::move(fewer);
                        r.cost = c;
                    };
                    CellPath<Dim> smoothed;
                    for (std::size_t k : smooth_path<Dim>(cost, r.path, stop)) smoothed.push_back(r.path[k]);
                    CellPath<Dim> merged = merge_bends<Dim>(cost, smoothed, least, 2, stop);
                    take(std::move(merged));
                    if (r.path.size() > smoothed.size()) take(std::move(smoothed));
                }
            }
            return r;
        });
    }
};

}  // namespace gridsearch::query
