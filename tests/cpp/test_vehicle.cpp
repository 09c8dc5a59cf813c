// Cars in C++: Dubins and Reeds-Shepp curves end on their goals and keep
// the metric's symmetries; Hybrid-A* plans poses that fit, end where asked,
// refuse bad cars and stop when told to.
#include <gridsearch/vehicle.hpp>

#include <cmath>
#include <random>

#include "check.hpp"

namespace vh = gridsearch::vehicle;

namespace {

void curves() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> at(-6.0, 6.0), angle(-vh::PI, vh::PI);
    int missing = 0, longer = 0, asymmetric = 0, off = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = at(rng), y = at(rng), phi = angle(rng);
        const vh::Curve r = vh::reeds_shepp(x, y, phi), d = vh::dubins(x, y, phi);
        if (!r.found() || !d.found()) {
            ++missing;
            continue;
        }
        for (const vh::Curve* c : {&r, &d}) {
            const vh::Pose e = vh::end_of(*c);
            if (std::hypot(e.x - x, e.y - y) > 1e-6 || std::fabs(vh::wrap(e.theta - phi)) > 1e-6) ++off;
        }
        if (r.length > d.length + 1e-9 || r.length < std::hypot(x, y) - 1e-9) ++longer;
        // Driven backwards from the goal, the shortest Reeds-Shepp curve is as long.
        const double c = std::cos(phi), s = std::sin(phi);
        const vh::Curve back = vh::reeds_shepp(-(c * x + s * y), s * x - c * y, -phi);
        if (std::fabs(back.length - r.length) > 1e-6) ++asymmetric;
    }
    CHECK(missing == 0);
    CHECK(off == 0);
    CHECK(longer == 0);
    CHECK(asymmetric == 0);
    // Straight ahead and straight back; a weighted curve avoids reversing.
    CHECK(std::fabs(vh::reeds_shepp(3.0, 0.0, 0.0).length - 3.0) < 1e-12);
    CHECK(std::fabs(vh::reeds_shepp(-3.0, 0.0, 0.0).length - 3.0) < 1e-12);
    CHECK(vh::reeds_shepp(-3.0, 0.0, 0.0).segments[0].length < 0.0);
    const vh::Curve shortest = vh::reeds_shepp(0.5, 1.5, vh::PI),
                    cheapest = vh::reeds_shepp(0.5, 1.5, vh::PI, {1.2, 10.0});
    double reversing = 0.0, reversing_cheapest = 0.0;
    for (int k = 0; k < shortest.count; ++k) reversing += std::max(0.0, -shortest.segments[std::size_t(k)].length);
    for (int k = 0; k < cheapest.count; ++k)
        reversing_cheapest += std::max(0.0, -cheapest.segments[std::size_t(k)].length);
    CHECK(reversing_cheapest <= reversing);
    CHECK(cheapest.length >= shortest.length - 1e-12);
}

std::vector<uint8_t> walled(int rows, int cols) {
    std::vector<uint8_t> costs(std::size_t(rows) * cols, 0);
    for (int r = 0; r < rows * 3 / 4; ++r) costs[std::size_t(r) * cols + cols / 2] = vh::LETHAL;
    return costs;
}

void plans() {
    vh::Car car;
    car.min_turning_radius = 0.5;
    car.footprint.polygon = {{-0.3, -0.25}, {0.9, -0.25}, {0.9, 0.25}, {-0.3, 0.25}};
    vh::HybridAStar h(walled(100, 100), 100, 100, 0.1, -2.0, 3.0, car);
    const vh::Pose s{-1.0, 4.0, 0.0}, t{6.0, 4.0, vh::PI};
    vh::PlanOptions o;
    o.position_tolerance = 0.0;
    o.heading_tolerance = 0.0;
    const vh::CarPlan p = h.plan(s, t, o);
    CHECK(p.status == vh::PlanStatus::found);
    CHECK(p.poses.size() == p.directions.size() && p.poses.size() > 2);
    CHECK(std::hypot(p.poses.front().x - s.x, p.poses.front().y - s.y) < 1e-9);
    CHECK(std::hypot(p.poses.back().x - t.x, p.poses.back().y - t.y) < 1e-9);
    int misfits = 0;
    for (const vh::Pose& q : p.poses) misfits += !h.fits(q);
    CHECK(misfits == 0);
    double highest = 0.0;
    for (const vh::Pose& q : p.poses) highest = std::max(highest, q.y);
    CHECK(highest > 3.0 + 7.5);  // round the wall's end
    CHECK(p.cost >= p.length);

    // Ends that do not fit, and limits, are not "found".
    CHECK(h.plan({3.0, 4.0, 0.0}, t, o).reason == "the start pose collides");
    o.max_expansions = 3;
    CHECK(h.plan(s, t, o).status == vh::PlanStatus::max_expansions);

    // A stop check that answers true ends a long search (no curve to the
    // goal, which no state reaches exactly: every state would be expanded).
    bool asked = false;
    o.max_expansions = -1;
    o.analytic_ratio = 0.0;
    const std::string stopped = error_of([&] {
        h.plan(s, t, o, [&] {
            asked = true;
            return true;
        });
    });
    CHECK(asked && stopped == "Search interrupted!");

    car.headings = 2;
    CHECK(error_of([&] { vh::HybridAStar(walled(10, 10), 10, 10, 0.1, 0, 0, car); }).find("headings") == 0);
    car.headings = 72;
    car.footprint.polygon = {{0, 0}, {1, 0}};
    CHECK(error_of([&] { vh::HybridAStar(walled(10, 10), 10, 10, 0.1, 0, 0, car); }).find("footprint") == 0);
}

}  // namespace

int main() {
    curves();
    plans();
    return report("vehicle");
}
