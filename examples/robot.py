"""A robot on a ROS occupancy map: a costmap, a grid path and an any-angle
path, all in metres.

    python examples/robot.py [MAP] [--resolution 0.05] [--out out/robot.png]

The example makes a ROS map_server map from one of data/maps (walls
occupied, the cells outside the largest region unknown) and writes it as
YAML + PGM next to the picture, as a robot's map would come. Then, as a
robot's planner would: `io.read_ros_map` reads it, `costmap.from_occupancy`
inflates it (lethal walls, inscribed cells within the robot's radius, an
exponential fall to the inflation radius, unknown cells lethal), a `Grid`
with the map's resolution and origin plans from a pose to a goal given in
metres, by A* (`astar_world`) and by Lazy Theta* (`theta_star_world`), and
the plans come back in metres. The picture draws the costmap in metres with
both paths, a legend and a scale bar.
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path

import numpy as np

import gridsearch
from gridsearch import costmap, io

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import largest_region, read_map  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent


def write_ros_map(folder: Path, name: str, occupancy: np.ndarray, resolution: float, origin) -> Path:
    """A map_server map: PGM (free 254, occupied 0, unknown 205; the image's
    top row is the map's highest y) and its YAML."""
    image = np.full(occupancy.shape, 205, np.uint8)
    image[occupancy == 0] = 254
    image[occupancy == 100] = 0
    folder.mkdir(parents=True, exist_ok=True)
    io.write_pgm(folder / f"{name}.pgm", np.flipud(image))
    yaml = folder / f"{name}.yaml"
    yaml.write_text(
        f"image: {name}.pgm\nresolution: {resolution}\norigin: [{origin[0]}, {origin[1]}, 0.0]\n"
        "negate: 0\noccupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n"
    )
    return yaml


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("map", nargs="?", default=str(ROOT / "data" / "maps" / "den520d.map"))
    ap.add_argument("--resolution", type=float, default=0.05, help="metres per cell")
    ap.add_argument("--robot-radius", type=float, default=0.15, help="metres")
    ap.add_argument("--inflation-radius", type=float, default=0.45, help="metres")
    ap.add_argument("--out", default="out/robot.png")
    args = ap.parse_args(argv)

    # The robot's map, as a ROS map server would give it.
    free = read_map(args.map)
    region = largest_region(free)
    occupancy = np.where(free, 0, 100).astype(np.int8)
    occupancy[free & ~region] = -1
    occupancy = np.flipud(occupancy)  # ROS row 0 is the lowest y
    origin = (-2.0, -1.0)
    out = Path(args.out)
    yaml = write_ros_map(out.parent / f"{out.stem}_map", Path(args.map).stem, occupancy, args.resolution, origin)
    ros = io.read_ros_map(yaml)

    # The planner's side: costmap, grid in metres, poses in metres.
    costs = costmap.from_occupancy(
        ros.occupancy,
        resolution=ros.resolution,
        robot_radius=args.robot_radius,
        inflation_radius=args.inflation_radius,
        cost_scaling=3.0,
    )
    grid = gridsearch.Grid(costs, resolution=ros.resolution, origin=ros.origin, corner_cutting=False, cost_model="mean")
    cells = np.argwhere(np.isfinite(costs) & np.flipud(region))
    start_cell, goal_cell = cells[np.argmin(cells.sum(axis=1))], cells[np.argmax(cells.sum(axis=1))]
    start, goal = grid.to_world(start_cell), grid.to_world(goal_cell)
    t0 = time.perf_counter()
    on_grid = grid.astar_world(start, goal)
    t1 = time.perf_counter()
    any_angle = grid.theta_star_world(start, goal)
    t2 = time.perf_counter()
    assert on_grid.status == any_angle.status == "found"

    def length(points):
        return float(np.hypot(*np.diff(points, axis=0).T).sum())

    print(
        f"map {yaml.name}: {ros.occupancy.shape[1]} x {ros.occupancy.shape[0]} cells of {ros.resolution} m, "
        f"origin {ros.origin[:2]}; robot radius {args.robot_radius} m, inflation {args.inflation_radius} m"
    )
    print(f"from ({start[0]:.2f}, {start[1]:.2f}) m to ({goal[0]:.2f}, {goal[1]:.2f}) m")
    print(f"{'planner':<22} {'length (m)':>10} {'cost':>10} {'points':>7} {'expansions':>11} {'time (ms)':>10}")
    for name, plan, took in (("A* (grid path)", on_grid, t1 - t0), ("Lazy Theta* any-angle", any_angle, t2 - t1)):
        print(
            f"{name:<22} {length(plan.points):>10.2f} {plan.cost:>10.2f} {len(plan.points):>7d} "
            f"{plan.result.expansions:>11d} {took * 1e3:>10.2f}"
        )
    print("waypoints (m):", " ".join(f"({x:.2f}, {y:.2f})" for x, y in any_angle.points))

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch
    from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar

    rows, cols = costs.shape
    x0, y0 = ros.origin[0], ros.origin[1]
    extent = (x0, x0 + cols * ros.resolution, y0, y0 + rows * ros.resolution)
    shade = np.where(np.isfinite(costs), 1.0 - np.minimum(costs - 1.0, 253.0) / 253.0 * 0.7, 0.0)
    shade[ros.occupancy == -1] = 0.55  # unknown
    inscribed = np.isinf(costs) & (ros.occupancy == 0)
    image = np.stack([shade] * 3, axis=-1)
    image[inscribed] = (0.35, 0.2, 0.45)
    fig, ax = plt.subplots(figsize=(7.5, 8.0))
    ax.imshow(image, origin="lower", extent=extent, interpolation="nearest")
    ax.plot(*on_grid.points.T, color="#d62728", linewidth=1.6, label="grid path")
    ax.plot(*any_angle.points.T, color="#1f77b4", linewidth=2.2, marker="o", markersize=3.5)
    ax.plot(*start, marker="o", color="#2ca02c", markersize=9, markeredgecolor="0.1")
    ax.plot(*goal, marker="*", color="#ff7f0e", markersize=13, markeredgecolor="0.1")
    ax.add_artist(
        AnchoredSizeBar(
            ax.transData, 1.0, "1 m", "lower right", pad=0.6, color="black", frameon=True, size_vertical=0.05
        )
    )
    ax.set_xlabel("x (m)")
    ax.set_ylabel("y (m)")
    ax.set_title(f"{Path(args.map).stem} as a ROS map, {ros.resolution} m per cell")
    handles = [
        Line2D([], [], color="#d62728", linewidth=2, label=f"A* grid path, {length(on_grid.points):.2f} m"),
        Line2D(
            [],
            [],
            color="#1f77b4",
            linewidth=2,
            marker="o",
            markersize=4,
            label=f"Lazy Theta* waypoints, {length(any_angle.points):.2f} m",
        ),
        Line2D([], [], color="#2ca02c", marker="o", linestyle="none", markersize=8, label="start"),
        Line2D([], [], color="#ff7f0e", marker="*", linestyle="none", markersize=11, label="goal"),
        Patch(facecolor="0.0", label="lethal (occupied)"),
        Patch(facecolor=(0.35, 0.2, 0.45), label="inscribed (within the robot radius)"),
        Patch(facecolor="0.55", label="unknown"),
        Patch(facecolor="0.8", edgecolor="0.5", label="inflation: darker costs more"),
    ]
    fig.legend(handles=handles, loc="lower center", ncol=2, frameon=False, fontsize=9)
    fig.tight_layout(rect=(0, 0.12, 1, 1))
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=110)
    plt.close(fig)
    print(f"wrote {out} and {yaml} (+ {yaml.with_suffix('.pgm').name})")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
