// A* and weighted A*: expand the open entry with the smallest f = term + g,
// where `term` is the (weighted) heuristic part of a cell's priority.
#pragma once

#include <cstdint>
#include <type_traits>

#include "../memory/cells.hpp"
#include "best_first.hpp"
#include "estimates.hpp"
#include "../memory/heap.hpp"
#include "../domain/cost_moves.hpp"
#include "../base/result.hpp"
#include "../engine/search.hpp"
#include "../base/stop.hpp"
#include "../memory/workspace.hpp"

namespace gridsearch {

// A* on the module moves with the per-cell storage for the grid's size
// (with a workspace, flat storage is the workspace's).
template <int Dim, class Term>
Result<Dim> run_astar(const GridView<Dim>& grid, const Cell& start, const Cell& goal, bool uniform, const Term& term,
                      const StopCheck& stop, Workspace* ws) {
    const int32_t count = cell_count(grid);
    const MoveSet<Dim> set = module_move_set(grid, uniform);
    const ModuleMoves<Dim> moves{&set, nullptr, INF, false};
    return with_cells<Dim>(count, ws != nullptr, [&](auto* cells_tag) {
        using Cells = std::remove_pointer_t<decltype(cells_tag)>;
        Search<Dim, Cells, ModuleMoves<Dim>> search(grid, count, start, goal, moves, stop,
                                                    ws != nullptr ? &ws->cells : nullptr);
        FHeap<Node> own;
        FHeap<Node>& open = ws != nullptr ? ws->open : own;
        const bool found = best_first(search, open, term) == RunEnd::found;
        return search.finish(found, open, ws == nullptr || ws->visited);
    });
}

}  // namespace gridsearch
