// The C++ API on its own, without Python: results, errors, stopping.
#include <gridsearch/algorithms/distance_transform.hpp>
#include <gridsearch/algorithms/replan.hpp>
#include <gridsearch/engine/batch.hpp>
#include <gridsearch/gridsearch.hpp>
#include <gridsearch/planner.hpp>

#include "check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs = gridsearch;

using Path2 = std::vector<std::array<int32_t, 2>>;

// On an open 5 x 5 grid with unit-cost diagonals, the path from (0, 0) to (0, 4) costs 4 moves.
// The tie order makes it bend out through (2, 2), and exactly 9 cells get expanded.
static void unit_steps_tie_order() {
    std::vector<uint8_t> cells(25, 1);
    const gs::GridRef grid{cells.data(), {5, 5}};
    const auto r = gs::astar2D(grid, 0, 0, 0, 4, true);
    CHECK((r.path == Path2{{0, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}}));
    CHECK(r.cost == 4.0 && r.expansions == 9);
    // These nine cells are checked as a set: the expanded count must be 9 and each listed cell
    // must be expanded. Their order is not checked.
    const Path2 expanded{{0, 0}, {1, 1}, {0, 1}, {2, 2}, {0, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 4}};
    int count = 0;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y) count += r.expanded(x, y);
    CHECK(count == 9);
    for (const auto& c : expanded) CHECK(r.expanded(c[0], c[1]));
}

