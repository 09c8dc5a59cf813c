"""Hybrid-A* for cars: `gridsearch.HybridAStar` beside fastsim-navigation
(the pip-installable native Hybrid-A*, C++17), same costmaps, same requests.

    .venv/bin/python benchmarks/hybrid.py [--quick] [--write | --out FILE]

Maps (nav2 costs, 0.05 m a cell, inflation out to 0.3 m):
- "wall": 200 x 200, one wall across three quarters of it, a plan from one
  side to the other (the case that took fastsim-navigation seconds);
- "den520d": the Moving AI map scaled to 384 x 384 (nav2's 147,456 cells);
- "boxes": 384 x 384 with 150 random boxes.
Each map gets REQUESTS random start and goal poses that fit both planners.
Both run with 72 headings, a minimum turning radius of 0.4 m, reverse
allowed, a circular footprint of 0.1 m, the same penalties on arcs (1.05)
and reversing (2.0), goal tolerance 0.1 m and 0.1 rad, at most 5 s a plan; every plan
of ours is checked pose by pose (`HybridAStar.fits`) and ends within the
tolerance. Times are the second plan of each request (both planners cache
their obstacle estimate per goal; the first plan of ours also fills the
curve table once per process). The table gives the plans each finds, the
median and worst time, the length of ours over theirs on the requests both
solve (geometric mean and worst), and the expansions and collision checks
per plan.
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

import gridsearch
from gridsearch import costmap

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
from common import ROOT, read_map  # noqa: E402

RES = 0.05
RADIUS = 0.4
FOOT = 0.1
TOL = (0.1, 0.1)
REQUESTS = 12


def maps(rng: np.random.Generator) -> dict[str, np.ndarray]:
    """Occupancy (0 free, 100 occupied) of each map."""
    wall = np.zeros((200, 200), np.int8)
    wall[:150, 100] = 100
    den = read_map(ROOT / "data" / "maps" / "den520d.map")[:256, :256]
    big = np.repeat(np.repeat(den, 3, 0), 3, 1)[::2, ::2]  # 384 x 384, each cell 1.5 of the original
    boxes = np.zeros((384, 384), np.int8)
    for _ in range(150):
        r, c = rng.integers(0, 370, 2)
        h, w = rng.integers(4, 24, 2)
        boxes[r : r + h, c : c + w] = 100
    return {"wall": wall, "den520d": np.where(big, 0, 100).astype(np.int8), "boxes": boxes}


def requests(name: str, ours: gridsearch.HybridAStar, fits_theirs, shape, rng, n: int):
    if name == "wall":
        return [((1.0, 1.0, 0.0), (9.0, 1.0, 0.0))] + requests("", ours, fits_theirs, shape, rng, n - 1)
    out = []
    h, w = shape
    while len(out) < n:
        p = [(rng.uniform(0, w * RES), rng.uniform(0, h * RES), rng.uniform(-math.pi, math.pi)) for _ in range(2)]
        if all(ours.fits(q) and fits_theirs(q) for q in p) and math.dist(p[0][:2], p[1][:2]) > 3.0:
            out.append(tuple(p))
    return out


def theirs(costs: np.ndarray):
    import fastsim_navigation as fn

    planner = fn.HybridAStar(costs, RES, 0.0, 0.0)
    config = fn.PlannerConfig()
    config.angle_bins = 72
    config.minimum_turning_radius = RADIUS
    config.allow_reverse = True
    config.position_tolerance, config.yaw_tolerance = TOL
    config.max_planning_time_seconds = 5.0
    checker = fn.CollisionChecker(fn.Costmap(costs, RES, 0.0, 0.0))
    foot = fn.CircleFootprint(FOOT)

    def plan(s, t):
        req = fn.PlanRequest()
        req.start, req.goal, req.footprint = fn.Pose2D(*s), fn.Pose2D(*t), foot
        t0 = time.perf_counter()
        r = planner.plan(req, config)
        ms = (time.perf_counter() - t0) * 1e3
        ok = r.status == fn.PlannerStatus.SUCCESS
        d = r.diagnostics
        return ok, ms, d.path_length if ok else math.nan, d.expanded_nodes, d.collision_checks

    def fits(q) -> bool:
        r = checker.check(fn.Pose2D(*q), foot)
        return not (r.collision or r.outside_map)

    return plan, fits


def run(quick: bool, verbose: bool = False) -> str:
    rng = np.random.default_rng(5)
    rows = []
    for name, occ in maps(rng).items():
        costs = costmap.nav2_costmap(occ, resolution=RES, inflation_radius=0.3, robot_radius=0.0)
        ours = gridsearch.HybridAStar(
            costs, min_turning_radius=RADIUS, footprint=FOOT, resolution=RES, turn_penalty=1.05, reverse_penalty=2.0
        )
        their_plan, their_fits = theirs(costs)
        reqs = requests(name, ours, their_fits, costs.shape, rng, 3 if quick else REQUESTS)
        stats = {"ours": [], "theirs": []}
        for s, t in reqs:
            ours.plan(s, t, goal_tolerance=TOL, time_limit=5.0)
            t0 = time.perf_counter()
            p = ours.plan(s, t, goal_tolerance=TOL, time_limit=5.0)
            ms = (time.perf_counter() - t0) * 1e3
            if p.found:
                assert all(ours.fits(q) for q in p.poses)
                assert math.dist(p.poses[-1][:2], t[:2]) <= TOL[0] + 1e-9
            stats["ours"].append((p.found, ms, p.length if p.found else math.nan, p.expansions, p.checks))
            their_plan(s, t)
            stats["theirs"].append(their_plan(s, t))
            if verbose:
                print(name, s, t, stats["ours"][-1], stats["theirs"][-1], flush=True)
        both = [(a[2], b[2]) for a, b in zip(stats["ours"], stats["theirs"]) if a[0] and b[0]]
        only_theirs = sum(1 for a, b in zip(stats["ours"], stats["theirs"]) if b[0] and not a[0])
        ratios = np.array([a / b for a, b in both]) if both else np.array([math.nan])
        for who in ("ours", "theirs"):
            st = stats[who]
            times = np.array([x[1] for x in st])
            rows.append(
                (
                    name,
                    "gridsearch.HybridAStar" if who == "ours" else "fastsim-navigation 0.1.4",
                    f"{sum(x[0] for x in st)}/{len(st)}" + (f" ({only_theirs} only theirs)" if who == "ours" else ""),
                    float(np.median(times)),
                    float(times.max()),
                    f"{math.exp(np.log(ratios).mean()):.3f} / {ratios.max():.3f}" if who == "ours" else "",
                    float(np.mean([x[3] for x in st])),
                    float(np.mean([x[4] for x in st])),
                )
            )
    head = (
        f"Run {datetime.date.today()} on {platform.machine()}, Python {platform.python_version()}, "
        f"`benchmarks/hybrid.py`{' --quick' if quick else ''}: nav2 costmaps at 0.05 m a cell (inflation 0.3 m), "
        f"72 headings, turning radius {RADIUS} m, reverse allowed, circular footprint {FOOT} m, penalties 1.05 on "
        f"arcs and 2.0 reversing, goal tolerance "
        f"{TOL[0]} m and {TOL[1]} rad; random requests that fit both planners; the second plan of each request "
        f"timed. Length: ours / theirs on the requests both solve (geometric mean / worst).\n\n"
    )
    table = [
        "| map | planner | found | median ms | worst ms | length ours/theirs | expansions per plan | checks per plan |",
        "|---|---|---:|---:|---:|---:|---:|---:|",
    ]
    for name, who, found, med, worst, ratio, exp, checks in rows:
        table.append(f"| {name} | {who} | {found} | {med:.1f} | {worst:.1f} | {ratio} | {exp:,.0f} | {checks:,.0f} |")
    return head + "\n".join(table) + "\n"


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="3 requests a map")
    ap.add_argument("--write", action="store_true", help="write benchmarks/hybrid.md")
    ap.add_argument("--out", help="write the table to this file")
    ap.add_argument("--verbose", action="store_true", help="print each request")
    args = ap.parse_args()
    text = run(args.quick, args.verbose)
    print(text)
    out = args.out or (str(Path(__file__).with_suffix(".md")) if args.write else None)
    if out:
        Path(out).write_text(text)


if __name__ == "__main__":
    main()
