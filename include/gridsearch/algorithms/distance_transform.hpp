// The exact Euclidean distance transform: for every cell of a 2D or 3D
// grid, the straight-line distance from its centre to the centre of the
// nearest blocked cell (0 on blocked cells), with a spacing per axis, and
// optionally which blocked cell that is.
//
// One axis at a time (Felzenszwalb & Huttenlocher, "Distance Transforms of
// Sampled Functions", Theory of Computing 2012): along each line, the lower
// envelope of the parabolas ((x - q) s)^2 + f(q) gives the squared distance
// so far; after the last axis it is the exact squared Euclidean distance.
// Each pass is linear in the cells. The first pass runs along the last
// (contiguous) axis; the others take blocks of neighbouring lines at once,
// so that every cache line read from the grid serves a whole block. Lines
// are shared out among `threads` threads (engine/batch.hpp), with a stop
// check per block.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../base/stop.hpp"
#include "../engine/batch.hpp"

namespace gridsearch {

struct TransformOptions {
    std::array<double, 3> spacing{1.0, 1.0, 1.0};  // the length of a cell along each axis (> 0, finite)
    double max_distance = std::numeric_limits<double>::infinity();  // farther cells get +inf
    unsigned threads = 1;
};

namespace transform {

inline constexpr double FAR = std::numeric_limits<double>::infinity();

// One line's lower envelope: for every p in [0, n), the least over q of
// ((p - q) s)^2 + f[q] (+inf when every f[q] is), and with Track the q
// that gives it (-1 when none does).
class Envelope {
public:
    template <bool Track>
    void run(const double* f, int64_t n, double s, double* d, int64_t* from) {
        if (v_.size() < static_cast<std::size_t>(n)) {
            v_.resize(static_cast<std::size_t>(n));
            x_.resize(static_cast<std::size_t>(n));
            g_.resize(static_cast<std::size_t>(n));
            zn_.resize(static_cast<std::size_t>(n) + 1);
            zd_.resize(static_cast<std::size_t>(n) + 1);
        }
        int32_t* v = v_.data();
        double *x = x_.data(), *g = g_.data(), *zn = zn_.data(), *zd = zd_.data();
        int64_t k = -1;
        for (int64_t q = 0; q < n; ++q) {
            if (f[q] == FAR) continue;
            const double xq = static_cast<double>(q) * s;
            const double gq = f[q] + xq * xq;
            // Parabola q is lowest from its cut with the top one on, at
            // (gq - gr) / (2 (xq - xr)), kept as that fraction (its
            // denominator > 0): a top that q is lower than from where the
            // top began is dropped.
            while (k >= 0 && !((gq - g[k]) * zd[k] > zn[k] * (2.0 * (xq - x[k])))) --k;
            ++k;
            if (k == 0) {
                zn[0] = -FAR;
                zd[0] = 1.0;
            } else {
                zn[k] = gq - g[k - 1];
                zd[k] = 2.0 * (xq - x[k - 1]);
            }
            v[k] = static_cast<int32_t>(q);
            x[k] = xq;
            g[k] = gq;
        }
        if (k < 0) {
            for (int64_t p = 0; p < n; ++p) {
                d[p] = FAR;
                if constexpr (Track) from[p] = -1;
            }
            return;
        }
        zn[k + 1] = FAR;
        zd[k + 1] = 1.0;
        int64_t j = 0;
        for (int64_t p = 0; p < n; ++p) {
            const double xp = static_cast<double>(p) * s;
            while (zn[j + 1] < xp * zd[j + 1]) ++j;
            const int64_t q = v[j];
            const double dx = static_cast<double>(p - q) * s;
            d[p] = dx * dx + f[q];
            if constexpr (Track) from[p] = q;
        }
    }

private:
    // The parabolas of the envelope: their q, position, f + position^2, and
    // where each begins to be the lowest (zn / zd).
    std::vector<int32_t> v_;
    std::vector<double> x_, g_, zn_, zd_;
};

// What a thread keeps from block to block.
struct Scratch {
    Envelope envelope;
    std::vector<double> in, out;
    std::vector<int64_t> from, near_in, near_out;
};

inline Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// The distance from a squared one, +inf beyond the cap.
inline double finish(double squared, double cap_squared) { return squared > cap_squared ? FAR : std::sqrt(squared); }

// Lines of a C-ordered array along axis a: `outer` x `inner` lines of `n`
// cells, cell k of line (o, i) at o n inner + k inner + i.
struct Lines {
    int64_t outer, n, inner;
};

// job(i, workspace, stop) for every i in [0, n): on the batch pool with
// more than one thread, else on the calling thread, which then asks
// `interrupted` every 64 jobs (a job is a few thousand cells).
template <class Job>
void each_job(std::size_t n, unsigned threads, Job&& job, const StopCheck& interrupted) {
    if (threads > 1 && n > 1) {
        run_batch(n, threads, false, job, [&] { return interrupted && interrupted(); });
        return;
    }
    Workspace unused;
    const StopCheck none;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 63) == 0 && interrupted && interrupted()) throw Interrupted();
        job(i, unused, none);
    }
}

