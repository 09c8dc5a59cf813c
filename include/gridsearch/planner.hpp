// The planner: one grid of per-cell costs, converted and checked once, with a
// move set and a step cost model, answering many queries.
//
//   gridsearch::Grid<2> g(gridsearch::MapRef{costs.data(), {rows, cols}},
//                         {8, /*corner_cutting=*/false, gridsearch::CostModel::mean});
//   auto r = g.astar({0, 0}, {rows - 1, cols - 1});   // cells: (row, column)
//   // r.path, r.cost, r.expansions, r.status, r.visited_data() (with opts.visited)
//
// Costs: a finite value >= 0 is a walkable cell with that cost, +inf a blocked
// one; a bool grid makes every walkable cell cost 1. A move of length L (1,
// sqrt 2, sqrt 3 by the axes it changes; 1 with uniform steps) from a to b
// costs L x cost[b] ("enter") or L x (cost[a] + cost[b]) / 2 ("mean").
// Invalid input throws std::invalid_argument (std::length_error for a grid
// over the cell limit); a stop check that answers true throws Interrupted.
//
// Each kind of query is a type of its own under queries/ (queries/query.hpp
// says what one is); run<Q> and batch<Q> run any of them, and the named
// members below are those of the planner's own queries.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algorithms/options.hpp"
#include "base/grid.hpp"
#include "base/plan_result.hpp"
#include "base/result.hpp"
#include "base/stop.hpp"
#include "domain/cell_map.hpp"
#include "domain/grid_data.hpp"
#include "domain/grid_options.hpp"
#include "engine/batch.hpp"
#include "memory/workspace.hpp"
#include "queries/any_angle.hpp"
#include "queries/astar.hpp"
#include "queries/fields.hpp"
#include "queries/focal.hpp"
#include "queries/geometry.hpp"
#include "queries/query.hpp"

namespace gridsearch {

template <int Dim>
class Grid {
public:
    // A bool (byte) grid: nonzero = walkable, every walkable cell costs 1.
    Grid(const GridRef& walkable, const GridOptions& options = {}) : data_(walkable, options) {}
    // Per-cell costs: finite >= 0 walkable, +inf blocked; NaN or negative refused.
    Grid(const MapRef& costs, const GridOptions& options = {}) : data_(costs, options) {}

    // The grid the queries run on (read-only).
    const GridData<Dim>& data() const { return data_; }
    static double max_finite_cost(int64_t n) { return GridData<Dim>::max_finite_cost(n); }
    const std::array<int64_t, Dim>& shape() const { return data_.shape(); }
    // A copy of a per-cell map of this grid's shape, checked while copied
    // (numbers or +inf), for options of many searches; `name` names it.
    CellMap copy_map(const MapRef& m, const char* name) const { return CellMap(m, data_.shape().data(), Dim, name); }
    int connectivity() const { return data_.connectivity(); }
    const GridOptions& options() const { return data_.options(); }
    // The smallest cost of a walkable cell (+inf when none is walkable).
    double min_cost() const { return data_.min_cost(); }
    bool walkable(int64_t i) const { return data_.walkable(i); }
    double cost(int64_t i) const { return data_.cost(i); }
    void check_cell(const Cell& c, const char* name) const { data_.check_cell(c, name); }
    // New costs for cells by linear index (GridData::update): queries after
    // it see them. Never while a query runs on this grid.
    void update(const int64_t* cells, const double* values, std::size_t n) { data_.update(cells, values, n); }

    // Query type Q (queries/query.hpp) from start to goal, after the cells
    // and Q's options are checked. `workspace`: storage kept from call to
    // call, one search at a time; its `visited` flag is replaced by the
    // options'.
    template <template <int> class Q, class Goal = Cell>
    PlanResult<Dim> run(const Cell& start, const Goal& goal, const typename Q<Dim>::Options& o = {},
                        const StopCheck& stop = {}, Workspace* workspace = nullptr) const {
        check_cell(start, "start");
        check_goal(goal);
        Q<Dim>::check(data_, o);
        Workspace own;
        return Q<Dim>::run(data_, start, goal, o, stop, workspace != nullptr ? *workspace : own);
    }

    // Query type Q for every (start, goal) pair, on `threads` threads (see
    // run_batch), the options checked once and every cell before any search
    // runs. `interrupted`, asked by the calling thread every few
    // milliseconds, stops the batch with Interrupted when it answers true.
    template <template <int> class Q>
    std::vector<PlanResult<Dim>> batch(const std::vector<std::pair<Cell, Cell>>& queries,
                                       const typename Q<Dim>::Options& o = {}, unsigned threads = 1,
                                       const StopCheck& interrupted = {}) const {
        Q<Dim>::check(data_, o);
        for (const auto& q : queries) {
            check_cell(q.first, "start");
            check_cell(q.second, "goal");
        }
        const typename Q<Dim>::Options each = query::each_of<Q<Dim>>(o);
        std::vector<PlanResult<Dim>> results(queries.size());
        run_batch(
            queries.size(), threads, o.visited,
            [&](std::size_t i, Workspace& ws, const StopCheck& stop) {
                results[i] = Q<Dim>::run(data_, queries[i].first, queries[i].second, each, stop, ws);
            },
            [&] { return interrupted && interrupted(); });
        return results;
    }

