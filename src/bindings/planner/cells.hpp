// Cells across the boundary, converted in one place: a function of the
// native grid takes `OneCell<Dim>` (a sequence of Dim integers) or
// `Cells<Dim>` (an (K, Dim) integer array) and returns `Cells<Dim>` (an
// (K, Dim) int32 array, as results' paths go out: convert.hpp,
// path_array); pybind11's type casters below do the conversion.
// They check what only the Python object shows (its shape, and that every
// coordinate fits a cell index); the core checks each cell against the grid
// and names it. The Python layer has named the argument before: these
// messages are for callers of the native classes themselves.
#pragma once

#include "../batching.hpp"
#include "../convert.hpp"

#include <gridsearch/algorithms/segments.hpp>
#include <gridsearch/base/grid.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace gridsearch::binding {

template <int Dim>
struct OneCell {
    Cell cell;
};

// Cells as the points of a path (the core's packed form), and as Cell
// records for the calls that take those.
template <int Dim>
struct Cells {
    CellPath<Dim> points;

    std::vector<Cell> list() const {
        std::vector<Cell> out;
        out.reserve(points.size());
        for (const auto& p : points) out.push_back(Cell{p[0], p[1], Dim == 3 ? p[Dim - 1] : 0});
        return out;
    }
    static Cells of(const std::vector<Cell>& cells) {
        Cells out;
        out.points.resize(cells.size());
        for (std::size_t k = 0; k < cells.size(); ++k) {
            out.points[k][0] = cells[k].x;
            out.points[k][1] = cells[k].y;
            if constexpr (Dim == 3) out.points[k][2] = cells[k].z;
        }
        return out;
    }
};

// Whether a coordinate can be a cell index: >= 0 and within int32 (the
// core then checks it against the grid's shape).
inline bool is_index(int64_t v) { return v >= 0 && v <= INT32_MAX; }

}  // namespace gridsearch::binding

namespace pybind11::detail {

template <int Dim>
struct type_caster<gridsearch::binding::OneCell<Dim>> {
    PYBIND11_TYPE_CASTER(gridsearch::binding::OneCell<Dim>, const_name("cell"));

    bool load(handle src, bool) {
        if (!isinstance<sequence>(src) || isinstance<str>(src)) return false;
        const sequence s = reinterpret_borrow<sequence>(src);
        if (s.size() != static_cast<std::size_t>(Dim))
            throw value_error("a cell must have " + std::to_string(Dim) + " coordinates");
        int32_t c[3] = {0, 0, 0};
        for (int d = 0; d < Dim; ++d) {
            const int64_t v = s[d].cast<int64_t>();
            if (!gridsearch::binding::is_index(v)) throw value_error("a cell lies outside the grid");
            c[d] = static_cast<int32_t>(v);
        }
        value.cell = gridsearch::Cell{c[0], c[1], c[2]};
        return true;
    }
};

template <int Dim>
struct type_caster<gridsearch::binding::Cells<Dim>> {
    PYBIND11_TYPE_CASTER(gridsearch::binding::Cells<Dim>, const_name("numpy.ndarray[int64]"));

    using Array = array_t<int64_t, array::c_style | array::forcecast>;

    bool load(handle src, bool) {
        if (!isinstance<array>(src) && !isinstance<sequence>(src)) return false;
        const Array a = Array::ensure(src);
        if (!a) return false;
        if (a.ndim() != 2 || a.shape(1) != Dim)
            throw value_error("cells must be an (K, " + std::to_string(Dim) + ") array of cells, got shape " +
                              gridsearch::binding::shape_text(a));
        const int64_t* v = a.data();
        for (ssize_t k = 0; k < a.size(); ++k)
            if (!gridsearch::binding::is_index(v[k]))
                throw value_error("cells row " + std::to_string(k / Dim) + " lies outside the grid");
        value.points.resize(static_cast<std::size_t>(a.shape(0)));
        for (auto& p : value.points)
            for (int d = 0; d < Dim; ++d) p[d] = static_cast<int32_t>(*v++);
        return true;
    }

    static handle cast(const gridsearch::binding::Cells<Dim>& src, return_value_policy, handle) {
        return gridsearch::binding::path_array<Dim>(src.points).release();
    }
};

}  // namespace pybind11::detail
