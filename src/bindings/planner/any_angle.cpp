// Any-angle paths on the native grid: Lazy Theta*, line of sight, the cost
// and the cells of segments, smoothing.
#include "query.hpp"

#include <cstring>

namespace gridsearch::binding {

using namespace pybind11::literals;

template <int Dim>
static CellPath<Dim> points_of(const IndexArray& a, const char* name) {
    CellPath<Dim> out;
    for (const Cell& c : NativeGrid<Dim>::cells_of(a, name)) {
        std::array<int32_t, Dim> p;
        p[0] = c.x;
        p[1] = c.y;
        if constexpr (Dim == 3) p[2] = c.z;
        out.push_back(p);
    }
    return out;
}

template <int Dim>
static py::array_t<int32_t> points_array(const CellPath<Dim>& points) {
    py::array_t<int32_t> out(std::vector<py::ssize_t>{static_cast<py::ssize_t>(points.size()), Dim});
    if (!points.empty()) std::memcpy(out.mutable_data(), points.data(), points.size() * sizeof(points[0]));
    return out;
}

// theta_star's options by name. The result is (waypoints, crossed cells,
// cost, expansions, visited, status).
template <int Dim>
struct ThetaArgs : ArgsBase {
    AnyAngleOptions options;
    CellPath<Dim> crossed;

    ThetaArgs(NativeGrid<Dim>&, Kwargs& kw) {
        kw.read("max_expansions", options.max_expansions);
        kw.read("visited", options.visited);
    }
    void after(const Grid<Dim>& grid, const PlanResult<Dim>& r, const StopCheck& stop) {
        if (r.status == Status::found) crossed = grid.trace(r.path, stop);
    }
    py::object out(py::tuple r) const {
        return py::make_tuple(r[0], points_array<Dim>(crossed), r[1], r[2], r[3], r[4]);
    }
};

template <int Dim>
static void any_angle_methods(NativeClass<Dim>& c) {
    using G = NativeGrid<Dim>;
    define_query<query::LazyTheta, ThetaArgs>(c, "theta_star", nullptr);
    c.def(
        "line_of_sight",
        [](const G& self, const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
            return self.grid().line_of_sight(G::cell(a), G::cell(b));
        },
        "a"_a, "b"_a);
    c.def(
        "segment_cost",
        [](const G& self, const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
            return self.grid().segment_cost(G::cell(a), G::cell(b));
        },
        "a"_a, "b"_a);
    c.def(
        "path_cost",
        [](const G& self, const IndexArray& points) { return self.grid().path_cost(points_of<Dim>(points, "points")); },
        "points"_a);
    c.def(
        "trace",
        [](G& self, const IndexArray& points) {
            const CellPath<Dim> in = points_of<Dim>(points, "points");
            CellPath<Dim> out;
            self.in_workspace([&](Workspace&, const StopCheck& stop) { out = self.grid().trace(in, stop); });
            return points_array<Dim>(out);
        },
        "points"_a);
    c.def(
        "smooth",
        [](G& self, const IndexArray& path) {
            const CellPath<Dim> in = points_of<Dim>(path, "path");
            CellPath<Dim> out;
            self.in_workspace([&](Workspace&, const StopCheck& stop) { out = self.grid().smooth(in, stop); });
            return points_array<Dim>(out);
        },
        "path"_a);
}

static const Registers any_angle_registered([](py::module_&, NativeClass<2>& c2, NativeClass<3>& c3) {
    any_angle_methods<2>(c2);
    any_angle_methods<3>(c3);
});

}  // namespace gridsearch::binding