static void weights_and_maps() {
    // A wall in column 3 from row 1 to row 5, from (3, 0) to (3, 6).
    std::vector<uint8_t> cells(49, 1);
    // Index x * 7 + 3 is row x, column 3, so rows 1 to 5 of column 3 are blocked. The search runs
    // from row 3, column 0 to row 3, column 6.
    for (int x = 1; x <= 5; ++x) cells[x * 7 + 3] = 0;
    const gs::GridRef grid{cells.data(), {7, 7}};
    // Raising the heuristic weight from 1 to 2 to 5 lowers the expansions from 20 to 13 to 10.
    CHECK(gs::astar2D_heuristic_grid(grid, std::nullopt, 3, 0, 3, 6, 1.0).expansions == 20);
    CHECK(gs::astar2D_heuristic_grid(grid, std::nullopt, 3, 0, 3, 6, 2.0).expansions == 13);
    CHECK(gs::astar2D_heuristic_grid(grid, std::nullopt, 3, 0, 3, 6, 5.0).expansions == 10);
    const std::vector<double> zeros(49, 0.0);
    // An all-zero heuristic map expands 44 cells and still finds the optimal cost.
    const auto flat = gs::astar2D_heuristic_grid(grid, gs::MapRef{zeros.data(), {7, 7}}, 3, 0, 3, 6);
    CHECK(flat.expansions == 44 && flat.cost == gs::astar2D(grid, 3, 0, 3, 6).cost);

    // Focal search drawn to row 2, then back to the straight path along row 0.
    std::vector<uint8_t> open(25, 1);
    std::vector<double> rows(25);
    // The value is the row's distance from row 2. Row 0 gets 2, row 2 gets 0 and row 4 gets 2.
    for (int i = 0; i < 25; ++i) rows[i] = std::abs(i / 5 - 2);
    const auto f = gs::focal2D(gs::GridRef{open.data(), {5, 5}}, 0, 0, 0, 4, 2.0, gs::MapRef{rows.data(), {5, 5}});
    // Although the map draws the search toward row 2, the returned path is still the cost-4
    // straight line along row 0.
    CHECK(f.expansions == 18 && f.cost == 4.0);
    CHECK((f.path == Path2{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
}

static void three_dimensions() {
    std::vector<uint8_t> cells(36, 1);
    // With shape (6, 6, 1) the index is (x * 6 + y) + z, so indices 13 to 16 block x = 2, y = 1 to
    // 4. The only way past is y = 0.
    for (int y = 1; y <= 4; ++y) cells[(2 * 6 + y) * 1] = 0;
    const gs::GridRef grid{cells.data(), {6, 6, 1}};
    const auto r = gs::astar3D_heuristic_grid(grid, std::nullopt, 0, 2, 0, 5, 2, 0, 1.5);
    using Path3 = std::vector<std::array<int32_t, 3>>;
    CHECK((r.path == Path3{{0, 2, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 2, 0}, {5, 2, 0}}));
    CHECK(r.expansions == 8);
    // Focal search with w = 1 must match A*'s optimal cost.
    CHECK(gs::focal3D(grid, 0, 2, 0, 5, 2, 0, 1.0).cost == gs::astar3D(grid, 0, 2, 0, 5, 2, 0).cost);
}

static void errors_and_blocked_endpoints() {
    std::vector<uint8_t> cells(27, 1);
    const gs::GridRef cube{cells.data(), {3, 3, 3}};
    const gs::GridRef square{cells.data(), {3, 3}};
    const std::vector<double> values(27, 0.0);
    // Each call gets a grid of the wrong dimension, and each error message names the dimension
    // required.
    CHECK(error_of([&] { gs::astar2D(cube, 0, 0, 1, 1); }) == "Grid must be 2D!");
    CHECK(error_of([&] { gs::focal3D(square, 0, 0, 0, 1, 1, 1, 1.0); }) == "Grid must be 3D!");
    CHECK(error_of([&] { gs::astar2D(square, 0, 0, 3, 0); }) == "Start/goal outside grid bounds!");
    // A negative start coordinate and a goal past the last row give the same bounds error.
    CHECK(error_of([&] { gs::astar2D(square, -1, 0, 1, 1); }) == "Start/goal outside grid bounds!");
    // A map error is reported before a coordinate error.
    CHECK(error_of([&] { gs::focal2D(square, 0, 0, 9, 9, 1.0, gs::MapRef{values.data(), {3, 4}}); }) ==
          "Path proximity map must match grid shape!");
    // A one-axis map of 27 values is refused as a 2D heuristic grid.
    CHECK(error_of([&] { gs::astar2D_heuristic_grid(square, gs::MapRef{values.data(), {27}}, 0, 0, 1, 1); }) ==
          "Heuristic grid must be 2D!");

    // Index 4 of the 3 x 3 grid is (1, 1), the goal. A blocked goal ends the search with no
    // expansions, no path, infinite cost and no visited cells.
    cells[4] = 0;
    const auto r = gs::focal2D(square, 0, 0, 1, 1, 1.5);
    CHECK(r.path.empty() && r.cost == gs::INF && r.expansions == 0 && r.cell_count() == 9);
    for (int i = 0; i < 9; ++i) CHECK(!r.visited_data()[i]);
}

// Refs a C++ caller can get wrong are refused before anything is read.
static void malformed_refs() {
    std::vector<uint8_t> cells(30, 1);
    const std::vector<double> values(30, 0.0);
    // The exception is classified by type, so each check pins down both the type and the message.
    const auto kind = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const std::invalid_argument& e) {
            return std::string("invalid_argument: ") + e.what();
        } catch (const std::length_error& e) {
            return std::string("length_error: ") + e.what();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        return "";
    };
    // The negative extent is reported even though the start coordinate 1000 is also invalid.
    CHECK(kind([&] { gs::astar2D(gs::GridRef{cells.data(), {-2, 3}}, 1000, 0, 0, 0); }) ==
          "invalid_argument: Grid axis 0 has negative extent -2!");
    CHECK(kind([&] { gs::astar2D(gs::GridRef{cells.data(), {-1, 10}}, INT32_MAX, 0, 0, 0); }) ==
          "invalid_argument: Grid axis 0 has negative extent -1!");
    // Blocking the start does not change which error comes first.
    cells[0] = 0;
    CHECK(kind([&] { gs::focal2D(gs::GridRef{cells.data(), {-1, -1}}, 0, 0, 0, 0, 1.0); }) ==
          "invalid_argument: Grid axis 0 has negative extent -1!");
    CHECK(kind([&] { gs::astar3D(gs::GridRef{cells.data(), {2, -3, 5}}, 0, 0, 0, 1, 1, 1); }) ==
          "invalid_argument: Grid axis 1 has negative extent -3!");
    // A null data pointer is refused when the extents give a nonzero cell count.
    CHECK(kind([&] { gs::astar2D(gs::GridRef{static_cast<const uint8_t*>(nullptr), {5, 6}}, 0, 0, 1, 1); }) ==
          "invalid_argument: Grid data is null but the grid has cells!");
    CHECK(kind([&] {
              gs::astar2D_heuristic_grid(gs::GridRef{cells.data(), {5, 6}},
                                         gs::MapRef{static_cast<const double*>(nullptr), {5, 6}}, 0, 0, 1, 1);
          }) == "invalid_argument: Heuristic grid data is null!");
    CHECK(kind([&] {
              gs::focal3D(gs::GridRef{cells.data(), {5, 6, 1}}, 0, 0, 0, 1, 1, 0, 1.0,
                          gs::MapRef{static_cast<const double*>(nullptr), {5, 6, 1}});
          }) == "invalid_argument: Path proximity map data is null!");
    // Over the size limit with a blocked start: refused, nothing allocated or read.
    CHECK(kind([&] { gs::astar2D(gs::GridRef{cells.data(), {100000, 100000}}, 0, 0, 1, 1); }) ==
          "length_error: Grid has 10000000000 cells; at most 2147483647 are supported!");
    // An empty grid needs no data; every coordinate lies outside it.
    CHECK(kind([&] { gs::astar2D(gs::GridRef{static_cast<const uint8_t*>(nullptr), {0, 4}}, 0, 0, 0, 0); }) ==
          "other: Start/goal outside grid bounds!");
    // Extents of type size_t, as containers report them.
    cells[0] = 1;
    // Extents of type size_t produce the same grid as int extents.
    const std::size_t rows = 5, cols = 6;
    const gs::GridRef sized{cells.data(), {rows, cols}};
    CHECK(gs::astar2D(sized, 0, 0, 4, 5).cost == gs::astar2D(gs::GridRef{cells.data(), {5, 6}}, 0, 0, 4, 5).cost);
    // An extent of 2^63 reads back as negative. Only the message prefix is compared, because the
    // extent's printed value follows it.
    const gs::GridRef huge{cells.data(), {std::size_t(1) << 63, std::size_t(1)}};
    CHECK(kind([&] { gs::astar2D(huge, 0, 0, 0, 0); }).rfind("invalid_argument: Grid axis 0 has negative", 0) == 0);
}

// The planner: move sets, corner rule, cost models, limits and its errors.
static void planner() {
    // A 3 x 3 room with a wall at (1, 1): the corner rule forbids the diagonal past it.
    std::vector<uint8_t> cells(9, 1);
    // Index 4 blocks the centre (1, 1).
    cells[4] = 0;
    const gs::GridRef room{cells.data(), {3, 3}};
    gs::GridOptions o;
    // The diagonal from (0, 1) to (1, 2) passes the corner of the wall. It costs sqrt 2 when
    // corner cutting is allowed, and 2.0 (two straight steps) when it is not.
    CHECK(gs::Grid<2>(room, o).astar({0, 1, 0}, {1, 2, 0}).cost == 1.4142135623730951);
    o.corner_cutting = false;
    CHECK(gs::Grid<2>(room, o).astar({0, 1, 0}, {1, 2, 0}).cost == 2.0);
    o = {};
    // With 4 neighbours, (0, 0) to (2, 2) takes 4 unit steps, a path of 5 cells.
    o.connectivity = 4;
    const auto four = gs::Grid<2>(room, o).astar({0, 0, 0}, {2, 2, 0});
    CHECK(four.cost == 4.0 && four.path.size() == 5 && four.status == gs::Status::found);

    // Costs: enter and mean models on a 1 x 3 strip costing 1, 3, 5.
    const std::vector<double> strip{1.0, 3.0, 5.0};
    o = {};
    // In the enter model a step costs the cell it enters. Going left to right enters 3 and 5, for
    // 8; going right to left enters 3 and 1, for 4.
    CHECK(gs::Grid<2>(gs::MapRef{strip.data(), {1, 3}}, o).astar({0, 0, 0}, {0, 2, 0}).cost == 8.0);
    CHECK(gs::Grid<2>(gs::MapRef{strip.data(), {1, 3}}, o).astar({0, 2, 0}, {0, 0, 0}).cost == 4.0);
    o.cost_model = gs::CostModel::mean;
    // In the mean model a step costs the average of its two cells: (1 + 3) / 2 + (3 + 5) / 2 = 6,
    // the same in both directions.
    CHECK(gs::Grid<2>(gs::MapRef{strip.data(), {1, 3}}, o).astar({0, 0, 0}, {0, 2, 0}).cost == 6.0);
    CHECK(gs::Grid<2>(gs::MapRef{strip.data(), {1, 3}}, o).astar({0, 2, 0}, {0, 0, 0}).cost == 6.0);

    // 3D, 6 neighbours, and the limits.
    std::vector<uint8_t> cube(27, 1);
    o = {};
    o.connectivity = 6;
    const gs::Grid<3> g3(gs::GridRef{cube.data(), {3, 3, 3}}, o);
    CHECK(g3.astar({0, 0, 0}, {2, 2, 2}).cost == 6.0);
    gs::AstarOptions limits;
    limits.max_expansions = 2;
    CHECK(g3.astar({0, 0, 0}, {2, 2, 2}, limits).status == gs::Status::max_expansions);
    limits = {};
    // The optimum is 6, so a cap of 5.5 gives status max_cost, an empty path and infinite cost.
    limits.max_cost = 5.5;
    const auto capped = g3.astar({0, 0, 0}, {2, 2, 2}, limits);
    CHECK(capped.status == gs::Status::max_cost && capped.path.empty() && capped.cost == gs::INF);

    // A batch gives every pair the single call's result, on any number of threads.
    const std::vector<std::pair<gs::Cell, gs::Cell>> pairs{
        {{0, 0, 0}, {2, 2, 2}}, {{2, 2, 2}, {0, 1, 0}}, {{1, 1, 1}, {1, 1, 1}}};
    // The second pair goes in the reverse direction and the third has start equal to goal, so a
    // batch is compared on edge cases too.
    for (unsigned threads : {1u, 2u}) {
        const auto rows = g3.astar_batch(pairs, {}, threads);
        CHECK(rows.size() == 3);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto one = g3.astar(pairs[i].first, pairs[i].second);
            CHECK(rows[i].cost == one.cost && rows[i].expansions == one.expansions && rows[i].path == one.path);
        }
    }
    CHECK(error_of([&] { g3.astar_batch({{{0, 0, 0}, {0, 0, 3}}}); }) ==
          "goal (0, 0, 3) lies outside the grid of shape (3, 3, 3)");

    // The planner owns its cells: changing the caller's array changes nothing.
    cells[4] = 1;
    // The grid is built while the room is open. Zeroing the caller's cells afterwards leaves the
    // diagonal path of cost 2 * sqrt 2.
    const gs::Grid<2> owned(room);
    cells.assign(9, 0);
    CHECK(owned.astar({0, 0, 0}, {2, 2, 0}).cost == 2.8284271247461903);

    const std::vector<double> bad{1.0, -1.0};
    CHECK(error_of([&] { gs::Grid<2>(gs::MapRef{bad.data(), {1, 2}}); }) ==
          "cell (0, 1) costs -1; a cost must be >= 0 (walkable) or +inf (blocked)");
    o = {};
    o.connectivity = 6;
    CHECK(error_of([&] { gs::Grid<2>(room, o); }) == "connectivity must be 4 or 8 for a 2D grid, got 6");
    // An axis of length 0 is refused here, although the C++ functions tested above accept an empty
    // grid.
    CHECK(error_of([&] { gs::Grid<2>(gs::GridRef{cells.data(), {3, 0}}); }) ==
          "cells must not be empty, got an axis of length 0");
    CHECK(error_of([&] { gs::Grid<2>(room).astar({3, 0, 0}, {0, 0, 0}); }) ==
          "start (3, 0) lies outside the grid of shape (3, 3)");
    gs::AstarOptions w;
    w.w = 0.5;
    CHECK(error_of([&] { gs::Grid<2>(room).astar({0, 0, 0}, {1, 1, 0}, w); }) == "w must be >= 1, got 0.5");
    CHECK(error_of([] { gs::cost_model_named("max"); }) == "cost_model must be 'enter' or 'mean', got 'max'");
}

// Distance fields: both directions of the enter model, limits, descending, batches.
static void fields() {
    // A 1 x 4 strip costing 1, 3, 5, 7, origin at the left end.
    const std::vector<double> strip{1.0, 3.0, 5.0, 7.0};
    // The strip is searched with the enter model. The forward field from the left end is 0, 3, 3 +
    // 5 = 8 and 8 + 7 = 15.
    const gs::Grid<2> g(gs::MapRef{strip.data(), {1, 4}});
    CHECK((g.distance_field({{0, 0, 0}}) == std::vector<double>{0.0, 3.0, 8.0, 15.0}));
    gs::FieldOptions back;
    back.reverse = true;
    // The reverse field gives the cost of reaching the origin from each cell: 0, 1, 3 + 1 = 4 and
    // 5 + 3 + 1 = 9.
    const std::vector<double> to = g.distance_field({{0, 0, 0}}, back);
    CHECK((to == std::vector<double>{0.0, 1.0, 4.0, 9.0}));
    // Descending the reverse field from the far end walks 4 cells down to the origin.
    const auto path = g.descend(to.data(), {0, 3, 0});
    CHECK(path.size() == 4 && path[3].y == 0);
    // next_step moves one cell toward the origin, and at the origin it stays in place.
    CHECK(g.next_step(to.data(), {0, 2, 0}).y == 1 && g.next_step(to.data(), {0, 0, 0}).y == 0);
    // A cap of 4 keeps the values up to 4 and sets the cell costing 9 to infinity.
    back.max_cost = 4.0;
    CHECK((g.distance_field({{0, 0, 0}}, back) == std::vector<double>{0.0, 1.0, 4.0, gs::INF}));
    // Several origins: the nearest wins; a blocked origin is refused, named.
    const std::vector<double> walls{1.0, gs::INF, 1.0, 1.0};
    const gs::Grid<2> w(gs::MapRef{walls.data(), {1, 4}});
    // Two origins next to each other both get 0. Cell 1 is blocked and cell 0 lies behind it, so
    // both stay infinite.
    CHECK((w.distance_field({{0, 3, 0}, {0, 2, 0}}) == std::vector<double>{gs::INF, gs::INF, 0.0, 0.0}));
    CHECK(error_of([&] {
              w.distance_field({{0, 3, 0}, {0, 1, 0}});
          }).rfind("origin (0, 1) is a blocked cell; a distance field grows from walkable cells", 0) == 0);
    CHECK(error_of([&] { w.descend(w.distance_field({{0, 3, 0}}).data(), {0, 0, 0}); }) ==
          "start (0, 0) has field value inf; it must be finite and >= 0");
    CHECK(error_of([&] { w.distance_field({{0, 4, 0}}); }) == "origin (0, 4) lies outside the grid of shape (1, 4)");
    // A batch equals the single fields, on any number of threads.
    std::vector<uint8_t> cube(27, 1);
    // Index 13 is the centre (1, 1, 1) of the 3 x 3 x 3 cube.
    cube[13] = 0;
    const gs::Grid<3> g3(gs::GridRef{cube.data(), {3, 3, 3}});
    // The third origin set is empty, and its batch slice must equal the single field for no
    // origins.
    const std::vector<std::vector<gs::Cell>> sets{{{0, 0, 0}}, {{2, 2, 2}, {0, 2, 0}}, {}};
    for (unsigned threads : {1u, 2u}) {
        std::vector<double> out(3 * 27);
        g3.distance_field_batch(sets, out.data(), {}, threads);
        for (std::size_t k = 0; k < sets.size(); ++k)
            CHECK(std::equal(out.begin() + 27 * k, out.begin() + 27 * (k + 1), g3.distance_field(sets[k]).begin()));
    }
    // Around the blocked centre: a space diagonal, a plane diagonal and a straight step.
    CHECK(g3.distance_field(sets[0])[26] == 1.0 + 1.4142135623730951 + 1.7320508075688772);
}

// The planner's focal search: the bound, the key, the expansion order, batches.
static void planner_focal() {
    std::vector<uint8_t> open(20 * 20, 1);
    // Column 10 is blocked from row 2 to row 17, so paths go around either end of the wall.
    for (int x = 2; x < 18; ++x) open[x * 20 + 10] = 0;
    const gs::Grid<2> g(gs::GridRef{open.data(), {20, 20}});
    const double best = g.astar({0, 0, 0}, {19, 19, 0}).cost;
    gs::FocalOptions o;
    CHECK(g.focal({0, 0, 0}, {19, 19, 0}, o).cost == best);  // w = 1: optimal
    o.w = 2.0;
    std::vector<int32_t> order;
    // order records the linear index of each expanded cell. It starts at the start (0) and ends at
    // the goal (19 * 20 + 19 = 399).
    o.order = &order;
    const auto r = g.focal({0, 0, 0}, {19, 19, 0}, o);
    CHECK(r.status == gs::Status::found && r.cost <= 2.0 * best && order.size() == std::size_t(r.expansions));
    CHECK(order.front() == 0 && order.back() == 19 * 20 + 19);
    o.order = nullptr;
    for (unsigned threads : {1u, 2u}) {
        // The first pair equals the single call above, so its row must give the same cost and
        // expansions.
        const auto rows = g.focal_batch({{{0, 0, 0}, {19, 19, 0}}, {{19, 0, 0}, {0, 19, 0}}}, o, threads);
        CHECK(rows.size() == 2 && rows[0].cost == r.cost && rows[0].expansions == r.expansions);
    }
    o.w = 0.5;
    CHECK(error_of([&] { g.focal({0, 0, 0}, {1, 1, 0}, o); }) == "w must be >= 1 and finite, got 0.5");
}

static void stop_check() {
    // A walled-in goal: everything reachable is expanded before the search gives up.
    const int n = 600;
    std::vector<uint8_t> cells(n * n, 1);
    // Blocking (598, 599), (599, 598) and (598, 598) walls off the goal (599, 599), so the search
    // would expand every reachable cell.
    cells[(n - 2) * n + n - 1] = cells[(n - 1) * n + n - 2] = cells[(n - 2) * n + n - 2] = 0;
    const gs::GridRef grid{cells.data(), {n, n}};
    int asked = 0;
    // The check reports a stop on its third call. Both searches must throw Interrupted at exactly
    // that point.
    const gs::StopCheck stop = [&] { return ++asked == 3; };
    bool stopped = false;
    try {
        gs::astar2D(grid, 0, 0, n - 1, n - 1, false, stop);
    } catch (const gs::Interrupted&) {
        stopped = true;
    }
    CHECK(stopped && asked == 3);
    asked = 0;
    stopped = false;
    try {
        gs::focal2D(grid, 0, 0, n - 1, n - 1, 1.5, std::nullopt, false, stop);
    } catch (const gs::Interrupted&) {
        stopped = true;
    }
    CHECK(stopped && asked == 3);
    // A check that never stops changes nothing.
    const auto a = gs::astar2D(grid, 0, 0, n - 1, n - 1, false, [] { return false; });
    const auto b = gs::astar2D(grid, 0, 0, n - 1, n - 1);
    // n * n - 4 expansions: every cell except the three walls and the unreachable goal.
    CHECK(a.expansions == b.expansions && a.expansions == n * n - 4 && a.path.empty());
}

// One workspace over many searches gives what fresh storage gives, also after
// a search that was stopped halfway.
static void workspace_reuse() {
    const int n = 40;
    std::vector<uint8_t> cells(n * n);
    uint32_t seed = 12345;
    for (auto& c : cells) {
        seed = seed * 1103515245u + 12345u;
        // The linear congruential sequence blocks roughly a quarter of the cells, and the same
        // seed gives the same grid on every run.
        c = (seed >> 16) % 100 >= 25;
    }
    const gs::GridRef grid{cells.data(), {n, n}};
    std::vector<double> key(n * n);
    for (int i = 0; i < n * n; ++i) key[i] = (i * 7919) % 13;
    const gs::MapRef map{key.data(), {n, n}};
    gs::Workspace ws;
    for (int q = 0; q < 60; ++q) {
        const int sx = (q * 7) % n, sy = (q * 11) % n, gx = (q * 13 + 5) % n, gy = (q * 17 + 3) % n;
        // Halfway through, a focal search that stops at once leaves the shared workspace half
        // used. Every later query must still match fresh storage.
        if (q == 30) {
            bool stopped = false;
            try {
                gs::focal2D(grid, 0, 0, n - 1, n - 1, 1.0, map, false, [] { return true; }, &ws);
            } catch (const gs::Interrupted&) {
                stopped = true;
            }
            (void)stopped;
        }
        // Odd queries use uniform steps and even ones do not, so both kinds of search share the
        // workspace.
        const bool uniform = q % 2 == 1;
        const auto a = gs::astar2D(grid, sx, sy, gx, gy, uniform);
        const auto b = gs::astar2D(grid, sx, sy, gx, gy, uniform, {}, &ws);
        const auto c = gs::focal2D(grid, sx, sy, gx, gy, 1.5, map, uniform);
        const auto d = gs::focal2D(grid, sx, sy, gx, gy, 1.5, map, uniform, {}, &ws);
        CHECK(a.path == b.path && a.expansions == b.expansions && a.cost == b.cost);
        CHECK(c.path == d.path && c.expansions == d.expansions && c.cost == d.cost);
        CHECK(std::equal(a.visited_data(), a.visited_data() + a.cell_count(), b.visited_data()));
        CHECK(std::equal(c.visited_data(), c.visited_data() + c.cell_count(), d.visited_data()));
    }
    // With visited turned off, the result carries no visited array but the same cost.
    ws.visited = false;
    const auto e = gs::astar2D(grid, 0, 0, n - 1, n - 1, false, {}, &ws);
    CHECK(e.visited_data() == nullptr && e.cost == gs::astar2D(grid, 0, 0, n - 1, n - 1).cost);
}

// Queries on threads give the sequential results; a caller's stop ends them all.
static void batch_runner() {
    const int n = 64;
    std::vector<uint8_t> cells(n * n, 1);
    // Column 32 is blocked from row 8 to row 55.
    for (int x = 8; x < n - 8; ++x) cells[x * n + n / 2] = 0;
    const gs::GridRef grid{cells.data(), {n, n}};
    std::vector<gs::Result<2>> got(50);
    gs::run_batch(
        got.size(), 3, true,
        [&](std::size_t i, gs::Workspace& ws, const gs::StopCheck& stop) {
            // Each task writes only its own slot of got, so the threads share no result.
            got[i] =
                gs::astar2D(grid, static_cast<int32_t>(i), 0, n - 1 - static_cast<int32_t>(i), n - 1, i % 2, stop, &ws);
        },
        [] { return false; });
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto want = gs::astar2D(grid, static_cast<int32_t>(i), 0, n - 1 - static_cast<int32_t>(i), n - 1, i % 2);
        CHECK(got[i].path == want.path && got[i].expansions == want.expansions && got[i].cost == want.cost);
        CHECK(std::equal(want.visited_data(), want.visited_data() + want.cell_count(), got[i].visited_data()));
    }
    // A walled-in goal keeps every search busy until the caller stops them.
    std::vector<uint8_t> big(1500 * 1500, 1);
    // Blocking (1, 0), (1, 1) and (0, 1) walls off the goal (0, 0), so no search can finish by
    // itself.
    big[1 * 1500 + 0] = big[1 * 1500 + 1] = big[0 * 1500 + 1] = 0;
    const gs::GridRef walled{big.data(), {1500, 1500}};
    int asked = 0;
    bool stopped = false;
    try {
        gs::run_batch(
            8, 2, false,
            [&](std::size_t, gs::Workspace& ws, const gs::StopCheck& stop) {
                gs::focal2D(walled, 1499, 1499, 0, 0, 1.5, std::nullopt, false, stop, &ws);
            },
            [&] { return ++asked == 2; }, std::chrono::milliseconds(1));
    } catch (const gs::Interrupted&) {
        stopped = true;
    }
    // The caller's check reports a stop on its second call, and run_batch must then throw
    // Interrupted.
    CHECK(stopped && asked == 2);
}

