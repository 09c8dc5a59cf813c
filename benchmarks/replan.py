"""Incremental replanning: a robot walks its path across a 1000 x 1000
costmap while cells change; each step, `Replanner.plan` (D* Lite) repairs
its search, against a fresh `Grid.astar(..., algorithm="astar")` on the same
changed grid.

    .venv/bin/python benchmarks/replan.py [--quick] [--write | --out FILE]

Scenarios, each a walk of STEPS steps (the robot moves STRIDE cells along
its path between two plans):
- 0.1 % / 1 % of the cells change cost, far from the path (more than 60
  cells from it);
- 0.1 % / 1 % change, near the path (within 30 cells of it), some of them
  blocking cells on the path itself (a door closing ahead of the robot);
- every cell changes (the whole costmap refreshed).
Every plan's cost is checked against the fresh search's (1e-9 relative).
The table gives the median and worst of repair / fresh over the steps, and
the median times.
"""

from __future__ import annotations

import argparse
import datetime
import platform
import sys
import time
from pathlib import Path

import numpy as np

import gridsearch

N = 1000
STEPS = 25
STRIDE = 20


def costmap(rng: np.random.Generator, kind: str) -> np.ndarray:
    """300 box obstacles on a robot's costmap ("robot": free cells cost 1,
    an inflation cost 1 + 30 exp(-0.6 d) within 8 cells of an obstacle) or
    on terrain ("terrain": costs 1-5 in 25-cell blocks)."""
    from scipy.ndimage import distance_transform_edt

    free = np.ones((N, N), bool)
    for _ in range(300):
        x, y = rng.integers(0, N - 30, 2)
        w, h = rng.integers(3, 30, 2)
        free[x : x + w, y : y + h] = False
    free[:40, :40] = free[-40:, -40:] = True
    if kind == "terrain":
        cost = np.kron(rng.integers(1, 6, (N // 25, N // 25)), np.ones((25, 25)))
    else:
        d = distance_transform_edt(free)
        cost = np.where(d <= 8, 1.0 + 30.0 * np.exp(-0.6 * d), 1.0)
    cost[~free] = np.inf
    return cost


def distance_to(path: np.ndarray) -> np.ndarray:
    """Each cell's distance in cells to the nearest path cell (a coarse
    chessboard transform by repeated dilation would be slow; SciPy's EDT)."""
    from scipy.ndimage import distance_transform_edt

    on = np.ones((N, N), bool)
    on[tuple(path.T)] = False
    return distance_transform_edt(on)


def changes(rng, cost, path, share, where):
    k = int(share * N * N)
    if where == "all":
        cells = np.argwhere(np.ones((N, N), bool))
        values = np.where(np.isinf(cost), np.inf, rng.integers(1, 6, N * N).reshape(N, N)).ravel()
        return cells, values
    d = distance_to(path)
    pool = np.argwhere((d > 60) if where == "far" else (d <= 30))
    cells = pool[rng.integers(0, len(pool), k)]
    values = rng.integers(1, 6, k).astype(float)
    values[rng.random(k) < 0.2] = np.inf
    if where == "near" and len(path) > 10:
        ahead = path[5 : min(len(path), 200)]
        door = ahead[rng.integers(0, len(ahead), max(1, k // 100))]
        cells = np.concatenate([cells, door])
        values = np.concatenate([values, np.full(len(door), np.inf)])
    return cells, values


def walk(kind, share, where, steps, seed=3):
    rng = np.random.default_rng(seed)
    cost = costmap(rng, kind)
    grid = gridsearch.Grid(cost)
    here, goal = (5, 5), (N - 6, N - 6)
    r = gridsearch.Replanner(grid, here, goal)
    t0 = time.perf_counter()
    p = r.plan()
    first = time.perf_counter() - t0
    ratios, repairs, freshes = [], [], []
    for _ in range(steps):
        if not p.found or len(p.path) <= STRIDE:
            break
        here = tuple(int(v) for v in p.path[STRIDE])
        r.move_to(here)
        cells, values = changes(rng, cost, p.path[STRIDE:], share, where)
        keep = ~(((cells == here).all(1)) | ((cells == goal).all(1)))
        cells, values = cells[keep], values[keep]
        cost[tuple(cells.T)] = values
        grid.update(cells, values)
        t0 = time.perf_counter()
        p = r.plan()
        repair = time.perf_counter() - t0
        t0 = time.perf_counter()
        fresh = grid.astar(here, goal, algorithm="astar")
        fresh_t = time.perf_counter() - t0
        assert p.status == fresh.status, (p.status, fresh.status)
        if p.found:
            assert abs(p.cost - fresh.cost) <= 1e-9 * fresh.cost, (p.cost, fresh.cost)
        ratios.append(repair / fresh_t)
        repairs.append(repair)
        freshes.append(fresh_t)
    return first, np.array(ratios), np.array(repairs), np.array(freshes)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="5 steps per scenario")
    ap.add_argument("--write", action="store_true", help="write benchmarks/replan.md")
    ap.add_argument("--out", help="write the table to this file")
    args = ap.parse_args()
    steps = 5 if args.quick else STEPS
    scenarios = [
        (0.001, "far", "0.1 % of cells, far from the path", 0.1),
        (0.01, "far", "1 % of cells, far from the path", 0.1),
        (0.001, "near", "0.1 % of cells, near the path, doors on it", 0.3),
        (0.01, "near", "1 % of cells, near the path, doors on it", 0.3),
        (1.0, "all", "every cell", 1.2),
    ]
    lines = [
        f"Run {datetime.date.today()} on {platform.machine()}, Python {platform.python_version()}, "
        f"`benchmarks/replan.py{' --quick' if args.quick else ''}`: {N} x {N} maps with 300 box obstacles, "
        f"a robot's costmap (free cells cost 1, inflation 1 + 30 exp(-0.6 d) within 8 cells of an obstacle) "
        f"and terrain (costs 1-5 in 25-cell blocks), 8 neighbours, the robot moving {STRIDE} cells along its "
        f"path between plans, "
        f"{steps} steps per scenario. Ratio = `Replanner.plan()` (D* Lite, after `Grid.update`) / a fresh "
        f'`Grid.astar(..., algorithm="astar")` on the same grid; every cost checked equal (1e-9).',
        "",
        "| map | cells changing per step | target | median ratio | worst ratio | repair median (ms) | "
        "fresh A* median (ms) | first plan (ms) |",
        "|---|---|---:|---:|---:|---:|---:|---:|",
    ]
    for kind in ("robot", "terrain"):
        for share, where, label, target in scenarios:
            first, ratios, repairs, freshes = walk(kind, share, where, steps)
            lines.append(
                f"| {kind} | {label} | {target} | {np.median(ratios):.3f} | {ratios.max():.3f} | "
                f"{1e3 * np.median(repairs):.1f} | {1e3 * np.median(freshes):.1f} | {1e3 * first:.0f} |"
            )
            print(lines[-1], flush=True)
    text = "\n".join(lines) + "\n"
    print(text)
    out = args.out or (str(Path(__file__).with_suffix(".md")) if args.write else None)
    if out:
        Path(out).write_text(text)


if __name__ == "__main__":
    sys.exit(main())
