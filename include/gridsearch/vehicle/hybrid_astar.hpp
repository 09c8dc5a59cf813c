// Hybrid-A* (Dolgov, Thrun, Montemerlo & Diebel, "Path Planning for
// Autonomous Vehicles in Unknown Semi-structured Environments", IJRR 2010):
// best-first search over the poses of a car on a costmap, on the engine's
// loop (engine/loop.hpp) with a state space of its own.
//
// States are lattice points (row, column, heading bin): the cell under a
// pose and one of `headings` bins. Each state keeps the continuous pose it
// was last reached with, so that paths are driven exactly: a successor is
// the pose at the end of a motion primitive (an arc of the minimum turning
// radius to either side or a straight of the same length; forward, and in
// reverse when the car may reverse) whose footprint fits at every sample
// along the way (footprint.hpp). Headings stay on the start heading plus
// multiples of the bin, so the primitives are turned once per bin when a
// plan starts. A step costs its length, times turn_penalty on an arc and
// reverse_penalty in reverse, times 1 + cost_penalty x cost / 252 averaged
// over the cells it passes; change_penalty is added where the direction of
// travel changes.
//
// The estimate is the larger of the obstacle-free curve length to the goal
// (heuristics.hpp) and the cheapest 8-connected way to the goal's cell
// over the costmap. As the goal comes near (more often the nearer it is),
// the shortest Dubins or Reeds-Shepp curve to the goal is tried, and ends
// the search when it fits ("analytic expansion"); so does a state within
// the goal tolerance. The path found may then be shortened: each run of
// pieces is replaced by the shortest curve between its ends when that fits
// and costs less, which keeps every guarantee (curvature at most 1 / radius,
// every pose checked, the same ends).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../algorithms/best_first.hpp"
#include "../engine/search.hpp"
#include "../memory/cells.hpp"
#include "../memory/heap.hpp"
#include "../planner.hpp"
#include "curves.hpp"
#include "footprint.hpp"
#include "heuristics.hpp"

