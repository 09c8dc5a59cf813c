// Incremental replanning: D* Lite and LPA* (Koenig & Likhachev 2002), a
// search kept from plan to plan and repaired where the grid changed.
//
// Every cell has g (its cost to the search's root, as last settled) and rhs
// (the least over its neighbours of step + g, the root's 0): a cell with
// g != rhs is inconsistent and queued by the key [min(g, rhs) + h + km,
// min(g, rhs)]. Expanding the least key settles an overconsistent cell
// (g > rhs: g = rhs) or raises an underconsistent one (g = inf), and the
// neighbours whose rhs may depend on it are brought up to date. Once no key
// is below the target's and the target is consistent, g(target) is its
// optimal cost, and a path follows from the target by the neighbour of least
// step + g.
//
// D* Lite searches from the goal (the root) toward the start (the target),
// so the start may move: km grows by the estimate between the old and the
// new start, which keeps the queued keys lower bounds. LPA* searches from
// the start toward the goal; moving its start starts it over.
//
// The search runs on the engine's loop (engine/loop.hpp): the state is this
// file's per-cell g, rhs and stamp (kept between plans, not a query's), the
// frontier the key-ordered queue, whose stale entries (stamps) are dropped
// as everywhere else. A change of cell x can change every move into, out of
// or beside x; each cell within one move of x has its rhs computed afresh
// before the next plan. On a grid where some cell costs 0, a change starts
// the search over (see take_changes).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../base/names.hpp"
#include "../base/plan_result.hpp"
#include "../base/stop.hpp"
#include "../domain/grid_data.hpp"
#include "../engine/loop.hpp"
#include "../memory/cells.hpp"
#include "../memory/heap.hpp"
#include "dispatch.hpp"

namespace gridsearch {

// Which incremental search: D* Lite (the start may move) or LPA* (a fixed start).
enum class Replanning { dstar_lite, lpa_star };
inline constexpr const char* REPLANNING_NAMES[] = {"dstar_lite", "lpa_star"};

struct ReplanOptions {
    Replanning algorithm = Replanning::dstar_lite;
    int64_t max_expansions = -1;  // per plan (-1: no limit); a plan stopped there goes on at the next
};

namespace replan {

// The queue: cells and their stamps at the push, by the key (k1, then k2),
// the keys held apart as in every open list here.
struct Key {
    double k1, k2;
};
struct KeySinks {
    bool operator()(const Key& a, const Key& b) const { return a.k1 > b.k1 || (a.k1 == b.k1 && a.k2 > b.k2); }
};
using Queue = KeyedHeap<Node, Key, KeySinks>;

inline bool below(double a1, double a2, double b1, double b2) { return a1 < b1 || (a1 == b1 && a2 < b2); }

// Whether a key comes before the target's, so that its cell must be
// expanded before the target's cost is known. The first parts are sums of
// the same costs in different orders (g + h of a cell, against the target's
// g): equal in exact arithmetic, they may differ in the last bits, so parts
// within a billionth of each other count as equal and the second part
// decides.
inline bool before_target(double k1, double k2, double t1, double t2) {
    const double tolerance = 1e-9 * std::max(1.0, std::abs(t1));
    if (k1 < t1 - tolerance) return true;
    return k1 <= t1 + tolerance && k2 < t2;
}

}  // namespace replan

template <int Dim>
class Replanner {
public:
    Replanner(const GridData<Dim>& grid, const Cell& start, const Cell& goal, const ReplanOptions& o = {})
        : grid_(&grid),
          start_(start),
          goal_(goal),
          options_(o),
          at_(grid.view()),
          connectivity_(grid.connectivity()),
          uniform_(grid.options().use_uniform_step_cost) {
        grid.check_cell(start, "start");
        grid.check_cell(goal, "goal");
        if (o.max_expansions < -1)
            throw std::invalid_argument("max_expansions must be >= 0, or -1 for no limit, got " +
                                        std::to_string(o.max_expansions));
        reset();
    }

    const Cell& start() const { return start_; }
    const Cell& goal() const { return goal_; }
    Replanning algorithm() const { return options_.algorithm; }

