// Shortest distances in moves from every cell to one goal, grown on demand:
// a breadth-first search from the goal that runs only as far as the cells
// asked about. A solver for many agents asks about the cells near each
// agent's way, so most of a large map is never searched for most goals.
// The table's storage is a zeroed block (pages appear when first written)
// holding distance + 1, 0 for "not reached yet". The search keeps its own
// loop rather than the engine's: it is breadth-first (a FIFO of cells, every
// move costs 1), has no priorities, stale entries or limit to share, and
// stops and resumes wherever a lookup needs it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../base/stop.hpp"
#include "../engine/batch.hpp"
#include "../memory/zeroed.hpp"
#include "graph.hpp"
#include "reservations.hpp"

namespace gridsearch::mapf {

// The memory the agents' distance tables may take, in bytes: 4 GiB unless
// the caller says otherwise.
inline constexpr int64_t DEFAULT_DISTANCE_BUDGET = int64_t(4) << 30;

// Thrown before the distance tables would take more than their budget.
struct OverBudget : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the distance tables of one solve take: a fixed part per agent (a
// small table whole, a large one's first page, and bookkeeping), 4 bytes
// per cell reached (its distance) and the room of each search's frontier,
// charged before the memory is touched. Threads growing tables at once
// share it.
class MemoryBudget {
public:
    explicit MemoryBudget(int64_t limit) : limit_(limit) {}

    // The fixed part of n tables on a grid of `cells` cells.
    void charge_tables(int64_t n, int64_t cells) {
        const int64_t bytes = cells * 4;
        const int64_t each = (bytes >= int64_t(ZeroedBlock::MAPPED_FROM) ? 4096 : bytes) + 256;
        if (n > 0 && n > (limit_ - used_.load()) / each)
            throw OverBudget("the distance tables of " + std::to_string(n) + " agents on " + std::to_string(cells) +
                             " cells need at least " + std::to_string(n) + " x " + std::to_string(each) +
                             " bytes, more than memory_limit (" + std::to_string(limit_) + " bytes)");
        used_ += n * each;
    }
    void charge(int64_t bytes) {
        const int64_t now = used_.fetch_add(bytes) + bytes;
        if (now > limit_) {
            used_ -= bytes;
            throw OverBudget("the agents' distance tables would take " + std::to_string(now) +
                             " bytes, more than memory_limit (" + std::to_string(limit_) +
                             " bytes): raise memory_limit, or plan for fewer agents");
        }
    }
    int64_t used() const { return used_.load(); }
    int64_t limit() const { return limit_; }

private:
    int64_t limit_;
    std::atomic<int64_t> used_{0};
};

class Distances {
public:
    Distances(const Graph& graph, int32_t goal, MemoryBudget* budget = nullptr)
        : graph_(&graph),
          block_(static_cast<std::size_t>(graph.cells()) * sizeof(int32_t)),
          d_(block_.as<int32_t>()),
          budget_(budget) {
        // A small table is charged whole when made (MemoryBudget::charge_tables).
        if (static_cast<std::size_t>(graph.cells()) * sizeof(int32_t) < ZeroedBlock::MAPPED_FROM)
            charged_ = graph.cells();
        if (graph.free(goal)) {
            d_[goal] = 1;
            queue_.push_back(goal);
        }
    }

    // Moves from `cell` to the goal (NEVER: the goal cannot be reached).
    int32_t operator()(int32_t cell) {
        while (d_[cell] == 0 && head_ < queue_.size()) grow();
        return d_[cell] == 0 ? NEVER : d_[cell] - 1;
    }
    // As operator(), asking stop() every StopPoll::INTERVAL cells grown
    // (Interrupted when it says stop).
    int32_t reach(int32_t cell, const StopCheck& stop) {
        StopPoll poll(stop);
        while (d_[cell] == 0 && head_ < queue_.size()) {
            poll.tick();
            grow();
        }
        return d_[cell] == 0 ? NEVER : d_[cell] - 1;
    }
    // Whether every cell that can reach the goal has its distance.
    bool complete() const { return head_ == queue_.size(); }

private:
    void grow() {
        const int32_t u = queue_[head_++];
        const int32_t next = d_[u] + 1;
        std::array<int32_t, 4> nb;
        const int k = graph_->neighbors(u, nb);
        for (int j = 0; j < k; ++j)
            if (d_[nb[j]] == 0) {
                if (reached_ == charged_) charge();
                ++reached_;
                d_[nb[j]] = next;
                if (queue_.size() == queue_.capacity()) make_room();
                queue_.push_back(nb[j]);
            }
    }
    // Before more cells are reached: their distances are charged first.
    void charge() {
        const int64_t more = 16384;
        if (budget_ != nullptr) budget_->charge(more * 4);
        charged_ += more;
    }
    // A full queue: only the frontier is kept when the cells already grown
    // from are half of it, else its room doubles, charged first.
    void make_room() {
        if (head_ >= queue_.size() / 2 && head_ > 0) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
            return;
        }
        const std::size_t more = std::min<std::size_t>(std::max<std::size_t>(queue_.capacity(), 1024),
                                                       static_cast<std::size_t>(graph_->cells()));
        if (budget_ != nullptr) budget_->charge(static_cast<int64_t>(more * sizeof(int32_t)));
        queue_.reserve(queue_.capacity() + more);
    }

    const Graph* graph_;
    ZeroedBlock block_;
    int32_t* d_;
    MemoryBudget* budget_;
    std::vector<int32_t> queue_;  // the search's frontier from head_ on
    std::size_t head_ = 0;
    int64_t reached_ = 0, charged_ = 0;
};

// One Distances per goal, each made when first asked for, all of them
// together held within a budget of memory (MemoryBudget).
class DistanceTable {
public:
    DistanceTable(const Graph& graph, std::vector<int32_t> goals, int64_t budget = DEFAULT_DISTANCE_BUDGET)
        : graph_(graph), goals_(std::move(goals)), tables_(goals_.size()), budget_(budget) {
        budget_.charge_tables(static_cast<int64_t>(goals_.size()), graph_.cells());
    }