// Any-angle paths and cost updates from C++: an open grid's path is one
// segment; a wall makes it turn; an update gives what a fresh grid gives.
static void any_angle_and_updates() {
    std::vector<double> costs(20 * 30, 1.0);
    gs::Grid<2> g(gs::MapRef{costs.data(), {20, 30}});
    auto r = g.theta_star({0, 0, 0}, {19, 29, 0});
    // On an open grid the any-angle path is one segment of two points, costing the Euclidean
    // length sqrt(19^2 + 29^2).
    CHECK(r.status == gs::Status::found && r.path.size() == 2 && r.cost == std::sqrt(19.0 * 19 + 29 * 29));
    // The traced cells start at the path's first point and, across 30 columns, number at least 30.
    CHECK(g.trace(r.path).front() == (std::array<int32_t, 2>{0, 0}) && g.trace(r.path).size() >= 30);
    std::vector<int64_t> wall;
    std::vector<double> blocked;
    // Column 15 is blocked in rows 0 to 17, which leaves rows 18 and 19 open.
    for (int64_t x = 0; x < 18; ++x) {
        wall.push_back(x * 30 + 15);
        blocked.push_back(gs::INF);
    }
    g.update(wall.data(), blocked.data(), wall.size());
    // The same change is made to the plain costs, so a grid built from them can be compared with
    // the updated one.
    for (int64_t i : wall) costs[static_cast<std::size_t>(i)] = gs::INF;
    const gs::Grid<2> fresh(gs::MapRef{costs.data(), {20, 30}});
    r = g.theta_star({0, 0, 0}, {0, 29, 0});
    const auto f = fresh.theta_star({0, 0, 0}, {0, 29, 0});
    CHECK(r.status == gs::Status::found && r.path == f.path && r.cost == f.cost && r.path.size() >= 3);
    // Row 0 is cut by the wall, and row 19 has clear sight end to end.
    CHECK(!g.line_of_sight({0, 0, 0}, {0, 29, 0}) && g.line_of_sight({19, 0, 0}, {19, 29, 0}));
    const double nan = std::nan("");
    const int64_t first = 0;
    // A NaN cost is refused, and the error message names it.
    CHECK(error_of([&] { g.update(&first, &nan, 1); }).find("costs nan") != std::string::npos);
    CHECK(g.min_cost() == 1.0 && g.walkable(0));
    // Smoothing the A* path keeps both end cells and costs no more than that path.
    const auto smooth = g.smooth(g.astar({0, 0, 0}, {0, 29, 0}).path);
    CHECK(smooth.front() == (std::array<int32_t, 2>{0, 0}) && smooth.back() == (std::array<int32_t, 2>{0, 29}) &&
          g.path_cost(smooth) <= g.astar({0, 0, 0}, {0, 29, 0}).cost);
}