namespace gridsearch::vehicle {

// The car and how its paths are costed.
struct Car {
    double min_turning_radius = 1.0;  // metres, > 0
    Footprint footprint;              // metres
    int headings = 72;                // heading bins, 4 to 1024
    bool reverse = true;              // Reeds-Shepp (forward and reverse), else Dubins
    double reverse_penalty = 2.1;     // x the length driven in reverse, >= 1
    double turn_penalty = 1.2;        // x the length driven on an arc, >= 1
    double change_penalty = 0.0;      // metres added at each change of direction, >= 0
    double cost_penalty = 2.0;        // a length costs (1 + cost_penalty x cost / 252) times itself, >= 0
    uint8_t blocking_from = LETHAL;   // cells of this cost and above are obstacles: 254, or 253 (inscribed too)
};

struct PlanOptions {
    double position_tolerance = -1.0;  // metres from the goal's position; < 0: one cell
    double heading_tolerance = -1.0;   // radians from the goal's heading; < 0: one heading bin
    int64_t max_expansions = -1;       // -1: no limit
    double time_limit = -1.0;          // seconds; < 0: none
    double spacing = -1.0;             // metres between the poses of the result; <= 0: one cell
    bool smooth = true;
    // A curve to the goal is tried every (estimate in cells) / ratio
    // expansions; 0: never (paths of motion primitives only).
    double analytic_ratio = 3.5;
};

enum class PlanStatus { found, no_path, max_expansions, timeout };

inline const char* plan_status_name(PlanStatus s) {
    switch (s) {
        case PlanStatus::found:
            return "found";
        case PlanStatus::no_path:
            return "no_path";
        case PlanStatus::max_expansions:
            return "max_expansions";
        default:
            return "timeout";
    }
}

struct CarPlan {
    std::vector<Pose> poses;         // metres and radians, from the start pose to the last
    std::vector<int8_t> directions;  // +1 forward, -1 reverse: the motion from each pose on (the last repeats)
    double length = 0.0;             // metres driven
    double cost = std::numeric_limits<double>::infinity();  // metres, weighted as the Car says
    PlanStatus status = PlanStatus::no_path;
    std::string reason;  // why there is no path, when the search did not run
    int64_t expansions = 0;
    int64_t checks = 0;  // footprint checks
    int cusps = 0;       // changes of direction
};

namespace hybrid {

// Where a state was reached: its pose (heading by its bin), the direction
// of the motion into it and the primitive (-1 at the start).
struct Reached {
    double u, v;
    int8_t dir;
    int8_t primitive;
};

// The reached poses of a plan: per cell, a block of one record per heading,
// made when a state of the cell is first reached.
class Poses {
public:
    void reset(std::size_t cells, int headings) {
        block_.assign(cells, -1);
        records_.clear();
        headings_ = headings;
    }
    Reached& operator[](int32_t state) {
        const std::size_t cell = std::size_t(state) / std::size_t(headings_);
        if (block_[cell] < 0) {
            block_[cell] = static_cast<int32_t>(records_.size() / std::size_t(headings_));
            records_.resize(records_.size() + std::size_t(headings_));
        }
        return records_[std::size_t(block_[cell]) * std::size_t(headings_) +
                        std::size_t(state) % std::size_t(headings_)];
    }

private:
    std::vector<int32_t> block_;
    std::vector<Reached> records_;
    int headings_ = 1;
};

struct Primitive {
    Segment segment;  // in turning radii
    int dk;           // heading bins turned
    int8_t dir;
    double cells;   // its length
    double weight;  // turn_penalty and reverse_penalty
    // (dx, dy, dtheta) along the way in the car's frame, the end last; none
    // for a primitive that cannot end on the map.
    std::vector<std::array<double, 3>> samples;
    double reach;  // the farthest sample from the start
};

// The poses a result shows along a length of `cells`: one every `spacing`
// cells or less, the end included.
inline int shown(double cells, double spacing) {
    return std::max(1, static_cast<int>(std::ceil(cells / spacing - 1e-9)));
}
// The poses checked along it: every half cell or less, and every pose shown
// among them.
inline int sample_count(double cells, double spacing) {
    const int n = shown(cells, spacing);
    return n * std::max(1, static_cast<int>(std::ceil(cells / n / 0.5 - 1e-9)));
}

}  // namespace hybrid

class HybridAStar {
public:
    // costs: nav2's costs, rows x cols, row 0 at origin y; resolution:
    // metres per cell; (origin_x, origin_y): the world point of cell (0,
    // 0)'s outer corner. Throws std::invalid_argument for a car or map out
    // of range, std::length_error for a map too large for the state index.
    HybridAStar(std::vector<uint8_t> costs, int32_t rows, int32_t cols, double resolution, double origin_x,
                double origin_y, const Car& car, const StopCheck& stop = {})
        : car_(car), rows_(rows), cols_(cols), res_(resolution), ox_(origin_x), oy_(origin_y) {
        check_car();
        if (rows <= 0 || cols <= 0) throw std::invalid_argument("the costmap must have cells");
        if (costs.size() != std::size_t(rows) * std::size_t(cols))
            throw std::invalid_argument("costs must hold rows x cols values");
        if (!(resolution > 0.0 && std::isfinite(resolution)))
            throw std::invalid_argument("resolution must be finite and > 0, got " + std::to_string(resolution));
        if (!(std::isfinite(origin_x) && std::isfinite(origin_y))) throw std::invalid_argument("origin must be finite");
        if (int64_t(rows) * cols * car.headings > int64_t(std::numeric_limits<int32_t>::max()))
            throw std::length_error("the costmap has " + std::to_string(int64_t(rows) * cols) + " cells; with " +
                                    std::to_string(car.headings) + " headings at most " +
                                    std::to_string(std::numeric_limits<int32_t>::max() / car.headings) +
                                    " are supported");
        radius_ = car.min_turning_radius / res_;
        collision_ =
            std::make_unique<Collision>(std::move(costs), rows, cols, res_, car.footprint, car.blocking_from, stop);
        for (int c = 0; c < 256; ++c) factor_[std::size_t(c)] = 1.0 + car.cost_penalty * std::min(c, 252) / 252.0;
    }

    // New costs, same shape: the field of the last goal is dropped.
    void set_costs(std::vector<uint8_t> costs, const StopCheck& stop = {}) {
        if (costs.size() != std::size_t(rows_) * std::size_t(cols_))
            throw std::invalid_argument("costs must hold rows x cols values");
        collision_ =
            std::make_unique<Collision>(std::move(costs), rows_, cols_, res_, car_.footprint, car_.blocking_from, stop);
        field_goal_ = -1;
    }

    const Car& car() const { return car_; }
    const std::vector<uint8_t>& costs() const { return collision_->costs(); }

