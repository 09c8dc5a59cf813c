// Incremental replanning on the native grid: a Replanner2D / Replanner3D
// keeps its search between plans and reads the grid's changes itself.
#include "native_grid.hpp"

#include <gridsearch/algorithms/replan.hpp>

namespace gridsearch::binding {

using namespace pybind11::literals;

// Python-facing replanner over a NativeGrid of dimension Dim. It holds the grid's Python object so
// the NativeGrid reference stays valid, keeps one Replanner built on that grid's data, and uses a
// mutex so that only one plan or move runs at a time.
template <int Dim>
class NativeReplanner {
public:
    // The members are initialised in declaration order: owner_, then grid_ (cast from owner_),
    // then r_ (built on grid_'s data). Reordering the field declarations would let grid_ or r_ be
    // built from an object that does not exist yet.
    NativeReplanner(py::object grid, const OneCell<Dim>& start, const OneCell<Dim>& goal, const std::string& algorithm,
                    int64_t max_expansions)
        : owner_(std::move(grid)),
          grid_(owner_.cast<NativeGrid<Dim>&>()),
          r_(grid_.grid().data(), start.cell, goal.cell, options(algorithm, max_expansions)) {}

    py::tuple plan() {
        const Turn turn(*this);
        // The search runs inside grid_.one, which supplies the StopCheck passed to r_.plan. The
        // workspace argument goes unused because the replanner keeps its own search state.
        return grid_.one([&](Workspace&, const StopCheck& stop) { return r_.plan(stop); });
    }
    void move_to(const OneCell<Dim>& cell) {
        const Turn turn(*this);
        r_.move_to(cell.cell);
    }
    py::tuple cell_tuple(const Cell& c) const {
        // A 2D grid returns (x, y), and any other Dim returns (x, y, z).
        if constexpr (Dim == 2) return py::make_tuple(c.x, c.y);
        return py::make_tuple(c.x, c.y, c.z);
    }
    py::tuple start() const { return cell_tuple(r_.start()); }
    py::tuple goal() const { return cell_tuple(r_.goal()); }
    int64_t total_expansions() const { return r_.total_expansions(); }

private:
    // One plan or move at a time: another thread waits for its turn
    // without the interpreter lock.
    class Turn {
    public:
        // An uncontended turn is taken at once with the interpreter lock still held. Otherwise the
        // interpreter lock is released while blocking on the mutex, so other Python threads can
        // run. That lock is taken back when `unlocked` goes out of scope, after the mutex is held.
        explicit Turn(NativeReplanner& r) : lock_(r.mutex_, std::defer_lock) {
            if (lock_.try_lock()) return;
            py::gil_scoped_release unlocked;
            lock_.lock();
        }

    private:
        std::unique_lock<std::mutex> lock_;
    };

    static ReplanOptions options(const std::string& algorithm, int64_t max_expansions) {
        ReplanOptions o;
        // The algorithm string is looked up in REPLANNING_NAMES, and "algorithm" is passed along
        // with it as the argument's name.
        o.algorithm = named<Replanning>(REPLANNING_NAMES, algorithm, "algorithm");
        o.max_expansions = max_expansions;
        return o;
    }

    py::object owner_;  // keeps the grid alive
    NativeGrid<Dim>& grid_;
    Replanner<Dim> r_;
    std::mutex mutex_;
};

template <int Dim>
static void replanner_class(py::module_& m, const char* name) {
    using R = NativeReplanner<Dim>;
    py::class_<R>(m, name)
        .def(py::init<py::object, const OneCell<Dim>&, const OneCell<Dim>&, const std::string&, int64_t>(), "grid"_a,
             "start"_a, "goal"_a, "algorithm"_a, "max_expansions"_a)
        .def("plan", &R::plan)
        .def("move_to", &R::move_to, "cell"_a)
        .def_property_readonly("start", &R::start)
        .def_property_readonly("goal", &R::goal)
        .def_property_readonly("total_expansions", &R::total_expansions);
}

// Adds to the module the REPLANNING name list and the two classes, Replanner2D and Replanner3D.
static const Registers replan_registered([](py::module_& m, NativeClass<2>&, NativeClass<3>&) {
    m.attr("REPLANNING") = names_of(REPLANNING_NAMES);
    replanner_class<2>(m, "Replanner2D");
    replanner_class<3>(m, "Replanner3D");
});

}  // namespace gridsearch::binding