// The room (the Chebyshev distance to the nearest cell that is blocked or
// costs more than the least) against a scan, and segment costs over it
// against the plain walk, for every pair of cells of random grids from
// sparse to dense, open ones among them, with and without costs.
static void walks_over_rooms() {
    uint64_t seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // A 64-bit linear congruential step, returning its upper bits as 32.
        return static_cast<uint32_t>(seed >> 33);
    };
    for (int trial = 0; trial < 32; ++trial) {
        const int32_t rows = 3 + static_cast<int32_t>(next() % 20), cols = 3 + static_cast<int32_t>(next() % 20);
        const int32_t n = rows * cols;
        // Two trials of every eight have density 0 (open grids), and odd trials add cells that
        // cost more.
        const uint32_t density = trial % 8 < 2 ? 0 : next() % 45, dear = trial % 2 ? next() % 12 : 0;
        std::vector<uint8_t> cells(static_cast<std::size_t>(n));
        std::vector<double> costs(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            cells[static_cast<std::size_t>(i)] = next() % 100 >= density;
            // Blocked cells cost infinity. A dear cell gets 1 + k * 0.37 for k from 0 to 6, and k
            // = 0 still gives 1.0.
            costs[static_cast<std::size_t>(i)] = !cells[static_cast<std::size_t>(i)] ? gs::INF
                                                 : next() % 100 < dear               ? 1.0 + (next() % 7) * 0.37
                                                                                     : 1.0;
        }
        gs::GridView<2> view;
        view.cells = cells.data();
        view.rows = rows;
        view.cols = cols;
        const std::vector<uint8_t> room = gs::chebyshev_room(view, dear ? costs.data() : nullptr, 1.0);
        for (int32_t i = 0; i < n; ++i) {
            // Brute force: the least Chebyshev distance to any cell whose cost is not 1.0, or 255
            // when there is none.
            int32_t d = 255;
            for (int32_t j = 0; j < n; ++j)
                if (costs[static_cast<std::size_t>(j)] != 1.0)
                    d = std::min(d, std::max(std::abs(i / cols - j / cols), std::abs(i % cols - j % cols)));
            // A walkable cell whose own cost is not 1 gets room 1, and a blocked cell keeps 0.
            if (d == 0 && cells[static_cast<std::size_t>(i)]) d = 1;
            CHECK(room[static_cast<std::size_t>(i)] == d);
        }
        // walked is built without room values and passed with them. Every pair of walkable cells
        // must cost the same either way.
        const gs::SegmentCost<2> walked(view, dear ? costs.data() : nullptr, 1.0),
            passed(view, dear ? costs.data() : nullptr, 1.0, room.data());
        for (int32_t i = 0; i < n; ++i) {
            if (!cells[static_cast<std::size_t>(i)]) continue;
            for (int32_t j = 0; j < n; ++j) {
                if (!cells[static_cast<std::size_t>(j)]) continue;
                // Each At holds the linear index, row, column and a zero last coordinate.
                const gs::At a{i, i / cols, i % cols, 0}, b{j, j / cols, j % cols, 0};
                const double w = walked(a, b), p = passed(a, b);
                CHECK(w == p);
            }
        }
    }
}

