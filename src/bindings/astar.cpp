// Module astar: the four A* searches.
#include "convert.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
using gridsearch::binding::BoolGrid;
using gridsearch::binding::check_grid;
using gridsearch::binding::grid_ref;
using gridsearch::binding::load_map;
using gridsearch::binding::run;

namespace {

// The 2D search passes 0 as the z coordinate of start and goal, so plain<2> takes the same
// three-component point form as plain<3>. The lambda captures the arguments by reference, and run
// supplies the StopCheck that the search receives.
py::tuple astar2D(const BoolGrid& grid, int32_t start_x, int32_t start_y, int32_t goal_x, int32_t goal_y,
                  bool use_uniform_step_cost) {
    return run([&](const gridsearch::StopCheck& stop) {
        return gridsearch::trusted::plain<2>(grid_ref(grid), {start_x, start_y, 0}, {goal_x, goal_y, 0},
                                             use_uniform_step_cost, stop, nullptr);
    });
}

// Unlike the weighted bindings, this one calls no check_grid before run. The grid goes to the
// search only through grid_ref.
py::tuple astar3D(const BoolGrid& grid, int32_t start_x, int32_t start_y, int32_t start_z, int32_t goal_x,
                  int32_t goal_y, int32_t goal_z, bool use_uniform_step_cost) {
    return run([&](const gridsearch::StopCheck& stop) {
        return gridsearch::trusted::plain<3>(grid_ref(grid), {start_x, start_y, start_z}, {goal_x, goal_y, goal_z},
                                             use_uniform_step_cost, stop, nullptr);
    });
}

py::tuple astar2DHeuristicGrid(const BoolGrid& grid, const py::object& heuristic_grid, int32_t start_x, int32_t start_y,
                               int32_t goal_x, int32_t goal_y, double w, bool use_uniform_step_cost) {
    // check_grid<2> is applied to the grid before load_map reads heuristic_grid. Both steps happen
    // outside run.
    check_grid<2>(grid);
    // map is a local that lives across the whole run call. Its ref member is what the search gets
    // as the heuristic argument.
    const auto map = load_map(heuristic_grid);
    return run([&](const gridsearch::StopCheck& stop) {
        // w goes to the search unchanged. When a Python caller omits it, the binding's default of
        // 1.0 is used.
        return gridsearch::trusted::weighted<2>(grid_ref(grid), map.ref, {start_x, start_y, 0}, {goal_x, goal_y, 0}, w,
                                                use_uniform_step_cost, stop, nullptr);
    });
}

py::tuple astar3DHeuristicGrid(const BoolGrid& grid, const py::object& heuristic_grid, int32_t start_x, int32_t start_y,
                               int32_t start_z, int32_t goal_x, int32_t goal_y, int32_t goal_z, double w,
                               bool use_uniform_step_cost) {
    // This is the same order as the 2D version, with check_grid<3> matching the three-coordinate
    // search.
    check_grid<3>(grid);
    const auto map = load_map(heuristic_grid);
    return run([&](const gridsearch::StopCheck& stop) {
        return gridsearch::trusted::weighted<3>(grid_ref(grid), map.ref, {start_x, start_y, start_z},
                                                {goal_x, goal_y, goal_z}, w, use_uniform_step_cost, stop, nullptr);
    });
}

}  // namespace

// The first macro argument, astar, is the module name that Python imports.
PYBIND11_MODULE(astar, m) {
    m.doc() = "Optimized 2D A* with PyBind11";

    // Each "_a" literal gives the parameter a keyword name, so Python callers may pass arguments
    // by name. use_uniform_step_cost defaults to false in all four bindings.
    m.def("astar2D", &astar2D, "grid"_a, "start_x"_a, "start_y"_a, "goal_x"_a, "goal_y"_a,
          "use_uniform_step_cost"_a = false,
          "Run optimized A* on a 2D grid and return the path, cost, and expansion count.");

    m.def("astar2D_heuristic_grid", &astar2DHeuristicGrid, "grid"_a, "heuristic_grid"_a, "start_x"_a, "start_y"_a,
          "goal_x"_a, "goal_y"_a, "w"_a = 1.0, "use_uniform_step_cost"_a = false,
          "Run weighted A* on a 2D grid; uses per-cell heuristic grid if provided, otherwise octile distance.");

    // This is the 3D counterpart of astar2D, adding start_z and goal_z and the same step-cost
    // default.
    m.def("astar3D", &astar3D, "grid"_a, "start_x"_a, "start_y"_a, "start_z"_a, "goal_x"_a, "goal_y"_a, "goal_z"_a,
          "use_uniform_step_cost"_a = false,
          "Run optimized A* on a 3D grid and return the path, cost, and expansion count.");

    m.def("astar3D_heuristic_grid", &astar3DHeuristicGrid, "grid"_a, "heuristic_grid"_a, "start_x"_a, "start_y"_a,
          "start_z"_a, "goal_x"_a, "goal_y"_a, "goal_z"_a, "w"_a = 1.0, "use_uniform_step_cost"_a = false,
          "Run weighted A* on a 3D grid; uses per-voxel heuristic grid if provided, otherwise octile distance.");
}
