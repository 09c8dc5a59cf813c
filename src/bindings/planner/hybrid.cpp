// Hybrid-A* for car-like robots: gridsearch._planner.HybridPlanner. The
// Python class gridsearch.HybridAStar names and checks the arguments and
// keeps one plan at a time on each planner.
#include "native_grid.hpp"

#include <gridsearch/vehicle/hybrid_astar.hpp>

namespace gridsearch::binding {

using namespace pybind11::literals;
using vehicle::HybridAStar;

using ByteArray = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// The array type's forcecast converts other dtypes to uint8, and c_style makes the data
// contiguous. This lets the pointer range copy every cell in row-major order. Arrays that are not
// 2D are refused before any copy.
static std::vector<uint8_t> bytes_of(const ByteArray& costs) {
    if (costs.ndim() != 2) throw py::value_error("costs must be a 2D array");
    return std::vector<uint8_t>(costs.data(), costs.data() + costs.size());
}

// The three values are read in the order x, y, theta, the same order plan() writes poses back out.
static vehicle::Pose pose_of(const std::array<double, 3>& p) { return {p[0], p[1], p[2]}; }

static const Registers hybrid_registered([](py::module_& m, NativeClass<2>&, NativeClass<3>&) {
    // The Python class holds a HybridAStar directly, and each method below calls it.
    py::class_<HybridAStar>(m, "HybridPlanner")
        .def(py::init([](const ByteArray& costs, double resolution, double origin_x, double origin_y,
                         double min_turning_radius, double radius, const std::vector<std::array<double, 2>>& polygon,
                         int headings, bool reverse, double reverse_penalty, double turn_penalty, double change_penalty,
                         double cost_penalty, int blocking_from) {
                 // The car description is built field by field from the keyword arguments before
                 // any native work starts.
                 vehicle::Car car;
                 car.min_turning_radius = min_turning_radius;
                 car.footprint.radius = radius;
                 car.footprint.polygon = polygon;
                 car.headings = headings;
                 car.reverse = reverse;
                 car.reverse_penalty = reverse_penalty;
                 car.turn_penalty = turn_penalty;
                 car.change_penalty = change_penalty;
                 car.cost_penalty = cost_penalty;
                 // The cast keeps only the low 8 bits of the int, so 300 becomes 44.
                 car.blocking_from = static_cast<uint8_t>(blocking_from);
                 // The costs are copied and the row and column counts read while the lock is still
                 // held. The constructor then runs on the copy, which it takes by move.
                 std::vector<uint8_t> cells = bytes_of(costs);
                 const auto rows = static_cast<int32_t>(costs.shape(0)), cols = static_cast<int32_t>(costs.shape(1));
                 std::unique_ptr<HybridAStar> made;
                 // The planner is built without the lock, with a stop check, so a long setup does
                 // not block other Python threads.
                 without_lock([&](const StopCheck& stop) {
                     made = std::make_unique<HybridAStar>(std::move(cells), rows, cols, resolution, origin_x, origin_y,
                                                          car, stop);
                 });
                 // pybind11's factory init takes the returned unique_ptr as the instance's holder.
                 return made;
             }),
             "costs"_a, "resolution"_a, "origin_x"_a, "origin_y"_a, "min_turning_radius"_a, "radius"_a, "polygon"_a,
             "headings"_a, "reverse"_a, "reverse_penalty"_a, "turn_penalty"_a, "change_penalty"_a, "cost_penalty"_a,
             "blocking_from"_a)
        .def(
            "set_costs",
            [](HybridAStar& h, const ByteArray& costs) {
                // This uses the same copy and checks as the constructor. The new costs are handed
                // over by move, without the lock.
                std::vector<uint8_t> cells = bytes_of(costs);
                without_lock([&](const StopCheck& stop) { h.set_costs(std::move(cells), stop); });
            },
            "costs"_a)
        .def(
            "fits", [](const HybridAStar& h, const std::array<double, 3>& pose) { return h.fits(pose_of(pose)); },
            "pose"_a)
        .def(
            "plan",
            [](HybridAStar& h, const std::array<double, 3>& start, const std::array<double, 3>& goal,
               double position_tolerance, double heading_tolerance, int64_t max_expansions, double time_limit,
               double spacing, bool smooth, double analytic_ratio) {
                vehicle::PlanOptions o;
                o.position_tolerance = position_tolerance;
                o.heading_tolerance = heading_tolerance;
                o.max_expansions = max_expansions;
                o.time_limit = time_limit;
                o.spacing = spacing;
                o.smooth = smooth;
                o.analytic_ratio = analytic_ratio;
                vehicle::CarPlan r;
                // The search runs without the lock. The result is converted only after the lock is
                // back, because the NumPy arrays below need it.
                without_lock([&](const StopCheck& stop) { r = h.plan(pose_of(start), pose_of(goal), o, stop); });
                const auto n = static_cast<py::ssize_t>(r.poses.size());
                // An n x 3 array with rows of (x, y, theta). For example, a plan of 50 poses gives
                // a 50x3 array.
                py::array_t<double> poses(std::vector<py::ssize_t>{n, 3});
                double* p = poses.mutable_data();
                for (const auto& q : r.poses) {
                    *p++ = q.x;
                    *p++ = q.y;
                    *p++ = q.theta;
                }
                // An int8 array of n entries, filled from r.directions.
                py::array_t<int8_t> directions(n);
                std::copy(r.directions.begin(), r.directions.end(), directions.mutable_data());
                // A positional tuple that the Python layer unpacks in this order. The status is
                // passed as its name string, not as an enum value.
                return py::make_tuple(poses, directions, r.length, r.cost, vehicle::plan_status_name(r.status),
                                      r.reason, r.expansions, r.checks, r.cusps);
            },
            "start"_a, "goal"_a, "position_tolerance"_a, "heading_tolerance"_a, "max_expansions"_a, "time_limit"_a,
            "spacing"_a, "smooth"_a, "analytic_ratio"_a);
});

}  // namespace gridsearch::binding
