// The one loop every best-first search here runs (Boost.Graph's shape: one
// loop, the variation in its policies). A search is a Search of the skeleton
// (state, successors, relaxation, reopening, listener: engine/search.hpp)
// and a frontier; the loop asks the frontier for the next live entry, asks
// the limit, expands the entry's state and files the improved successors
// back into the frontier:
//
//   Frontier  start(search)             files the start's entry
//             next(search, pick) -> bool  the next live entry to expand, into
//                                       pick; false once none is left. Stale
//                                       entries are dropped here (drop_stale).
//             take(search, pick) -> bool  removes the entry picked, now to be
//                                       expanded; false when it went back
//                                       into the frontier instead (a lazy
//                                       check raised its cost: see Lazy
//                                       Theta*), then the loop goes on
//             push(search, node, at, g)  files a successor reached with g
//   Limit     reached(expansions)       asked once a live entry is picked
//   AlsoGoal  (index) -> bool           more goals than the search's own
//
// How the run ended is a RunEnd; status_of maps it to a planner status, the
// one place that does. A limit counts only while a live entry is left: with
// none, the search has proved the goal out of reach (exhausted).
#pragma once

#include <cstdint>

#include "../base/plan_result.hpp"
#include "contracts.hpp"

namespace gridsearch {

// How a run ended.
enum class RunEnd { found, exhausted, limit };

// Limits, as policies: reached(expansions) is asked before each expansion.
struct NoLimit {
    static constexpr bool reached(int32_t) { return false; }
};
struct ExpansionLimit {
    int64_t most;  // -1: no limit
    bool reached(int32_t expansions) const { return most >= 0 && expansions >= most; }
};

// No goal but the search's own.
struct NoMoreGoals {
    constexpr bool operator()(int32_t) const { return false; }
};

// A planner search's status from how its run ended; `pruned`: a cost limit
// refused a move, so a run that found nothing was stopped by the limit.
inline Status status_of(RunEnd end, bool pruned) {
    if (end == RunEnd::found) return Status::found;
    if (end == RunEnd::limit) return Status::max_expansions;
    return pruned ? Status::max_cost : Status::no_path;
}

// The entry a frontier picked: its state, the state's slot and its cost.
template <class Ref>
struct Pick {
    At at;
    Ref ref;
    double g;
};

// Pops the entries at the top of `heap` that are no longer live (their state
// was reached again more cheaply, or closed); true with the live top's state
// and slot in p, false once the heap has run dry.
template <class Search, class Heap, class P>
bool live_top(const Search& search, Heap& heap, P& p) {
    while (!heap.empty()) {
        const auto& e = heap.top();
        p.at = search.at(e);
        p.ref = search.cells().ref(p.at);
        if (search.live(p.ref, e)) return true;
        heap.pop();
    }
    return false;
}
template <class Search, class Heap>
bool drop_stale(const Search& search, Heap& heap) {
    Pick<typename Search::Ref> p{};
    return live_top(search, heap, p);
}

template <class Search, class Frontier, class Limit = NoLimit, class AlsoGoal = NoMoreGoals>
RunEnd run(Search& search, Frontier& frontier, const Limit& limit = {}, const AlsoGoal& also_goal = {}) {
    static_assert(contracts::limit<Limit>, "Limit must meet the limit contract (engine/contracts.hpp)");
    Pick<typename Search::Ref> p{};
    frontier.start(search);
    while (frontier.next(search, p)) {
        if (limit.reached(search.expansions())) return RunEnd::limit;
        if (!frontier.take(search, p)) continue;
        if (search.expand(p.ref, p.at)) return RunEnd::found;
        if (also_goal(p.at.i)) {
            search.adopt_goal(p.at);
            return RunEnd::found;
        }
        search.relax(p.at, p.g, [&](const Node& n, const At& a, double g) { frontier.push(search, n, a, g); });
    }
    return RunEnd::exhausted;
}

}  // namespace gridsearch