    int32_t operator()(std::size_t agent, int32_t cell) { return of(agent)(cell); }
    Distances& of(std::size_t agent) {
        if (!tables_[agent]) tables_[agent] = std::make_unique<Distances>(graph_, goals_[agent], &budget_);
        return *tables_[agent];
    }
    std::size_t size() const { return goals_.size(); }

    // Grows every agent's search until it reaches the agent's cell in
    // `from` (all the way when that is out of reach), on `threads` threads
    // (the batch pool's), asking stopped() on this thread every few
    // milliseconds; a true answer stops them all within a few thousand
    // cells, and grow_all returns false. What is grown later is grown on
    // demand as before, and the distances are the same for any number of
    // threads. An exception from stopped() or a worker comes out once every
    // worker has stopped.
    template <class Stopped>
    bool grow_all(const std::vector<int32_t>& from, unsigned threads, Stopped&& stopped) {
        for (std::size_t a = 0; a < goals_.size(); ++a) of(a);
        bool said = false;
        try {
            run_batch(
                goals_.size(), threads, false,
                [&](std::size_t a, Workspace&, const StopCheck& stop) { tables_[a]->reach(from[a], stop); },
                [&] { return said = stopped(); }, std::chrono::milliseconds(2));
        } catch (const Interrupted&) {
            if (said) return false;
            throw;
        }
        return true;
    }

    // Grows agent a's search until it reaches `cell`, asking stop() every
    // few thousand cells: false when it said stop first. What stop() throws
    // (Ctrl-C) comes out.
    bool reach(std::size_t agent, int32_t cell, const StopCheck& stop) {
        bool said = false;
        const StopCheck asked = [&] { return said = stop(); };
        try {
            of(agent).reach(cell, asked);
        } catch (const Interrupted&) {
            if (said) return false;
            throw;
        }
        return true;
    }

    const MemoryBudget& budget() const { return budget_; }

private:
    Graph graph_;
    std::vector<int32_t> goals_;
    std::vector<std::unique_ptr<Distances>> tables_;
    MemoryBudget budget_;
};

}  // namespace gridsearch::mapf
