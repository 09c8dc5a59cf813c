// Best-first search by f = term + g: the engine's loop with one ordered open
// list as its frontier. A*, weighted A*, jump point search, space-time A*
// and SIPP are this frontier over their own state spaces and moves; the six
// functions run it without a limit (NoLimit compiles to nothing), the
// planner with an expansion limit.
#pragma once

#include <cstdint>

#include "../engine/contracts.hpp"
#include "../engine/loop.hpp"

namespace gridsearch {

// The frontier: one open list (a binary or radix heap) ordered by
// f = term(state) + g. The entry picked stays at the top until it is taken.
template <class Open, class Term>
struct Ordered {
    static_assert(contracts::open_list<Open>, "Open must meet the queue contract (engine/contracts.hpp)");
    static_assert(contracts::term<Term>, "Term must meet the estimate contract (engine/contracts.hpp)");

    Open& open;
    const Term& term;

    template <class S>
    void start(S& s) {
        open.clear();
        open.push(term(s.at_start()), s.start_entry());
    }
    template <class S, class P>
    bool next(S& s, P& p) {
        if (!live_top(s, open, p)) return false;
        p.g = s.g(p.ref);
        return true;
    }
    template <class S, class P>
    bool take(S&, const P&) {
        open.pop();
        return true;
    }
    template <class S>
    void push(S&, const Node& n, const At& a, double g) {
        open.push(term(a) + g, n);
    }
};

// `open`: the open list (cleared here); `also_goal(index)`: more goals.
template <class Search, class Open, class Term, class AlsoGoal = NoMoreGoals, class Limit = NoLimit>
RunEnd best_first(Search& search, Open& open, const Term& term, const AlsoGoal& also_goal = {},
                  const Limit& limit = {}) {
    Ordered<Open, Term> frontier{open, term};
    return run(search, frontier, limit, also_goal);
}

}  // namespace gridsearch
