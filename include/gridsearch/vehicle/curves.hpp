// Shortest curves of a car with a minimum turning radius between two poses,
// without obstacles: Dubins curves (forward only: Dubins, "On Curves of
// Minimal Length with a Constraint on Average Curvature", 1957) and
// Reeds-Shepp curves (forward and reverse: Reeds & Shepp, "Optimal Paths
// for a Car that Goes Both Forwards and Backwards", 1990).
//
// Everything here is in units of the turning radius, with the start at the
// origin heading along +x: a curve is a word of up to five segments, each a
// left arc (L), a straight (S) or a right arc (R) of a signed length (an
// arc's is its angle; negative: driven in reverse). Every candidate word is
// driven to its end before it is kept, so a curve returned always ends on
// the goal pose; the table of words decides only which is shortest (or,
// with weights on arcs and reversing, cheapest).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gridsearch::vehicle {

inline constexpr double PI = 3.141592653589793238462643383279502884;
inline constexpr double TWO_PI = 2.0 * PI;

// An angle in (-pi, pi].
inline double wrap(double a) {
    a = std::fmod(a, TWO_PI);
    if (a <= -PI) a += TWO_PI;
    if (a > PI) a -= TWO_PI;
    return a;
}
// An angle in [0, 2 pi).
inline double positive(double a) {
    a = std::fmod(a, TWO_PI);
    if (a < 0.0) a += TWO_PI;
    if (a >= TWO_PI) a -= TWO_PI;
    return a;
}

struct Pose {
    double x = 0.0, y = 0.0, theta = 0.0;
};

enum class Steer : int8_t { left = 1, straight = 0, right = -1 };

struct Segment {
    Steer steer = Steer::straight;
    double length = 0.0;  // signed: < 0 in reverse; an arc's angle
};

struct Curve {
    std::array<Segment, 5> segments{};
    int count = 0;
    double length = std::numeric_limits<double>::infinity();  // sum of |lengths|
    bool found() const { return count > 0; }
};

// The pose after driving `length` (signed) with `steer` from p, on a circle
// of radius `radius` (straight: along the heading).
inline Pose drive(const Pose& p, Steer steer, double length, double radius = 1.0) {
    const double c = std::cos(p.theta), s = std::sin(p.theta);
    if (steer == Steer::straight) return {p.x + length * radius * c, p.y + length * radius * s, p.theta};
    const double k = steer == Steer::left ? 1.0 : -1.0;  // the turn's sign
    const double a = length;                             // the heading changes by k * a
    const double t = p.theta + k * a;
    return {p.x + k * radius * (std::sin(t) - s), p.y - k * radius * (std::cos(t) - c), t};
}

inline Pose end_of(const Curve& c, const Pose& from = {}, double radius = 1.0) {
    Pose p = from;
    for (int k = 0; k < c.count; ++k)
        p = drive(p, c.segments[static_cast<std::size_t>(k)].steer, c.segments[static_cast<std::size_t>(k)].length,
                  radius);
    return p;
}

// What a curve's length costs, per unit: on an arc and in reverse (the
// shortest curve is the cheapest with both 1).
struct Weights {
    double turn = 1.0, reverse = 1.0;
};

namespace curves {

inline void polar(double x, double y, double& r, double& theta) {
    r = std::hypot(x, y);
    theta = std::atan2(y, x);
}

// Keeps the word (steers, lengths) when it ends on `goal` and is shorter.
class Best {
public:
    explicit Best(double x, double y, double phi, const Weights& w) : goal_{x, y, phi}, w_(w) {}

