// The astar query: A* (or jump point search where it finds the same optimum)
// from a start to one goal or to the cheapest of several.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "../algorithms/best_first.hpp"
#include "../algorithms/dispatch.hpp"
#include "../algorithms/estimates.hpp"
#include "../algorithms/jump_search.hpp"
#include "../algorithms/options.hpp"
#include "../engine/search.hpp"
#include "query.hpp"

namespace gridsearch::query {

template <int Dim>
struct Astar {
    using Options = AstarOptions;

    static void check(const GridData<Dim>& g, const Options& o) {
        if (!(o.w >= 1.0)) throw std::invalid_argument("w must be >= 1, got " + GridData<Dim>::number(o.w));
        if (std::isnan(o.max_cost)) throw std::invalid_argument("max_cost must not be NaN");
        check_limit(o.max_expansions);
        if (o.heuristic) check_map(g, *o.heuristic, "heuristic");
        if (o.algorithm == Algorithm::jps) {
            if (const char* why = jump_refusal(g, o))
                throw std::invalid_argument(std::string("algorithm \"jps\" does not apply: ") + why);
        }
    }

    // Why jump point search cannot answer queries with these options (null
    // when it can): it finds the optimum of 2D grids whose walkable cells
    // all cost the same, with its own estimate.
    static const char* jump_refusal(const GridData<Dim>& g, const Options& o) {
        if (Dim != 2) return "jump point search runs on 2D grids";
        if (!g.same_cost()) return "jump point search needs every walkable cell to cost the same";
        if (o.w != 1.0) return "jump point search finds the optimum; it takes w = 1";
        if (o.heuristic) return "jump point search uses its own estimate, not a heuristic map";
        return nullptr;
    }
    // Whether the query is answered by jump point search (after check).
    static bool use_jumps(const GridData<Dim>& g, const Options& o) {
        return o.algorithm != Algorithm::astar && jump_refusal(g, o) == nullptr;
    }

    static PlanResult<Dim> run(const GridData<Dim>& g, const Cell& start, const Cell& goal, const Options& o,
                               const StopCheck& stop, Workspace& ws) {
        ws.visited = o.visited;
        const bool ends_free = free_at(g, start) && free_at(g, goal);
        if (!ends_free || o.max_cost < 0.0) return unsearched(g, ends_free, o.visited);
        if constexpr (Dim == 2) {
            if (use_jumps(g, o)) return jump(g, start, goal, o, stop, ws);
        }
        return dispatch::moves<false>(g, o.max_cost, [&](const auto& moves) {
            constexpr int Conn = std::decay_t<decltype(moves)>::fixed_count;
            if (o.heuristic) return by_storage(g, start, goal, o, moves, map_term(o), stop, ws);
            const planning::GoalTerm<Dim, Conn> term{g.connectivity(), g.options().use_uniform_step_cost, goal,
                                                     scale(g, o)};
            return by_storage(g, start, goal, o, moves, term, stop, ws);
        });
    }

    // Toward the cheapest of several goals (checked; with w = 1 the path ends
    // at a cheapest one). Blocked goals are ignored; none left: no path.
    static PlanResult<Dim> run(const GridData<Dim>& g, const Cell& start, const std::vector<Cell>& goals,
                               const Options& o, const StopCheck& stop, Workspace& ws) {
        if (o.algorithm == Algorithm::jps && goals.size() > 1)
            throw std::invalid_argument("algorithm \"jps\" does not apply: jump point search takes one goal");
        std::vector<Cell> open_goals;
        for (const Cell& t : goals)
            if (free_at(g, t)) open_goals.push_back(t);
        if (open_goals.size() <= 1) return run(g, start, open_goals.empty() ? goals[0] : open_goals[0], o, stop, ws);

        ws.visited = o.visited;
        std::vector<int32_t> at;
        Cell lo = open_goals[0], hi = open_goals[0];
        for (const Cell& t : open_goals) {
            at.push_back(g.layout().index(t.x, t.y, t.z));
            lo = {std::min(lo.x, t.x), std::min(lo.y, t.y), std::min(lo.z, t.z)};
            hi = {std::max(hi.x, t.x), std::max(hi.y, t.y), std::max(hi.z, t.z)};
        }
        std::sort(at.begin(), at.end());
        const bool start_free = free_at(g, start);
        if (!start_free || o.max_cost < 0.0) return unsearched(g, start_free, o.visited);
        const auto is_goal = [&at](int32_t i) { return std::binary_search(at.begin(), at.end(), i); };
        return dispatch::moves<false>(g, o.max_cost, [&](const auto& moves) {
            constexpr int Conn = std::decay_t<decltype(moves)>::fixed_count;
            const Cell& first = open_goals[0];
            if (o.heuristic) return by_storage(g, start, first, o, moves, map_term(o), stop, ws, is_goal);
            const planning::GoalSetTerm<Dim, Conn> term{
                g.connectivity(), g.options().use_uniform_step_cost, &open_goals, lo, hi, scale(g, o)};
            return by_storage(g, start, first, o, moves, term, stop, ws, is_goal);
        });
    }

private:
    // The term of a heuristic map. With w = 1 it weighs h by 1 + 2^-40:
    // among entries whose f differ by rounding alone, the one nearer the
    // goal comes first, so that an exact map (a field toward the goal) leads
    // straight along one cheapest path instead of across all of them. The
    // cost found exceeds the optimum by at most that factor, far below any
    // real difference of two paths' costs on a grid.
    static MapTerm map_term(const Options& o) { return MapTerm{o.heuristic->data(), o.w == 1.0 ? 1.0 + 0x1p-40 : o.w}; }

    static double scale(const GridData<Dim>& g, const Options& o) {
        return o.w * (g.min_cost() == INF ? 0.0 : g.min_cost());
    }

    static PlanResult<Dim> jump(const GridData<Dim>& g, const Cell& start, const Cell& goal, const Options& o,
                                const StopCheck& stop, Workspace& ws) {
        return dispatch::jumps(g, [&](auto conn, auto squeeze, auto table) {
            return dispatch::storage<2>(g.count(), [&](auto* cells_tag) {
                using Cells = std::remove_pointer_t<decltype(cells_tag)>;
                return jump_search<decltype(conn)::value, decltype(squeeze)::value, decltype(table)::value, Cells>(
                    g.view(), g.count(), g.jumps(), &g.table(), g.options().use_uniform_step_cost, g.min_cost(), start,
                    goal, o, stop, ws);
            });
        });
    }

    // Best-first by f = term + g on the open list for the estimate (a radix
    // heap when keys never decrease, else a binary heap) and the storage for
    // the grid's size. `also_goal`: cells that end the search besides goal.
    template <class Moves, class Term, class AlsoGoal = NoMoreGoals>
    static PlanResult<Dim> by_storage(const GridData<Dim>& g, const Cell& s, const Cell& t, const Options& o,
                                      const Moves& moves, const Term& term, const StopCheck& stop, Workspace& ws,
                                      const AlsoGoal& also_goal = {}) {
        return dispatch::queue<Term>(o.w, ws, [&](auto& open) {
            return dispatch::storage<Dim>(g.count(), [&](auto* cells_tag) {
                using Cells = std::remove_pointer_t<decltype(cells_tag)>;
                Search<Dim, Cells, Moves> search(g.view(), g.count(), s, t, moves, stop, &ws.cells);
                const RunEnd end = best_first(search, open, term, also_goal, ExpansionLimit{o.max_expansions});
                const Status status = status_of(end, search.moves().pruned);
                return planned(search.finish(status == Status::found, open, o.visited), status);
            });
        });
    }
};

}  // namespace gridsearch::query
