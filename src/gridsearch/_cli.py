"""The command line: `gridsearch` (or `python -m gridsearch`).

    gridsearch scen FILE.scen [--map MAP] [--algorithm auto|astar|jps] [--corner-cutting] [--check] [--summary]
    gridsearch plan MAP START GOAL [--connectivity 4|8] [--corner-cutting] [--costs FILE.npy] [--png OUT.png]
    gridsearch mapf MAP SCEN -n N [--algorithm lacam|pibt|ecbs|cbs] [--time-limit S] [--first | --max-iterations K]
                    [--gif OUT.gif]
    gridsearch sweep CONFIG [--out TABLE.csv] [--scheduler ADDRESS] [--workers N] [--list] [--plots-only]

Exit status: 0 done, 1 a check failed (`scen --check`, or a plan that was not
found), 2 bad usage or input (the message names the file and, where it
applies, the line).
"""

from __future__ import annotations

import argparse
import math
import sys
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import Any

import numpy as np

from . import _grid, io, mapf
from ._progress import Progress

USAGE_ERROR = 2


class InputError(Exception):
    """Bad input: one line for stderr, exit status 2."""


def _check_file(path: str) -> None:
    """An input file must exist and be a regular file (a device such as
    /dev/zero would be read without end)."""
    if not Path(path).exists():
        raise InputError(f"{path}: no such file")
    if not Path(path).is_file():
        raise InputError(f"{path}: not a regular file")


def _read(reader: Callable[..., Any], path: str, *args: Any) -> Any:
    _check_file(path)
    try:
        return reader(path, *args)
    except ValueError as e:
        raise InputError(str(e)) from None
    except OSError as e:
        raise InputError(f"{path}: {e.strerror or e}") from None


def _output(path: str | None) -> None:
    """Makes a picture's folder before the search, so that a path that
    cannot be written is reported before the work and not after it."""
    if path is not None:
        try:
            Path(path).parent.mkdir(parents=True, exist_ok=True)
        except OSError as e:
            raise InputError(f"{path}: cannot write it ({e.strerror or e})") from None


def _write(path: str, save: Callable[[], None]) -> None:
    """Writes a picture, or says in one line why it cannot be written."""
    try:
        save()
    except OSError as e:
        raise InputError(f"{path}: cannot write it ({e.strerror or e})") from None
    except ValueError as e:  # matplotlib: an unknown picture format
        raise InputError(f"{path}: cannot write it ({e})") from None


def _costs(path: str) -> Any:
    """A .npy array of real cell costs."""
    _check_file(path)
    try:
        # Mapped first: a header that claims more data than the file holds
        # is refused before anything of that size is allocated.
        costs = np.load(path, mmap_mode="r", allow_pickle=False)
        if isinstance(costs, np.ndarray):
            costs = np.array(costs)
    except (ValueError, EOFError) as e:
        raise InputError(f"{path}: not a NumPy array file ({str(e) or type(e).__name__})") from None
    except OSError as e:
        raise InputError(f"{path}: {e.strerror or e}") from None
    if not isinstance(costs, np.ndarray):
        costs.close()
        raise InputError(f"{path}: not a NumPy array file (an .npz archive of several arrays)")
    if costs.dtype.kind not in "biuf":
        raise InputError(f"{path}: costs must be real numbers, got dtype {costs.dtype}")
    return costs


def _cell(text: str, name: str, shape: tuple[int, ...]) -> tuple[int, int]:
    try:
        r, c = (int(v) for v in text.split(","))
    except ValueError:
        raise InputError(f"{name} must be ROW,COLUMN (two integers), got {text!r}") from None
    if not (0 <= r < shape[0] and 0 <= c < shape[1]):
        raise InputError(f"{name} ({r}, {c}) lies outside the map of shape {shape}")
    return r, c