// The engine's reopening policy: with an admissible but inconsistent
// estimate, A* that reopens closed cells finds the optimum; without
// reopening it does not always (which shows the policy at work).
static void reopening() {
    std::srand(7);
    int worse_without = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t rows = 12, cols = 15, n = rows * cols;
        std::vector<double> costs(static_cast<std::size_t>(n));
        // About one cell in six is blocked, and the others cost 1 to 9. The two end cells are then
        // made walkable.
        for (double& c : costs) c = std::rand() % 6 == 0 ? gs::INF : 1.0 + std::rand() % 9;
        costs[0] = costs[static_cast<std::size_t>(n - 1)] = 1.0;
        // 8 neighbours, no corner cutting, mean cost model.
        const gs::Grid<2> g(gs::MapRef{costs.data(), {rows, cols}}, {8, false, gs::CostModel::mean});
        gs::FieldOptions back;
        back.reverse = true;
        // The reverse field from the goal gives the exact cost to go from each cell. A trial whose
        // start cannot reach the goal is skipped.
        const std::vector<double> to_goal = g.distance_field({{rows - 1, cols - 1, 0}}, back);
        if (to_goal[0] == gs::INF) continue;
        // Admissible (at most the true cost to go), inconsistent (random).
        std::vector<double> h(static_cast<std::size_t>(n));
        // Each value is either the exact cost to go or that cost times 0.0 to 0.9, chosen at
        // random. It never exceeds the true cost, so it is admissible, but the random scaling
        // breaks consistency. Cells that cannot reach the goal get 0.
        for (int32_t i = 0; i < n; ++i)
            h[static_cast<std::size_t>(i)] =
                to_goal[static_cast<std::size_t>(i)] == gs::INF
                    ? 0.0
                    : to_goal[static_cast<std::size_t>(i)] * (std::rand() % 2 == 0 ? 1.0 : 0.1 * (std::rand() % 10));
        const gs::MapTerm term{h.data(), 1.0};
        const gs::GridData<2>& d = g.data();
        using Moves = gs::CostMoves<2, gs::MeanSteps, 8>;
        const Moves moves{&d.moves(), d.costs(), gs::INF, true};
        // Runs best_first on an FHeap with the given reopening policy and returns the cost of the
        // path found.
        const auto cost_with = [&](auto reopen) {
            using Reopen = decltype(reopen);
            gs::Search<2, gs::FlatCells<2>, Moves, gs::NoListener, gs::CellSpace<2>, gs::StepRelax, Reopen> search(
                d.view(), n, {0, 0, 0}, {rows - 1, cols - 1, 0}, moves, {});
            gs::FHeap<gs::Node> open;
            const bool found = gs::best_first(search, open, term) == gs::RunEnd::found;
            return search.finish(found, open).cost;
        };
        const double optimum = to_goal[0];
        const double reopened = cost_with(gs::ReopenCheaper{});
        CHECK(std::abs(reopened - optimum) <= 1e-9 * optimum);
        if (cost_with(gs::NeverReopen{}) > optimum * (1 + 1e-9)) ++worse_without;
    }
    // In at least one of the trials, skipping reopening must give a worse cost.
    CHECK(worse_without > 0);
}

