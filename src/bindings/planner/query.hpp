// Registering a query type (include/gridsearch/queries/) on the native grid
// classes once: `name(start, goal, **options)` and `name_batch(queries, *,
// threads, **options)` from one reader of its options.
//
// A query's binding gives an Args class, made from the grid and the keyword
// arguments (Kwargs), that holds `options` (the C++ options struct, whose
// defaults are the defaults) and whatever those point to (copied maps).
// It may also define after(grid, result, stop), run after the search on the
// same thread, and out(result tuple) -> object, for what a query adds to
// the result.
#pragma once

#include "native_grid.hpp"

#include <string>
#include <utility>
#include <vector>

namespace gridsearch::binding {

// Keyword arguments read by name, each at most once; a name no query reads
// is a TypeError naming it and the call.
class Kwargs {
public:
    Kwargs(const py::kwargs& kw, const char* call) : kw_(kw), call_(call) {}

    // into = the argument `name` as T, when given.
    template <class T>
    void read(const char* name, T& into) {
        if (!kw_.contains(name)) return;
        read_.emplace_back(name);
        try {
            into = kw_[name].cast<T>();
        } catch (const py::cast_error&) {
            throw py::type_error(std::string(call_) + "() argument '" + name + "' has the wrong type: " +
                                 py::str(py::type::of(kw_[name]).attr("__name__")).cast<std::string>());
        }
    }
    // The argument `name` as given (None when not given).
    py::object object(const char* name) {
        if (!kw_.contains(name)) return py::none();
        read_.emplace_back(name);
        return kw_[name];
    }
    // Every argument given was read.
    void done() const {
        if (read_.size() == kw_.size()) return;
        for (const auto& item : kw_) {
            const std::string key = py::str(item.first).cast<std::string>();
            if (!known(key))
                throw py::type_error(std::string(call_) + "() got an unexpected keyword argument '" + key + "'");
        }
    }

private:
    bool known(const std::string& key) const {
        for (const std::string& k : read_)
            if (k == key) return true;
        return false;
    }
    const py::kwargs& kw_;
    const char* call_;
    std::vector<std::string> read_;  // the names read
};

// What Args gets when it does not define after() or out().
struct ArgsBase {
    template <class G, class R>
    void after(const G&, const R&, const StopCheck&) {}
    static py::object out(py::tuple r) { return std::move(r); }
};

template <template <int> class Q, template <int> class Args, int Dim>
void define_query(NativeClass<Dim>& c, const char* name, const char* batch_name) {
    using G = NativeGrid<Dim>;
    using namespace pybind11::literals;
    c.def(
        name,
        [name](G& self, const OneCell<Dim>& start, const OneCell<Dim>& goal, const py::kwargs& kw) {
            Kwargs read(kw, name);
            Args<Dim> a(self, read);
            read.done();
            const Cell s = start.cell, t = goal.cell;
            py::tuple r = self.one([&](Workspace& ws, const StopCheck& stop) {
                PlanResult<Dim> p = self.grid().template run<Q>(s, t, a.options, stop, &ws);
                a.after(self.grid(), p, stop);
                return p;
            });
            return a.out(std::move(r));
        },
        "start"_a, "goal"_a);
    if (batch_name == nullptr) return;
    c.def(
        batch_name,
        [batch_name](G& self, const py::object& queries, const py::object& threads, const py::kwargs& kw) {
            Kwargs read(kw, batch_name);
            const Args<Dim> a(self, read);
            read.done();
            const auto qs = self.query_pairs(queries);
            const unsigned workers = thread_count(threads);
            return self.many([&](const StopCheck& interrupted) {
                return self.grid().template batch<Q>(qs, a.options, workers, interrupted);
            });
        },
        "queries"_a, py::kw_only(), "threads"_a = py::none());
}

}  // namespace gridsearch::binding
