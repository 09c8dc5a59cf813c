// What a query type is, and the pieces every query shares.
//
// A query type answers one kind of question on a grid: a struct template
// over the dimension, written once in a file of its own under queries/:
//
//   template <int Dim> struct Example {
//       using Options = ExampleOptions;            // plain data, defaults for all
//       // The options' value rules, checked once for a query or a batch.
//       static void check(const GridData<Dim>& g, const Options& o);
//       // Optional: the options each query of a batch runs with (to drop
//       // what one query alone may ask for, such as an expansion log).
//       static Options each(const Options& o);
//       // One search, after the cells and options were checked.
//       static PlanResult<Dim> run(const GridData<Dim>& g, const Cell& start, const Cell& goal,
//                                  const Options& o, const StopCheck& stop, Workspace& ws);
//   };
//
// Grid<Dim>::run<Example>(start, goal, options) and Grid<Dim>::batch<Example>
// run any of them (planner.hpp); nothing else needs to know the type.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "../base/grid.hpp"
#include "../base/plan_result.hpp"
#include "../base/result.hpp"
#include "../base/stop.hpp"
#include "../domain/cell_map.hpp"
#include "../domain/grid_data.hpp"
#include "../domain/sight.hpp"
#include "../memory/workspace.hpp"

namespace gridsearch::query {

// Whether c is a walkable cell of g (c inside g).
template <int Dim>
bool free_at(const GridData<Dim>& g, const Cell& c) {
    return g.walkable(g.layout().index(c.x, c.y, c.z));
}

template <int Dim>
std::string cell_text(const Cell& c) {
    const int64_t v[3] = {c.x, c.y, c.z};
    return planning::cell_text(v, Dim);
}

inline void check_limit(int64_t max_expansions) {
    if (max_expansions < -1)
        throw std::invalid_argument("max_expansions must be >= 0, or -1 for no limit, got " +
                                    std::to_string(max_expansions));
}

// A per-cell map of g's shape, numbers or +inf; `name` names it.
template <int Dim>
void check_map(const GridData<Dim>& g, const MapArg& m, const char* name) {
    m.check(g.shape().data(), Dim, name);
}

// The result of a query that needs no search: an end blocked ("no_path"),
// or, with both ends walkable, a negative cost limit ("max_cost").
template <int Dim>
PlanResult<Dim> unsearched(const GridData<Dim>& g, bool ends_free, bool visited) {
    return planned(blocked_result(g.layout(), visited), ends_free ? Status::max_cost : Status::no_path);
}

template <int Dim>
At at_of(const GridData<Dim>& g, const Cell& c) {
    return {g.layout().index(c.x, c.y, c.z), c.x, c.y, c.z};
}

// The room (domain/room.hpp) for the walks that sum a segment's costs on a
// 2D grid of several costs, made once per grid (and after each update);
// null otherwise, and on grids whose searches keep tiled storage (a query
// there need not cost time in proportion to the grid).
template <int Dim>
std::shared_ptr<const std::vector<uint8_t>> sight_room(const GridData<Dim>& g) {
    if constexpr (Dim == 2) {
        if (!g.same_cost() && g.count() < TILED_FROM) return g.room();
    }
    return nullptr;
}

// Segment costs, with the grid's room where it has one, kept alive while
// the query uses them.
template <int Dim>
SegmentCost<Dim> segment_costs(const GridData<Dim>& g) {
    return SegmentCost<Dim>(g.view(), g.same_cost() ? nullptr : g.costs(), g.min_cost(), sight_room(g));
}

// Q::each(o) when the query type has it, else o.
template <class Q, class = void>
struct has_each : std::false_type {};
template <class Q>
struct has_each<Q, std::void_t<decltype(Q::each(std::declval<const typename Q::Options&>()))>> : std::true_type {};

template <class Q>
typename Q::Options each_of(const typename Q::Options& o) {
    if constexpr (has_each<Q>::value)
        return Q::each(o);
    else
        return o;
}

}  // namespace gridsearch::query