    // A* from start to goal (optimal with w = 1 and no heuristic map, or an
    // admissible one); jump point search where it finds the same optimum.
    PlanResult<Dim> astar(const Cell& start, const Cell& goal, const AstarOptions& o = {}, const StopCheck& stop = {},
                          Workspace* workspace = nullptr) const;
    // A* from start to the cheapest of several goals (the path ends at the
    // goal it reaches first, which with w = 1 is a cheapest one). Blocked
    // goals are ignored; with none left there is no path.
    PlanResult<Dim> astar(const Cell& start, const std::vector<Cell>& goals, const AstarOptions& o = {},
                          const StopCheck& stop = {}, Workspace* workspace = nullptr) const;
    // Focal search (queries/focal.hpp): the path costs at most w x the optimum.
    PlanResult<Dim> focal(const Cell& start, const Cell& goal, const FocalOptions& o = {}, const StopCheck& stop = {},
                          Workspace* workspace = nullptr) const;
    // Lazy Theta* (queries/any_angle.hpp): the turning points of a path of
    // straight segments with line of sight.
    PlanResult<Dim> theta_star(const Cell& start, const Cell& goal, const AnyAngleOptions& o = {},
                               const StopCheck& stop = {}, Workspace* workspace = nullptr) const;
    std::vector<PlanResult<Dim>> astar_batch(const std::vector<std::pair<Cell, Cell>>& queries,
                                             const AstarOptions& o = {}, unsigned threads = 1,
                                             const StopCheck& interrupted = {}) const;
    std::vector<PlanResult<Dim>> focal_batch(const std::vector<std::pair<Cell, Cell>>& queries,
                                             const FocalOptions& o = {}, unsigned threads = 1,
                                             const StopCheck& interrupted = {}) const;

    // Segments between cell centres (queries/geometry.hpp).
    bool line_of_sight(const Cell& a, const Cell& b) const { return query::line_of_sight(data_, a, b); }
    double segment_cost(const Cell& a, const Cell& b) const { return query::segment_cost(data_, a, b); }
    double path_cost(const CellPath<Dim>& points) const { return query::path_cost<Dim>(data_, points); }
    CellPath<Dim> trace(const CellPath<Dim>& points, const StopCheck& stop = {}) const {
        return query::trace<Dim>(data_, points, stop);
    }
    CellPath<Dim> smooth(const CellPath<Dim>& path, const StopCheck& stop = {}) const {
        return query::smooth<Dim>(data_, path, stop);
    }

    // The distance field of `origins` (see field.hpp) into `out`, one value per
    // cell in C order: the cost of the cheapest path from the nearest origin
    // to each cell (reverse: from each cell to its nearest origin), +inf where
    // none costs at most max_cost; 0 at the walkable origins. Blocked origins
    // are ignored. `workspace`: storage kept from call to call.
    void distance_field(const std::vector<Cell>& origins, double* out, const FieldOptions& o = {},
                        const StopCheck& stop = {}, Workspace* workspace = nullptr) const;
    std::vector<double> distance_field(const std::vector<Cell>& origins, const FieldOptions& o = {},
                                       const StopCheck& stop = {}) const {
        std::vector<double> out(static_cast<std::size_t>(data_.count()));
        distance_field(origins, out.data(), o, stop);
        return out;
    }

    // distance_field for every origin set, field k at out + k x cells, on
    // `threads` threads (see batch).
    void distance_field_batch(const std::vector<std::vector<Cell>>& sets, double* out, const FieldOptions& o = {},
                              unsigned threads = 1, const StopCheck& interrupted = {}) const;

    // The next cell from `from` down a reversed field (one value per cell
    // in C order, `field` holding the grid's cell count): the move that
    // minimises step cost + the value of the cell it enters, preferring a
    // cell of lower value, ties to the first in move order. Across a level
    // region (cells joined by moves that add nothing, such as zero-cost
    // cells) the move leads one hop nearer to where the region is left
    // downhill, so repeated steps always arrive. `from` itself when its value
    // is 0, it is blocked, or no move leads lower.
    Cell next_step(const double* field, const Cell& from, const StopCheck& stop = {}) const {
        return query::next_step(data_, field, from, stop);
    }
    Cell next_step(const std::vector<double>& field, const Cell& from) const {
        query::check_field_size(data_, field.size());
        return next_step(field.data(), from);
    }

