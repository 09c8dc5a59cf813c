"""Any-angle paths (Lazy Theta*, `Grid.theta_star`) against grid paths.

    .venv/bin/python benchmarks/anyangle.py [--queries 100] [--write | --out FILE]

On every map in data/maps, Moving AI-style queries (start/goal pairs in the
largest region, spread evenly over 20 bands of optimal cost, as in
benchmarks/jps.py). Per query, best of 3 runs over all the queries:

- A*: `Grid(walk, corner_cutting=False).astar(..., algorithm="astar")`, the
  8-neighbour grid path without corner cutting;
- auto: the same grid's `astar` with its default (jump point search here);
- Theta*: `theta_star` on the same grid; "smooth": `smooth` of A*'s path.

Length columns are means over the queries of the any-angle length divided
by the octile optimum; "never longer" checks every Theta* path against the
octile optimum. Expansions are per query.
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

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tables  # noqa: E402
from jps import scenario  # noqa: E402

import gridsearch

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
from common import read_map  # noqa: E402


def timed(fn, reps=3):
    out, least = None, math.inf
    for _ in range(reps):
        t0 = time.perf_counter()
        out = fn()
        least = min(least, time.perf_counter() - t0)
    return out, least


def row(name, walk, queries):
    grid = gridsearch.Grid(walk, corner_cutting=False)
    pairs = [(tuple(map(int, q[:2])), tuple(map(int, q[2:]))) for q in queries]
    astar, t_astar = timed(lambda: [grid.astar(s, t, algorithm="astar") for s, t in pairs])
    _, t_auto = timed(lambda: [grid.astar(s, t) for s, t in pairs])
    theta, t_theta = timed(lambda: [grid.theta_star(s, t) for s, t in pairs])
    smoothed, t_smooth = timed(lambda: [grid.smooth(r.path) for r in astar])
    octile = np.array([r.cost for r in astar])
    lengths = np.array([r.cost for r in theta])
    smooth_lengths = np.array([grid.path_cost(w) for w in smoothed])
    n = len(pairs)
    return {
        "map": name, "n": n,
        "astar_us": t_astar / n * 1e6, "auto_us": t_auto / n * 1e6, "theta_us": t_theta / n * 1e6,
        "smooth_us": t_smooth / n * 1e6,
        "theta_len": float(np.mean(lengths / octile)), "smooth_len": float(np.mean(smooth_lengths / octile)),
        "never_longer": bool(np.all(lengths <= octile * (1 + 1e-12))),
        "astar_exp": float(np.mean([r.expansions for r in astar])),
        "theta_exp": float(np.mean([r.expansions for r in theta])),
        "waypoints": float(np.mean([len(r.waypoints) for r in theta])),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--queries", type=int, default=100)
    tables.add_arguments(ap, "anyangle")
    args = ap.parse_args()
    rows = []
    for path in sorted((ROOT / "data" / "maps").glob("*.map")):
        walk = read_map(path)
        r = row(path.stem, walk, scenario(walk, args.queries))
        rows.append(r)
        print(f"{r['map']:16} A* {r['astar_us']:9.1f} us  auto {r['auto_us']:8.1f} us  Theta* {r['theta_us']:9.1f} us "
              f"({r['theta_us'] / r['astar_us']:4.2f}x A*)  length {r['theta_len']:.4f} (smoothed A* "
              f"{r['smooth_len']:.4f})  never longer: {r['never_longer']}", flush=True)
    lines = [
        "# Any-angle paths",
        "",
        f"`benchmarks/anyangle.py --queries {args.queries}`, {datetime.date.today()}, {platform.machine()}, "
        f"Python {platform.python_version()}. Per query in microseconds (single Python calls); lengths as a "
        "fraction of the 8-neighbour optimum without corner cutting.",
        "",
        "| map | queries | A* (us) | auto (us) | Theta* (us) | Theta* / A* | Theta* / auto | smooth (us) | "
        "Theta* length | smoothed A* length | never longer | A* expansions | Theta* expansions | waypoints |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|",
    ]
    for r in rows:
        lines.append(f"| {r['map']} | {r['n']} | {r['astar_us']:.1f} | {r['auto_us']:.1f} | {r['theta_us']:.1f} | "
                     f"{r['theta_us'] / r['astar_us']:.2f} | {r['theta_us'] / r['auto_us']:.2f} | "
                     f"{r['smooth_us']:.1f} | {r['theta_len']:.4f} | {r['smooth_len']:.4f} | "
                     f"{'yes' if r['never_longer'] else 'NO'} | {r['astar_exp']:.0f} | {r['theta_exp']:.0f} | "
                     f"{r['waypoints']:.1f} |")
    tables.write(args, "anyangle", "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
