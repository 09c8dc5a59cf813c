// Distance fields on a planner grid (algorithms/field.hpp grows them) and
// the way down one: the next step and the whole descent to an origin.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "../algorithms/dispatch.hpp"
#include "../algorithms/field.hpp"
#include "../algorithms/options.hpp"
#include "../memory/blocks.hpp"
#include "query.hpp"

namespace gridsearch::query {

inline void check_field_options(const FieldOptions& o) {
    if (std::isnan(o.max_cost)) throw std::invalid_argument("max_cost must not be NaN");
}

template <int Dim>
void check_field_size(const GridData<Dim>& g, std::size_t n) {
    if (n != static_cast<std::size_t>(g.count()))
        throw std::invalid_argument("field must hold one value per cell (" + std::to_string(g.count()) + "), got " +
                                    std::to_string(n));
}

// The linear indices of the origins, each checked: on the grid and
// walkable. A field grows through walkable cells only, so one from a
// blocked cell would be inf everywhere; the distance to obstacles is the
// distance transform's job.
template <int Dim>
std::vector<int32_t> origin_indices(const GridData<Dim>& g, const std::vector<Cell>& origins) {
    std::vector<int32_t> at;
    at.reserve(origins.size());
    const Cell* first_blocked = nullptr;
    std::size_t blocked = 0;
    for (const Cell& c : origins) {
        g.check_cell(c, "origin");
        at.push_back(g.layout().index(c.x, c.y, c.z));
        if (!g.walkable(at.back())) {
            if (blocked++ == 0) first_blocked = &c;
        }
    }
    if (blocked != 0)
        throw std::invalid_argument(
            "origin " + cell_text<Dim>(*first_blocked) + " is a blocked cell" +
            (blocked > 1 ? " (and " + std::to_string(blocked - 1) + " more origins are)" : std::string()) +
            "; a distance field grows from walkable cells (the distance to blocked cells is distance_transform's)");
    return at;
}

// The field of the origins (indices) into out, one value per cell.
template <int Dim>
void fill_field(const GridData<Dim>& g, const std::vector<int32_t>& origins, double* out, const FieldOptions& o,
                const StopCheck& stop, Workspace& ws) {
    // Filled in blocks with a stop check between them: a fresh field of
    // many cells takes a while to fault in.
    planning::in_blocks(g.count(), int64_t(1) << 20, [&](int64_t begin, int64_t end) {
        if (begin != 0 && stop && stop()) throw Interrupted();
        std::fill(out + begin, out + end, INF);
    });
    if (o.max_cost < 0.0) return;
    ws.settled = g.blocked_bits();
    auto grow = [&](auto moves) {
        grow_field(g.view(), moves, origins, out, ws.settled.data(), ws.field, stop);
        return 0;
    };
    if (o.reverse)
        dispatch::moves<true>(g, o.max_cost, grow);
    else
        dispatch::moves<false>(g, o.max_cost, grow);
}

// The next cell from `from` down a reversed field: see Grid::next_step.
template <int Dim>
Cell next_step(const GridData<Dim>& g, const double* field, const Cell& from, const StopCheck& stop) {
    g.check_cell(from, "cell");
    if (field == nullptr) throw std::invalid_argument("field is null");
    const int32_t i = g.layout().index(from.x, from.y, from.z);
    if (!(field[i] > 0.0) || !g.free_cells()[static_cast<std::size_t>(i)]) return from;
    const Coordinates<Dim> at(g.layout());
    StopPoll poll(stop);
    const int32_t n = dispatch::moves<false>(g, INF, [&](const auto& moves) {
        const Downhill d = downhill(g.view(), moves, field, at(i));
        if (d.way == Way::down) return d.next;
        if (d.way != Way::flat) return int32_t(-1);
        const std::vector<int32_t> way = level_way(g.view(), moves, field, at(i), poll);
        return way.empty() ? int32_t(-1) : way[0];
    });
    if (n < 0) return from;
    const At a = at(n);
    return {a.x, a.y, a.z};
}

// The path from `start` down a reversed field: see Grid::descend.
template <int Dim>
std::vector<Cell> descend(const GridData<Dim>& g, const double* field, const Cell& start, const StopCheck& stop) {
    g.check_cell(start, "start");
    if (field == nullptr) throw std::invalid_argument("field is null");
    int32_t i = g.layout().index(start.x, start.y, start.z);
    if (!(field[i] >= 0.0 && field[i] < INF))
        throw std::invalid_argument("start " + cell_text<Dim>(start) + " has field value " +
                                    GridData<Dim>::number(field[i]) + "; it must be finite and >= 0");
    if (field[i] != 0.0 && !g.free_cells()[static_cast<std::size_t>(i)])
        throw std::invalid_argument("start " + cell_text<Dim>(start) + " is a blocked cell");
    std::vector<Cell> path{start};
    const Coordinates<Dim> at(g.layout());
    StopPoll poll(stop);
    const auto add = [&](int32_t n) {
        // Values fall and level ways get shorter, so a correct field never
        // needs more steps than cells; more means it changed meanwhile.
        if (path.size() > static_cast<std::size_t>(g.count()))
            throw std::invalid_argument("the field changed during the descent from start " + cell_text<Dim>(start));
        const At a = at(n);
        path.push_back({a.x, a.y, a.z});
    };
    dispatch::moves<false>(g, INF, [&](const auto& moves) {
        while (field[i] != 0.0) {
            poll.tick();
            const Downhill d = downhill(g.view(), moves, field, at(i));
            if (d.way == Way::none)
                throw std::invalid_argument("the field leads nowhere from " + cell_text<Dim>(path.back()) +
                                            ": no move reaches a finite value");
            if (d.way == Way::up)
                throw std::invalid_argument("the field does not lead down from " + cell_text<Dim>(path.back()) +
                                            ": every move reaches a higher value (is it a field of this "
                                            "grid from distance_field(..., reverse=True)?)");
            if (d.way == Way::down) {
                add(d.next);
                i = d.next;
                continue;
            }
            const std::vector<int32_t> way = level_way(g.view(), moves, field, at(i), poll);
            if (way.empty())
                throw std::invalid_argument("the field does not lead down from " + cell_text<Dim>(path.back()) +
                                            ": it stays level and never leads lower");
            for (int32_t n : way) add(n);
            i = way.back();
        }
        return 0;
    });
    return path;
}

}  // namespace gridsearch::query
