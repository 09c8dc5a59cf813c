// A program built with GRIDSEARCH_COMPILED_PLANNER: this file plans on 2D
// and 3D grids without compiling the searches, which come from the one file
// that includes planner_instances.hpp. It links and answers as the planner
// does (the costs of straight and diagonal paths on open grids).
#include <cmath>
#include <cstdio>
#include <vector>

#include <gridsearch/planner.hpp>

static int failures = 0;
#define CHECK(c)                                                       \
    do {                                                               \
        if (!(c)) {                                                    \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #c); \
            ++failures;                                                \
        }                                                              \
    } while (0)

int main() {
    std::vector<uint8_t> cells(10 * 10, 1);
    const gridsearch::Grid<2> g(gridsearch::GridRef{cells.data(), {10, 10}});
    CHECK(std::fabs(g.astar({0, 0}, {9, 9}).cost - 9 * std::sqrt(2.0)) < 1e-12);
    CHECK(std::fabs(g.astar({0, 0}, {0, 9}).cost - 9.0) < 1e-12);
    CHECK(g.focal({0, 0}, {9, 9}).cost <= 1.5 * 9 * std::sqrt(2.0));
    CHECK(g.distance_field({{0, 0}})[99] == g.astar({0, 0}, {9, 9}).cost);
    std::vector<uint8_t> voxels(5 * 5 * 5, 1);
    const gridsearch::Grid<3> w(gridsearch::GridRef{voxels.data(), {5, 5, 5}});
    CHECK(std::fabs(w.astar({0, 0, 0}, {4, 4, 4}).cost - 4 * std::sqrt(3.0)) < 1e-12);
    if (failures == 0) std::printf("test_compiled_planner: all passed\n");
    return failures == 0 ? 0 : 1;
}
