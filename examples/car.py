"""A car-like robot parks in reverse between two others: `gridsearch.HybridAStar`
(Hybrid-A* with Reeds-Shepp motion) on a live costmap of a real map.

    python examples/car.py [--out out/car.png]

The map is den520d (a Dragon Age hall, Moving AI) at 0.1 m a cell, kept in
a `costmap.Costmap` with nav2's inflation out to 0.3 m. A kerb and two
parked robots are marked in its obstacle layer; the free bay between them
is 0.9 m wide. The robot (a 0.8 x 0.5 m box about its rear axle, turning
radius 0.6 m) starts in the hall heading east and must end in the bay
facing out, so it has to back in; a forward-only robot (Dubins motion)
parks nose first beside it. Every pose of the plan is checked
against the costmap, and the table gives the plan's length, its changes of
direction, the search's expansions and footprint checks, and its time
(the second plan of each: the first also fills the planner's estimate
tables). The picture draws
the path (forward solid, reverse dashed) with the robot's outline along it.
"""

from __future__ import annotations

import argparse
import math
import sys
import time
from pathlib import Path

import numpy as np

import gridsearch
from gridsearch import costmap

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import ROOT, read_map  # noqa: E402

RES = 0.1  # metres per cell
CAR = np.array([(-0.15, -0.25), (0.65, -0.25), (0.65, 0.25), (-0.15, 0.25)])  # metres, x forward
START = (3.0, 16.0, 0.0)
GOAL = (7.95, 14.0, math.pi / 2)  # in the bay, facing out
NOSE_IN = (7.95, 14.5, -math.pi / 2)  # in the bay, facing the kerb


def outline(pose: np.ndarray) -> np.ndarray:
    c, s = math.cos(pose[2]), math.sin(pose[2])
    return CAR @ np.array([[c, s], [-s, c]]) + pose[:2]


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default="out/car.png", help="the picture (PNG); '' for none")
    args = ap.parse_args(argv)

    free = read_map(ROOT / "data" / "maps" / "den520d.map")
    occupancy = np.where(free, 0, 100).astype(np.int8)
    cm = costmap.Costmap(occupancy, resolution=RES, inflation_radius=0.3, cost_scaling=10.0)
    parked = np.zeros(free.shape, bool)
    parked[120:138, 60:100] = True  # the kerb
    parked[138:146, 70:75] = True  # a parked robot
    parked[138:146, 84:89] = True  # and another
    cm.mark(parked)

    rows = []
    plans = {}
    for name, reverse, goal in (
        ("Reeds-Shepp, backing in", True, GOAL),
        ("Dubins (forward only), nose in", False, NOSE_IN),
    ):
        planner = gridsearch.HybridAStar(cm, min_turning_radius=0.6, footprint=CAR, reverse=reverse)
        planner.plan(START, goal, goal_tolerance=(0, 0))  # the first plan also fills the estimate tables
        t0 = time.perf_counter()
        plan = planner.plan(START, goal, goal_tolerance=(0, 0), spacing=0.05)
        ms = (time.perf_counter() - t0) * 1e3
        if plan.found:
            assert all(planner.fits(p) for p in plan.poses), "a pose of the plan collides"
            assert np.allclose(plan.poses[-1], goal)
        plans[name] = plan
        rows.append((name, plan.status, plan.length, plan.cusps, plan.expansions, plan.checks, ms))

    print(f"{'robot':32} {'status':8} {'length m':>9} {'cusps':>6} {'expanded':>9} {'checks':>9} {'ms':>7}")
    for name, status, length, cusps, n, checks, ms in rows:
        print(f"{name:32} {status:8} {length:9.2f} {cusps:6d} {n:9d} {checks:9d} {ms:7.1f}")
    plan = plans["Reeds-Shepp, backing in"]
    if not plan.found:
        return 1
    if args.out:
        draw(cm, parked, plan, Path(args.out))
        print(f"wrote {args.out}")
    return 0


def draw(cm: costmap.Costmap, parked: np.ndarray, plan: gridsearch.CarPath, out: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.colors import ListedColormap
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch, Polygon

    out.parent.mkdir(parents=True, exist_ok=True)
    costs = cm.costs.astype(float)
    h, w = costs.shape
    fig, ax = plt.subplots(figsize=(9, 6.2))
    shade = np.where(costs >= costmap.LETHAL, 1.0, costs / 252.0 * 0.45)
    ax.imshow(shade, cmap="Greys", vmin=0, vmax=1, origin="lower", extent=(0, w * RES, 0, h * RES))
    ax.imshow(
        np.ma.masked_where(~parked, parked),
        cmap=ListedColormap(["#8c564b"]),
        origin="lower",
        extent=(0, w * RES, 0, h * RES),
        alpha=0.9,
    )
    p, d = plan.poses, plan.directions
    for k in range(len(p) - 1):
        forward = d[k] > 0
        ax.plot(
            p[k : k + 2, 0],
            p[k : k + 2, 1],
            color="#1f77b4" if forward else "#d62728",
            linestyle="-" if forward else "--",
            linewidth=2,
        )
    for k in range(0, len(p), 12):
        ax.add_patch(Polygon(outline(p[k]), closed=True, fill=False, edgecolor="#555555", linewidth=0.6))
    ax.add_patch(Polygon(outline(p[0]), closed=True, facecolor="#2ca02c", alpha=0.6, edgecolor="k"))
    ax.add_patch(Polygon(outline(p[-1]), closed=True, facecolor="#ff7f0e", alpha=0.7, edgecolor="k"))
    ax.set_xlim(1.5, 11.0)
    ax.set_ylim(12.5, 18.8)
    ax.set_aspect("equal")
    ax.set_xlabel("x (m)")
    ax.set_ylabel("y (m)")
    ax.plot([9.2, 10.2], [17.2, 17.2], color="k", linewidth=3)
    ax.text(9.7, 17.3, "1 m", ha="center", va="bottom")
    ax.set_title(
        f"Hybrid-A* parks a 0.8 x 0.5 m robot in reverse (turning radius 0.6 m)\n"
        f"den520d at 0.1 m a cell: {plan.length:.1f} m driven, {plan.cusps} change(s) of direction"
    )
    ax.legend(
        handles=[
            Line2D([], [], color="#1f77b4", linewidth=2, label="forward"),
            Line2D([], [], color="#d62728", linewidth=2, linestyle="--", label="reverse"),
            Patch(facecolor="none", edgecolor="#555555", label="robot outline along the way"),
            Patch(facecolor="#2ca02c", alpha=0.6, edgecolor="k", label="start"),
            Patch(facecolor="#ff7f0e", alpha=0.7, edgecolor="k", label="goal: in the bay, facing out"),
            Patch(facecolor="#8c564b", label="kerb and parked robots (marked)"),
            Patch(facecolor="black", label="walls (lethal); grey: inflated cost"),
        ],
        loc="upper left",
        fontsize=8,
        framealpha=0.9,
    )
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    plt.close(fig)


if __name__ == "__main__":
    raise SystemExit(main())
