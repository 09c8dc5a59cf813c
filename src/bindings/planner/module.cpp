// Module gridsearch._planner: the native grid classes Grid2D and Grid3D,
// with what each file of this folder registers (native_grid.hpp: Registers).
#include "native_grid.hpp"

#include <cstring>

namespace py = pybind11;
using namespace pybind11::literals;
using gridsearch::binding::NativeClass;
using gridsearch::binding::NativeGrid;

// Builds one grid class with its constructor, shape, update, and readers. The other files add
// their methods to the object returned here.
template <int Dim>
static NativeClass<Dim> grid_class(py::module_& m, const char* name) {
    NativeClass<Dim> c(m, name);
    // The constructor arguments map in order onto the NativeGrid constructor. The cost model
    // arrives as a name string.
    c.def(py::init<const py::array&, int, bool, const std::string&, bool, bool>(), "cells"_a, "connectivity"_a,
          "corner_cutting"_a, "cost_model"_a, "use_uniform_step_cost"_a, "precompute_jumps"_a)
        .def_property_readonly("shape", &NativeGrid<Dim>::shape)
        .def("update", &NativeGrid<Dim>::update, "cells"_a, "values"_a, "timeout"_a = -1.0)
        .def_property_readonly("connectivity", [](const NativeGrid<Dim>& g) { return g.grid().connectivity(); })
        .def_property_readonly("min_cost", [](const NativeGrid<Dim>& g) { return g.grid().min_cost(); })
        .def("walkable",
             [](const NativeGrid<Dim>& g) {
                 py::array_t<bool> out(g.grid_shape());
                 // Copies out.size() bytes, one per cell, from the grid's free-cell flags into a
                 // new bool array.
                 std::memcpy(out.mutable_data(), g.grid().data().free_cells(), static_cast<std::size_t>(out.size()));
                 return out;
             })
        // Read with the interpreter lock held, as update() writes: never torn.
        .def("costs", [](const NativeGrid<Dim>& g) {
            py::array_t<double> out(g.grid_shape());
            // Costs are one double per cell, so the byte count is the cell count times
            // sizeof(double).
            std::memcpy(out.mutable_data(), g.grid().data().costs(),
                        static_cast<std::size_t>(out.size()) * sizeof(double));
            return out;
        });
    return c;
}

PYBIND11_MODULE(_planner, m) {
    m.doc() = "Native part of gridsearch.Grid: one converted grid, many searches without the interpreter lock.";
    gridsearch::binding::watch_interpreter_exit();
    auto c2 = grid_class<2>(m, "Grid2D");
    auto c3 = grid_class<3>(m, "Grid3D");
    // Each static Registers object adds an entry before this runs, so both classes already exist
    // when any registration calls def on them. The order of entries from different files is not
    // fixed by the language.
    for (const auto registration : gridsearch::binding::registrations()) registration(m, c2, c3);
}
