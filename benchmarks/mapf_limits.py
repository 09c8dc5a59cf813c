"""How far past its time limit each multi-agent solver returns.

    .venv/bin/python benchmarks/mapf_limits.py [--before DIR] [--write | --out FILE]

Every solver on hard random instances of the MAPF benchmark maps of
`../shared/mapf/` (distinct random starts and goals in the largest region,
`gridsearch.bench.random_instance`, seed 0), with time limits of 1 and 3
seconds: the wall time of `mapf.solve` minus the limit, against what a
caller may expect (2 % of the limit + 50 ms). Each case runs in a child
process of its own. `--before DIR`: also the same cases with the package
installed in DIR (an older build), in a column beside.
"""

from __future__ import annotations

import argparse
import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

from gridsearch import bench, io

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tables  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
SHARED = ROOT.parent / "shared" / "mapf"
CASES = [("warehouse-20-40-10-2-2", 1000), ("room-64-64-8", 1600), ("random-32-32-10", 400), ("maze-32-32-4", 300)]
SOLVERS = ("lacam", "pibt", "ecbs", "cbs")
LIMITS = (1.0, 3.0)

# The instance comes as a file (an older build may lack bench.random_instance).
CHILD = r"""
import json, sys, time
import numpy as np
import gridsearch
from gridsearch import mapf
instance, algorithm, limit = np.load(sys.argv[1]), sys.argv[2], float(sys.argv[3])
cells, starts, goals = instance["cells"], instance["starts"], instance["goals"]
grid = gridsearch.Grid(cells, connectivity=4)
began = time.perf_counter()
sol = mapf.solve(grid, starts, goals, algorithm=algorithm, time_limit=limit)
print(json.dumps(dict(status=sol.status, wall=time.perf_counter() - began)))
"""


def run(instance: Path, algorithm: str, limit: float, build: str | None) -> dict:
    env = dict(os.environ)
    if build is not None:
        env["PYTHONPATH"] = build
    out = subprocess.run(
        [sys.executable, "-c", CHILD, str(instance), algorithm, str(limit)],
        capture_output=True,
        text=True,
        check=True,
        env=env,
        cwd=ROOT.parent if build is not None else None,  # the older build's own package, not src/
    )
    return json.loads(out.stdout)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--before", help="a folder holding an older build of the package (pip install --target)")
    tables.add_arguments(ap, "mapf_limits")
    args = ap.parse_args()
    before = args.before is not None
    lines = [
        f"Run {datetime.date.today()} on {platform.machine()}, Python {platform.python_version()}, "
        f"`benchmarks/mapf_limits.py{' --before DIR' if before else ''}`. Each case in a child process of its own; "
        "overrun = wall time of `mapf.solve` - the time limit; allowed = 2 % of the limit + 50 ms.",
        "",
        "| map | agents | solver | limit (s) | status | overrun (ms) |"
        + (" overrun before (ms) |" if before else "")
        + " allowed (ms) |",
        "|---|---:|---|---:|---|---:|" + ("---:|" if before else "") + "---:|",
    ]
    worst = 0.0
    folder = Path(tempfile.mkdtemp())
    for name, n in CASES:
        cells = io.read_map(SHARED / f"{name}.map")
        starts, goals = bench.random_instance(cells, n, 0)
        instance = folder / f"{name}-{n}.npz"
        np.savez(instance, cells=cells, starts=starts, goals=goals)
        for algorithm in SOLVERS:
            for limit in LIMITS:
                r = run(instance, algorithm, limit, None)
                over = (r["wall"] - limit) * 1e3
                allowed = (0.02 * limit + 0.05) * 1e3
                worst = max(worst, over / allowed)
                row = f"| {name} | {n:,} | {algorithm} | {limit:g} | {r['status']} | {over:+.0f} |"
                if before:
                    old = run(instance, algorithm, limit, args.before)
                    row += f" {(old['wall'] - limit) * 1e3:+.0f} |"
                lines.append(row + f" {allowed:.0f} |")
                print(lines[-1], flush=True)
    lines += ["", f"Largest overrun: {worst:.2f} of what is allowed."]
    tables.write(args, "mapf_limits", "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