    // The robot is now at `cell` (any cell of the grid). D* Lite keeps its
    // search; LPA* starts over from there at the next plan.
    void move_to(const Cell& cell) {
        grid_->check_cell(cell, "cell");
        if (options_.algorithm == Replanning::lpa_star) {
            start_ = cell;
            reset();
            return;
        }
        km_ += estimate(start_, cell);
        start_ = cell;
        target_ = index(cell);
    }

    // The cheapest path from the start to the goal on the grid as it is now:
    // the cells changed since the last plan are taken in first. A plan stopped
    // by max_expansions or the stop check leaves the search sound; the next
    // plan goes on from there.
    PlanResult<Dim> plan(const StopCheck& stop = {}) {
        take_changes();
        const GridView<Dim> view = grid_->view();
        PlanResult<Dim> out;
        out.shape = shape_of(view);
        if (!grid_->walkable(root_) || !grid_->walkable(target_)) {
            out.status = Status::no_path;
            return out;
        }
        return dispatch::both_ways(*grid_, [&](const auto& forward, const auto& backward) {
            // D* Lite: rhs over the moves out of a cell (toward the goal),
            // the cells to bring up to date over the moves into it.
            // LPA*: the other way round.
            if (options_.algorithm == Replanning::dstar_lite) return search(forward, backward, stop, out);
            return search(backward, forward, stop, out);
        });
    }

    // Plans so far and the cells expanded over all of them.
    int64_t total_expansions() const { return total_; }

private:
    // The search's state as the engine's loop sees it: live entries, an
    // expansion, the neighbours brought up to date.
    template <class Toward, class Back>
    class State {
    public:
        using Ref = int32_t;
        struct Slots {
            static Ref ref(const At& a) { return a.i; }
        };

        State(Replanner& r, const Toward& toward, const Back& back, const StopCheck& stop)
            : r_(r), toward_(toward), back_(back), poll_(stop) {}

        const Slots& cells() const { return slots_; }
        template <class E>
        At at(const E& e) const {
            return r_.at_(e.cell);
        }
        template <class E>
        bool live(Ref i, const E& e) const {
            return r_.stamp_[i] == e.stamp;
        }
        double g(Ref i) const { return r_.g_[i]; }
        int32_t expansions() const { return expansions_; }
        static constexpr void adopt_goal(const At&) {}

        // Settles or raises the cell; never the goal of the loop (the
        // frontier ends the run when the target is settled).
        bool expand(Ref i, const At&) {
            ++expansions_;
            raised_ = r_.g_[i] <= r_.rhs_[i];
            old_ = r_.g_[i];
            r_.g_[i] = raised_ ? INF : r_.rhs_[i];
            r_.stamp_[i]++;  // out of the queue
            r_.flags_[i] = 0;
            --r_.queued_;
            return false;
        }
        // The cells whose rhs may have changed with c's g, queued (push) if
        // that leaves them inconsistent.
        template <class Push>
        void relax(const At& c, double, Push&& push) {
            const GridView<Dim> view = r_.grid_->view();
            const double gc = r_.g_[c.i];
            back_(view, c, [&](int32_t, int32_t, int32_t, int32_t n, double step) {
                if (n == r_.root_) return;
                const double before = r_.rhs_[n];
                if (!raised_) {
                    const double via = step + gc;
                    if (!(via < before)) return;
                    r_.rhs_[n] = via;
                } else {
                    if (!(before == step + old_)) return;
                    r_.rhs_[n] = r_.best_rhs(toward_, n);
                    if (r_.rhs_[n] == before) return;
                }
                r_.requeue(n, push);
            });
            if (raised_) r_.requeue(c.i, push);
        }
        // Asked before each pick, while the queue is whole: a stop leaves
        // the search sound.
        void poll() { poll_.at(static_cast<uint32_t>(expansions_ + 1)); }

    private:
        Replanner& r_;
        const Toward& toward_;
        const Back& back_;
        StopPoll poll_;
        Slots slots_;
        int32_t expansions_ = 0;
        bool raised_ = false;
        double old_ = INF;
    };

