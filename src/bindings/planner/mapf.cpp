// Multi-agent solvers on the 2D native grid: gridsearch._planner.mapf_solve.
#include "native_grid.hpp"

#include <gridsearch/mapf/solve.hpp>

namespace gridsearch::binding {

using namespace pybind11::literals;

// This registration only adds module-level names, so it ignores both grid classes.
static const Registers mapf_registered([](py::module_& m, NativeClass<2>&, NativeClass<3>&) {
    // This is the same name list that the algorithm argument is looked up in below.
    m.attr("SOLVERS") = names_of(mapf::SOLVER_NAMES);
    m.def(
        "mapf_solve",
        [](NativeGrid<2>& grid, const Cells<2>& starts, const Cells<2>& goals, const std::string& algorithm,
           double time_limit, uint64_t seed, int64_t max_iterations, double suboptimality, const py::object& threads,
           int64_t memory_limit) {
            mapf::SolveOptions o;
            o.algorithm = named<mapf::Solver>(mapf::SOLVER_NAMES, algorithm, "algorithm");
            o.suboptimality = suboptimality;
            o.threads = thread_count(threads);
            o.time_limit = time_limit;
            o.seed = seed;
            o.max_iterations = max_iterations;
            o.memory_limit = memory_limit;
            // Starts and goals are turned into cell lists while the lock is still held.
            const std::vector<Cell> s = starts.list(), t = goals.list();
            mapf::Solution r;
            // The guard keeps Grid.update from changing the grid while the solver runs without the
            // lock.
            const auto held = grid.busy();
            try {
                without_lock([&](const StopCheck& interrupted) { r = mapf::solve(grid.grid(), s, t, o, interrupted); });
            } catch (const mapf::OverBudget& e) {
                PyErr_SetString(PyExc_MemoryError, e.what());
                throw py::error_already_set();
            }
            const py::ssize_t n = static_cast<py::ssize_t>(s.size());
            const py::ssize_t steps =
                r.status == mapf::SolveStatus::solved ? static_cast<py::ssize_t>(r.makespan + 1) : 0;
            py::array_t<int32_t> paths(std::vector<py::ssize_t>{n, steps, 2});
            int32_t* p = paths.mutable_data();
            // Path cells are linear indices in row-major order. With 10 columns, cell 23 becomes
            // row 2, column 3.
            const int32_t cols = static_cast<int32_t>(grid.grid().shape()[1]);
            // Every path's cells are written one after another into the (agent, step, row/column)
            // layout.
            for (const auto& path : r.paths)
                for (int32_t c : path) {
                    *p++ = c / cols;
                    *p++ = c % cols;
                }
            return py::make_tuple(paths, mapf::solve_status_name(r.status), r.sum_of_costs, r.makespan, r.lower_bound,
                                  r.time_to_first_solution, mapf::solver_name(r.algorithm), r.iterations);
        },
        "grid"_a, "starts"_a, "goals"_a, "algorithm"_a, "time_limit"_a, "seed"_a, "max_iterations"_a, "suboptimality"_a,
        "threads"_a, "memory_limit"_a = mapf::DEFAULT_DISTANCE_BUDGET);
});

}  // namespace gridsearch::binding
