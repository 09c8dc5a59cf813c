"""Any-angle paths (Lazy Theta*, `Grid.theta_star`) against grid paths.

    .venv/bin/python benchmarks/anyangle.py [--queries 100] [--write | --out FILE]

On every map in data/maps, Moving AI-style queries (start/goal pairs in the
largest region, spread evenly over 20 bands of optimal cost, as in
benchmarks/jps.py). Per query, best of 3 runs over all the queries:

- A*: `Grid(walk, corner_cutting=False).astar(..., algorithm="astar")`, the
  8-neighbour grid path without corner cutting;
- auto: the same grid's `astar` with its default (jump point search on the
  bool maps);
- Theta*: `theta_star` on the same grid; "smooth": `smooth` of A*'s path.

Each map is planned on twice: as the bool map, and as a robot's costmap
(`costmap.from_occupancy` at 0.05 m a cell, robot radius 0.15 m, inflation
0.45 m, cost scaling 3; `cost_model="mean"`, whose step costs are what a
segment of one step costs). Cost columns are means over the queries of the
any-angle cost divided by the grid optimum (the length on the bool maps);
"never above" checks every Theta* cost against it. Expansions per query.
"""

from __future__ import annotations

import argparse
import datetime
import platform
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tables  # noqa: E402
from jps import best as timed  # noqa: E402
from jps import scenario

import gridsearch
from gridsearch import costmap

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
from common import read_map  # noqa: E402


def costs_of(walk):
    occupancy = np.where(walk, 0, 100).astype(np.int8)
    return costmap.from_occupancy(
        occupancy, resolution=0.05, robot_radius=0.15, inflation_radius=0.45, cost_scaling=3.0
    )


def row(name, kind, cells, queries):
    grid = gridsearch.Grid(cells, corner_cutting=False, cost_model="mean")
    walkable = grid.walkable
    queries = [q for q in queries if walkable[q[0], q[1]] and walkable[q[2], q[3]]]
    if not queries:  # the robot fits nowhere (random512: obstacles closer than its diameter)
        return None
    pairs = [(tuple(map(int, q[:2])), tuple(map(int, q[2:]))) for q in queries]
    astar, t_astar = timed(lambda: [grid.astar(s, t, algorithm="astar") for s, t in pairs])
    _, t_auto = timed(lambda: [grid.astar(s, t) for s, t in pairs])
    theta, t_theta = timed(lambda: [grid.theta_star(s, t) for s, t in pairs])
    smoothed, t_smooth = timed(lambda: [grid.smooth(r.path) for r in astar])
    octile = np.array([r.cost for r in astar])
    lengths = np.array([r.cost for r in theta])
    smooth_lengths = np.array([grid.path_cost(w) for w in smoothed])
    n = len(pairs)
    found = np.isfinite(octile)
    octile, lengths, smooth_lengths = octile[found], lengths[found], smooth_lengths[found]
    return {
        "map": name,
        "kind": kind,
        "n": n,
        "astar_us": t_astar / n * 1e6,
        "auto_us": t_auto / n * 1e6,
        "theta_us": t_theta / n * 1e6,
        "smooth_us": t_smooth / n * 1e6,
        "theta_len": float(np.mean(lengths / octile)),
        "smooth_len": float(np.mean(smooth_lengths / octile)),
        "never_longer": bool(np.all(lengths <= octile * (1 + 1e-12))),
        "astar_exp": float(np.mean([r.expansions for r in astar])),
        "theta_exp": float(np.mean([r.expansions for r in theta])),
        "waypoints": float(np.mean([len(r.waypoints) for r in theta if r.found])),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--queries", type=int, default=100)
    tables.add_arguments(ap, "anyangle")
    args = ap.parse_args()
    rows = []
    for path in sorted((ROOT / "data" / "maps").glob("*.map")):
        walk = read_map(path)
        queries = scenario(walk, args.queries)
        for kind, cells in (("bool", walk), ("costmap", costs_of(walk))):
            r = row(path.stem, kind, cells, queries)
            if r is None:
                continue
            rows.append(r)
            print(
                f"{r['map']:16} {kind:8} A* {r['astar_us']:9.1f} us  auto {r['auto_us']:8.1f} us  Theta* "
                f"{r['theta_us']:9.1f} us ({r['theta_us'] / r['astar_us']:4.2f}x A*)  cost {r['theta_len']:.4f} "
                f"(smoothed A* {r['smooth_len']:.4f})  never above: {r['never_longer']}",
                flush=True,
            )
    lines = [
        "# Any-angle paths",
        "",
        f"`benchmarks/anyangle.py --queries {args.queries}`, {datetime.date.today()}, {platform.machine()}, "
        f"Python {platform.python_version()}. Per query in microseconds (single Python calls); costs as a "
        "fraction of the 8-neighbour optimum without corner cutting.",
        "",
        "| map | grid | queries | A* (us) | auto (us) | Theta* (us) | Theta* / A* | Theta* / auto | smooth (us) | "
        "Theta* cost | smoothed A* cost | never above | A* expansions | Theta* expansions | waypoints |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|",
    ]
    for r in rows:
        lines.append(
            f"| {r['map']} | {r['kind']} | {r['n']} | {r['astar_us']:.1f} | {r['auto_us']:.1f} | {r['theta_us']:.1f} | "
            f"{r['theta_us'] / r['astar_us']:.2f} | {r['theta_us'] / r['auto_us']:.2f} | "
            f"{r['smooth_us']:.1f} | {r['theta_len']:.4f} | {r['smooth_len']:.4f} | "
            f"{'yes' if r['never_longer'] else 'NO'} | {r['astar_exp']:.0f} | {r['theta_exp']:.0f} | "
            f"{r['waypoints']:.1f} |"
        )
    tables.write(args, "anyangle", "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
