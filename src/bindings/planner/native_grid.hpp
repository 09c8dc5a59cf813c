// The planner's native grid (gridsearch._planner.Grid2D / Grid3D) and the
// one pipeline every query registered on it goes through: maps copied and
// checked, cells checked, a workspace from the grid's pool, the search
// without the interpreter lock (Ctrl-C still stops it), the result out with
// its status. Each kind of query registers itself in a file of its own
// (astar.cpp, focal.cpp, fields.cpp); module.cpp makes the classes. The
// Python class gridsearch.Grid checks and converts the arguments first and
// passes them by name; this layer checks again what it reads.
#pragma once

#include "../batching.hpp"
#include "../convert.hpp"
#include "cells.hpp"

#include <gridsearch/planner.hpp>

#include <iterator>
#include <memory>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gridsearch::binding {

namespace py = pybind11;

using CostArray = ValueArray;
using BoolArray = py::array_t<bool, py::array::c_style | py::array::forcecast>;
using IndexArray =
    py::array_t<int64_t, py::array::c_style | py::array::forcecast | py::detail::npy_api::NPY_ARRAY_ALIGNED_>;

template <int Dim>
class NativeGrid {
public:
    NativeGrid(const py::array& cells, int connectivity, bool corner_cutting, const std::string& cost_model,
               bool uniform, bool precompute_jumps)
        : grid_(make(cells, {connectivity, corner_cutting, cost_model_named(cost_model), uniform, precompute_jumps})) {}

    const Grid<Dim>& grid() const { return grid_; }

    py::tuple shape() const {
        py::tuple t(Dim);
        for (int d = 0; d < Dim; ++d) t[d] = grid_.shape()[d];
        return t;
    }

    // While one is held, a query may be running on the grid without the
    // interpreter lock, and update() waits for it. Taken with the lock held;
    // while an update waits or runs, a new one waits (without the lock) for
    // it to finish, so that searches arriving all the time cannot starve an
    // update. The state is guarded by gate_, never held while the
    // interpreter lock is asked for.
    class Busy {
    public:
        explicit Busy(NativeGrid& g) : g_(g) {
            const auto me = std::this_thread::get_id();
            while (true) {
                {
                    std::lock_guard<std::mutex> lock(g_.gate_);
                    if (g_.writers_.empty()) {
                        g_.holders_.push_back(me);
                        return;
                    }
                    if (std::find(g_.writers_.begin(), g_.writers_.end(), me) != g_.writers_.end())
                        throw std::runtime_error(
                            "a search on a Grid from inside its own update (a signal handler?) would wait for "
                            "itself; search once update has returned");
                }
                const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                const bool clear = wait_released(g_.gate_, g_.turn_, slice, [&] { return g_.writers_.empty(); });
                if (!clear && PyErr_CheckSignals() != 0) throw py::error_already_set();
            }
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        ~Busy() {
            {
                std::lock_guard<std::mutex> lock(g_.gate_);
                auto& h = g_.holders_;
                h.erase(std::find(h.begin(), h.end(), std::this_thread::get_id()));
            }
            g_.turn_.notify_all();
        }

    private:
        NativeGrid& g_;
    };
    Busy busy() { return Busy(*this); }