    // The frontier: the key-ordered queue, which runs until the target is
    // consistent and no key is below its own.
    struct Frontier {
        Replanner& r;
        template <class S>
        static constexpr void start(S&) {}
        template <class S, class P>
        bool next(S& s, P& p) {
            s.poll();
            while (live_top(s, r.queue_, p)) {
                const replan::Key top = r.queue_.top_key();
                const Node entry = r.queue_.top();
                const int32_t t = r.target_;
                const double gt = r.g_[t], rt = r.rhs_[t];
                const double tk2 = std::min(gt, rt), tk1 = tk2 + r.h(t) + r.km_;
                if (gt == rt && !replan::before_target(top.k1, top.k2, tk1, tk2)) return false;
                double k1, k2;
                r.key(entry.cell, k1, k2);
                if (replan::below(top.k1, top.k2, k1, k2)) {  // its key rose (km): back in at the new one
                    r.queue_.pop();
                    r.queue_.push({k1, k2}, entry);
                    continue;
                }
                p.g = r.g_[entry.cell];
                return true;
            }
            return false;
        }
        template <class S, class P>
        bool take(S&, const P&) {
            r.queue_.pop();
            return true;
        }
        template <class S>
        void push(S&, const Node& n, const At&, double) {
            double k1, k2;
            r.key(n.cell, k1, k2);
            r.queue_.push({k1, k2}, n);
        }
    };

    // A plan's limit: the caller's, and for a repair a budget of half the
    // expansions the last whole search took (a repair's expansions cost
    // more than a fresh search's: one that would cost more than searching
    // afresh is abandoned for a fresh search).
    struct PlanLimit {
        int64_t most;    // -1: none
        int64_t budget;  // -1: none
        bool reached(int32_t expansions) const {
            return (most >= 0 && expansions >= most) || (budget >= 0 && expansions >= budget);
        }
    };

    template <class Toward, class Back>
    PlanResult<Dim> search(const Toward& toward, const Back& back, const StopCheck& stop, PlanResult<Dim>& out) {
        int32_t spent = 0;
        RunEnd end;
        while (true) {
            const bool repair = !fresh_ && whole_ > 0;
            State<Toward, Back> state(*this, toward, back, stop);
            Frontier frontier{*this};
            const int64_t most =
                options_.max_expansions < 0 ? -1 : std::max<int64_t>(0, options_.max_expansions - spent);
            end = run(state, frontier, PlanLimit{most, repair ? whole_ / 2 : -1});
            spent += state.expansions();
            total_ += state.expansions();
            if (end == RunEnd::limit && repair && !(most >= 0 && state.expansions() >= most)) {
                reset();  // the repair's budget is spent: start afresh
                continue;
            }
            if (fresh_ && end != RunEnd::limit) {
                whole_ = spent;
                fresh_ = false;
            }
            break;
        }
        out.expansions = spent;
        if (end == RunEnd::limit) {
            out.status = Status::max_expansions;
            return std::move(out);
        }
        if (g_[target_] == INF) {
            out.status = Status::no_path;
            return std::move(out);
        }
        walk(toward, out);
        out.status = Status::found;
        return std::move(out);
    }

    // The path from the target along the least step + g, and its cost summed
    // from the start (as a search from the start sums it). Where steps cost
    // nothing, equal neighbours may lead in a circle: then a breadth-first
    // search over the moves that keep g exact finds the way on.
    template <class Toward>
    void walk(const Toward& toward, PlanResult<Dim>& out) const {
        const GridView<Dim> view = grid_->view();
        std::vector<int32_t> cells{target_};
        std::vector<double> steps;
        std::unordered_set<int32_t> seen;
        const bool zero_steps = grid_->min_cost() == 0.0;
        int32_t c = target_;
        while (c != root_) {
            int32_t best = -1;
            double least = INF, best_g = INF, best_step = INF;
            toward(view, at_(c), [&](int32_t, int32_t, int32_t, int32_t n, double step) {
                const double v = step + g_[n];
                if (v < least || (v == least && g_[n] < best_g)) {
                    least = v;
                    best = n;
                    best_g = g_[n];
                    best_step = step;
                }
            });
            if (best < 0 || least == INF) throw std::logic_error("replanning: the path broke off");
            if (cells.size() > static_cast<std::size_t>(grid_->count()))
                throw std::logic_error("replanning: the path runs in a circle");
            if (zero_steps && !seen.insert(best).second) {
                level_way(toward, c, cells, steps);
                break;
            }
            cells.push_back(best);
            steps.push_back(best_step);
            c = best;
        }
        if (options_.algorithm == Replanning::lpa_star) {
            std::reverse(cells.begin(), cells.end());
            std::reverse(steps.begin(), steps.end());
        }
        double cost = 0.0;
        for (double s : steps) cost = cost + s;
        out.cost = cost;
        out.path.reserve(cells.size());
        for (int32_t i : cells) {
            const At a = at_(i);
            if constexpr (Dim == 2)
                out.path.push_back({a.x, a.y});
            else
                out.path.push_back({a.x, a.y, a.z});
        }
    }