// Lines handed out in blocks of this many neighbouring lines.
inline constexpr int64_t BLOCK = 16;

template <bool Track>
void first_pass(const uint8_t* blocked, double* d, int64_t* nearest, int64_t lines, int64_t n, double s, bool last_axis,
                double cap_squared, unsigned threads, const StopCheck& interrupted) {
    const int64_t per_job = std::max<int64_t>(1, 4096 / std::max<int64_t>(n, 1));
    const int64_t jobs = (lines + per_job - 1) / per_job;
    each_job(
        static_cast<std::size_t>(jobs), threads,
        [&](std::size_t job, Workspace&, const StopCheck& stop) {
            if (stop && stop()) throw Interrupted();
            // Locals, not references into the caller: the stores below
            // could alias those, which would reload them at every cell.
            const int64_t len = n;
            const double step = s, cap = cap_squared;
            const bool ends = last_axis;
            Scratch& x = scratch();
            x.from.resize(static_cast<std::size_t>(len));
            const int64_t end = std::min(lines, (static_cast<int64_t>(job) + 1) * per_job);
            for (int64_t line = static_cast<int64_t>(job) * per_job; line < end; ++line) {
                // Along one line the nearest blocked cell is the nearer of
                // the last one before and the first one after: two sweeps,
                // the squared distance as the envelope would give it.
                const int64_t base = line * len;
                const uint8_t* cells = blocked + base;
                int64_t* at = x.from.data();
                // Without branches on the cells: no blocked cell on a side
                // is one at a distance no grid has.
                constexpr int64_t NONE = int64_t(1) << 50;
                int64_t last = -NONE;
                for (int64_t k = 0; k < len; ++k) {
                    const int64_t m = -static_cast<int64_t>(cells[k] != 0);
                    last = (k & m) | (last & ~m);
                    at[k] = last;
                }
                last = NONE;
                for (int64_t k = len - 1; k >= 0; --k) {
                    const int64_t m = -static_cast<int64_t>(cells[k] != 0);
                    last = (k & m) | (last & ~m);
                    const int64_t before = at[k];
                    const int64_t nearer = -static_cast<int64_t>(k - before <= last - k);
                    at[k] = (before & nearer) | (last & ~nearer);
                }
                double* row = d + base;
                for (int64_t k = 0; k < len; ++k) {
                    int64_t q = at[k];
                    if (q < 0 || q >= len) q = -1;
                    const double dx = static_cast<double>(k - q) * step;
                    const double squared = q < 0 ? FAR : dx * dx;
                    row[k] = ends ? finish(squared, cap) : squared;
                    if constexpr (Track) nearest[base + k] = q < 0 ? -1 : base + q;
                }
            }
        },
        interrupted);
}

