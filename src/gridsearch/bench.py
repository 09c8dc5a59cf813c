"""Benchmark sweeps: every run of a benchmark (maps, scenario files or random
instances, agent counts, solvers, seeds) on a Dask cluster, into one table.

A sweep is described by a TOML or JSON file, or a dict with the same keys:

```toml
kind = "mapf"                            # or "single": Moving AI scenario files
maps = ["../shared/mapf/*.map"]          # random instances on these maps (globs) ...
scenarios = []                           # ... and/or the first N agents of these scenario files
agents = [50, 100, 200]                  # N
solvers = ["lacam", "pibt"]              # mapf.SOLVERS; "single": "auto", "astar", "jps"
seeds = [0, 1]                           # random instances: one each; the solver's seed
time_limit = 10.0                        # seconds per run (mapf)
memory_limit = "2 GiB"                   # per run
out = "sweep.csv"                        # the table; relative paths are the config's folder's
plots = true                             # beside the table (TABLE-plots/), a folder, or false
```

Every run is done in its own process, started by a Dask worker, with the
memory limit on its address space: a crash, an exhausted memory or a hung
run is one row with that status, never a lost sweep. Rows are appended to
the table (CSV) as runs end; a sweep run again skips the runs that have a
row. `plot` draws the table's curves as PNG files.

Statuses: a solver's ("solved", "timeout", "unsolvable"); for single-agent
runs "solved" (every cost equal to the file's optimal length) or
"mismatch"; and "out_of_memory", "crashed" (the process died: the reason
says how), "killed" (it ran past its time limit by far), "error" (it
raised: the reason says what), "lost" (the cluster lost it).
"""

from __future__ import annotations

import csv
import glob
import importlib
import json
import math
import os
import resource
import signal
import subprocess
import sys
import time
import warnings
from collections.abc import Callable, Mapping
from dataclasses import asdict, dataclass, field
from pathlib import Path
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _args, io, mapf
from ._grid import ALGORITHMS, Grid
from ._progress import Progress

__all__ = ["COLUMNS", "Run", "SweepResult", "plan_runs", "plot", "random_instance", "read_table", "sweep"]

COLUMNS = (
    "kind",
    "map",
    "scenario",
    "agents",
    "solver",
    "seed",
    "time_limit",
    "status",
    "sum_of_costs",
    "lower_bound",
    "makespan",
    "first_solution_s",
    "wall_s",
    "peak_memory_mb",
    "iterations",
    "mean_query_us",
    "reason",
)
"""The table's columns, in order. A run is identified by the first seven."""

KINDS = ("mapf", "single")
DEFAULT_MEMORY_LIMIT = 2 << 30
"""Bytes of address space a run may take unless the config says otherwise."""

_UNITS = {"": 1, "b": 1, "kb": 10**3, "mb": 10**6, "gb": 10**9, "kib": 2**10, "mib": 2**20, "gib": 2**30}


@dataclass(frozen=True)
class Run:
    """One run of a sweep: a solver on an instance. For "single" runs,
    `agents` is the number of queries of the scenario file and `seed` is 0."""

    kind: str
    map: str
    scenario: str  # a scenario file, or "random-SEED" for a random instance
    agents: int
    solver: str
    seed: int
    time_limit: float
    # The folder that `map` and `scenario` are relative to (the config's):
    # not part of the run's identity, so that a table resumes from anywhere.
    root: str = field(default="", compare=False)

    def key(self) -> tuple[str, ...]:
        return tuple(str(getattr(self, c)) for c in COLUMNS[:7])

    def path(self, name: str) -> Path:
        return Path(self.root) / name


class SweepResult(NamedTuple):
    """What a sweep did: the table, the runs done now, those skipped because
    the table had them, the runs done now that did not end "solved", and the
    plots written."""

    table: Path
    ran: int
    skipped: int
    not_solved: int
    plots: list[Path]


# -- the configuration --------------------------------------------------------