    template <std::size_t N>
    void offer(const std::array<Steer, N>& steers, const std::array<double, N>& lengths) {
        double total = 0.0, cost = 0.0;
        for (std::size_t k = 0; k < N; ++k) {
            total += std::fabs(lengths[k]);
            cost += std::fabs(lengths[k]) * (steers[k] == Steer::straight ? 1.0 : w_.turn) *
                    (lengths[k] < 0.0 ? w_.reverse : 1.0);
        }
        if (!(cost < cost_)) return;
        // Segments of no length (to rounding) are left out: a curve's
        // segments all move the car.
        Curve c;
        for (std::size_t k = 0; k < N; ++k)
            if (std::fabs(lengths[k]) > 1e-10) c.segments[std::size_t(c.count++)] = {steers[k], lengths[k]};
        c.length = total;
        const Pose e = end_of(c);
        const double tol = 1e-7 * (1.0 + total);
        if (std::fabs(e.x - goal_.x) > tol || std::fabs(e.y - goal_.y) > tol ||
            std::fabs(wrap(e.theta - goal_.theta)) > tol)
            return;
        best = c;
        cost_ = cost;
    }

    Curve best;

private:
    Pose goal_;
    Weights w_;
    double cost_ = std::numeric_limits<double>::infinity();
};

constexpr Steer L = Steer::left, S = Steer::straight, R = Steer::right;

// The mirror words: left and right swapped.
template <std::size_t N>
std::array<Steer, N> mirrored(std::array<Steer, N> w) {
    for (auto& s : w) s = static_cast<Steer>(-static_cast<int>(s));
    return w;
}
template <std::size_t N>
std::array<double, N> negated(std::array<double, N> l) {
    for (auto& v : l) v = -v;
    return l;
}
template <class T, std::size_t N>
std::array<T, N> reversed(std::array<T, N> a) {
    for (std::size_t i = 0; i < N / 2; ++i) std::swap(a[i], a[N - 1 - i]);
    return a;
}

// The Reeds-Shepp base formulas, each for one word with the signs of its
// name (p: forward, m: reverse, u: arcs of equal angle); true with the
// lengths when the word reaches (x, y, phi).
inline bool LpSpLp(double x, double y, double phi, std::array<double, 3>& l) {
    double u, t;
    polar(x - std::sin(phi), y - 1.0 + std::cos(phi), u, t);
    if (t < 0.0) return false;
    const double v = wrap(phi - t);
    if (v < 0.0) return false;
    l = {t, u, v};
    return true;
}
inline bool LpSpRp(double x, double y, double phi, std::array<double, 3>& l) {
    double u1, t1;
    polar(x + std::sin(phi), y - 1.0 - std::cos(phi), u1, t1);
    u1 *= u1;
    if (u1 < 4.0) return false;
    const double u = std::sqrt(u1 - 4.0);
    const double t = wrap(t1 + std::atan2(2.0, u));
    const double v = wrap(t - phi);
    if (t < 0.0 || v < 0.0) return false;
    l = {t, u, v};
    return true;
}
inline bool LpRmL(double x, double y, double phi, std::array<double, 3>& l) {
    double u1, theta;
    polar(x - std::sin(phi), y - 1.0 + std::cos(phi), u1, theta);
    if (u1 > 4.0) return false;
    const double u = -2.0 * std::asin(0.25 * u1);
    const double t = wrap(theta + 0.5 * u + PI);
    const double v = wrap(phi - t + u);
    if (t < 0.0 || u > 0.0) return false;
    l = {t, u, v};
    return true;
}
inline void tau_omega(double u, double v, double xi, double eta, double phi, double& tau, double& omega) {
    const double delta = wrap(u - v);
    const double a = std::sin(u) - std::sin(delta);
    const double b = std::cos(u) - std::cos(delta) - 1.0;
    const double t1 = std::atan2(eta * a - xi * b, xi * a + eta * b);
    const double t2 = 2.0 * (std::cos(delta) - std::cos(v) - std::cos(u)) + 3.0;
    tau = t2 < 0.0 ? wrap(t1 + PI) : wrap(t1);
    omega = wrap(tau - u + v - phi);
}
inline bool LpRupLumRm(double x, double y, double phi, std::array<double, 4>& l) {
    const double xi = x + std::sin(phi), eta = y - 1.0 - std::cos(phi);
    const double rho = 0.25 * (2.0 + std::sqrt(xi * xi + eta * eta));
    if (rho > 1.0) return false;
    const double u = std::acos(rho);
    double t, v;
    tau_omega(u, -u, xi, eta, phi, t, v);
    if (t < 0.0 || v > 0.0) return false;
    l = {t, u, -u, v};
    return true;
}
inline bool LpRumLumRp(double x, double y, double phi, std::array<double, 4>& l) {
    const double xi = x + std::sin(phi), eta = y - 1.0 - std::cos(phi);
    const double rho = (20.0 - xi * xi - eta * eta) / 16.0;
    if (rho < 0.0 || rho > 1.0) return false;
    const double u = -std::acos(rho);
    if (u < -0.5 * PI) return false;
    double t, v;
    tau_omega(u, u, xi, eta, phi, t, v);
    if (t < 0.0 || v < 0.0) return false;
    l = {t, u, u, v};
    return true;
}
inline bool LpRmSmLm(double x, double y, double phi, std::array<double, 4>& l) {
    double rho, theta;
    polar(x - std::sin(phi), y - 1.0 + std::cos(phi), rho, theta);
    if (rho < 2.0) return false;
    const double r = std::sqrt(rho * rho - 4.0);
    const double u = 2.0 - r;
    const double t = wrap(theta + std::atan2(r, -2.0));
    const double v = wrap(phi - 0.5 * PI - t);
    if (t < 0.0 || u > 0.0 || v > 0.0) return false;
    l = {t, -0.5 * PI, u, v};
    return true;
}
inline bool LpRmSmRm(double x, double y, double phi, std::array<double, 4>& l) {
    const double xi = x + std::sin(phi), eta = y - 1.0 - std::cos(phi);
    double rho, theta;
    polar(-eta, xi, rho, theta);
    if (rho < 2.0) return false;
    const double t = theta;
    const double u = 2.0 - rho;
    const double v = wrap(t + 0.5 * PI - phi);
    if (t < 0.0 || u > 0.0 || v > 0.0) return false;
    l = {t, -0.5 * PI, u, v};
    return true;
}
inline bool LpRmSLmRp(double x, double y, double phi, std::array<double, 5>& l) {
    const double xi = x + std::sin(phi), eta = y - 1.0 - std::cos(phi);
    double rho, theta;
    polar(xi, eta, rho, theta);
    if (rho < 2.0) return false;
    const double u = 4.0 - std::sqrt(rho * rho - 4.0);
    if (u > 0.0) return false;
    const double t = wrap(std::atan2((4.0 - u) * xi - 2.0 * eta, -2.0 * xi + (u - 4.0) * eta));
    const double v = wrap(t - phi);
    if (t < 0.0 || v < 0.0) return false;
    l = {t, -0.5 * PI, u, -0.5 * PI, v};
    return true;
}

// A base formula tried on the goal and its three images (time-flipped:
// driven backwards; reflected: left and right swapped; both), each word
// mapped back; `backwards` also tries the goal seen from its own end (the
// word read in reverse).
template <std::size_t N, class Formula>
void symmetric(Best& best, double x, double y, double phi, Formula&& f, const std::array<Steer, N>& word,
               bool backwards) {
    std::array<double, N> l{};
    if (f(x, y, phi, l)) best.offer(word, l);
    if (f(-x, y, -phi, l)) best.offer(word, negated(l));
    if (f(x, -y, -phi, l)) best.offer(mirrored(word), l);
    if (f(-x, -y, phi, l)) best.offer(mirrored(word), negated(l));
    if (!backwards) return;
    const double c = std::cos(phi), s = std::sin(phi);
    const double xb = x * c + y * s, yb = x * s - y * c;
    const auto back = reversed(word);
    if (f(xb, yb, phi, l)) best.offer(back, reversed(l));
    if (f(-xb, yb, -phi, l)) best.offer(back, reversed(negated(l)));
    if (f(xb, -yb, -phi, l)) best.offer(mirrored(back), reversed(l));
    if (f(-xb, -yb, phi, l)) best.offer(mirrored(back), reversed(negated(l)));
}

}  // namespace curves