    // From `from` (already last of `cells`) to the root over the moves that
    // keep g exact (g(c) == step + g(n)), fewest moves first.
    template <class Toward>
    void level_way(const Toward& toward, int32_t from, std::vector<int32_t>& cells, std::vector<double>& steps) const {
        const GridView<Dim> view = grid_->view();
        std::vector<std::pair<int32_t, double>> parent_step;
        std::vector<int32_t> order{from};
        std::unordered_map<int32_t, std::pair<int32_t, double>> parent{{from, {-1, 0.0}}};
        for (std::size_t k = 0; k < order.size(); ++k) {
            const int32_t c = order[k];
            if (c == root_) {
                std::vector<std::pair<int32_t, double>> back;
                for (int32_t i = c; i != from; i = parent.at(i).first) back.push_back({i, parent.at(i).second});
                for (auto it = back.rbegin(); it != back.rend(); ++it) {
                    cells.push_back(it->first);
                    steps.push_back(it->second);
                }
                return;
            }
            toward(view, at_(c), [&](int32_t, int32_t, int32_t, int32_t n, double step) {
                if (g_[c] == step + g_[n] && parent.emplace(n, std::make_pair(c, step)).second) order.push_back(n);
            });
        }
        throw std::logic_error("replanning: no way on across cells that cost nothing");
    }

    // The least step + g over the moves of `toward` from cell n (inf when n
    // is blocked).
    template <class Toward>
    double best_rhs(const Toward& toward, int32_t n) const {
        if (!grid_->walkable(n)) return INF;
        double least = INF;
        toward(grid_->view(), at_(n), [&](int32_t, int32_t, int32_t, int32_t m, double step) {
            const double v = step + g_[m];
            if (v < least) least = v;
        });
        return least;
    }

    // Queues cell n with a fresh stamp when inconsistent, takes it out of
    // the queue (its stamp moves on) when not.
    template <class Push>
    void requeue(int32_t n, Push&& push) {
        const bool was = queued(n);
        ++stamp_[n];
        if (g_[n] != rhs_[n]) {
            flags_[n] = 1;
            if (!was) ++queued_;
            push(Node{n, stamp_[n]}, at_(n), 0.0);
        } else {
            flags_[n] = 0;
            if (was) --queued_;
        }
    }
    bool queued(int32_t n) const { return flags_[n] != 0; }

    void key(int32_t n, double& k1, double& k2) const {
        k2 = std::min(g_[n], rhs_[n]);
        k1 = k2 + h(n) + km_;
    }

    // The estimate between the target and cell n: the move distance times
    // the least cell cost (consistent, so keys stay lower bounds).
    double h(int32_t n) const {
        const At a = at_(n);
        const Cell& t = options_.algorithm == Replanning::dstar_lite ? start_ : goal_;
        return scale_ *
               move_distance(connectivity_, uniform_, std::abs(a.x - t.x), std::abs(a.y - t.y), std::abs(a.z - t.z));
    }
    double estimate(const Cell& a, const Cell& b) const {
        return scale_ *
               move_distance(connectivity_, uniform_, std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z));
    }
    bool uniform() const { return grid_->options().use_uniform_step_cost; }
    double least_cost() const { return grid_->min_cost() == INF ? 0.0 : grid_->min_cost(); }
    int32_t index(const Cell& c) const { return static_cast<int32_t>(grid_->layout().index(c.x, c.y, c.z)); }

    // A fresh search: every cell unknown, the root queued.
    void reset() {
        fresh_ = true;
        const std::size_t n = static_cast<std::size_t>(grid_->count());
        g_.assign(n, INF);
        rhs_.assign(n, INF);
        stamp_.assign(n, 0);
        flags_.assign(n, 0);
        queue_.clear();
        queued_ = 0;
        km_ = 0.0;
        scale_ = least_cost();
        seen_ = grid_->changes();
        const bool d = options_.algorithm == Replanning::dstar_lite;
        root_ = index(d ? goal_ : start_);
        target_ = index(d ? start_ : goal_);
        rhs_[root_] = 0.0;
        flags_[root_] = 1;
        queued_ = 1;
        double k1, k2;
        key(root_, k1, k2);
        queue_.push({k1, k2}, Node{root_, stamp_[root_]});
    }