def _bytes(value: Any) -> int:
    if isinstance(value, (int, np.integer)) and not isinstance(value, bool):
        n = int(value)
    elif isinstance(value, str):
        text = value.strip().lower().replace(" ", "")
        digits = text.rstrip("abcdefghijklmnopqrstuvwxyz")
        unit = text[len(digits) :]
        if unit not in _UNITS or not digits:
            raise ValueError(f"memory_limit must be bytes or a size such as '2 GiB', got {value!r}")
        try:
            n = int(float(digits) * _UNITS[unit])
        except ValueError:
            raise ValueError(f"memory_limit must be bytes or a size such as '2 GiB', got {value!r}") from None
    else:
        raise TypeError(f"memory_limit must be bytes or a size such as '2 GiB', got {type(value).__name__}")
    if n < 64 << 20:
        raise ValueError(f"memory_limit must be at least 64 MiB (a Python process needs that), got {value!r}")
    return n


def _load(config: Any) -> tuple[dict[str, Any], Path]:
    """The config as a dict and the folder its relative paths are in."""
    if isinstance(config, Mapping):
        return dict(config), Path.cwd()
    if not isinstance(config, (str, os.PathLike)):
        raise TypeError(f"config must be a dict or a TOML or JSON file, got {type(config).__name__}")
    path = Path(config)
    text = path.read_text()
    if path.suffix == ".json":
        try:
            data = json.loads(text)
        except json.JSONDecodeError as e:
            raise ValueError(f"{path}, line {e.lineno}: {e.msg}") from None
    else:
        if sys.version_info >= (3, 11):
            import tomllib

            try:
                data = tomllib.loads(text)
            except tomllib.TOMLDecodeError as e:
                raise ValueError(f"{path}: {e}") from None
        else:
            raise ValueError(f"{path}: TOML needs Python 3.11 or later; write the config as JSON")
    if not isinstance(data, dict):
        raise ValueError(f"{path}: the config must be a table of keys, got {type(data).__name__}")
    return data, path.parent


_KEYS = {
    "kind",
    "maps",
    "scenarios",
    "agents",
    "solvers",
    "seeds",
    "time_limit",
    "memory_limit",
    "out",
    "plots",
    "corner_cutting",
}


def _strings(data: dict[str, Any], key: str) -> list[str]:
    value = data.get(key, [])
    if isinstance(value, str):
        value = [value]
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise TypeError(f"{key} must be a list of strings, got {value!r}")
    return list(value)


def _integers(data: dict[str, Any], key: str, default: list[int], least: int) -> list[int]:
    value = data.get(key, default)
    if isinstance(value, int) and not isinstance(value, bool):
        value = [value]
    if not isinstance(value, list) or not all(isinstance(v, int) and not isinstance(v, bool) for v in value):
        raise TypeError(f"{key} must be a list of integers, got {value!r}")
    if any(v < least for v in value):
        raise ValueError(f"{key} must be integers >= {least}, got {value!r}")
    return sorted(set(value))


def _files(patterns: list[str], base: Path, key: str) -> list[Path]:
    found: list[Path] = []
    for pattern in patterns:
        full = pattern if os.path.isabs(pattern) else str(base / pattern)
        # As written: relative to the config's folder when the pattern is.
        matched = sorted(
            Path(os.path.normpath(p if os.path.isabs(pattern) else os.path.relpath(p, base))) for p in glob.glob(full)
        )
        if not matched:
            raise ValueError(f"{key}: {pattern!r} matches no file")
        found += [p for p in matched if p not in found]
    return found


@dataclass(frozen=True)
class _Config:
    kind: str
    runs: list[Run]
    memory_limit: int
    out: Path
    plots: Path | bool  # a folder, or whether to draw them beside the table
    corner_cutting: bool


def _map_of(scenario: Path, base: Path) -> Path:
    """The map a scenario file's rows name, beside it (as `gridsearch scen`
    finds it), relative to the same folder as the scenario."""
    name = io.read_scenario(base / scenario, 1).map
    for candidate in (scenario.parent / name, scenario.parent / Path(name).name):
        if name and (base / candidate).is_file():
            return Path(os.path.normpath(candidate))
    raise ValueError(f"{scenario}: the map its rows name ({name!r}) is not beside it")


