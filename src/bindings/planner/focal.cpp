// Focal search on the native grid: one query (with the expansion order, for
// inspection) and batches.
#include "query.hpp"

namespace gridsearch::binding {

// focal's options by name; a key map is copied and checked. with_order:
// the result is (result, the expanded cells in order).
template <int Dim>
struct FocalArgs : ArgsBase {
    typename NativeGrid<Dim>::CopiedMap key;
    FocalOptions options;
    bool with_order = false;
    std::vector<int32_t> order;

    FocalArgs(NativeGrid<Dim>& grid, Kwargs& kw) : key(grid, kw.object("key"), "key") {
        options.key = key.arg();
        kw.read("w", options.w);
        kw.read("max_expansions", options.max_expansions);
        kw.read("visited", options.visited);
        kw.read("with_order", with_order);
        if (with_order) options.order = &order;
    }
    FocalArgs(const FocalArgs&) = delete;
    FocalArgs& operator=(const FocalArgs&) = delete;

    py::object out(py::tuple r) const {
        if (!with_order) return std::move(r);
        return py::make_tuple(r, py::array_t<int32_t>(static_cast<py::ssize_t>(order.size()), order.data()));
    }
};

static const Registers focal_registered([](py::module_&, NativeClass<2>& c2, NativeClass<3>& c3) {
    define_query<query::Focal, FocalArgs>(c2, "focal", "focal_batch");
    define_query<query::Focal, FocalArgs>(c3, "focal", "focal_batch");
});

}  // namespace gridsearch::binding