    // New costs for cells by linear index, once the searches running on the
    // grid in other threads have finished: waits at most `timeout` seconds
    // (negative: as long as it takes; 0: not at all) for them, asking for
    // Ctrl-C every 50 ms, then TimeoutError.
    void update(const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& cells, const CostArray& values,
                double timeout) {
        if (cells.ndim() != 1 || values.ndim() != 1 || cells.shape(0) != values.shape(0))
            throw py::value_error("update takes two 1-D arrays of one length (cell indices, costs)");
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                                              timeout >= 0 && timeout < 1e9 ? timeout : 1e9));
        const auto me = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(gate_);
            if (std::find(holders_.begin(), holders_.end(), me) != holders_.end() ||
                std::find(writers_.begin(), writers_.end(), me) != writers_.end())
                throw std::runtime_error(
                    "Grid.update from inside a search on this grid (a signal handler?) would wait for that search; "
                    "update once it has returned");
            writers_.push_back(me);
        }
        struct Leave {
            NativeGrid& g;
            ~Leave() {
                {
                    std::lock_guard<std::mutex> lock(g.gate_);
                    g.writers_.erase(std::find(g.writers_.begin(), g.writers_.end(), std::this_thread::get_id()));
                }
                g.turn_.notify_all();
            }
        } leave{*this};
        while (true) {
            const auto slice = std::min(until, clock::now() + std::chrono::milliseconds(50));
            const bool clear = wait_released(gate_, turn_, slice, [&] { return holders_.empty(); });
            if (clear) break;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (timeout >= 0 && clock::now() >= until) {
                PyErr_SetString(PyExc_TimeoutError,
                                "Grid.update: a search is still running on this grid in another thread after the "
                                "timeout; update it once the search has finished, or wait longer");
                throw py::error_already_set();
            }
        }
        // Searches now wait for this update, which runs with the lock held.
        grid_.update(cells.data(), values.data(), static_cast<std::size_t>(cells.shape(0)));
    }

    // One search: search(workspace, stop) -> PlanResult, without the lock, on
    // a workspace from the pool; the result tuple with its status.
    template <class Search>
    py::tuple one(Search&& search) {
        PlanResult<Dim> r;
        in_workspace([&](Workspace& ws, const StopCheck& stop) { r = search(ws, stop); });
        return with_status(std::move(r));
    }

    // A batch: batch(interrupted) -> vector of PlanResult, without the lock;
    // a list of result tuples.
    template <class Batch>
    py::list many(Batch&& batch) {
        const Busy held(*this);
        std::vector<PlanResult<Dim>> results;
        without_lock([&](const StopCheck& interrupted) { results = batch(interrupted); });
        py::list out(results.size());
        for (std::size_t i = 0; i < results.size(); ++i) out[i] = with_status(std::move(results[i]));
        return out;
    }

    // fn(workspace, stop) without the lock, on a workspace from the pool.
    template <class Fn>
    void in_workspace(Fn&& fn) {
        const Busy held(*this);
        std::unique_ptr<Workspace> ws = take();
        without_lock([&](const StopCheck& stop) { fn(*ws, stop); });
        give(std::move(ws));
    }

    // A per-cell map of the grid's shape (heuristic, focal key), copied and
    // checked in one pass: the search runs without the lock and must not
    // read an array another thread may change or free. The copy's storage
    // comes from the planner's pool and goes back to it.
    class CopiedMap {
    public:
        CopiedMap(NativeGrid& owner, const py::object& arg, const char* name) : owner_(owner) {
            if (arg.is_none()) return;
            const CostArray a(arg);
            const MapRef ref = MapRef::from(a.data(), static_cast<int>(a.ndim()), a.shape());
            map_ = owner.take_map();
            if (map_)
                map_->fill(ref, owner.grid_.shape().data(), Dim, name);
            else
                map_ = std::make_unique<CellMap>(owner.grid_.copy_map(ref, name));
        }
        CopiedMap(const CopiedMap&) = delete;
        CopiedMap& operator=(const CopiedMap&) = delete;
        ~CopiedMap() {
            if (map_) owner_.give_map(std::move(map_));
        }
        std::optional<MapArg> arg() const {
            if (!map_) return std::nullopt;
            return MapArg(*map_);
        }

    private:
        NativeGrid& owner_;
        std::unique_ptr<CellMap> map_;
    };

    std::unique_ptr<CellMap> take_map() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (maps_.empty()) return nullptr;
        auto m = std::move(maps_.back());
        maps_.pop_back();
        return m;
    }
    void give_map(std::unique_ptr<CellMap> m) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (maps_.empty()) maps_.push_back(std::move(m));  // one kept: 8 bytes a cell
    }

    std::vector<std::pair<Cell, Cell>> query_pairs(const py::object& queries) const {
        const auto rows = binding::load_queries<Dim>(queries, grid_.shape().data());
        std::vector<std::pair<Cell, Cell>> qs;
        qs.reserve(rows.size());
        for (const auto& q : rows) qs.emplace_back(q.start, q.goal);
        return qs;
    }

    void check_field(const CostArray& field) const {
        bool same = field.ndim() == Dim;
        for (int d = 0; d < Dim && same; ++d) same = field.shape(d) == grid_.shape()[d];
        if (!same) throw py::value_error("field must have the grid's shape, got " + binding::shape_text(field));
    }

    std::vector<py::ssize_t> grid_shape() const {
        return std::vector<py::ssize_t>(grid_.shape().begin(), grid_.shape().end());
    }

    static Grid<Dim> make(const py::array& cells, const GridOptions& o) {
        if (cells.dtype().kind() == 'b') {
            const BoolArray b(cells);  // NumPy's error when the copy cannot be made
            return Grid<Dim>(binding::grid_ref(b), o);
        }
        const CostArray c(cells);
        return Grid<Dim>(MapRef::from(c.data(), static_cast<int>(c.ndim()), c.shape()), o);
    }

    static py::tuple with_status(PlanResult<Dim>&& r) {
        const char* status = status_name(r.status);
        py::tuple t = binding::to_python<Dim>(std::move(r));
        return py::make_tuple(t[0], t[1], t[2], t[3], status);
    }

private:
    std::unique_ptr<Workspace> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pool_.empty()) return std::make_unique<Workspace>();
        auto ws = std::move(pool_.back());
        pool_.pop_back();
        return ws;
    }
    void give(std::unique_ptr<Workspace> ws) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pool_.size() < 4) pool_.push_back(std::move(ws));
    }

    Grid<Dim> grid_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Workspace>> pool_;  // workspaces of finished searches
    std::vector<std::unique_ptr<CellMap>> maps_;    // map copies of finished searches
    std::mutex gate_;
    std::condition_variable turn_;
    std::vector<std::thread::id> holders_;  // the threads of the Busy guards held, one entry a guard
    std::vector<std::thread::id> writers_;  // the threads of the updates waiting or running
};

template <int Dim>
using NativeClass = py::class_<NativeGrid<Dim>>;

// Each file of this folder registers its part of the module once, with a
// static Registers of its own: methods on both grid classes, or classes and
// functions of the module. module.cpp makes the grid classes and runs every
// registration, so a new file needs no line anywhere else.
using Registration = void (*)(py::module_& m, NativeClass<2>& c2, NativeClass<3>& c3);
inline std::vector<Registration>& registrations() {
    static std::vector<Registration> all;
    return all;
}
struct Registers {
    explicit Registers(Registration r) { registrations().push_back(r); }
};

// The names of an enumeration's choices as a tuple, which the Python layer
// offers as they are.
template <class List>
py::tuple names_of(const List& list) {
    py::tuple t(std::size(list));
    for (std::size_t k = 0; k < std::size(list); ++k) t[k] = list[k];
    return t;
}

}  // namespace gridsearch::binding
