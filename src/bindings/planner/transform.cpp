// The exact Euclidean distance transform: gridsearch._planner.distance_transform.
#include "native_grid.hpp"

#include <gridsearch/algorithms/distance_transform.hpp>

namespace gridsearch::binding {

using namespace pybind11::literals;

// Computes the Euclidean distance transform of a Dim-dimensional bool array. It returns the
// distance array alone, or a tuple of distances and, per axis, the coordinates of each cell's
// nearest blocked cell.
template <int Dim>
static py::object transform_of(const BoolArray& blocked, const std::vector<double>& spacing, double max_distance,
                               bool indices, unsigned threads) {
    std::array<int64_t, Dim> shape;
    std::vector<py::ssize_t> dims;
    // shape holds the extents for the algorithm, and dims holds the same extents in the form numpy
    // needs for the output array.
    for (int a = 0; a < Dim; ++a) {
        shape[static_cast<std::size_t>(a)] = blocked.shape(a);
        dims.push_back(blocked.shape(a));
    }
    TransformOptions o;
    // The caller has already checked that spacing holds exactly Dim values, so each index here is
    // in range.
    for (int a = 0; a < Dim; ++a) o.spacing[static_cast<std::size_t>(a)] = spacing[static_cast<std::size_t>(a)];
    o.max_distance = max_distance;
    o.threads = threads;
    py::array_t<double> out(dims);
    double* d = out.mutable_data();
    // The bool array's elements are read as bytes.
    const auto* cells = reinterpret_cast<const uint8_t*>(blocked.data());
    // Without indices, the algorithm is given nullptr for the nearest-cell output and only
    // distances are returned.
    if (!indices) {
        without_lock([&](const StopCheck& stop) { distance_transform<Dim>(cells, shape, d, nullptr, o, stop); });
        return std::move(out);
    }
    // The index array has shape (Dim, *shape). For example, a 4 x 5 grid gives shape (2, 4, 5).
    std::vector<py::ssize_t> index_dims{Dim};
    index_dims.insert(index_dims.end(), dims.begin(), dims.end());
    py::array_t<int64_t> where(index_dims);
    int64_t* w = where.mutable_data();
    const int64_t count = static_cast<int64_t>(out.size());
    // The whole computation, conversion included, runs through without_lock with a StopCheck, so a
    // stop can end it partway.
    without_lock([&](const StopCheck& stop) {
        // The linear indices go in the first plane, then become coordinates,
        // the last plane first, so that each read comes before its write.
        distance_transform<Dim>(cells, shape, d, w, o, stop);
        StopPoll poll(stop);
        for (int64_t i = 0; i < count; ++i) {
            poll.tick();
            // Example: shape (4, 5), count 20, linear index 13. For a = 1 the code writes 13 % 5 =
            // 3 into plane 1, and rest becomes 2. For a = 0 it writes 2 % 4 = 2 into plane 0,
            // giving (2, 3). Plane 0 is written last, after its linear index has been read into
            // rest. A negative index (no blocked cell) becomes -1 in every plane.
            int64_t rest = w[i];
            for (int a = Dim - 1; a >= 0; --a) {
                const int64_t e = shape[static_cast<std::size_t>(a)];
                w[a * count + i] = rest < 0 ? -1 : rest % e;
                if (rest >= 0) rest /= e;
            }
        }
    });
    return py::make_tuple(out, where);
}

static const Registers transform_registered([](py::module_& m, NativeClass<2>&, NativeClass<3>&) {
    m.def(
        "distance_transform",
        [](const BoolArray& blocked, const std::vector<double>& spacing, double max_distance, bool indices,
           const py::object& threads) -> py::object {
            // The thread count is worked out before the array checks, so its own errors come
            // first.
            const unsigned workers = thread_count(threads);
            if (blocked.ndim() != 2 && blocked.ndim() != 3)
                throw py::value_error("blocked must be a 2D or 3D array, got " + std::to_string(blocked.ndim()) + "D");
            // One spacing per axis is required; transform_of indexes spacing by axis without
            // checking.
            if (spacing.size() != static_cast<std::size_t>(blocked.ndim()))
                throw py::value_error("spacing must hold one value per axis");
            if (blocked.ndim() == 2) return transform_of<2>(blocked, spacing, max_distance, indices, workers);
            return transform_of<3>(blocked, spacing, max_distance, indices, workers);
        },
        "blocked"_a, "spacing"_a, "max_distance"_a, "indices"_a, "threads"_a);
});

}  // namespace gridsearch::binding