template <bool Track>
void next_pass(double* d, int64_t* nearest, const Lines& at, double s, bool last, double cap_squared, unsigned threads,
               const StopCheck& interrupted) {
    const int64_t blocks_per_outer = (at.inner + BLOCK - 1) / BLOCK;
    const int64_t jobs = at.outer * blocks_per_outer;
    each_job(
        static_cast<std::size_t>(jobs), threads,
        [&](std::size_t job, Workspace&, const StopCheck& stop) {
            if (stop && stop()) throw Interrupted();
            const int64_t o = static_cast<int64_t>(job) / blocks_per_outer;
            const int64_t i0 = (static_cast<int64_t>(job) % blocks_per_outer) * BLOCK;
            const int64_t inner = at.inner, n = at.n;
            const int64_t width = std::min(BLOCK, inner - i0);
            const double step = s, cap = cap_squared;
            const bool ends = last;
            Scratch& x = scratch();
            const std::size_t size = static_cast<std::size_t>(n * width);
            x.in.resize(size);
            x.out.resize(size);
            x.from.resize(static_cast<std::size_t>(n));
            if constexpr (Track) {
                x.near_in.resize(size);
                x.near_out.resize(size);
            }
            double* base = d + o * n * inner + i0;
            int64_t* near_base = Track ? nearest + o * n * inner + i0 : nullptr;
            double* in = x.in.data();
            double* out = x.out.data();
            // The block, line by line: line b's cells at in[b n ...].
            for (int64_t k = 0; k < n; ++k) {
                const double* src = base + k * inner;
                for (int64_t b = 0; b < width; ++b) in[b * n + k] = src[b];
                if constexpr (Track) {
                    const int64_t* nsrc = near_base + k * inner;
                    for (int64_t b = 0; b < width; ++b) x.near_in[static_cast<std::size_t>(b * n + k)] = nsrc[b];
                }
            }
            for (int64_t b = 0; b < width; ++b) {
                x.envelope.run<Track>(in + b * n, n, step, out + b * n, x.from.data());
                if constexpr (Track) {
                    // The nearest blocked cells of the line, by those of its cells.
                    const int64_t* near_line = x.near_in.data() + b * n;
                    int64_t* near_out = x.near_out.data() + b * n;
                    for (int64_t k = 0; k < n; ++k) {
                        const int64_t q = x.from[static_cast<std::size_t>(k)];
                        near_out[k] = q < 0 ? -1 : near_line[q];
                    }
                }
            }
            // Back into the grid a row of the block at a time.
            for (int64_t k = 0; k < n; ++k) {
                double* dst = base + k * inner;
                if (ends)
                    for (int64_t b = 0; b < width; ++b) dst[b] = finish(out[b * n + k], cap);
                else
                    for (int64_t b = 0; b < width; ++b) dst[b] = out[b * n + k];
                if constexpr (Track) {
                    int64_t* ndst = near_base + k * inner;
                    for (int64_t b = 0; b < width; ++b) ndst[b] = x.near_out[static_cast<std::size_t>(b * n + k)];
                }
            }
        },
        interrupted);
}

}  // namespace transform

// The distance transform of `blocked` (Dim axes of extents `shape`, C
// order, nonzero = blocked) into `out`, one value per cell: the Euclidean
// distance between the cell's centre and the nearest blocked cell's, with
// options.spacing[a] the length of a cell along axis a; 0 on blocked
// cells; +inf where no cell is blocked or the nearest lies beyond
// options.max_distance. `nearest` (may be null): the linear index of that
// blocked cell (-1 where out is +inf by having none; beyond the cap, the
// nearest still). Throws std::invalid_argument for a spacing that is not
// finite and > 0 or a NaN cap; Interrupted when `interrupted` (asked every
// few milliseconds by the calling thread) answers true.
template <int Dim>
void distance_transform(const uint8_t* blocked, const std::array<int64_t, Dim>& shape, double* out, int64_t* nearest,
                        const TransformOptions& options = {}, const StopCheck& interrupted = {}) {
    static_assert(Dim == 2 || Dim == 3, "the distance transform is for 2D and 3D grids");
    for (int a = 0; a < Dim; ++a) {
        const double s = options.spacing[static_cast<std::size_t>(a)];
        if (!(s > 0.0 && s < transform::FAR))
            throw std::invalid_argument("spacing must be finite and > 0 on every axis, got " + std::to_string(s) +
                                        " on axis " + std::to_string(a));
        if (shape[static_cast<std::size_t>(a)] < 0) throw std::invalid_argument("a negative extent");
    }
    if (std::isnan(options.max_distance)) throw std::invalid_argument("max_distance must not be NaN");
    int64_t count = 1;
    for (int64_t e : shape) count *= e;
    if (count == 0) return;
    if (blocked == nullptr || out == nullptr) throw std::invalid_argument("blocked and out must not be null");
    const double cap = options.max_distance;
    const double cap_squared = cap < 0.0 ? -1.0 : cap * cap;
    // A small grid is done sooner than threads start.
    const unsigned threads = count < (int64_t(1) << 16) ? 1u : std::max(1u, options.threads);
    const int64_t n_last = shape[Dim - 1];
    const auto passes = [&](auto track) {
        constexpr bool Track = decltype(track)::value;
        transform::first_pass<Track>(blocked, out, nearest, count / n_last, n_last, options.spacing[Dim - 1], Dim == 1,
                                     cap_squared, threads, interrupted);
        int64_t inner = n_last;
        for (int a = Dim - 2; a >= 0; --a) {
            const int64_t n = shape[static_cast<std::size_t>(a)];
            const transform::Lines at{count / (n * inner), n, inner};
            transform::next_pass<Track>(out, nearest, at, options.spacing[static_cast<std::size_t>(a)], a == 0,
                                        cap_squared, threads, interrupted);
            inner *= n;
        }
    };
    if (nearest != nullptr)
        passes(std::true_type{});
    else
        passes(std::false_type{});
}

}  // namespace gridsearch