    // Whether the footprint fits at a pose (metres, radians); not while a
    // plan runs on this planner (both count the checks).
    bool fits(const Pose& p) const { return collision_->fits((p.x - ox_) / res_, (p.y - oy_) / res_, p.theta); }

    // One plan at a time per planner (a plan keeps its working state and
    // the last goal's field in the planner); planners may run in parallel.
    CarPlan plan(const Pose& start, const Pose& goal, const PlanOptions& o = {}, const StopCheck& stop = {});

private:
    void check_car() const {
        const Car& c = car_;
        if (!(c.min_turning_radius > 0.0 && std::isfinite(c.min_turning_radius)))
            throw std::invalid_argument("min_turning_radius must be finite and > 0, got " +
                                        std::to_string(c.min_turning_radius));
        if (c.headings < 4 || c.headings > 1024)
            throw std::invalid_argument("headings must be 4 to 1024, got " + std::to_string(c.headings));
        const auto at_least = [](double v, double low, const char* name) {
            if (!(v >= low && std::isfinite(v)))
                throw std::invalid_argument(std::string(name) + " must be finite and >= " + std::to_string(int(low)) +
                                            ", got " + std::to_string(v));
        };
        at_least(c.reverse_penalty, 1.0, "reverse_penalty");
        at_least(c.turn_penalty, 1.0, "turn_penalty");
        at_least(c.change_penalty, 0.0, "change_penalty");
        at_least(c.cost_penalty, 0.0, "cost_penalty");
        if (c.blocking_from != LETHAL && c.blocking_from != INSCRIBED)
            throw std::invalid_argument("blocking_from must be 253 or 254");
        check_footprint(c.footprint);
    }

    // The primitives in the car's frame (heading 0), and each heading bin's
    // turn for a plan starting at theta0.
    void make_primitives(double theta0) {
        const int k = car_.headings;
        const double step = TWO_PI / k;
        // The least number of bins an arc turns for its chord to leave the cell.
        int bins = 1;
        while (bins < k / 4 && 2.0 * radius_ * std::sin(0.5 * bins * step) < std::sqrt(2.0)) ++bins;
        const double angle = bins * step;
        // A straight as long as the arcs, and long enough to leave the cell
        // (arcs of a radius under a cell turn the car nearly on the spot).
        const double straight = std::max(angle, std::sqrt(2.0) / radius_);
        std::vector<std::pair<Segment, int>> kinds = {
            {{Steer::straight, straight}, 0}, {{Steer::left, angle}, bins}, {{Steer::right, angle}, -bins}};
        if (car_.reverse) {
            kinds.push_back({{Steer::straight, -straight}, 0});
            kinds.push_back({{Steer::left, -angle}, -bins});
            kinds.push_back({{Steer::right, -angle}, bins});
        }
        per_bin_ = static_cast<int>(kinds.size());
        primitives_.assign(kinds.size(), {});
        for (std::size_t p = 0; p < kinds.size(); ++p) {
            hybrid::Primitive& m = primitives_[p];
            m.segment = kinds[p].first;
            m.dk = kinds[p].second;
            m.dir = m.segment.length < 0.0 ? -1 : 1;
            m.weight = weight(m.segment);
            m.cells = std::fabs(m.segment.length) * radius_;
            m.reach = 0.0;
            // One longer than the map never ends on it (a car of a huge radius
            // gets there by the curves to the goal alone).
            if (m.cells > diagonal()) continue;
            const int n = hybrid::sample_count(m.cells, spacing_);
            for (int i = 1; i <= n; ++i) {
                const Pose q = drive({}, m.segment.steer, m.segment.length * i / n, radius_);
                m.samples.push_back({q.x, q.y, q.theta});
                m.reach = std::max(m.reach, std::hypot(q.x, q.y));
            }
        }
        turn_.resize(std::size_t(k));
        for (int h = 0; h < k; ++h) turn_[std::size_t(h)] = {std::cos(theta0 + h * step), std::sin(theta0 + h * step)};
    }

    // The longest way on the map, in cells.
    double diagonal() const { return std::hypot(double(rows_), double(cols_)) + 2.0; }

    double weight(const Segment& s) const {
        return (s.steer == Steer::straight ? 1.0 : car_.turn_penalty) * (s.length < 0.0 ? car_.reverse_penalty : 1.0);
    }
    double factor(double u, double v) const {
        return factor_[collision_->cost(static_cast<int32_t>(v), static_cast<int32_t>(u))];
    }