def _matplotlib() -> Any:
    try:
        import matplotlib
    except ImportError:
        raise InputError("pictures need matplotlib: pip install matplotlib") from None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def scen(args: argparse.Namespace) -> int:
    scenario = _read(io.read_scenario, args.file)
    map_path = args.map
    if map_path is None:
        if not scenario.map:
            raise InputError(f"{args.file}: its rows name several maps; give one with --map")
        map_path = str(Path(args.file).parent / scenario.map)
        if not Path(map_path).is_file():
            map_path = str(Path(args.file).parent / Path(scenario.map).name)
    cells = _read(io.read_map, map_path)
    if len(scenario.starts) and scenario.shape != cells.shape:
        raise InputError(
            f"{args.file}: the rows are for a {scenario.shape[1]} x {scenario.shape[0]} map, "
            f"{map_path} is {cells.shape[1]} x {cells.shape[0]}"
        )
    grid = _grid.Grid(cells, corner_cutting=args.corner_cutting)
    rows: dict[int, list[tuple[float, int, bool]]] = {}
    progress = Progress(len(scenario.starts), "queries")
    for k, (s, g, best, bucket) in enumerate(zip(scenario.starts, scenario.goals, scenario.optimal, scenario.buckets)):
        began = time.perf_counter()
        r = grid.astar((int(s[0]), int(s[1])), (int(g[0]), int(g[1])), algorithm=args.algorithm)
        took = (time.perf_counter() - began) * 1e6
        wrong = not math.isclose(r.cost, best, rel_tol=1e-6, abs_tol=1e-4)
        rows.setdefault(int(bucket), []).append((took, r.expansions, wrong))
        progress(k + 1)
    progress.close()
    rule = "corner cutting" if args.corner_cutting else "no corner cutting"
    print(
        f"{Path(args.file).name} on {Path(map_path).name}: {len(scenario.starts)} queries, 8 neighbours, {rule}, "
        f"algorithm {args.algorithm}"
    )
    if not args.summary:
        print(f"{'bucket':>6} {'queries':>8} {'mean us':>10} {'worst us':>10} {'expansions':>11} {'mismatches':>10}")
    for bucket in sorted(rows):
        times = np.array([t for t, _, _ in rows[bucket]])
        expansions = np.array([e for _, e, _ in rows[bucket]])
        mismatches = sum(w for _, _, w in rows[bucket])
        if not args.summary:
            print(
                f"{bucket:>6} {len(times):>8} {times.mean():>10.1f} {times.max():>10.1f} {expansions.mean():>11.1f} "
                f"{mismatches:>10}"
            )
    every = [row for bucket in rows.values() for row in bucket]
    total = sum(w for _, _, w in every)
    if every:
        times = np.array([t for t, _, _ in every])
        expansions = np.array([e for _, e, _ in every])
        print(
            f"all {len(every)} queries: mean {times.mean():.1f} us, worst {times.max():.1f} us, "
            f"{expansions.mean():.1f} expansions on average; "
            f"cost mismatches against the file's optimal lengths: {total}"
        )
    else:
        print(f"no queries; cost mismatches against the file's optimal lengths: {total}")
    return 1 if args.check and total else 0


def plan(args: argparse.Namespace) -> int:
    cells = _read(io.read_map, args.map)
    values: Any = cells
    if args.costs is not None:
        costs = _costs(args.costs)
        if costs.shape != cells.shape:
            raise InputError(f"{args.costs}: shape {costs.shape}, the map's is {cells.shape}")
        values = np.where(cells, costs.astype(np.float64), np.inf)
    s = _cell(args.start, "START", cells.shape)
    g = _cell(args.goal, "GOAL", cells.shape)
    _output(args.png)
    try:
        grid = _grid.Grid(values, connectivity=args.connectivity, corner_cutting=args.corner_cutting)
        r = grid.astar(s, g, algorithm=args.algorithm)
        angle = grid.theta_star(s, g) if args.any_angle else None
    except ValueError as e:
        raise InputError(str(e)) from None
    print(
        f"{Path(args.map).name}: {s} -> {g}, {args.connectivity} neighbours, "
        f"{'corner cutting' if args.corner_cutting else 'no corner cutting'}"
    )
    print(f"status {r.status}, cost {r.cost:.6f}, {len(r.path)} cells, {r.expansions} expansions")
    if angle is not None:
        print(
            f"any angle: status {angle.status}, cost {angle.cost:.6f}, {len(angle.waypoints)} waypoints, "
            f"{angle.expansions} expansions"
        )
    if args.png is not None:
        plt = _matplotlib()
        fig, ax = plt.subplots(figsize=(7, 7 * cells.shape[0] / max(cells.shape[1], 1) + 0.6))
        ax.imshow(~cells, cmap="Greys", vmin=0, vmax=1.6, interpolation="nearest")
        if len(r.path):
            ax.plot(r.path[:, 1], r.path[:, 0], color="tab:red", lw=1.5, label=f"path, cost {r.cost:.2f}")
        if angle is not None and len(angle.waypoints):
            w = angle.waypoints
            ax.plot(
                w[:, 1],
                w[:, 0],
                color="tab:purple",
                lw=1.5,
                marker="o",
                markersize=3,
                label=f"any angle, cost {angle.cost:.2f}",
            )
        ax.scatter([s[1]], [s[0]], color="tab:green", s=40, zorder=3, label="start")
        ax.scatter([g[1]], [g[0]], color="tab:blue", s=40, marker="s", zorder=3, label="goal")
        ax.set_title(f"{Path(args.map).name}: {r.status}, {len(r.path)} cells", fontsize=10)
        ax.set_xticks([])
        ax.set_yticks([])
        ax.legend(loc="upper right", fontsize=8)
        fig.tight_layout()
        try:
            _write(args.png, lambda: fig.savefig(args.png, dpi=100))
        finally:
            plt.close(fig)
        print(f"wrote {args.png}")
    return 0 if r.found else 1