    // The path from `start` down a reversed field: next_step until a cell of
    // value 0. Throws std::invalid_argument when start's value is not finite
    // and >= 0, or the field does not lead down to 0 from start (a step
    // to no finite value, or to none lower). `stop` is asked every few
    // thousand steps.
    std::vector<Cell> descend(const double* field, const Cell& start, const StopCheck& stop = {}) const {
        return query::descend(data_, field, start, stop);
    }
    std::vector<Cell> descend(const std::vector<double>& field, const Cell& start) const {
        query::check_field_size(data_, field.size());
        return descend(field.data(), start);
    }

private:
    void check_goal(const Cell& goal) const { check_cell(goal, "goal"); }
    void check_goal(const std::vector<Cell>& goals) const {
        if (goals.empty()) throw std::invalid_argument("goals must hold at least one cell");
        for (const Cell& t : goals) check_cell(t, "goal");
    }

    GridData<Dim> data_;
};

// The members that run searches, defined out of the class: a program may
// compile them once (see GRIDSEARCH_COMPILED_PLANNER below) instead of in
// every file that plans.
template <int Dim>
PlanResult<Dim> Grid<Dim>::astar(const Cell& start, const Cell& goal, const AstarOptions& o, const StopCheck& stop,
                                 Workspace* workspace) const {
    return run<query::Astar>(start, goal, o, stop, workspace);
}

template <int Dim>
PlanResult<Dim> Grid<Dim>::astar(const Cell& start, const std::vector<Cell>& goals, const AstarOptions& o,
                                 const StopCheck& stop, Workspace* workspace) const {
    return run<query::Astar>(start, goals, o, stop, workspace);
}

template <int Dim>
PlanResult<Dim> Grid<Dim>::focal(const Cell& start, const Cell& goal, const FocalOptions& o, const StopCheck& stop,
                                 Workspace* workspace) const {
    return run<query::Focal>(start, goal, o, stop, workspace);
}

template <int Dim>
PlanResult<Dim> Grid<Dim>::theta_star(const Cell& start, const Cell& goal, const AnyAngleOptions& o,
                                      const StopCheck& stop, Workspace* workspace) const {
    return run<query::LazyTheta>(start, goal, o, stop, workspace);
}

template <int Dim>
std::vector<PlanResult<Dim>> Grid<Dim>::astar_batch(const std::vector<std::pair<Cell, Cell>>& queries,
                                                    const AstarOptions& o, unsigned threads,
                                                    const StopCheck& interrupted) const {
    return batch<query::Astar>(queries, o, threads, interrupted);
}

template <int Dim>
std::vector<PlanResult<Dim>> Grid<Dim>::focal_batch(const std::vector<std::pair<Cell, Cell>>& queries,
                                                    const FocalOptions& o, unsigned threads,
                                                    const StopCheck& interrupted) const {
    return batch<query::Focal>(queries, o, threads, interrupted);
}

template <int Dim>
void Grid<Dim>::distance_field(const std::vector<Cell>& origins, double* out, const FieldOptions& o,
                               const StopCheck& stop, Workspace* workspace) const {
    query::check_field_options(o);
    if (out == nullptr) throw std::invalid_argument("out is null");
    const std::vector<int32_t> at = query::origin_indices(data_, origins);
    Workspace own;
    query::fill_field(data_, at, out, o, stop, workspace != nullptr ? *workspace : own);
}

template <int Dim>
void Grid<Dim>::distance_field_batch(const std::vector<std::vector<Cell>>& sets, double* out, const FieldOptions& o,
                                     unsigned threads, const StopCheck& interrupted) const {
    query::check_field_options(o);
    if (out == nullptr && !sets.empty()) throw std::invalid_argument("out is null");
    std::vector<std::vector<int32_t>> at;
    at.reserve(sets.size());
    for (const auto& set : sets) at.push_back(query::origin_indices(data_, set));
    run_batch(
        sets.size(), threads, false,
        [&](std::size_t i, Workspace& ws, const StopCheck& stop) {
            query::fill_field(data_, at[i], out + i * static_cast<std::size_t>(data_.count()), o, stop, ws);
        },
        [&] { return interrupted && interrupted(); });
}

}  // namespace gridsearch

// With GRIDSEARCH_COMPILED_PLANNER defined (for every file of a program),
// no file compiles the searches of Grid<2> and Grid<3> but the one that
// includes gridsearch/planner_instances.hpp: each other file that plans
// compiles in a second or two instead of several.
#ifdef GRIDSEARCH_COMPILED_PLANNER
extern template class gridsearch::Grid<2>;
extern template class gridsearch::Grid<3>;
#endif