// Incremental replanning: after every change and move, the plan costs what
// a fresh A* on the changed grid costs, on 2D and 3D grids, both algorithms,
// every cost model.
template <int Dim>
static void replanning_matches_fresh_searches(gs::Replanning algorithm, gs::CostModel model, int connectivity,
                                              bool corners, int lowest) {
    std::srand(11);
    const int32_t rows = 9, cols = 11, depth = Dim == 3 ? 4 : 1, n = rows * cols * depth;
    std::vector<double> costs(static_cast<std::size_t>(n));
    // One cell in five is blocked, and the others cost lowest to lowest + 3. With lowest = 0, some
    // cells cost nothing.
    for (double& c : costs) c = std::rand() % 5 == 0 ? gs::INF : double(lowest + std::rand() % 4);
    const gs::MapRef ref =
        Dim == 2 ? gs::MapRef{costs.data(), {rows, cols}} : gs::MapRef{costs.data(), {rows, cols, depth}};
    gs::Grid<Dim> g(ref, {connectivity, corners, model});
    gs::Cell start{0, 0, 0}, goal{rows - 1, cols - 1, depth - 1};
    gs::ReplanOptions o;
    o.algorithm = algorithm;
    // The replanner is built on g.data() and given no list of changes, so later updates reach it
    // only through that data.
    gs::Replanner<Dim> r(g.data(), start, goal, o);
    gs::AstarOptions fresh;
    fresh.algorithm = gs::Algorithm::astar;
    for (int step = 0; step < 60; ++step) {
        const gs::PlanResult<Dim> got = r.plan();
        // The reference is a fresh A* from the replanner's current start, which moves as the test
        // goes on.
        const gs::PlanResult<Dim> want = g.astar(r.start(), goal, fresh);
        CHECK(got.status == want.status);
        // The tolerance is relative, with a floor of 1, so a path of cost 0 is compared
        // absolutely.
        if (want.status == gs::Status::found) CHECK(std::abs(got.cost - want.cost) <= 1e-9 * std::max(1.0, want.cost));
        // Some cells change; now and then the start moves one step along the path.
        const int k = 1 + std::rand() % 4;
        std::vector<int64_t> cells;
        std::vector<double> values;
        for (int j = 0; j < k; ++j) {
            cells.push_back(std::rand() % n);
            values.push_back(std::rand() % 4 == 0 ? gs::INF : double(lowest + std::rand() % 5));
        }
        g.update(cells.data(), values.data(), cells.size());
        if (got.status == gs::Status::found && got.path.size() > 1 && std::rand() % 2 == 0) {
            const auto& next = got.path[1];
            // The replanner moves one step along its own path. In 2D the third coordinate is 0.
            r.move_to({next[0], next[1], Dim == 3 ? next[Dim - 1] : 0});
        }
    }
}

