// A* on the native grid: one start and goal, batches, several goals.
#include "query.hpp"

namespace gridsearch::binding {

using namespace pybind11::literals;

// astar's options by name; a heuristic map is copied and checked.
template <int Dim>
struct AstarArgs : ArgsBase {
    // A copy of the map given as the heuristic keyword, held for as long as these args live.
    typename NativeGrid<Dim>::CopiedMap heuristic;
    AstarOptions options;

    AstarArgs(NativeGrid<Dim>& grid, Kwargs& kw) : heuristic(grid, kw.object("heuristic"), "heuristic") {
        // options.heuristic refers to that copy, so the args must outlive the search, as a does in
        // astar_goals.
        options.heuristic = heuristic.arg();
        kw.read("w", options.w);
        kw.read("max_cost", options.max_cost);
        kw.read("max_expansions", options.max_expansions);
        kw.read("visited", options.visited);
        // None keeps the default algorithm; any other value is looked up by name in
        // ALGORITHM_NAMES, and an error names "algorithm".
        const py::object algorithm = kw.object("algorithm");
        if (!algorithm.is_none())
            options.algorithm = named<Algorithm>(ALGORITHM_NAMES, algorithm.cast<std::string>(), "algorithm");
    }
};

template <int Dim>
static void astar_methods(NativeClass<Dim>& c) {
    using G = NativeGrid<Dim>;
    // Defines both the single query astar and astar_batch.
    define_query<query::Astar, AstarArgs>(c, "astar", "astar_batch");
    c.def(
        "astar_goals",
        [](G& self, const OneCell<Dim>& start, const Cells<Dim>& goals, const py::kwargs& kw) {
            Kwargs read(kw, "astar_goals");
            const AstarArgs<Dim> a(self, read);
            read.done();
            const Cell s = start.cell;
            // The goals become Cell records, with z = 0 in 2D.
            const std::vector<Cell> ts = goals.list();
            return self.one(
                [&](Workspace& ws, const StopCheck& stop) { return self.grid().astar(s, ts, a.options, stop, &ws); });
        },
        "start"_a, "goals"_a);
}

static const Registers astar_registered([](py::module_& m, NativeClass<2>& c2, NativeClass<3>& c3) {
    // ALGORITHMS lists the names that the algorithm keyword accepts.
    m.attr("ALGORITHMS") = names_of(ALGORITHM_NAMES);
    astar_methods<2>(c2);
    astar_methods<3>(c3);
});

}  // namespace gridsearch::binding
