"""A robot replanning around a door that closes: `gridsearch.Replanner`
(D* Lite) keeps its search as the robot moves and the map changes, where a
planner without memory would search the whole way again each time.

    python examples/replan.py [--size 512] [--stride 8] [--out out/replan.png]

The map is a building of rooms joined by doors, kept in a live
`costmap.Costmap` (0.05 m a cell; the robot's radius 0.05 m, inflation out
to 0.4 m, as nav2 inflates). The robot walks its path `stride` cells at a
time and plans again at each stop; when it comes near the first door on
its way, that door closes: the costmap marks its cells as obstacles,
inflates again around them and pushes the changed costs into its Grid,
where the Replanner finds them, and the next plan goes round by another
door, clear of the closed one. Each plan is checked against a fresh
`Grid.astar(..., algorithm="astar")`; the table compares their expansions
and times. The picture shows the first plan, the way the robot went, the
closed door and the plan it followed after it closed.
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path

import numpy as np

import gridsearch
from gridsearch import costmap

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import largest_region, rooms_map  # noqa: E402


def door_ahead(path: np.ndarray, room: int, free: np.ndarray) -> np.ndarray:
    """The cells of the first door the path goes through: the free cells of
    the wall line it crosses, next to the crossing."""
    for x, y in path:
        for axis, v in ((0, x), (1, y)):
            if v % room == 0 and v > 0:
                line = free[v, :] if axis == 0 else free[:, v]
                at = y if axis == 0 else x
                lo, hi = at, at
                while lo > 0 and line[lo - 1]:
                    lo -= 1
                while hi + 1 < len(line) and line[hi + 1]:
                    hi += 1
                span = np.arange(lo, hi + 1)
                return (
                    np.stack([np.full_like(span, v), span], 1)
                    if axis == 0
                    else np.stack([span, np.full_like(span, v)], 1)
                )
    return np.empty((0, 2), np.int64)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=int, default=512)
    ap.add_argument("--room", type=int, default=64)
    ap.add_argument("--stride", type=int, default=8, help="cells the robot moves between two plans")
    ap.add_argument("--out", default="out/replan.png")
    args = ap.parse_args(argv)

    free = rooms_map(args.size, args.room, obstacles=0.03, seed=4)
    occupancy = np.where(free, 0, 100).astype(np.int8)
    live = costmap.Costmap(occupancy, resolution=0.05, robot_radius=0.05, inflation_radius=0.4, cost_scaling=4.0)
    grid = live.grid
    cells = np.argwhere(largest_region(grid.walkable))
    start = tuple(int(v) for v in cells[np.argmin(cells.sum(axis=1))])
    goal = tuple(int(v) for v in cells[np.argmax(cells.sum(axis=1))])

    robot = gridsearch.Replanner(grid, start, goal)
    here, walked, door, first, after = start, [start], None, None, None
    rows = []
    while True:
        t0 = time.perf_counter()
        plan = robot.plan()
        took = time.perf_counter() - t0
        t0 = time.perf_counter()
        fresh = grid.astar(here, goal, algorithm="astar")
        fresh_took = time.perf_counter() - t0
        assert plan.status == fresh.status == "found"
        assert abs(plan.cost - fresh.cost) <= 1e-9 * fresh.cost
        rows.append((len(rows), here, plan.cost, plan.expansions, took, fresh.expansions, fresh_took))
        if first is None:
            first = plan.path
        if door is not None and after is None:
            after = plan.path
        if len(plan.path) <= args.stride:
            walked += [tuple(map(int, c)) for c in plan.path[1:]]
            break
        # Close the first door ahead once the robot is within 3 strides of it.
        if door is None:
            ahead = door_ahead(plan.path[1:], args.room, free)
            steps_to = np.flatnonzero((plan.path[:, None, :] == ahead[None, :, :]).all(-1).any(1))
            if len(ahead) and len(steps_to) and steps_to[0] <= 3 * args.stride:
                door = ahead
                live.mark(door)  # inflated again around it, the changes pushed into the grid
                rows.append(("door", tuple(map(int, door[0])), len(door)))
                continue  # plan again at once, from where the robot stands
        walked += [tuple(map(int, c)) for c in plan.path[1 : args.stride + 1]]
        here = walked[-1]
        robot.move_to(here)

    print(
        f"{args.size} x {args.size} rooms, {args.room} cells a side; robot from {start} to {goal}, "
        f"{args.stride} cells between plans"
    )
    print(
        f"{'plan':>5} {'at':>12} {'cost':>9} {'repair exp':>11} {'repair ms':>10} {'fresh A* exp':>13} {'fresh ms':>9}"
    )
    repairs, freshes = [], []
    for r in rows:
        if r[0] == "door":
            print(f"  door closed: {r[2]} cells from {r[1]}")
            continue
        k, at, c, e, t, fe, ft = r
        print(f"{k:>5} {str(at):>12} {c:>9.1f} {e:>11d} {t * 1e3:>10.2f} {fe:>13d} {ft * 1e3:>9.2f}")
        if k > 0:
            repairs.append(e)
            freshes.append(fe)
    print(
        f"after the first plan: {sum(repairs)} expansions in {len(repairs)} repairs, "
        f"against {sum(freshes)} for fresh searches"
    )

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    nav2 = live.costs.astype(float)  # 0 free .. 252 near a wall, 253 inscribed, 254 lethal
    shade = np.where(nav2 < costmap.INSCRIBED, 1.0 - nav2 / 252.0 * 0.55, np.where(nav2 == costmap.INSCRIBED, 0.3, 0.0))
    image = np.stack([shade] * 3, axis=-1)
    if door is not None:
        image[tuple(door.T)] = (0.85, 0.1, 0.1)
    fig, ax = plt.subplots(figsize=(8, 8.6))
    ax.imshow(image, interpolation="nearest")
    way = np.array(walked)
    ax.plot(first[:, 1], first[:, 0], color="0.45", linewidth=1.4, linestyle="--")
    ax.plot(way[:, 1], way[:, 0], color="#1f77b4", linewidth=3.2)
    if after is not None:
        ax.plot(after[:, 1], after[:, 0], color="#ff7f0e", linewidth=1.3, linestyle=(0, (4, 3)))
    if door is not None:
        ax.plot(
            door[:, 1].mean(),
            door[:, 0].mean(),
            marker="s",
            markersize=16,
            markerfacecolor="none",
            markeredgecolor=(0.85, 0.1, 0.1),
            markeredgewidth=2.5,
        )
    ax.plot(start[1], start[0], marker="o", color="#2ca02c", markersize=10, markeredgecolor="0.1")
    ax.plot(goal[1], goal[0], marker="*", color="#ff7f0e", markersize=15, markeredgecolor="0.1")
    ax.set_title(
        f"A robot replans with D* Lite: {len(repairs)} repairs, {sum(repairs):,} expansions "
        f"(fresh A* each time: {sum(freshes):,})",
        fontsize=10,
    )
    ax.set_xlabel("column (cells)")
    ax.set_ylabel("row (cells)")
    handles = [
        Line2D([], [], color="0.45", linestyle="--", linewidth=1.6, label="first plan"),
        Line2D([], [], color="#1f77b4", linewidth=3.2, label="the way the robot went"),
        Line2D([], [], color="#ff7f0e", linewidth=1.3, linestyle=(0, (4, 3)), label="plan after the door closed"),
        Line2D(
            [],
            [],
            color=(0.85, 0.1, 0.1),
            marker="s",
            markerfacecolor="none",
            linestyle="none",
            markersize=10,
            markeredgewidth=2,
            label="door that closed (red cells)",
        ),
        Line2D([], [], color="#2ca02c", marker="o", linestyle="none", markersize=8, label="start"),
        Line2D([], [], color="#ff7f0e", marker="*", linestyle="none", markersize=11, label="goal"),
        Patch(facecolor="0.0", label="wall"),
        Patch(facecolor="0.3", label="inscribed: the robot would touch a wall"),
        Patch(facecolor="0.75", edgecolor="0.5", label="inflation: darker costs more"),
    ]
    fig.legend(handles=handles, loc="lower center", ncol=3, frameon=False, fontsize=9)
    fig.tight_layout(rect=(0, 0.09, 1, 1))
    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=100)
    plt.close(fig)
    print(f"wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