    // Drives segment s from p (cells), checking the footprint at each
    // sample; false on a collision. Adds its cost to *cost and tracks the
    // direction of travel (0 before the first motion).
    bool drive_checked(Pose& p, const Segment& s, int8_t& dir, double& cost) const {
        const double cells = std::fabs(s.length) * radius_;
        if (!(cells <= 2.0 * diagonal())) return false;  // it would leave the map
        const int n = hybrid::sample_count(cells, spacing_);
        double sum = 0.0;
        Pose q = p;
        for (int i = 1; i <= n; ++i) {
            q = drive(p, s.steer, s.length * i / n, radius_);
            if (!collision_->fits(q.x, q.y, q.theta)) return false;
            sum += factor(q.x, q.y);
        }
        const int8_t d = s.length < 0.0 ? -1 : 1;
        if (dir != 0 && d != dir) cost += change_;
        dir = d;
        cost += cells * weight(s) * sum / n;
        p = q;
        return true;
    }
    // A curve's cost from p, or +inf when it does not fit.
    double curve_cost(Pose p, const Curve& c, int8_t dir) const {
        double cost = 0.0;
        for (int k = 0; k < c.count; ++k) {
            const Segment& s = c.segments[std::size_t(k)];
            if (s.length == 0.0) continue;
            if (!drive_checked(p, s, dir, cost)) return std::numeric_limits<double>::infinity();
        }
        return cost;
    }

    const std::vector<double>& field_to(int32_t goal_cell, const StopCheck& stop);

    struct Piece {
        Pose from;  // cells
        std::vector<Segment> segments;
        Pose to;
    };
    std::vector<Piece> smoothed(const std::vector<Piece>& pieces) const;
    CarPlan result(const std::vector<Piece>& pieces) const;

    Car car_;
    int32_t rows_, cols_;
    double res_, ox_, oy_;
    double radius_ = 1.0;   // cells
    double change_ = 0.0;   // change_penalty in cells
    double spacing_ = 1.0;  // between the poses of a result, in cells
    std::unique_ptr<Collision> collision_;
    std::array<double, 256> factor_{};
    std::vector<hybrid::Primitive> primitives_;  // per kind, in the car's frame
    std::vector<std::array<double, 2>> turn_;    // per heading bin: its cosine and sine
    int per_bin_ = 0;
    hybrid::Poses poses_;
    int32_t field_goal_ = -1;
    std::vector<double> field_;
};

namespace hybrid {

// What the engine's policies share during one plan.
struct Context {
    const std::vector<Primitive>* primitives = nullptr;
    const std::vector<std::array<double, 2>>* turn = nullptr;
    int per_bin = 0;
    int headings = 1;
    double theta0 = 0.0, step = 0.0;
    const Collision* collision = nullptr;
    const double* factor = nullptr;  // per cost
    double change = 0.0;             // change_penalty (cells)
    const double* field = nullptr;   // per cell, to the goal's cell
    const CurveTable* curves = nullptr;
    Pose goal;  // cells
    double goal_cos = 1.0, goal_sin = 0.0;
    double position_tolerance = 0.0, heading_tolerance = 0.0, analytic_ratio = 1.0;
    Poses* poses = nullptr;
    Reached pending{};  // the successor being offered
    // The goal test's and limit's findings.
    int32_t found = -1;
    Curve tail;
    int32_t since_analytic = 1 << 30;  // the first state expanded tries a curve
    bool timed_out = false;
    // The cheapest curve from a pose to the goal, into c, and its cost
    // (+inf when it does not fit).
    std::function<double(const Pose&, int8_t, Curve&)> analytic;