def _config(config: Any) -> _Config:
    data, base = _load(config)
    unknown = sorted(set(data) - _KEYS)
    if unknown:
        raise ValueError(f"unknown config keys {unknown}; known: {sorted(_KEYS)}")
    kind = data.get("kind", "mapf")
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {KINDS}, got {kind!r}")
    solvers = _strings(data, "solvers") or (["lacam"] if kind == "mapf" else ["auto"])
    allowed = mapf.SOLVERS if kind == "mapf" else ALGORITHMS
    for s in solvers:
        if s not in allowed:
            raise ValueError(f"solvers: {s!r} is not one of {allowed} (kind {kind!r})")
    time_limit = data.get("time_limit", 10.0)
    if isinstance(time_limit, bool) or not isinstance(time_limit, (int, float)) or not 0 <= time_limit < math.inf:
        raise ValueError(f"time_limit must be seconds >= 0, got {time_limit!r}")
    time_limit = float(time_limit)
    memory = _bytes(data.get("memory_limit", DEFAULT_MEMORY_LIMIT))
    maps = _files(_strings(data, "maps"), base, "maps")
    scenarios = _files(_strings(data, "scenarios"), base, "scenarios")
    corner_cutting = data.get("corner_cutting", False)
    if not isinstance(corner_cutting, bool):
        raise TypeError(f"corner_cutting must be true or false, got {corner_cutting!r}")
    runs: list[Run] = []
    root = str(base.resolve())
    if kind == "mapf":
        agents = _integers(data, "agents", [], 1)
        seeds = _integers(data, "seeds", [0], 0)
        if not agents:
            raise ValueError("agents: give the agent counts to run, e.g. agents = [50, 100]")
        if not maps and not scenarios:
            raise ValueError("give maps (random instances) or scenarios (scenario files), or both")
        for m in maps:
            room = int(_largest_region(io.read_map(base / m)).sum())  # the agents that fit it
            for seed in seeds:
                for n in (n for n in agents if n <= room):
                    runs += [Run(kind, str(m), f"random-{seed}", n, s, seed, time_limit, root) for s in solvers]
        for scen in scenarios:
            rows = len(io.read_scenario(base / scen).starts)
            m = _map_of(scen, base)
            for seed in seeds:
                for n in (n for n in agents if n <= rows):
                    runs += [Run(kind, str(m), str(scen), n, s, seed, time_limit, root) for s in solvers]
    else:
        if maps:
            raise ValueError("maps: a single-agent sweep runs scenario files; give them as scenarios")
        if not scenarios:
            raise ValueError("scenarios: give the Moving AI scenario files to run")
        for scen in scenarios:
            rows = len(io.read_scenario(base / scen).starts)
            m = _map_of(scen, base)
            runs += [Run(kind, str(m), str(scen), rows, s, 0, 0.0, root) for s in solvers]
    out = Path(data.get("out", "sweep.csv"))
    out = out if out.is_absolute() else base / out
    plots = data.get("plots", True)  # true: beside the table, TABLE-plots/
    if not isinstance(plots, (bool, str)) or plots == "":
        raise TypeError(f"plots must be a folder or true or false, got {plots!r}")
    plots_dir = plots if isinstance(plots, bool) else (Path(plots) if Path(plots).is_absolute() else base / plots)
    return _Config(kind, runs, memory, out, plots_dir, corner_cutting)


def plan_runs(config: Any) -> list[Run]:
    """The runs a config describes, in order (maps, seeds, agents, solvers;
    then scenario files). Agent counts that do not fit a map's largest
    region, or beyond a scenario file's rows, are left out."""
    return _config(config).runs


# -- instances ---------------------------------------------------------------