    // The cells changed since the last plan: each cell within one move of
    // one has its rhs computed afresh (a move's cost and existence read the
    // cells it joins and those it passes beside). The queue is rebuilt when
    // the least cost changed (the estimate with it) or holds mostly stale
    // entries.
    void take_changes() {
        if (grid_->changes() != seen_ && grid_->min_cost() == 0.0) {
            // Steps that cost nothing can leave cells holding each other's
            // old costs after a rise (a repair's proof needs every step to
            // cost something): where a cell costs 0, a change means a fresh
            // search, which only ever lowers costs and is exact.
            reset();
            return;
        }
        if (grid_->changes() != seen_) {
            std::vector<int32_t> touched;
            if (!grid_->changed_since(seen_, [&](int32_t c) { touched.push_back(c); })) {
                reset();
                return;
            }
            seen_ = grid_->changes();
            if (touched.size() > static_cast<std::size_t>(grid_->count()) / 16) {
                reset();  // so much changed that a fresh search is cheaper
                return;
            }
            std::vector<int32_t> near;
            const GridView<Dim> view = grid_->view();
            for (int32_t c : touched) {
                const At a = at_(c);
                const int32_t zlo = Dim == 3 ? -1 : 0, zhi = Dim == 3 ? 1 : 0;
                for (int32_t dx = -1; dx <= 1; ++dx)
                    for (int32_t dy = -1; dy <= 1; ++dy)
                        for (int32_t dz = zlo; dz <= zhi; ++dz) {
                            const int32_t x = a.x + dx, y = a.y + dy, z = a.z + dz;
                            if (x < 0 || x >= view.rows || y < 0 || y >= view.cols || z < 0 || z >= view.depth)
                                continue;
                            near.push_back(static_cast<int32_t>(view.index(x, y, z)));
                        }
            }
            std::sort(near.begin(), near.end());
            near.erase(std::unique(near.begin(), near.end()), near.end());
            dispatch::both_ways(*grid_, [&](const auto& forward, const auto& backward) {
                const auto push = [&](const Node& e, const At&, double) {
                    double k1, k2;
                    key(e.cell, k1, k2);
                    queue_.push({k1, k2}, e);
                };
                for (int32_t c : near) {
                    if (c == root_) continue;
                    rhs_[c] =
                        options_.algorithm == Replanning::dstar_lite ? best_rhs(forward, c) : best_rhs(backward, c);
                    requeue(c, push);
                }
                return 0;
            });
        }
        if (least_cost() != scale_ || queue_.size() > 2 * static_cast<std::size_t>(queued_) + 4096) rekey();
    }

    // The queue rebuilt from its live entries, with keys for the estimate of
    // the current least cost (km starts over: the keys are exact again).
    void rekey() {
        scale_ = least_cost();
        km_ = 0.0;
        std::vector<int32_t> live;
        while (!queue_.empty()) {
            const Node e = queue_.top();
            queue_.pop();
            if (stamp_[e.cell] == e.stamp) live.push_back(e.cell);
        }
        for (int32_t c : live) {
            double k1, k2;
            key(c, k1, k2);
            queue_.push({k1, k2}, Node{c, stamp_[c]});
        }
    }

    const GridData<Dim>* grid_;
    Cell start_, goal_;
    ReplanOptions options_;
    Coordinates<Dim> at_;
    int connectivity_;
    bool uniform_;
    std::vector<double> g_, rhs_;
    std::vector<uint32_t> stamp_;
    std::vector<uint8_t> flags_;  // 1: queued (inconsistent)
    replan::Queue queue_;
    int64_t queued_ = 0;
    int32_t root_ = 0, target_ = 0;
    double km_ = 0.0;
    double scale_ = 0.0;
    uint64_t seen_ = 0;
    int64_t total_ = 0;
    bool fresh_ = true;  // the search has not yet run to its end since it was started
    int64_t whole_ = 0;  // the expansions of the last search run from its start to its end
};

}  // namespace gridsearch
