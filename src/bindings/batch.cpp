// Module gridsearch._batch: the batch calls, one per search. The grid and map
// are converted and checked once, the queries checked before any runs, then
// the searches run on native threads without the interpreter lock.
#include "batching.hpp"
#include "convert.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;
using gridsearch::Cell;
using gridsearch::GridRef;
using gridsearch::GridView;
using gridsearch::MapRef;
using gridsearch::Result;
using gridsearch::StopCheck;
using gridsearch::Workspace;
using gridsearch::binding::BoolGrid;
using gridsearch::binding::grid_ref;
using gridsearch::binding::load_map;
using gridsearch::binding::load_queries;
using gridsearch::binding::Query;
using gridsearch::binding::thread_count;
using gridsearch::binding::without_lock;

namespace {

// The batch's own copy of the grid and map, taken once with the interpreter
// lock held: the searches then run without the lock on memory that no other
// thread can change, resize or free.
template <int Dim>
struct Inputs {
    // Bytes of the grid, copied from the caller's array; after construction grid.data points here,
    // so an Inputs must stay in place and not be copied or moved once built.
    std::vector<uint8_t> cells;
    // The float64 map values, copied the same way; left empty when no map is given.
    std::vector<double> values;
    GridRef grid;
    std::optional<MapRef> map;

    // Both copies are taken here with the interpreter lock held, and the search threads then read
    // only these vectors through grid and map.
    Inputs(const BoolGrid& g, const std::optional<MapRef>& m) {
        // grid_ref yields the shape and a pointer into the caller's array; that pointer is
        // replaced right after the copy.
        grid = grid_ref(g);
        // g.size() counts elements and each NumPy bool is one byte read as uint8_t, so a (100,
        // 200) grid copies 20000 bytes.
        cells.assign(grid.data, grid.data + g.size());
        grid.data = cells.data();
        if (m) {
            // The element count is the product of the extents: a (3, 4, 5) map gives n = 60, and
            // with ndim 0 the loop leaves n = 1.
            int64_t n = 1;
            for (int d = 0; d < m->ndim; ++d) n *= m->shape[d];
            values.assign(m->data, m->data + n);
            // The MapRef keeps its shape and dimension count; only its data pointer is redirected
            // to the copy below.
            map = *m;
            map->data = values.data();
        }
    }
};

// Checks the queries and threads, copies the inputs, then runs
// search(inputs, query, stop, workspace) for every query and returns the tuples.
template <int Dim, class Search>
py::list run(const BoolGrid& grid, const std::optional<MapRef>& map, const py::object& queries,
             const py::object& threads, bool visited, Search&& search) {
    // Opening the grid raises its own errors before the queries are looked at.
    const GridView<Dim> g = gridsearch::open_grid<Dim>(grid_ref(grid));
    gridsearch::cell_count(g);  // a grid too large fails before any query
    // Every row is checked against g.shape here, so one bad row raises ValueError naming it and no
    // search starts.
    const std::vector<Query> qs = load_queries<Dim>(queries, g.shape);
    // threads is checked before the empty return, so a bad value raises even for an empty batch.
    const unsigned workers = thread_count(threads);
    // An empty batch returns without copying the inputs or releasing the lock.
    if (qs.empty()) return py::list();
    const Inputs<Dim> in(grid, map);
    // One slot per query, sized before any thread starts: each call writes only results[i], so no
    // two calls share an element.
    std::vector<Result<Dim>> results(qs.size());

    // without_lock releases the interpreter lock for the whole batch; interrupted takes it briefly
    // to poll for Ctrl-C, and a caught interrupt becomes the Python error the handler set.
    without_lock([&](const StopCheck& interrupted) {
        // in, qs and results are locals of run captured by reference, and the workspace run_batch
        // hands each call is passed on to search as a pointer.
        gridsearch::run_batch(
            qs.size(), workers, visited,
            [&](std::size_t i, Workspace& ws, const StopCheck& stop) { results[i] = search(in, qs[i], stop, &ws); },
            interrupted);
    });
    // Python objects are built only here, after without_lock has taken the lock back.
    py::list out(qs.size());
    // Each result is moved, so its visited block passes to the NumPy array without a copy; the
    // list keeps query order whichever thread ran each row.
    for (std::size_t i = 0; i < qs.size(); ++i) out[i] = gridsearch::binding::to_python(std::move(results[i]));
    return out;
}

template <int Dim>
py::list plain(const BoolGrid& grid, const py::object& queries, bool uniform, const py::object& threads, bool visited) {
    // With no map, Inputs copies only the grid.
    return run<Dim>(grid, std::nullopt, queries, threads, visited,
                    [&](const Inputs<Dim>& in, const Query& q, const StopCheck& stop, Workspace* ws) {
                        // Chosen at compile time; for Dim 2 the query cells carry z = 0, which the
                        // 2D call never receives.
                        if constexpr (Dim == 2)
                            return gridsearch::astar2D(in.grid, q.start.x, q.start.y, q.goal.x, q.goal.y, uniform, stop,
                                                       ws);
                        else
                            return gridsearch::astar3D(in.grid, q.start.x, q.start.y, q.start.z, q.goal.x, q.goal.y,
                                                       q.goal.z, uniform, stop, ws);
                    });
}

template <int Dim>
py::list weighted(const BoolGrid& grid, const py::object& heuristic_grid, const py::object& queries, double w,
                  bool uniform, const py::object& threads, bool visited) {
    // The grid is opened before the map is converted, so a bad grid is reported first.
    gridsearch::open_grid<Dim>(grid_ref(grid));
    // None leaves map.ref empty; otherwise the converted float64 array lives in map until run
    // returns.
    const auto map = load_map(heuristic_grid);
    // The map is checked against the grid once here, before any query is read.
    gridsearch::check_heuristic_grid<Dim>(grid_ref(grid), map.ref);
    // run copies the map again into Inputs, so the searches read that copy rather than map.array.
    return run<Dim>(grid, map.ref, queries, threads, visited,
                    [&](const Inputs<Dim>& in, const Query& q, const StopCheck& stop, Workspace* ws) {
                        // The same weight w and copied map reach every query.
                        if constexpr (Dim == 2)
                            return gridsearch::astar2D_heuristic_grid(in.grid, in.map, q.start.x, q.start.y, q.goal.x,
                                                                      q.goal.y, w, uniform, stop, ws);
                        else
                            return gridsearch::astar3D_heuristic_grid(in.grid, in.map, q.start.x, q.start.y, q.start.z,
                                                                      q.goal.x, q.goal.y, q.goal.z, w, uniform, stop,
                                                                      ws);
                    });
}

template <int Dim>
py::list focal(const BoolGrid& grid, const py::object& queries, double w, const py::object& path_proximity_map,
               bool uniform, const py::object& threads, bool visited) {
    gridsearch::open_grid<Dim>(grid_ref(grid));
    // path_proximity_map defaults to None, giving an empty map.ref that is still passed to
    // check_proximity_map and to every search.
    const auto map = load_map(path_proximity_map);
    gridsearch::check_proximity_map<Dim>(grid_ref(grid), map.ref);
    return run<Dim>(grid, map.ref, queries, threads, visited,
                    [&](const Inputs<Dim>& in, const Query& q, const StopCheck& stop, Workspace* ws) {
                        if constexpr (Dim == 2)
                            return gridsearch::focal2D(in.grid, q.start.x, q.start.y, q.goal.x, q.goal.y, w, in.map,
                                                       uniform, stop, ws);
                        else
                            return gridsearch::focal3D(in.grid, q.start.x, q.start.y, q.start.z, q.goal.x, q.goal.y,
                                                       q.goal.z, w, in.map, uniform, stop, ws);
                    });
}

// Appended by doc to the docstring of each batch function below.
constexpr const char* RETURNS =
    "\n\nReturns a list with one tuple (path, cost, expansions, visited) per row of `queries`, each equal "
    "to what the single call returns for that row, except that visited is None unless visited=True. "
    "Runs on `threads` native threads (None: the CPUs this process may use) without holding the "
    "interpreter lock; Ctrl-C stops it with KeyboardInterrupt.";

std::string doc(const char* what) { return std::string(what) + RETURNS; }

}  // namespace