def random_instance(
    walkable: npt.ArrayLike, agents: int, seed: int = 0
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """Random starts and goals ((agents, 2) arrays of (row, column)) for a
    multi-agent instance: distinct starts and distinct goals, all in the
    largest 4-connected region of walkable cells, so that every agent can
    reach its goal. The instances of one seed are nested: the first n agents
    of a larger instance are the instance of n agents."""
    cells = np.asarray(walkable, dtype=bool)
    if cells.ndim != 2:
        raise ValueError(f"walkable must be a 2D bool array, got {cells.ndim} dimensions")
    agents = _args.count(agents, "agents")
    region = _largest_region(cells)
    free = np.argwhere(region)
    if agents > len(free):
        raise ValueError(f"{agents} agents do not fit the {len(free)} cells of the map's largest region")
    rng = np.random.default_rng(seed)
    starts = free[rng.permutation(len(free))[:agents]]
    goals = free[rng.permutation(len(free))[:agents]]
    return starts.astype(np.int64), goals.astype(np.int64)


def _largest_region(cells: npt.NDArray[np.bool_]) -> npt.NDArray[np.bool_]:
    grid = Grid(cells, connectivity=4)
    left = cells.copy()
    best = np.zeros_like(cells)
    while left.sum() > best.sum():
        first = np.unravel_index(int(np.argmax(left)), cells.shape)
        region = np.isfinite(grid.distance_field(tuple(int(v) for v in first)))
        left &= ~region
        if region.sum() > best.sum():
            best = region
    return best


# -- one run, in its own process ------------------------------------------------


# The run process's first lines: its address space limited, and its death
# asked for when the worker that started it dies; then this module's child.
_BOOT = """
import resource, signal, sys
limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
except (OSError, AttributeError):
    pass
from gridsearch.bench import _child
sys.exit(_child())
"""


# What a process that ran out of its address space says as it dies.
_OUT_OF_MEMORY = ("MemoryError", "std::bad_alloc", "Memory allocation", "Cannot allocate memory", "out of memory")


def _execute(run: Run, memory_limit: int, corner_cutting: bool) -> dict[str, Any]:
    """Does one run in a child process and returns its row."""
    row: dict[str, Any] = {**asdict(run)}
    request = json.dumps({"run": asdict(run), "memory_limit": memory_limit, "corner_cutting": corner_cutting})
    # A run that takes far longer than its limit (a hang) is killed.
    deadline = (run.time_limit * 1.5 + 120) if run.kind == "mapf" else 4 * 3600
    env = {**os.environ, "OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1", "MKL_NUM_THREADS": "1"}
    began = time.perf_counter()
    proc = subprocess.Popen(
        [sys.executable, "-c", _BOOT, str(memory_limit)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=env,
    )
    try:
        out, err = proc.communicate(request, timeout=deadline)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        row.update(status="killed", wall_s=time.perf_counter() - began, reason=f"still running after {deadline:g} s")
        return row
    row["wall_s"] = time.perf_counter() - began
    if proc.returncode == 0 and out.strip():
        row.update(json.loads(out.strip().splitlines()[-1]))
        return row
    tail = err.strip().splitlines()[-1] if err.strip() else ""
    if proc.returncode < 0:
        name = signal.Signals(-proc.returncode).name
        row.update(status="crashed", reason=f"killed by {name}" + (f": {tail}" if tail else ""))
    elif any(sign in err for sign in _OUT_OF_MEMORY):
        row.update(status="out_of_memory", reason=tail[:300])
    else:
        row.update(status="crashed", reason=f"exit status {proc.returncode}" + (f": {tail[:300]}" if tail else ""))
    return row


def _child() -> int:
    """The run process: reads the request on stdin, prints its row's
    measured fields as one JSON line."""
    request = json.loads(sys.stdin.read())
    run = Run(**request["run"])
    try:
        fields_ = _measure(run, request["memory_limit"], request["corner_cutting"])
    except MemoryError as e:
        fields_ = {"status": "out_of_memory", "reason": str(e)[:300] or "MemoryError"}
    except Exception as e:  # a row that says what went wrong
        fields_ = {"status": "error", "reason": f"{type(e).__name__}: {e}"[:300]}
    fields_["peak_memory_mb"] = round(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, 1)
    print(json.dumps(fields_))
    return 0


def _measure(run: Run, memory_limit: int, corner_cutting: bool) -> dict[str, Any]:
    cells = io.read_map(run.path(run.map))
    if run.kind == "mapf":
        if run.scenario.startswith("random-"):
            starts, goals = random_instance(cells, run.agents, run.seed)
        else:
            scenario = io.read_scenario(run.path(run.scenario), run.agents)
            starts, goals = scenario.starts, scenario.goals
        grid = Grid(cells, connectivity=4)
        began = time.perf_counter()
        sol = mapf.solve(
            grid,
            starts,
            goals,
            algorithm=run.solver,
            time_limit=run.time_limit,
            seed=run.seed,
            memory_limit=max(1 << 20, memory_limit // 2),
        )
        took = time.perf_counter() - began
        return {
            "status": sol.status,
            "sum_of_costs": sol.sum_of_costs,
            "lower_bound": sol.lower_bound,
            "makespan": sol.makespan,
            "first_solution_s": round(sol.time_to_first_solution, 6),
            "iterations": sol.iterations,
            "solve_s": took,
        }
    scenario = io.read_scenario(run.path(run.scenario))
    grid = Grid(cells, connectivity=8, corner_cutting=corner_cutting)
    total, mismatches = 0.0, 0
    began = time.perf_counter()
    for s, g, best in zip(scenario.starts, scenario.goals, scenario.optimal):
        r = grid.astar((int(s[0]), int(s[1])), (int(g[0]), int(g[1])), algorithm=run.solver)
        total += r.cost
        if not math.isclose(r.cost, best, rel_tol=1e-6, abs_tol=1e-4):
            mismatches += 1
    took = time.perf_counter() - began
    n = len(scenario.starts)
    return {
        "status": "solved" if mismatches == 0 else "mismatch",
        "sum_of_costs": round(total, 6),
        "lower_bound": round(float(scenario.optimal.sum()), 6),
        "mean_query_us": round(took / max(1, n) * 1e6, 3),
        "reason": f"{mismatches} costs differ from the file's optimal lengths" if mismatches else "",
    }


# -- the table ---------------------------------------------------------------


def read_table(path: str | os.PathLike[str]) -> list[dict[str, str]]:
    """The rows of a sweep's table (a line cut short by a crash is left out)."""
    path = Path(path)
    if not path.exists():
        return []
    with path.open(newline="") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header is None:
            return []
        if tuple(header) != COLUMNS:
            raise ValueError(f"{path}: not a sweep table (its columns are {header[:4]}...)")
        return [dict(zip(COLUMNS, row)) for row in reader if len(row) == len(COLUMNS)]


def _open_table(path: Path) -> Any:
    """The table opened for appending: the header written if it is new, a
    last line cut short by a crash removed."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.stat().st_size:
        data = path.read_bytes()
        if not data.endswith(b"\n"):
            path.write_bytes(data[: data.rfind(b"\n") + 1])
    new = not path.exists() or path.stat().st_size == 0
    f = path.open("a", newline="")
    if new:
        csv.writer(f).writerow(COLUMNS)
        f.flush()
    return f


def _cell_text(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(round(value, 6))
    return str(value)


# -- the sweep ---------------------------------------------------------------


def sweep(
    config: Any,
    *,
    out: str | os.PathLike[str] | None = None,
    scheduler: str | None = None,
    workers: int | None = None,
    progress: bool = True,
    plots: bool = True,
    on_row: Callable[[dict[str, Any]], None] | None = None,
) -> SweepResult:
    """Runs every run of `config` (a TOML or JSON file, or a dict) that the
    table does not have yet, on a Dask cluster, appending a row per run as
    it ends; then draws the plots (unless plots=False).

    out: the table (CSV), instead of the config's. scheduler: the address of
    a running Dask scheduler ("tcp://host:8786"); None starts a local
    cluster of `workers` processes (default: one per core), one thread
    each. progress: a progress bar on a terminal. on_row: called with each
    new row as it is written.
    """
    # Dask is optional (the batch extra): found when a sweep runs.
    distributed: Any = importlib.import_module("dask.distributed")
    Client, LocalCluster, as_completed = distributed.Client, distributed.LocalCluster, distributed.as_completed

    cfg = _config(config)
    table = Path(out) if out is not None else cfg.out
    done = {tuple(r[c] for c in COLUMNS[:7]) for r in read_table(table)}
    todo = [run for run in cfg.runs if run.key() not in done]
    skipped = len(cfg.runs) - len(todo)
    not_solved = 0
    if todo:
        if workers is not None and (isinstance(workers, bool) or not isinstance(workers, int) or workers < 1):
            raise ValueError(f"workers must be an integer >= 1, got {workers!r}")
        cluster = None
        if scheduler is None:
            n = workers or len(os.sched_getaffinity(0))
            cluster = LocalCluster(
                n_workers=n, threads_per_worker=1, processes=True, dashboard_address=":0", memory_limit=0
            )
        client = Client(scheduler if scheduler is not None else cluster)
        bar = Progress(len(todo), "runs") if progress else None
        try:
            futures = {
                client.submit(_execute, run, cfg.memory_limit, cfg.corner_cutting, pure=False, key=f"run-{k}"): run
                for k, run in enumerate(todo)
            }
            with _open_table(table) as f:
                writer = csv.writer(f)
                for count, future in enumerate(as_completed(futures), 1):
                    run = futures[future]
                    try:
                        row = future.result()
                    except Exception as e:  # the cluster lost it (a worker died over and over)
                        row = {**asdict(run), "status": "lost", "reason": f"{type(e).__name__}: {e}"[:300]}
                    row.pop("solve_s", None)
                    writer.writerow([_cell_text(row.get(c)) for c in COLUMNS])
                    f.flush()
                    not_solved += row.get("status") != "solved"
                    if on_row is not None:
                        on_row(row)
                    if bar is not None:
                        bar(count)
        finally:
            if bar is not None:
                bar.close()
            client.close()
            if cluster is not None:
                cluster.close()
    written: list[Path] = []
    if plots and cfg.plots is not False and table.exists():
        try:
            written = plot(table, _plots_dir(cfg, table))
        except ImportError:  # the table is what matters; the plots can be drawn later
            warnings.warn("no plots: they need Matplotlib (pip install matplotlib)", stacklevel=2)
    return SweepResult(table, len(todo), skipped, not_solved, written)


# -- plots -------------------------------------------------------------------


def _plots_dir(cfg: _Config, table: Path) -> Path:
    return cfg.plots if isinstance(cfg.plots, Path) else table.with_name(table.stem + "-plots")


def _number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        return math.nan


def plot(table: str | os.PathLike[str], out_dir: str | os.PathLike[str]) -> list[Path]:
    """Draws a sweep's table as PNG files in out_dir and returns their paths.
    Multi-agent runs: the success rate against agents per map, the sum of
    costs over the lower bound, and the time to the first plan (the runs
    solved within each time). Single-agent runs: the mean time per query
    per map and algorithm."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = read_table(table)
    out = Path(os.path.normpath(out_dir))
    out.mkdir(parents=True, exist_ok=True)
    written: list[Path] = []
    multi = [r for r in rows if r["kind"] == "mapf"]
    single = [r for r in rows if r["kind"] == "single"]
    if multi:
        written += _plot_mapf(plt, multi, out)
    if single:
        written += _plot_single(plt, single, out)
    return written


def _grid_of_axes(plt: Any, panels: int, title: str) -> tuple[Any, list[Any]]:
    cols = min(3, panels)
    rows = math.ceil(panels / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(4.2 * cols, 3.4 * rows + 0.6), squeeze=False)
    fig.suptitle(title)
    flat = list(axes.ravel())
    for ax in flat[panels:]:
        ax.set_visible(False)
    return fig, flat[:panels]


def _plot_mapf(plt: Any, rows: list[dict[str, str]], out: Path) -> list[Path]:
    maps = sorted({r["map"] for r in rows})
    solvers = sorted({r["solver"] for r in rows}, key=lambda s: mapf.SOLVERS.index(s) if s in mapf.SOLVERS else 99)
    colours = {s: plt.get_cmap("tab10")(k) for k, s in enumerate(solvers)}
    # Lines that lie on one another (every solver solving all) stay apart by their marks.
    marks = {s: ("o", "s", "^", "D", "v", "P")[k % 6] for k, s in enumerate(solvers)}
    dashes = {s: ("-", "--", ":", "-.")[k % 4] for k, s in enumerate(solvers)}
    limit = max(_number(r["time_limit"]) for r in rows)
    written = []
    for name, ylabel, title, value in (
        ("success", "solved runs (share)", f"Success rate within {limit:g} s per run", None),
        ("quality", "sum of costs / lower bound", "Plan quality (solved runs; 1 is the lower bound)", "quality"),
    ):
        fig, axes = _grid_of_axes(plt, len(maps), title)
        for ax, m in zip(axes, maps):
            for s in solvers:
                mine = [r for r in rows if r["map"] == m and r["solver"] == s]
                counts = sorted({int(r["agents"]) for r in mine})
                ys = []
                for n in counts:
                    at = [r for r in mine if int(r["agents"]) == n]
                    ok = [r for r in at if r["status"] == "solved"]
                    if value is None:
                        ys.append(len(ok) / len(at))
                    else:
                        q = [_number(r["sum_of_costs"]) / _number(r["lower_bound"]) for r in ok]
                        q = [v for v in q if math.isfinite(v) and v > 0]
                        ys.append(float(np.mean(q)) if q else math.nan)
                ax.plot(counts, ys, marker=marks[s], ms=5, ls=dashes[s], mfc="none", color=colours[s], label=s)
            ax.set_title(Path(m).stem, fontsize=10)
            ax.set_xlabel("agents")
            ax.set_ylabel(ylabel)
            if value is None:
                ax.set_ylim(-0.05, 1.05)
            ax.grid(alpha=0.3)
            ax.legend(fontsize=8, title="solver", title_fontsize=8)
        fig.tight_layout()
        path = out / f"mapf-{name}.png"
        fig.savefig(path, dpi=100)
        plt.close(fig)
        written.append(path)
    fig, ax = plt.subplots(figsize=(6.4, 4.4))
    for s in solvers:
        times = sorted(
            _number(r["first_solution_s"])
            for r in rows
            if r["solver"] == s and r["status"] == "solved" and _number(r["first_solution_s"]) >= 0
        )
        runs = sum(r["solver"] == s for r in rows)
        if times:
            ax.step(
                [max(t, 1e-4) for t in times],
                np.arange(1, len(times) + 1),
                where="post",
                color=colours[s],
                ls=dashes[s],
                label=f"{s}: {len(times)} of {runs} runs solved",
            )
    ax.set_xscale("log")
    ax.set_xlabel("time to the first plan (s, log scale)")
    ax.set_ylabel("runs solved within that time")
    ax.yaxis.get_major_locator().set_params(integer=True)
    ax.set_title(f"Runtime: all maps, {len(rows)} runs")
    ax.grid(alpha=0.3, which="both")
    ax.legend(fontsize=8, title="solver", title_fontsize=8)
    fig.tight_layout()
    path = out / "mapf-runtime.png"
    fig.savefig(path, dpi=100)
    plt.close(fig)
    written.append(path)
    return written


def _plot_single(plt: Any, rows: list[dict[str, str]], out: Path) -> list[Path]:
    maps = sorted({Path(r["map"]).stem for r in rows})
    algorithms = sorted({r["solver"] for r in rows})
    fig, ax = plt.subplots(figsize=(max(6.4, 1.2 * len(maps) * len(algorithms) + 2), 4.4))
    width = 0.8 / len(algorithms)
    for k, a in enumerate(algorithms):
        means = []
        for m in maps:
            v = [_number(r["mean_query_us"]) for r in rows if Path(r["map"]).stem == m and r["solver"] == a]
            v = [x for x in v if math.isfinite(x)]
            means.append(float(np.mean(v)) if v else 0.0)
        ax.bar(np.arange(len(maps)) + (k - (len(algorithms) - 1) / 2) * width, means, width, label=a)
    ax.set_xticks(np.arange(len(maps)), maps)
    ax.set_yscale("log")
    ax.set_ylabel("mean time per query (us, log scale)")
    ax.set_title("Single-agent queries: mean time per query by map")
    ax.legend(title="algorithm", fontsize=8, title_fontsize=8)
    ax.grid(alpha=0.3, axis="y", which="both")
    fig.tight_layout()
    path = out / "single-time.png"
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return [path]
