// Distance fields on the native grid, and walks down them.
#include "native_grid.hpp"

namespace gridsearch::binding {

using namespace pybind11::literals;

// Adds the field and walk methods to one grid class. The registration at the end of this file
// calls it once for each dimension, so Grid2D and Grid3D get the same methods.
template <int Dim>
static void fields_methods(NativeClass<Dim>& c) {
    using G = NativeGrid<Dim>;
    c.def(
        "distance_field",
        [](G& self, const Cells<Dim>& origins, bool reverse, double max_cost) {
            const std::vector<Cell> cells = origins.list();
            // The array is made while the lock is held, with the grid's shape. The native search
            // writes one cost per cell straight into its buffer, which stays alive because `out`
            // is owned here.
            py::array_t<double> out(self.grid_shape());
            double* data = out.mutable_data();
            const FieldOptions o{reverse, max_cost};
            // in_workspace holds a Busy guard while the field is written, so a Grid.update on
            // another thread waits until it is done.
            self.in_workspace(
                [&](Workspace& ws, const StopCheck& stop) { self.grid().distance_field(cells, data, o, stop, &ws); });
            return out;
        },
        "origins"_a, "reverse"_a, "max_cost"_a);
    c.def(
        "distance_field_batch",
        [](G& self, const std::vector<Cells<Dim>>& sets, bool reverse, double max_cost, const py::object& threads) {
            std::vector<std::vector<Cell>> cells;
            cells.reserve(sets.size());
            // Each origin set becomes a plain cell list before the lock is released, because
            // Python objects cannot be read without it.
            for (const auto& set : sets) cells.push_back(set.list());
            const unsigned workers = thread_count(threads);
            // The shape is the number of sets followed by the grid's shape. For example, 3 sets on
            // a 100x200 grid give a 3x100x200 array, with one field per set in the order given.
            std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(sets.size())};
            for (py::ssize_t n : self.grid_shape()) shape.push_back(n);
            py::array_t<double> out(shape);
            double* data = out.mutable_data();
            const FieldOptions o{reverse, max_cost};
            // The guard lasts until return, across the unlocked batch. No pooled workspace is
            // taken here.
            const auto held = self.busy();
            without_lock([&](const StopCheck& interrupted) {
                self.grid().distance_field_batch(cells, data, o, workers, interrupted);
            });
            return out;
        },
        "origin_sets"_a, "reverse"_a, "max_cost"_a, "threads"_a);
    // Walks over the caller's field with the lock held (no other Python
    // thread changes the field meanwhile), stopped by Ctrl-C.
    c.def(
        "descend",
        [](const G& self, const CostArray& field, const OneCell<Dim>& start) {
            self.check_field(field);
            return with_signals([&](const StopCheck& stop) {
                return Cells<Dim>::of(self.grid().descend(field.data(), start.cell, stop));
            });
        },
        "field"_a, "start"_a);
    c.def(
        "next_steps",
        [](const G& self, const CostArray& field, const Cells<Dim>& from) {
            self.check_field(field);
            // The list is copied so each entry can be replaced in place by its next step. The
            // result has as many cells as were given, in the same order.
            std::vector<Cell> next = from.list();
            return with_signals([&](const StopCheck& stop) {
                StopPoll poll(stop);
                for (Cell& cell : next) {
                    // The poll is ticked once per cell, so a long list keeps checking `stop`
                    // between the calls.
                    poll.tick();
                    cell = self.grid().next_step(field.data(), cell, stop);
                }
                return Cells<Dim>::of(next);
            });
        },
        "field"_a, "cells"_a);
}

// A static object whose constructor appends this function to registrations(). module.cpp runs it
// once Grid2D and Grid3D exist.
static const Registers fields_registered([](py::module_&, NativeClass<2>& c2, NativeClass<3>& c3) {
    fields_methods<2>(c2);
    fields_methods<3>(c3);
});

}  // namespace gridsearch::binding