PYBIND11_MODULE(_batch, m) {
    m.doc() = "Batch calls of the astar and focal searches, run on native threads.";
    m.attr("__version__") = GRIDSEARCH_VERSION;
    // Runs at import, before any batch call can start, so that interpreter exit waits for threads
    // running without the lock.
    gridsearch::binding::watch_interpreter_exit();

    // py::kw_only() makes threads and visited keyword-only; grid, queries and
    // use_uniform_step_cost can still be given by position.
    m.def("astar2D_batch", &plain<2>, "grid"_a, "queries"_a, "use_uniform_step_cost"_a = false, py::kw_only(),
          "threads"_a = py::none(), "visited"_a = false,
          doc("astar.astar2D for every row (start_x, start_y, goal_x, goal_y) of the (N, 4) integer array "
              "`queries`.")
              .c_str());
    m.def("astar3D_batch", &plain<3>, "grid"_a, "queries"_a, "use_uniform_step_cost"_a = false, py::kw_only(),
          "threads"_a = py::none(), "visited"_a = false,
          doc("astar.astar3D for every row (start_x, start_y, start_z, goal_x, goal_y, goal_z) of the (N, 6) "
              "integer array `queries`.")
              .c_str());
    // Here w defaults to 1.0 and heuristic_grid has no default.
    m.def("astar2D_heuristic_grid_batch", &weighted<2>, "grid"_a, "heuristic_grid"_a, "queries"_a, "w"_a = 1.0,
          "use_uniform_step_cost"_a = false, py::kw_only(), "threads"_a = py::none(), "visited"_a = false,
          doc("astar.astar2D_heuristic_grid for every row of the (N, 4) integer array `queries`.").c_str());
    m.def("astar3D_heuristic_grid_batch", &weighted<3>, "grid"_a, "heuristic_grid"_a, "queries"_a, "w"_a = 1.0,
          "use_uniform_step_cost"_a = false, py::kw_only(), "threads"_a = py::none(), "visited"_a = false,
          doc("astar.astar3D_heuristic_grid for every row of the (N, 6) integer array `queries`.").c_str());
    // Here w has no default and comes before path_proximity_map, which defaults to None.
    m.def("focal2D_batch", &focal<2>, "grid"_a, "queries"_a, "w"_a, "path_proximity_map"_a = py::none(),
          "use_uniform_step_cost"_a = false, py::kw_only(), "threads"_a = py::none(), "visited"_a = false,
          doc("focal.focal2D for every row of the (N, 4) integer array `queries`.").c_str());
    m.def("focal3D_batch", &focal<3>, "grid"_a, "queries"_a, "w"_a, "path_proximity_map"_a = py::none(),
          "use_uniform_step_cost"_a = false, py::kw_only(), "threads"_a = py::none(), "visited"_a = false,
          doc("focal.focal3D for every row of the (N, 6) integer array `queries`.").c_str());
}
