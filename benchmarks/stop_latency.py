"""How soon Ctrl-C stops a running search: SIGINT a quarter of a second into
a long call in a child process, the time until the child has its
KeyboardInterrupt, best and worst of --tries. The tests only check that a
stop comes at all (well before the call would end); how fast it comes is
measured here. For the multi-agent solvers on many agents, also how far past
its time limit each one returns, and Ctrl-C in each phase: while the agents'
distances are grown (0.25 s in), and in the search or improvement (3 s in).

Usage: .venv/bin/python benchmarks/stop_latency.py [--tries 5] [--agents 1000 5000]
"""

from __future__ import annotations

import argparse
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from helpers import interrupt_child, planner_child  # noqa: E402

CASES = [
    ("Grid.astar (A*)", "planner.astar((0, 0), (5998, 0), algorithm='astar')"),
    ("Grid.focal", "planner.focal((0, 0), (5998, 0), w=1.5)"),
    ("Grid.distance_field_batch, 8 fields", "planner.distance_field_batch([(0, 0)] * 8, threads=2)"),
    (
        "Grid.astar_batch, 1024 rows, threads=1024",
        "planner.astar_batch(np.array([[0, 0, 1000, 0]] * 1024), threads=1024)",
    ),
    ("Grid.descend, 18M cells", "planner.descend(planner.distance_field((5998, 0), reverse=True), (0, 0))"),
]


# Jump point search on a pillar field (a blocked cell every third row and
# column, 4500 x 4500) whose far corner is walled in.
JUMPS = [
    ("Grid.astar (jump point search)", "planner.astar((1, 1), (4499, 4499), algorithm='jps')"),
    ("Grid.astar (precomputed jumps)", "tabled.astar((1, 1), (4499, 4499), algorithm='jps')"),
]
PILLARS = "planner = gridsearch.Grid(pillars(4500)); tabled = gridsearch.Grid(pillars(4500), precompute_jumps=True)"

# Multi-agent solvers on 300 agents of an open 40 x 40 grid, 120 s limit.
AGENTS = [
    ("mapf.solve lacam", "mapf.solve(grid, free[pick[:300]], free[pick[300:]], time_limit=120)"),
    ("mapf.solve ecbs", "mapf.solve(grid, free[pick[:300]], free[pick[300:]], algorithm='ecbs', time_limit=120)"),
]
FIELD = (
    "from gridsearch import mapf; grid = gridsearch.Grid(np.ones((40, 40), bool), connectivity=4); "
    "free = np.argwhere(np.ones((40, 40), bool)); pick = np.random.default_rng(0).choice(1600, 600, replace=False)"
)

# Many agents on a 512 x 512 map with 10 % of its cells blocked, random
# starts and goals in its largest 4-connected region (seed 0).
SOLVERS = ("lacam", "pibt", "ecbs", "cbs")


def many(agents: int) -> str:
    return (
        "from gridsearch import mapf; from scipy import ndimage; rng = np.random.default_rng(0); "
        "cells = rng.random((512, 512)) > 0.1; parts, _ = ndimage.label(cells); "
        "cells = parts == np.bincount(parts.ravel())[1:].argmax() + 1; "
        "grid = gridsearch.Grid(cells, connectivity=4); "
        f"free = np.argwhere(cells); pick = rng.choice(len(free), {2 * agents}, replace=False); "
        f"starts, goals = free[pick[:{agents}]], free[pick[{agents}:]]"
    )


def overrun(agents: int, solver: str, limit: float, threads: int) -> tuple[float, str]:
    """Seconds past `limit` that mapf.solve returned, and its status (in a child)."""
    code = (
        f"import time, numpy as np, gridsearch\n{many(agents)}\nt = time.perf_counter()\n"
        f"s = mapf.solve(grid, starts, goals, algorithm={solver!r}, time_limit={limit}, threads={threads})\n"
        "print(time.perf_counter() - t, s.status)"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]) - limit, out[1]


def agents_table(counts: list[int], tries: int) -> None:
    print(
        "| solver, agents | over 0.01 s limit, ms | over 2 s limit, ms | over 2 s, threads=2, ms "
        "| Ctrl-C at 0.25 s, ms | Ctrl-C at 3 s, ms |"
    )
    print("|---|---:|---:|---:|---:|---:|")
    for agents in counts:
        for solver in SOLVERS:
            cells = []
            for limit, threads in ((0.01, 1), (2.0, 1), (2.0, 2)):
                late, status = max(overrun(agents, solver, limit, threads) for _ in range(max(1, tries // 2)))
                cells.append(f"{late * 1e3:.0f} ({status})")
            for delay in (0.25, 3.0):
                call = f"mapf.solve(grid, starts, goals, algorithm={solver!r}, time_limit=600)"
                code = planner_child(call, "1", many(agents))
                try:
                    times = [interrupt_child(code, delay=delay)[1] * 1e3 for _ in range(max(1, tries // 2))]
                    cells.append(f"{max(times):.0f}")
                except AssertionError:  # the call ended before the signal
                    cells.append("ended first")
            print(f"| {solver}, {agents} | " + " | ".join(cells) + " |", flush=True)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tries", type=int, default=5)
    ap.add_argument("--agents", type=int, nargs="*", default=[1000, 5000])
    ap.add_argument("--only-agents", action="store_true", help="only the many-agent table")
    args = ap.parse_args()
    if args.only_agents:
        agents_table(args.agents, args.tries)
        return
    print("| call (6000 x 6000 serpentine) | best ms | worst ms |")
    print("|---|---:|---:|")
    for name, call in CASES:
        code = planner_child(call, "1")
        times = [interrupt_child(code)[1] * 1e3 for _ in range(args.tries)]
        print(f"| {name} | {min(times):.1f} | {max(times):.1f} |", flush=True)
    print()
    print("| call (4500 x 4500 pillar field) | best ms | worst ms |")
    print("|---|---:|---:|")
    for name, call in JUMPS:
        times = [interrupt_child(planner_child(call, "1", PILLARS))[1] * 1e3 for _ in range(args.tries)]
        print(f"| {name} | {min(times):.1f} | {max(times):.1f} |", flush=True)
    print()
    print("| call (300 agents, 40 x 40 open grid) | best ms | worst ms |")
    print("|---|---:|---:|")
    for name, call in AGENTS:
        times = [interrupt_child(planner_child(call, "1", FIELD))[1] * 1e3 for _ in range(args.tries)]
        print(f"| {name} | {min(times):.1f} | {max(times):.1f} |", flush=True)
    print()
    agents_table(args.agents, args.tries)


if __name__ == "__main__":
    main()