// The cheapest Reeds-Shepp curve to (x, y, phi), in turning radii (by
// default the shortest).
inline Curve reeds_shepp(double x, double y, double phi, const Weights& w = {}) {
    using namespace curves;
    Best best(x, y, phi, w);
    symmetric<3>(best, x, y, phi, LpSpLp, {L, S, L}, false);
    symmetric<3>(best, x, y, phi, LpSpRp, {L, S, R}, false);
    symmetric<3>(best, x, y, phi, LpRmL, {L, R, L}, true);
    symmetric<4>(best, x, y, phi, LpRupLumRm, {L, R, L, R}, false);
    symmetric<4>(best, x, y, phi, LpRumLumRp, {L, R, L, R}, false);
    symmetric<4>(best, x, y, phi, LpRmSmLm, {L, R, S, L}, true);
    symmetric<4>(best, x, y, phi, LpRmSmRm, {L, R, S, R}, true);
    symmetric<5>(best, x, y, phi, LpRmSLmRp, {L, R, S, L, R}, false);
    return best.best;
}

// The cheapest Dubins curve (forward only) to (x, y, phi), in turning
// radii (by default the shortest).
inline Curve dubins(double x, double y, double phi, const Weights& w = {}) {
    using namespace curves;
    Best best(x, y, phi, w);
    // LSL and LSR, and their mirrors RSR and RSL.
    for (int side = 0; side < 2; ++side) {
        const double ys = side == 0 ? y : -y, ps = side == 0 ? phi : -phi;
        const std::array<Steer, 3> lsl = side == 0 ? std::array<Steer, 3>{L, S, L} : std::array<Steer, 3>{R, S, R};
        const std::array<Steer, 3> lsr = side == 0 ? std::array<Steer, 3>{L, S, R} : std::array<Steer, 3>{R, S, L};
        double u, t;
        polar(x - std::sin(ps), ys - 1.0 + std::cos(ps), u, t);
        best.offer(lsl, std::array<double, 3>{positive(t), u, positive(ps - t)});
        double u1, t1;
        polar(x + std::sin(ps), ys - 1.0 - std::cos(ps), u1, t1);
        if (u1 * u1 >= 4.0) {
            const double w = std::sqrt(u1 * u1 - 4.0);
            const double tt = positive(t1 + std::atan2(2.0, w));
            best.offer(lsr, std::array<double, 3>{tt, w, positive(tt - ps)});
        }
        // LRL (RLR mirrored): the middle circle touches the start's and the
        // goal's left circles, on either side of the line joining them.
        const double cx = x - std::sin(ps), cy = ys + std::cos(ps);  // the goal's circle; the start's is (0, 1)
        const double dx = cx, dy = cy - 1.0, d = std::hypot(dx, dy);
        if (d <= 4.0 && d > 0.0) {
            const double h = std::sqrt(std::fmax(0.0, 4.0 - 0.25 * d * d));
            for (int k = -1; k <= 1; k += 2) {
                const double mx = 0.5 * dx - k * h * dy / d, my = 1.0 + 0.5 * dy + k * h * dx / d;
                const double a1 = std::atan2(my - 1.0, mx);  // from the start's centre to the middle one
                const double tt = positive(a1 + 0.5 * PI);
                const double uu = positive(a1 + PI - std::atan2(cy - my, cx - mx));
                const double vv = positive(ps - tt + uu);
                best.offer(side == 0 ? std::array<Steer, 3>{L, R, L} : std::array<Steer, 3>{R, L, R},
                           std::array<double, 3>{tt, uu, vv});
            }
        }
    }
    return best.best;
}

// The shortest (or cheapest) curve from pose a to pose b for a turning
// radius, in the poses' units; reverse: Reeds-Shepp, else Dubins.
inline Curve shortest_curve(const Pose& a, const Pose& b, double radius, bool reverse, const Weights& w = {}) {
    const double dx = (b.x - a.x) / radius, dy = (b.y - a.y) / radius;
    const double c = std::cos(a.theta), s = std::sin(a.theta);
    const double x = c * dx + s * dy, y = -s * dx + c * dy, phi = wrap(b.theta - a.theta);
    return reverse ? reeds_shepp(x, y, phi, w) : dubins(x, y, phi, w);
}

}  // namespace gridsearch::vehicle
