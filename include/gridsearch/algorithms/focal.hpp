// Focal search: OPEN ordered by f = g + h, FOCAL (the open entries within
// w * f_min) ordered by (key, f, g). The key is the caller's map value or h.
// Expansion, relaxation and the result are those of every search here; what
// is focal's own is the second list and its refresh from OPEN.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "../memory/cells.hpp"
#include "../memory/heap.hpp"
#include "../algorithms/estimates.hpp"
#include "../domain/cost_moves.hpp"
#include "../base/result.hpp"
#include "../engine/nodes.hpp"
#include "../engine/loop.hpp"
#include "../engine/search.hpp"
#include "../base/stop.hpp"
#include "../memory/workspace.hpp"

namespace gridsearch {

// The frontier: OPEN by f, and FOCAL refilled from OPEN before each pick.
// Each pick drains OPEN's entries within w x f_min (OPEN's least f) into
// FOCAL, those not there already, then puts them back into OPEN; a cell's
// IN_FOCAL flag says it has an entry in FOCAL.
template <int Dim, bool Uniform>
struct FocalLists {
    const planning::DistanceTerm<Dim, Uniform> h;
    const double* map;  // the keys, or null for h
    double w;
    FHeap<Node>& open;
    Heap<FocalNode, SinksByKey>& focal;
    std::vector<std::pair<double, Node>>& carry;
    double f_min = 0.0;
    double bound = 0.0;

    // w * f, except that an infinite w bounds nothing, even where f is 0.
    double bound_for(double f) const { return w == INF ? INF : w * f; }
    double key_of(const At& c, double hv) const { return map != nullptr ? map[c.i] : hv; }

    template <class S>
    void start(S& s) {
        open.clear();
        focal.clear();
        const At a = s.at_start();
        open.push(h(a), s.start_entry());
    }
    template <class S, class P>
    bool next(S& s, P& p) {
        auto& cells = s.cells();
        while (true) {
            drop_stale(s, open);
            if (open.empty()) {
                if (focal.empty()) return false;
                f_min = INF;
                bound = bound_for(f_min);
            } else {
                f_min = open.top_f();
                bound = bound_for(f_min);
                carry.clear();
                while (!open.empty() && open.top_f() <= bound) {
                    const double f = open.top_f();
                    const Node e = open.top();
                    open.pop();
                    s.poll().tick();
                    const At c = s.at(e);
                    const auto r = cells.ref(c);
                    if (!s.live(r, e)) continue;
                    if (!(cells.state(r) & IN_FOCAL)) {
                        focal.push({e.cell, e.stamp, f, s.g(r), key_of(c, h(c))});
                        cells.set_in_focal(c);
                    }
                    carry.emplace_back(f, e);
                }
                for (const auto& [f, e] : carry) open.push(f, e);
                if (focal.empty()) return false;
            }
            const FocalNode top = focal.top();
            focal.pop();
            p.at = s.at(top);
            cells.clear_in_focal(p.at);
            p.ref = cells.ref(p.at);
            if (!s.live(p.ref, top)) continue;
            p.g = top.g;
            return true;
        }
    }
    template <class S, class P>
    static constexpr bool take(S&, const P&) {
        return true;
    }
    template <class S>
    void push(S& s, const Node& e, const At& a, double g) {
        const double hn = h(a);
        const double f = g + hn;
        open.push(f, e);
        const double top_f = open.top_f();
        const double b = f_min > top_f ? bound_for(top_f) : bound;
        if (f <= b) {
            focal.push({e.cell, e.stamp, f, g, key_of(a, hn)});
            s.cells().set_in_focal(a);
        }
    }
};

// Focal search on the module moves with the per-cell storage for the grid's
// size (with a workspace, flat storage is the workspace's).
template <int Dim, bool Uniform>
Result<Dim> run_focal(const GridView<Dim>& grid, const double* map, const Cell& start, const Cell& goal, double w,
                      const StopCheck& stop, Workspace* ws) {
    const int32_t count = cell_count(grid);
    const MoveSet<Dim> set = module_move_set(grid, Uniform);
    const ModuleMoves<Dim> moves{&set, nullptr, INF, false};
    return with_cells<Dim>(count, ws != nullptr, [&](auto* cells_tag) {
        using Cells = std::remove_pointer_t<decltype(cells_tag)>;
        Search<Dim, Cells, ModuleMoves<Dim>> search(grid, count, start, goal, moves, stop,
                                                    ws != nullptr ? &ws->cells : nullptr);
        Workspace own;
        Workspace& lists = ws != nullptr ? *ws : own;
        FocalLists<Dim, Uniform> frontier{
            planning::distance_term<Dim, Uniform>(goal), map, w < 1.0 ? 1.0 : w, lists.open, lists.focal, lists.carry};
        const bool found = run(search, frontier) == RunEnd::found;
        return search.finish(found, lists.open, lists.visited);
    });
}

}  // namespace gridsearch
