"""The exact Euclidean distance transform: `gridsearch.distance_transform`
against SciPy's `distance_transform_edt` and the `edt` package.

    .venv-bench/bin/python benchmarks/distance_transform.py [--write | --out FILE]

One run, side by side, every value checked against SciPy's (1e-12 relative;
`edt` returns float32, checked to 1e-6). Cases: a 1000 x 1000 costmap with
400 boxes (the inflation workload), a 1000 x 1000 grid with 20 % of cells
blocked at random, a 512 x 512 game map, 256^3 voxel worlds (boxes, and 20 %
at random), and the 1000 x 1000 boxes with spacing (0.05, 0.07). Times are the
best of 7 (3 for 256^3); threads = 1 and 2 for us and for edt (`parallel=`); SciPy has
one thread.
"""

from __future__ import annotations

import argparse
import datetime
import math
import platform
import sys
import time
from pathlib import Path

import numpy as np
from scipy import ndimage

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tables  # noqa: E402

import gridsearch

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
from common import read_map  # noqa: E402


def best_of(fn, reps=3):
    best, out = math.inf, None
    for _ in range(reps):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return out, best * 1e3


def boxes(shape, count, most, seed):
    rng = np.random.default_rng(seed)
    blocked = np.zeros(shape, bool)
    for _ in range(count):
        lo = [int(rng.integers(0, n)) for n in shape]
        size = [int(rng.integers(2, most)) for _ in shape]
        blocked[tuple(slice(a, a + s) for a, s in zip(lo, size))] = True
    return blocked


def cases():
    rng = np.random.default_rng(5)
    yield "1000^2, 400 boxes", boxes((1000, 1000), 400, 40, 1), None
    yield "1000^2, 400 boxes, spacing (0.05, 0.07)", boxes((1000, 1000), 400, 40, 1), (0.05, 0.07)
    yield "1000^2, 20 % at random", rng.random((1000, 1000)) < 0.2, None
    den = read_map(ROOT / "data" / "maps" / "den520d.map")
    yield f"den520d {den.shape[0]} x {den.shape[1]}, walls", ~den, None
    yield "256^3, 300 boxes", boxes((256, 256, 256), 300, 30, 2), None
    yield "256^3, 20 % at random", rng.random((256, 256, 256)) < 0.2, None


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    tables.add_arguments(ap, "distance_transform")
    args = ap.parse_args()
    import edt

    rows = []
    for name, blocked, spacing in cases():
        reps = 7 if blocked.size <= 10**6 else 3
        want, scipy_ms = best_of(lambda: ndimage.distance_transform_edt(~blocked, sampling=spacing), reps)
        row = {"case": name, "scipy": scipy_ms}
        for threads in (1, 2):
            got, ms = best_of(lambda: gridsearch.distance_transform(blocked, spacing=spacing, threads=threads), reps)
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)
            # edt takes the anisotropy per axis in the array's order.
            theirs, edt_ms = best_of(
                lambda: edt.edt(~blocked, anisotropy=spacing or (1.0,) * blocked.ndim, parallel=threads), reps
            )
            np.testing.assert_allclose(theirs, want, rtol=1e-6, atol=1e-6)
            row[f"ours{threads}"], row[f"edt{threads}"] = ms, edt_ms
        rows.append(row)
        print(
            f"{name}: ours {row['ours1']:.1f} / {row['ours2']:.1f} ms, edt {row['edt1']:.1f} / {row['edt2']:.1f} ms,"
            f" scipy {scipy_ms:.1f} ms",
            flush=True,
        )
    lines = [
        f"Run {datetime.date.today()} on {platform.machine()}, {len(__import__('os').sched_getaffinity(0))} CPUs, "
        f"Python {platform.python_version()}, `benchmarks/distance_transform.py`; best of 7 (3 for 256^3), ms. Every value "
        "checked against SciPy's. Targets: at most 0.5 x SciPy's time and at most 1.0 x edt's (same threads).",
        "",
        "| case | cells | ours, 1 thread | edt, 1 thread | ours / edt | ours, 2 threads | edt, 2 threads "
        "| ours / edt | SciPy | ours (1 thread) / SciPy |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r, (_, blocked, _) in zip(rows, cases()):
        lines.append(
            f"| {r['case']} | {blocked.size:,} | {r['ours1']:.1f} | {r['edt1']:.1f} | {r['ours1'] / r['edt1']:.2f} | "
            f"{r['ours2']:.1f} | {r['edt2']:.1f} | {r['ours2'] / r['edt2']:.2f} | {r['scipy']:.1f} | "
            f"{r['ours1'] / r['scipy']:.2f} |"
        )
    tables.write(args, "distance_transform", "\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