// The distance transform against every pair of cells, on small grids of
// every shape in 2D and 3D, with spacing, the cap and the nearest cells.
static void distance_transform_brute_force() {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial) {
        const bool three = trial % 2 == 1;
        // Extents are 1 to 9 per axis, and 1 to 5 along the third axis in 3D, so axes of length 1
        // are covered.
        const std::array<int64_t, 3> shape{1 + int64_t(rng() % 9), 1 + int64_t(rng() % 9),
                                           three ? 1 + int64_t(rng() % 5) : 1};
        const int64_t count = shape[0] * shape[1] * shape[2];
        std::vector<uint8_t> blocked(static_cast<std::size_t>(count));
        for (auto& b : blocked) b = rng() % 7 == 0;
        gs::TransformOptions o;
        // Spacings run from 0.5 to 3.2 and are drawn separately for each axis.
        o.spacing = {0.5 + (rng() % 10) * 0.3, 0.5 + (rng() % 10) * 0.3, 0.5 + (rng() % 10) * 0.3};
        // Every third trial caps distances at 2.0.
        o.max_distance = trial % 3 == 0 ? 2.0 : gs::INF;
        o.threads = 1 + rng() % 3;
        std::vector<double> d(static_cast<std::size_t>(count));
        std::vector<int64_t> near(static_cast<std::size_t>(count));
        if (three)
            gs::distance_transform<3>(blocked.data(), shape, d.data(), near.data(), o);
        else
            gs::distance_transform<2>(blocked.data(), {shape[0], shape[1]}, d.data(), near.data(), o);
        // Row-major coordinates of a linear index over all three axes; in 2D the last extent is 1.
        const auto coords = [&](int64_t i) {
            return std::array<int64_t, 3>{i / (shape[1] * shape[2]), i / shape[2] % shape[1], i % shape[2]};
        };
        const auto dist = [&](int64_t a, int64_t b) {
            const auto p = coords(a), q = coords(b);
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += std::pow(double(p[k] - q[k]) * o.spacing[k], 2.0);
            return std::sqrt(sum);
        };
        bool right = true;
        for (int64_t i = 0; i < count; ++i) {
            double best = gs::INF;
            for (int64_t j = 0; j < count; ++j)
                if (blocked[j]) best = std::min(best, dist(i, j));
            // Distances beyond the cap are expected as infinity.
            const double want = best > o.max_distance ? gs::INF : best;
            // Exact equality covers infinite and zero distances, and other values may differ by a
            // relative 1e-12.
            right = right && (d[i] == want || std::abs(d[i] - want) <= 1e-12 * want);
            // With no blocked cell, the nearest index must be -1. Otherwise it must be a blocked
            // cell at the least distance, so any of several tied cells is accepted, even beyond
            // the cap.
            right = right &&
                    (best == gs::INF ? near[i] == -1
                                     : blocked[near[i]] && std::abs(dist(i, near[i]) - best) <= 1e-12 * (1 + best));
        }
        CHECK(right);
    }
}

int main() {
    distance_transform_brute_force();
    // 2 algorithms x 2 cost models x 2 lowest costs x 4 move sets: 32 replanning runs.
    for (auto a : {gs::Replanning::dstar_lite, gs::Replanning::lpa_star}) {
        for (auto m : {gs::CostModel::enter, gs::CostModel::mean}) {
            for (int lowest : {0, 1}) {  // with cells that cost nothing, and without
                replanning_matches_fresh_searches<2>(a, m, 8, false, lowest);
                replanning_matches_fresh_searches<2>(a, m, 4, true, lowest);
                replanning_matches_fresh_searches<3>(a, m, 26, false, lowest);
                replanning_matches_fresh_searches<3>(a, m, 18, true, lowest);
            }
        }
    }
    reopening();
    unit_steps_tie_order();
    weights_and_maps();
    three_dimensions();
    errors_and_blocked_endpoints();
    malformed_refs();
    planner();
    fields();
    planner_focal();
    stop_check();
    workspace_reuse();
    batch_runner();
    any_angle_and_updates();
    walks_over_rooms();
    // Exits with 1 if any check failed and 0 otherwise.
    return report("C++");
}