    double theta(int32_t k) const { return theta0 + k * step; }
    int32_t cell(double u, double v) const {
        return static_cast<int32_t>(v) * collision->cols() + static_cast<int32_t>(u);
    }
    double estimate(double u, double v, int32_t k) const {
        const double f = field[cell(u, v)];
        const double dx = u - goal.x, dy = v - goal.y;
        const double curve =
            (*curves)(goal_cos * dx + goal_sin * dy, -goal_sin * dx + goal_cos * dy, wrap(theta(k) - goal.theta));
        return std::max(f, curve);
    }
};

// Successors: the primitives, turned to the state's heading, whose samples fit.
struct Moves {
    Context* x;
    template <class Fn>
    void operator()(const GridView<3>&, const At& at, Fn&& fn) const {
        const Reached from = (*x->poses)[at.i];
        const Collision& col = *x->collision;
        const double c = (*x->turn)[std::size_t(at.z)][0], s = (*x->turn)[std::size_t(at.z)][1];
        const double theta = x->theta(at.z);
        // Far enough from every obstacle, a primitive fits all the way.
        const double slack = col.slack(from.u, from.v);
        const Primitive* m = x->primitives->data();
        for (int p = 0; p < x->per_bin; ++p, ++m) {
            if (m->samples.empty()) continue;
            const auto& end = m->samples.back();
            const double u = from.u + c * end[0] - s * end[1], v = from.v + s * end[0] + c * end[1];
            if (!(u >= 0.0 && v >= 0.0 && u < col.cols() && v < col.rows())) continue;
            if (!(x->field[x->cell(u, v)] < INF)) continue;
            const bool clear = m->reach <= slack;
            double sum = 0.0;
            bool fits = true;
            for (const auto& q : m->samples) {
                const double su = from.u + c * q[0] - s * q[1], sv = from.v + s * q[0] + c * q[1];
                if (!clear && !col.fits(su, sv, theta + q[2])) {
                    fits = false;
                    break;
                }
                sum += x->factor[col.cost(static_cast<int32_t>(sv), static_cast<int32_t>(su))];
            }
            if (!fits) continue;
            const double step = m->cells * m->weight * sum / static_cast<double>(m->samples.size());
            int32_t k = at.z + m->dk;
            if (k < 0) k += x->headings;
            if (k >= x->headings) k -= x->headings;
            const int32_t row = static_cast<int32_t>(v), column = static_cast<int32_t>(u);
            const int32_t n = (row * col.cols() + column) * x->headings + k;
            x->pending = {u, v, m->dir, static_cast<int8_t>(p)};
            const double change = from.dir != 0 && from.dir != m->dir ? x->change : 0.0;
            fn(row, column, k, n, step + change);
        }
    }
    static constexpr bool admit(double) { return true; }
};

// Records the pose a state is reached with, as the engine files it.
struct RecordPose {
    Context* x;
    static constexpr void expanded(const At&) {}
    void generated(const At& a, double) const { (*x->poses)[a.i] = x->pending; }
};

struct Estimate {
    const Context* x;
    double operator()(const At& a) const {
        const Reached& r = (*x->poses)[a.i];
        return x->estimate(r.u, r.v, a.z);
    }
};

// The goal test of each expanded state: within the tolerance (the path
// ends there), or joined to the goal by a curve that fits (tried more
// often as the goal nears; the first that fits ends the search, as the
// curves do in nav2's planners: waiting for a cheaper way costs many times
// the expansions for a few percent).
struct AtGoal {
    Context* x;
    bool operator()(int32_t state) const {
        const Reached& r = (*x->poses)[state];
        const int32_t k = state % x->headings;
        const Pose p{r.u, r.v, x->theta(k)};
        if (std::hypot(p.x - x->goal.x, p.y - x->goal.y) <= x->position_tolerance &&
            std::fabs(wrap(p.theta - x->goal.theta)) <= x->heading_tolerance) {
            x->found = state;
            return true;
        }
        if (x->analytic_ratio <= 0.0) return false;
        const double h = x->field[x->cell(r.u, r.v)];
        if (++x->since_analytic >= std::max(1.0, h / x->analytic_ratio)) {
            x->since_analytic = 0;
            Curve c;
            if (x->analytic(p, r.dir, c) < INF) {
                x->found = state;
                x->tail = c;
                return true;
            }
        }
        return false;
    }
};

// The expansion limit; the clock and the stop check, read every 64
// expansions or every 1024 footprint checks, whichever comes first (an
// expansion of a large footprint near obstacles checks many cells, so the
// engine's own stop check, every 4096 expansions, would come late).
struct Limit {
    Context* x;
    int64_t most;
    std::chrono::steady_clock::time_point deadline;
    bool timed;
    const StopCheck* stop;
    mutable int64_t checked = 0;  // footprint checks at the last look
    bool reached(int32_t expansions) const {
        if (most >= 0 && expansions >= most) return true;
        const int64_t checks = x->collision->checks();
        if ((expansions & 63) != 0 && checks - checked < 1024) return false;
        checked = checks;
        if (*stop && (*stop)()) throw Interrupted();
        if (timed && std::chrono::steady_clock::now() >= deadline) {
            x->timed_out = true;
            return true;
        }
        return false;
    }
};

}  // namespace hybrid

inline const std::vector<double>& HybridAStar::field_to(int32_t goal_cell, const StopCheck& stop) {
    if (goal_cell == field_goal_) return field_;
    // Cells the car's origin may be on, with some slack; each costs its factor.
    const std::size_t n = std::size_t(rows_) * std::size_t(cols_);
    std::vector<double> costs(n);
    const double slack = std::max(0.0, collision_->inner() - 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t c = collision_->costs()[i];
        costs[i] = c < car_.blocking_from && collision_->clearance(i) >= slack ? factor_[c] : INF;
    }
    costs[std::size_t(goal_cell)] = factor_[collision_->costs()[std::size_t(goal_cell)]];
    Grid<2> grid(MapRef(costs.data(), {int64_t(rows_), int64_t(cols_)}), GridOptions{8, true, CostModel::enter});
    FieldOptions fo;
    fo.reverse = true;
    field_ = grid.distance_field({Cell{goal_cell / cols_, goal_cell % cols_, 0}}, fo, stop);
    field_goal_ = goal_cell;
    return field_;
}

inline CarPlan HybridAStar::plan(const Pose& start_m, const Pose& goal_m, const PlanOptions& o, const StopCheck& stop) {
    for (double v : {start_m.x, start_m.y, start_m.theta})
        if (!std::isfinite(v)) throw std::invalid_argument("start pose must be finite");
    for (double v : {goal_m.x, goal_m.y, goal_m.theta})
        if (!std::isfinite(v)) throw std::invalid_argument("goal pose must be finite");
    if (std::isnan(o.position_tolerance) || std::isnan(o.heading_tolerance) || std::isnan(o.spacing) ||
        std::isnan(o.time_limit))
        throw std::invalid_argument("tolerances, spacing and time_limit must not be NaN");
    if (!(o.analytic_ratio >= 0.0)) throw std::invalid_argument("analytic_ratio must be >= 0");
    if (o.max_expansions < -1) throw std::invalid_argument("max_expansions must be >= 0, or -1 for no limit");
    if (o.spacing > 0.0 && o.spacing < res_ / 64.0)
        throw std::invalid_argument("spacing must be at least resolution / 64 (" + std::to_string(res_ / 64.0) +
                                    " m), got " + std::to_string(o.spacing));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(o.time_limit < 0.0 ? 0.0 : std::min(o.time_limit, 1e9)));
    collision_->reset_checks();
    CarPlan out;
    const Pose start{(start_m.x - ox_) / res_, (start_m.y - oy_) / res_, wrap(start_m.theta)};
    const Pose goal{(goal_m.x - ox_) / res_, (goal_m.y - oy_) / res_, wrap(goal_m.theta)};
    const auto refuse = [&](const char* which, const Pose& p) {
        const bool on_map = p.x >= 0.0 && p.y >= 0.0 && p.x < cols_ && p.y < rows_;
        out.reason = std::string("the ") + which + (on_map ? " pose collides" : " pose lies outside the map");
        out.checks = collision_->checks();
        return out;
    };
    if (!collision_->fits(start.x, start.y, start.theta)) return refuse("start", start);
    if (!collision_->fits(goal.x, goal.y, goal.theta)) return refuse("goal", goal);

