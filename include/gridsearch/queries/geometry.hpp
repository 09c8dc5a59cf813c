// Straight segments between cell centres on a planner grid: line of sight,
// their costs, the cells they cross, and smoothing a path into them.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "../algorithms/segments.hpp"
#include "query.hpp"

namespace gridsearch::query {

template <int Dim>
Cell cell_of(const std::array<int32_t, Dim>& p) {
    return {p[0], p[1], Dim == 3 ? p[Dim - 1] : 0};
}

template <int Dim>
void check_points(const GridData<Dim>& g, const CellPath<Dim>& points, const char* name) {
    for (const auto& p : points) g.check_cell(cell_of<Dim>(p), name);
}

// Every point walkable and every segment with line of sight.
template <int Dim>
void check_sight(const GridData<Dim>& g, const CellPath<Dim>& points, const char* name) {
    check_points<Dim>(g, points, name);
    const Sight<Dim> sight(g.view());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Cell c = cell_of<Dim>(points[k]);
        if (!free_at(g, c))
            throw std::invalid_argument(std::string(name) + " point " + std::to_string(k) + " " + cell_text<Dim>(c) +
                                        " is a blocked cell");
        if (k > 0 && !sight.clear(at_of(g, cell_of<Dim>(points[k - 1])), at_of(g, c)))
            throw std::invalid_argument(std::string(name) + " segment " + std::to_string(k - 1) + " from " +
                                        cell_text<Dim>(cell_of<Dim>(points[k - 1])) + " to " + cell_text<Dim>(c) +
                                        " has no line of sight");
    }
}

// Whether the segment between the centres of a and b has line of sight
// (false when either is blocked).
template <int Dim>
bool line_of_sight(const GridData<Dim>& g, const Cell& a, const Cell& b) {
    g.check_cell(a, "a");
    g.check_cell(b, "b");
    if (!free_at(g, a) || !free_at(g, b)) return false;
    return Sight<Dim>(g.view()).clear(at_of(g, a), at_of(g, b));
}

// The cost of the segment between the centres of a and b (SegmentCost),
// +inf without line of sight.
template <int Dim>
double segment_cost(const GridData<Dim>& g, const Cell& a, const Cell& b) {
    g.check_cell(a, "a");
    g.check_cell(b, "b");
    if (!free_at(g, a) || !free_at(g, b)) return INF;
    return segment_costs(g)(at_of(g, a), at_of(g, b));
}

// The cost of a path of segments between consecutive points; +inf when one
// has no line of sight.
template <int Dim>
double path_cost(const GridData<Dim>& g, const CellPath<Dim>& points) {
    check_points<Dim>(g, points, "points");
    for (const auto& p : points)
        if (!free_at(g, cell_of<Dim>(p))) return INF;
    return gridsearch::path_cost<Dim>(segment_costs(g), points);
}

// Every cell the segments between consecutive points cross, in order;
// std::invalid_argument naming a segment without line of sight.
template <int Dim>
CellPath<Dim> trace(const GridData<Dim>& g, const CellPath<Dim>& points, const StopCheck& stop) {
    check_sight<Dim>(g, points, "points");
    return crossed_cells<Dim>(Sight<Dim>(g.view()), points, stop);
}

// Waypoints of `path` whose segments all have line of sight, never costlier
// than the path (segments.hpp: smooth_path); std::invalid_argument naming a
// step of the path without line of sight.
template <int Dim>
CellPath<Dim> smooth(const GridData<Dim>& g, const CellPath<Dim>& path, const StopCheck& stop) {
    check_sight<Dim>(g, path, "path");
    CellPath<Dim> out;
    for (std::size_t k : smooth_path<Dim>(segment_costs(g), path, stop)) out.push_back(path[k]);
    return out;
}

}  // namespace gridsearch::query
