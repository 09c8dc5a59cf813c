// Reservation tables and single-agent searches in space and time on the 2D
// native grid.
#include "native_grid.hpp"
#include "reservations.hpp"

#include <gridsearch/mapf/timed_search.hpp>

namespace gridsearch::binding {

using namespace pybind11::literals;

// Adds TIMED_ALGORITHMS and the Reservations class to the module, and a space_time method to the
// 2D grid class. Every mutation of a Reservations object goes through its change(). space_time
// reads the table under a shared lock on its mutex.
static const Registers space_time_registered([](py::module_& m, NativeClass<2>& c2, NativeClass<3>&) {
    m.attr("TIMED_ALGORITHMS") = names_of(mapf::TIMED_ALGORITHM_NAMES);
    using R = NativeReservations;
    py::class_<R>(m, "Reservations")
        .def(py::init<int32_t, int32_t>(), "rows"_a, "cols"_a)
        .def_readonly("rows", &R::rows)
        .def_readonly("cols", &R::cols)
        .def("__len__", [](const R& r) { return r.table.size(); })
        .def(
            "forbid_cell", [](R& r, int32_t cell, int32_t t) { r.change([&](auto& tb) { tb.forbid_cell(cell, t); }); },
            "cell"_a, "t"_a)
        .def(
            "forbid_move",
            [](R& r, int32_t from, int32_t to, int32_t t) { r.change([&](auto& tb) { tb.forbid_move(from, to, t); }); },
            "from_cell"_a, "to_cell"_a, "t"_a)
        .def(
            "reserve_from",
            [](R& r, int32_t cell, int32_t t) { r.change([&](auto& tb) { tb.reserve_from(cell, t); }); }, "cell"_a,
            "t"_a)
        // A path of linear cells from time t0: each cell at its time, the
        // move back along each step (a swap), the last cell from its time on.
        .def(
            "reserve_path",
            [](R& r, const IndexArray& cells, int32_t t0) {
                // Only a flat array of linear cell indices is accepted; any other number of
                // dimensions is refused before anything is read.
                if (cells.ndim() != 1) throw py::value_error("path must be a 1D array of cell indices");
                const int64_t* c = cells.data();
                const py::ssize_t n = cells.size();
                // Every index is checked against the table's cell count before anything changes,
                // so a bad path leaves the table untouched.
                for (py::ssize_t k = 0; k < n; ++k)
                    if (c[k] < 0 || c[k] >= r.table.cells()) throw py::value_error("path cell outside the table");
                // An empty path reserves nothing; it returns after the checks and never calls
                // change().
                if (n == 0) return;
                // The sum is taken in 64 bits, so a large t0 cannot overflow. The last reserved
                // time is t0 + n - 1, which must stay below NEVER. For example, t0 = NEVER - 3
                // with n = 4 is refused, and with n = 3 it is accepted.
                if (int64_t(t0) + n > mapf::NEVER) throw py::value_error("path runs past the last time step");
                // The checked 64-bit indices are copied into the 32-bit vector that reserve_path
                // takes.
                const std::vector<int32_t> path(c, c + n);
                r.change([&](mapf::ReservationTable& tb) { tb.reserve_path(path, t0); });
            },
            "cells"_a, "t0"_a)
        .def("clear", [](R& r) { r.change([](auto& tb) { tb.clear(); }); });

    c2.def(
        "space_time",
        [](NativeGrid<2>& self, const OneCell<2>& start, const OneCell<2>& goal, R* table, int32_t start_time,
           int32_t max_time, const std::string& algorithm, int64_t max_expansions) {
            const Cell s = start.cell, t = goal.cell;
            mapf::TimedOptions o;
            o.algorithm = named<mapf::TimedAlgorithm>(mapf::TIMED_ALGORITHM_NAMES, algorithm, "algorithm");
            o.start_time = start_time;
            o.max_time = max_time;
            o.max_expansions = max_expansions;
            // Without a table, the search gets an empty table sized to the grid's cell count. When
            // a table is given, this one is built with zero cells and is never used.
            const mapf::ReservationTable none(table == nullptr ? self.grid().data().count() : 0);
            // The shared lock is taken only when a table is given. It lives until the lambda
            // returns, so it covers the whole search.
            std::shared_lock<std::shared_mutex> reading;
            if (table != nullptr) reading = std::shared_lock<std::shared_mutex>(table->mutex);
            const mapf::ReservationTable& tb = table == nullptr ? none : table->table;
            return self.one(
                [&](Workspace&, const StopCheck& stop) { return mapf::plan_in_time(self.grid(), s, t, tb, o, stop); });
        },
        "start"_a, "goal"_a, "table"_a, "start_time"_a, "max_time"_a, "algorithm"_a, "max_expansions"_a);
});

}  // namespace gridsearch::binding
