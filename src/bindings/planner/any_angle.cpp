// Any-angle paths on the native grid: Lazy Theta*, line of sight, the cost
// and the cells of segments, smoothing.
#include "query.hpp"

#include <cstring>

namespace gridsearch::binding {

using namespace pybind11::literals;

// theta_star's options by name. The result is (waypoints, crossed cells,
// cost, expansions, visited, status).
template <int Dim>
struct ThetaArgs : ArgsBase {
    // Filled from the keywords max_expansions and visited; any other fields keep their defaults.
    AnyAngleOptions options;
    // Stays empty unless the search reports Status::found.
    CellPath<Dim> crossed;

    ThetaArgs(NativeGrid<Dim>&, Kwargs& kw) {
        kw.read("max_expansions", options.max_expansions);
        kw.read("visited", options.visited);
    }
    // Traces the found waypoints into the cells they cross, under the same stop check as the
    // search.
    void after(const Grid<Dim>& grid, const PlanResult<Dim>& r, const StopCheck& stop) {
        if (r.status == Status::found) crossed = grid.trace(r.path, stop);
    }
    // Inserts crossed after the waypoints r[0], giving (waypoints, crossed, r[1], r[2], r[3],
    // r[4]).
    py::object out(py::tuple r) const { return py::make_tuple(r[0], path_array<Dim>(crossed), r[1], r[2], r[3], r[4]); }
};

template <int Dim>
static void any_angle_methods(NativeClass<Dim>& c) {
    using G = NativeGrid<Dim>;
    // Passes nullptr where astar passes "astar_batch", so theta_star gets no batch method.
    define_query<query::LazyTheta, ThetaArgs>(c, "theta_star", nullptr);
    c.def(
        "line_of_sight",
        [](const G& self, const OneCell<Dim>& a, const OneCell<Dim>& b) {
            return self.grid().line_of_sight(a.cell, b.cell);
        },
        "a"_a, "b"_a);
    c.def(
        "segment_cost",
        [](const G& self, const OneCell<Dim>& a, const OneCell<Dim>& b) {
            return self.grid().segment_cost(a.cell, b.cell);
        },
        "a"_a, "b"_a);
    c.def(
        "path_cost", [](const G& self, const Cells<Dim>& points) { return self.grid().path_cost(points.points); },
        "points"_a);
    c.def(
        "trace",
        [](G& self, const Cells<Dim>& points) {
            Cells<Dim> out;
            // in_workspace supplies the stop check, so a long trace can be interrupted.
            self.in_workspace(
                [&](Workspace&, const StopCheck& stop) { out.points = self.grid().trace(points.points, stop); });
            return out;
        },
        "points"_a);
    c.def(
        "smooth",
        [](G& self, const Cells<Dim>& path) {
            Cells<Dim> out;
            // Smoothing also runs under the stop check, and its points go out as an int32 array
            // through the Cells caster.
            self.in_workspace(
                [&](Workspace&, const StopCheck& stop) { out.points = self.grid().smooth(path.points, stop); });
            return out;
        },
        "path"_a);
}

// A static object whose constructor registers these methods on both the 2D and the 3D class when
// the module loads.
static const Registers any_angle_registered([](py::module_&, NativeClass<2>& c2, NativeClass<3>& c3) {
    any_angle_methods<2>(c2);
    any_angle_methods<3>(c3);
});

}  // namespace gridsearch::binding