def run_mapf(args: argparse.Namespace) -> int:
    cells = _read(io.read_map, args.map)
    if args.agents < 0:
        raise InputError(f"-n must be >= 0, got {args.agents}")
    if not args.time_limit >= 0:
        raise InputError(f"--time-limit must be >= 0 seconds, got {args.time_limit}")
    if args.max_iterations is not None and args.max_iterations < 0:
        raise InputError(f"--max-iterations must be >= 0, got {args.max_iterations}")
    if args.first and args.max_iterations is not None:
        raise InputError("give --first or --max-iterations, not both")
    if not 0 <= args.seed < 2**64:
        raise InputError(f"--seed must be from 0 to 2**64 - 1, got {args.seed}")
    scenario = _read(io.read_scenario, args.scen, args.agents)
    if len(scenario.starts) and scenario.shape != cells.shape:
        raise InputError(
            f"{args.scen}: the rows are for a {scenario.shape[1]} x {scenario.shape[0]} map, "
            f"{args.map} is {cells.shape[1]} x {cells.shape[0]}"
        )
    _output(args.gif)
    grid = _grid.Grid(cells, connectivity=4)
    began = time.perf_counter()
    try:
        sol = mapf.solve(
            grid,
            scenario.starts,
            scenario.goals,
            algorithm=args.algorithm,
            time_limit=args.time_limit,
            seed=args.seed,
            max_iterations=0 if args.first else args.max_iterations,
        )
    except ValueError as e:
        raise InputError(f"{args.scen}: {e}") from None
    print(
        f"{Path(args.map).name}, {args.agents} agents of {Path(args.scen).name}, {sol.algorithm}, "
        f"time limit {args.time_limit:g} s"
    )
    print(
        f"status {sol.status}, sum of costs {sol.sum_of_costs}, lower bound {sol.lower_bound}, "
        f"makespan {sol.makespan}, first solution after {sol.time_to_first_solution:.3f} s, "
        f"{sol.iterations} improvement steps, {time.perf_counter() - began:.3f} s in all"
    )
    if sol.solved and args.gif is not None:
        began = time.perf_counter()
        try:
            _write(args.gif, lambda: mapf.write_gif(args.gif, cells, sol.paths, scenario.goals))
        except ImportError as e:
            raise InputError(str(e)) from None
        print(f"wrote {args.gif} ({time.perf_counter() - began:.1f} s)")
    return 0 if sol.solved else 1


def run_sweep(args: argparse.Namespace) -> int:
    from . import bench

    _check_file(args.config)
    try:
        if args.list:
            for run in bench.plan_runs(args.config):
                print(f"{run.kind} {run.map} {run.scenario} agents={run.agents} solver={run.solver} seed={run.seed}")
            return 0
        if args.plots_only:
            cfg = bench._config(args.config)
            table = Path(args.out) if args.out else cfg.out
            _check_file(str(table))
            for path in bench.plot(table, bench._plots_dir(cfg, table)):
                print(f"wrote {path}")
            return 0
        result = bench.sweep(args.config, out=args.out, scheduler=args.scheduler, workers=args.workers)
    except (ValueError, TypeError) as e:
        raise InputError(f"{args.config}: {e}") from None
    except OSError as e:
        raise InputError(f"{e.filename or args.config}: {e.strerror or e}") from None
    except ImportError as e:
        raise InputError(f"sweeps need Dask: pip install 'dask[distributed]' ({e})") from None
    print(
        f"{result.table}: {result.ran} runs done now ({result.not_solved} not solved), "
        f"{result.skipped} already in the table"
    )
    for path in result.plots:
        print(f"wrote {path}")
    return 0