    const int k = car_.headings;
    const double step = TWO_PI / k;
    change_ = car_.change_penalty / res_;
    spacing_ = o.spacing > 0.0 ? o.spacing / res_ : 1.0;
    make_primitives(start.theta);
    const auto table = curve_table(radius_, k, car_.reverse);
    const int32_t goal_cell = static_cast<int32_t>(goal.y) * cols_ + static_cast<int32_t>(goal.x);
    // The field of a new goal counts against the time limit too.
    bool late = false;
    const StopCheck timed = [&] {
        if (stop && stop()) return true;
        late = o.time_limit >= 0.0 && std::chrono::steady_clock::now() >= deadline;
        return late;
    };
    try {
        field_to(goal_cell, timed);
    } catch (const Interrupted&) {
        if (!late) throw;
        field_goal_ = -1;
        out.status = PlanStatus::timeout;
        out.checks = collision_->checks();
        return out;
    }
    const std::vector<double>& field = field_;

    const int32_t count = rows_ * cols_ * k;
    poses_.reset(std::size_t(rows_) * std::size_t(cols_), k);
    hybrid::Context x;
    x.primitives = &primitives_;
    x.turn = &turn_;
    x.per_bin = per_bin_;
    x.headings = k;
    x.theta0 = start.theta;
    x.step = step;
    x.collision = collision_.get();
    x.factor = factor_.data();
    x.change = change_;
    x.field = field.data();
    x.curves = table.get();
    x.goal = goal;
    x.goal_cos = std::cos(goal.theta);
    x.goal_sin = std::sin(goal.theta);
    x.position_tolerance = o.position_tolerance < 0.0 ? 1.0 : o.position_tolerance / res_;
    x.heading_tolerance = o.heading_tolerance < 0.0 ? step : o.heading_tolerance;
    x.analytic_ratio = o.analytic_ratio;
    x.poses = &poses_;
    x.analytic = [&](const Pose& p, int8_t dir, Curve& c) {
        c = shortest_curve(p, goal, radius_, car_.reverse, {car_.turn_penalty, car_.reverse_penalty});
        return c.found() ? curve_cost(p, c, dir) : INF;
    };
    if (!(field[std::size_t(static_cast<int32_t>(start.y) * cols_ + static_cast<int32_t>(start.x))] < INF)) {
        out.checks = collision_->checks();
        return out;  // walled off from the goal
    }

