// Focal search with FOCAL kept up to date incrementally, for the planner.
//
// Among the open entries with f <= w x f_min it expands the one with the
// least (key, f, g), as the focal search of the six functions does, but
// without draining OPEN each iteration: every live entry is in OPEN (ordered
// by f, for f_min) and in exactly one of FOCAL (f within the bound, ordered
// by (key, f, g)) and WAIT (f above the bound, ordered by f). f only grows
// along a path (the estimate is consistent), so f_min and with it the bound
// never fall; when the bound rises, the entries of WAIT that it now covers
// move to FOCAL. Every operation is a heap push or pop: O(log n) per entry.
// Stale entries (their cell was reached again more cheaply, or closed) are
// dropped when they reach a heap's top. Closed cells are never reopened.
#pragma once

#include <cstdint>
#include <vector>

#include "../memory/heap.hpp"
#include "../engine/nodes.hpp"
#include "../engine/loop.hpp"

namespace gridsearch {

// The frontier. `term`: the estimate h; key(at, term): the focal key of a
// cell. OPEN is a radix heap (its keys never fall below its least); WAIT a
// binary heap: its least key is read while it stays above the bound, and a
// radix heap would raise later, smaller keys to it. FOCAL is a binary heap.
template <class Term, class Key, class Open, class Wait, class Focal>
struct IncrementalFocal {
    const Term& term;
    const Key& key;
    double w;
    Open& open;
    Wait& wait;
    Focal& focal;
    double bound = 0.0;

    template <class S>
    void start(S& s) {
        open.clear();
        wait.clear();
        focal.clear();
        const At a = s.at_start();
        const double h0 = term(a);
        open.push(h0, s.start_entry());
        focal.push(FocalNode{a.i, s.start_entry().stamp, h0, 0.0, key(a, term)});
        bound = w * h0;
    }
    template <class S, class P>
    bool next(S& s, P& p) {
        if (!drop_stale(s, open)) return false;
        const double raised = w * open.top_key();
        if (raised > bound) {
            bound = raised;
            while (!wait.empty() && wait.top_key() <= bound) {
                const Node e = wait.top();
                const double f = wait.top_key();
                wait.pop();
                const At a = s.at(e);
                const auto r = s.cells().ref(a);
                if (!s.live(r, e)) continue;
                focal.push(FocalNode{e.cell, e.stamp, f, s.g(r), key(a, term)});
            }
        }
        // Every live entry within the bound is in FOCAL, OPEN's top among
        // them, so a live entry comes up before FOCAL runs dry.
        if (!live_top(s, focal, p)) return false;
        p.g = focal.top().g;
        focal.pop();
        return true;
    }
    template <class S, class P>
    static constexpr bool take(S&, const P&) {
        return true;
    }
    template <class S>
    void push(S&, const Node& n, const At& a, double g) {
        const double f = g + term(a);
        open.push(f, n);
        if (f <= bound)
            focal.push(FocalNode{n.cell, n.stamp, f, g, key(a, term)});
        else
            wait.push(f, n);
    }
};

template <class Search, class Term, class Key, class Open, class Wait, class Focal, class AlsoGoal = NoMoreGoals,
          class Limit = NoLimit>
RunEnd incremental_focal(Search& search, const Term& term, const Key& key, double w, Open& open, Wait& wait,
                         Focal& focal, const AlsoGoal& also_goal = {}, const Limit& limit = {}) {
    IncrementalFocal<Term, Key, Open, Wait, Focal> frontier{term, key, w, open, wait, focal};
    return run(search, frontier, limit, also_goal);
}

}  // namespace gridsearch