def parser() -> argparse.ArgumentParser:
    ap = argparse.ArgumentParser(prog="gridsearch", description="Grid path search from the command line.")
    sub = ap.add_subparsers(dest="command", required=True, metavar="COMMAND")
    p = sub.add_parser(
        "scen",
        help="run every query of a Moving AI scenario file and check the optimal lengths",
        description="Runs every query of a Moving AI scenario file (8 neighbours, octile steps) "
        "and prints one row per bucket.",
    )
    p.add_argument("file", help="the .scen file")
    p.add_argument("--map", help="the .map file (default: the one the rows name, beside the scenario)")
    p.add_argument("--algorithm", choices=_grid.ALGORITHMS, default="auto")
    p.add_argument(
        "--corner-cutting",
        action="store_true",
        help="allow diagonal moves beside blocked cells (the Moving AI lengths assume not)",
    )
    p.add_argument("--check", action="store_true", help="exit with status 1 on any cost mismatch")
    p.add_argument("--summary", action="store_true", help="print the one-line summary only, not the row per bucket")
    p.set_defaults(run=scen)
    p = sub.add_parser(
        "plan", help="one query on a map: its cost, length and a picture", description="Plans one path on a map file."
    )
    p.add_argument("map", help="the .map file")
    p.add_argument("start", metavar="START", help="ROW,COLUMN")
    p.add_argument("goal", metavar="GOAL", help="ROW,COLUMN")
    p.add_argument("--connectivity", type=int, choices=(4, 8), default=8)
    p.add_argument("--corner-cutting", action="store_true")
    p.add_argument("--algorithm", choices=_grid.ALGORITHMS, default="auto")
    p.add_argument("--costs", help="a .npy array of cell costs of the map's shape (blocked cells stay blocked)")
    p.add_argument(
        "--any-angle",
        action="store_true",
        help="also plan an any-angle path (Lazy Theta*: straight segments between cell centres)",
    )
    p.add_argument("--png", help="write a picture of the path here")
    p.set_defaults(run=plan)
    p = sub.add_parser(
        "mapf",
        help="solve a multi-agent instance: the first N agents of a scenario",
        description="Solves the first N agents of a scenario on a map (4 neighbours and wait).",
    )
    p.add_argument("map", help="the .map file")
    p.add_argument("scen", help="the .scen file")
    p.add_argument("-n", dest="agents", type=int, required=True, help="the number of agents")
    p.add_argument("--algorithm", choices=mapf.SOLVERS, default="lacam")
    p.add_argument("--time-limit", type=float, default=10.0, help="seconds (default 10)")
    p.add_argument("--seed", type=int, default=0)
    p.add_argument(
        "--first", action="store_true", help="stop at the first plan (lacam improves it until the time limit otherwise)"
    )
    p.add_argument("--max-iterations", type=int, help="stop after this many improvement steps after the first plan")
    p.add_argument(
        "--gif", help="write an animation of the plan here (a pixel or more per cell, agents as coloured cells)"
    )
    p.set_defaults(run=run_mapf)
    p = sub.add_parser(
        "sweep",
        help="run a benchmark sweep on a Dask cluster into one table, and plot it",
        description="Runs every run a sweep config (TOML or JSON) describes that its table does not have yet, "
        "each in its own process with a memory limit, on a local Dask cluster or a running scheduler; "
        "appends a row per run to the table (CSV) and draws the plots.",
    )
    p.add_argument("config", help="the sweep's config (.toml or .json)")
    p.add_argument("--out", help="the table (default: the config's out)")
    p.add_argument("--scheduler", help="a running Dask scheduler's address (default: a local cluster)")
    p.add_argument("--workers", type=int, help="the local cluster's worker processes (default: one per core)")
    p.add_argument("--list", action="store_true", help="list the runs, do nothing")
    p.add_argument("--plots-only", action="store_true", help="draw the plots of the table as it is, run nothing")
    p.set_defaults(run=run_sweep)
    return ap


def main(argv: Sequence[str] | None = None) -> int:
    args = parser().parse_args(argv)
    try:
        return int(args.run(args))
    except InputError as e:
        print(f"gridsearch {args.command}: {e}", file=sys.stderr)
        return USAGE_ERROR
    except MemoryError as e:
        print(f"gridsearch {args.command}: out of memory{': ' + str(e) if str(e) else ''}", file=sys.stderr)
        return USAGE_ERROR
    except KeyboardInterrupt:
        print(f"gridsearch {args.command}: interrupted", file=sys.stderr)
        return 130