    GridView<3> lattice;
    lattice.rows = rows_;
    lattice.cols = cols_;
    lattice.depth = k;
    lattice.shape[0] = rows_;
    lattice.shape[1] = cols_;
    lattice.shape[2] = k;
    const Cell s{static_cast<int32_t>(start.y), static_cast<int32_t>(start.x), 0};
    const Cell none{-1, 0, 0};  // the search's own goal test never holds: AtGoal decides
    const int32_t s_index = (s.x * cols_ + s.y) * k;
    poses_[s_index] = {start.x, start.y, 0, -1};

    std::vector<Piece> pieces;
    // The search's own per-state storage (no workspace): flat, or tiled on
    // large lattices.
    const auto search_with = [&](auto* tag) {
        using Cells = Saturating<std::remove_pointer_t<decltype(tag)>>;
        using S = Search<3, Cells, hybrid::Moves, hybrid::RecordPose, CellSpace<3>>;
        S search(lattice, count, s, none, hybrid::Moves{&x}, stop, nullptr, hybrid::RecordPose{&x},
                 CellSpace<3>(lattice));
        FHeap<Node> open;
        const hybrid::Limit limit{&x, o.max_expansions, deadline, o.time_limit >= 0.0, &stop};
        const RunEnd e = best_first(search, open, hybrid::Estimate{&x}, hybrid::AtGoal{&x}, limit);
        out.expansions = search.expansions();
        if (e != RunEnd::found) return e;
        // The states from the start to the one found, then the tail.
        std::vector<int32_t> chain;
        for (int32_t i = x.found; i != -1; i = search.cells().parent(search.at(i))) chain.push_back(i);
        std::reverse(chain.begin(), chain.end());
        for (std::size_t j = 1; j < chain.size(); ++j) {
            const hybrid::Reached& a = poses_[chain[j - 1]];
            const hybrid::Reached& b = poses_[chain[j]];
            const hybrid::Primitive& m = primitives_[std::size_t(b.primitive)];
            pieces.push_back({{a.u, a.v, x.theta(chain[j - 1] % k)}, {m.segment}, {b.u, b.v, x.theta(chain[j] % k)}});
        }
        if (x.tail.found()) {
            const hybrid::Reached& a = poses_[chain.back()];
            Piece t{{a.u, a.v, x.theta(chain.back() % k)}, {}, goal};
            for (int j = 0; j < x.tail.count; ++j)
                if (x.tail.segments[std::size_t(j)].length != 0.0)
                    t.segments.push_back(x.tail.segments[std::size_t(j)]);
            if (!t.segments.empty()) pieces.push_back(t);
        }
        return e;
    };
    const RunEnd end = count >= TILED_FROM ? search_with(static_cast<TiledCells<3>*>(nullptr))
                                           : search_with(static_cast<FlatCells<3>*>(nullptr));
    if (end != RunEnd::found) {
        out.status = end == RunEnd::exhausted ? PlanStatus::no_path
                     : x.timed_out            ? PlanStatus::timeout
                                              : PlanStatus::max_expansions;
        out.checks = collision_->checks();
        return out;
    }
    if (pieces.empty()) pieces.push_back({start, {}, start});  // the start is within the tolerance
    const int64_t expansions = out.expansions;
    out = result(o.smooth ? smoothed(pieces) : pieces);
    // The ends as the caller gave them (the way to cells and back may round).
    out.poses.front() = {start_m.x, start_m.y, start.theta};
    if (x.tail.found()) out.poses.back() = {goal_m.x, goal_m.y, goal.theta};
    out.expansions = expansions;
    out.checks = collision_->checks();
    return out;
}

// Pieces of the path whose runs are replaced by a shorter curve that fits.
inline std::vector<HybridAStar::Piece> HybridAStar::smoothed(const std::vector<Piece>& pieces) const {
    constexpr std::size_t WINDOW = 24;
    const auto drive_piece = [&](const Piece& p, int8_t& dir) {
        Pose q = p.from;
        double cost = 0.0;
        for (const Segment& s : p.segments)
            if (!drive_checked(q, s, dir, cost)) return INF;
        return cost;
    };
    // Each piece driven once: its cost without a change of direction into
    // it, and the directions it starts and ends in.
    struct Driven {
        double cost;
        int8_t first, last;
    };
    std::vector<Driven> driven;
    for (const Piece& p : pieces) {
        int8_t d = 0;
        const double cost = drive_piece(p, d);
        driven.push_back({cost, p.segments.empty() ? int8_t(0) : int8_t(p.segments.front().length < 0.0 ? -1 : 1), d});
    }
    const auto change = [&](int8_t a, int8_t b) { return a != 0 && b != 0 && a != b ? change_ : 0.0; };
    std::vector<Piece> out;
    std::size_t i = 0;
    int8_t dir = 0;  // before piece i
    while (i < pieces.size()) {
        bool joined = false;
        for (std::size_t j = std::min(pieces.size(), i + WINDOW); j >= i + 2; --j) {
            // The run i..j-1 as it is, with the changes of direction into it and into piece j.
            const int8_t next = j < pieces.size() ? driven[j].first : 0;
            double now = 0.0;
            int8_t d = dir;
            for (std::size_t t = i; t < j; ++t) {
                now += change(d, driven[t].first) + driven[t].cost;
                if (driven[t].last != 0) d = driven[t].last;
            }
            now += change(d, next);
            const Curve c = shortest_curve(pieces[i].from, pieces[j - 1].to, radius_, car_.reverse,
                                           {car_.turn_penalty, car_.reverse_penalty});
            if (!c.found() || !(c.length * radius_ < now)) continue;
            Piece p{pieces[i].from, {}, pieces[j - 1].to};
            for (int k = 0; k < c.count; ++k) p.segments.push_back(c.segments[std::size_t(k)]);
            int8_t e = dir;
            const double then = drive_piece(p, e) + change(e, next);
            if (!(then < now)) continue;
            out.push_back(p);
            dir = e;
            i = j;
            joined = true;
            break;
        }
        if (!joined) {
            if (driven[i].last != 0) dir = driven[i].last;
            out.push_back(pieces[i]);
            ++i;
        }
    }
    return out;
}

// The poses of the pieces at the spacing asked, in metres, and their cost.
inline CarPlan HybridAStar::result(const std::vector<Piece>& pieces) const {
    CarPlan out;
    out.status = PlanStatus::found;
    const auto world = [&](const Pose& p) { return Pose{ox_ + p.x * res_, oy_ + p.y * res_, wrap(p.theta)}; };
    out.poses.push_back(world(pieces.front().from));
    int8_t dir = 0;
    double cost = 0.0, cells = 0.0;
    for (const Piece& piece : pieces) {
        Pose p = piece.from;
        for (std::size_t k = 0; k < piece.segments.size(); ++k) {
            const Segment& s = piece.segments[k];
            const double len = std::fabs(s.length) * radius_;
            const int8_t d = s.length < 0.0 ? -1 : 1;
            if (dir != 0 && d != dir) ++out.cusps;
            Pose q = p;
            drive_checked(q, s, dir, cost);  // fits: checked when the piece was made
            cells += len;
            const int n = hybrid::shown(len, spacing_);
            for (int i = 1; i <= n; ++i) {
                Pose r = drive(p, s.steer, s.length * i / n, radius_);
                if (i == n && k + 1 == piece.segments.size()) r = piece.to;  // the exact end
                out.directions.push_back(d);
                out.poses.push_back(world(r));
            }
            p = drive(p, s.steer, s.length, radius_);
        }
    }
    out.directions.push_back(out.directions.empty() ? int8_t(1) : out.directions.back());
    out.length = cells * res_;
    out.cost = cost * res_;
    return out;
}

}  // namespace gridsearch::vehicle
