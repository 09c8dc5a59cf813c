"""Benchmark sweeps (gridsearch.bench): the config, the random instances
(against SciPy's connected regions and distances), and whole sweeps on a
local Dask cluster of two workers: every run one row, a run out of memory
one failed row, a killed worker, and a rerun that resumes."""

from __future__ import annotations

import csv
import json
import os
import re
import signal
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest
from scipy import ndimage
from test_mapf import distances

from gridsearch import bench, io

pytest.importorskip("distributed")

DATA = Path(__file__).resolve().parents[1] / "data"
MAP = DATA / "mapf" / "random-32-32-10.map"
SCEN = DATA / "mapf" / "random-32-32-10-random-1.scen"
# Sweeps start their own Dask processes; under the sanitizers they would
# need the sanitizer runtime preloaded in every one.
pytestmark = pytest.mark.skipif(os.environ.get("GRIDSEARCH_SANITIZED") == "1", reason="many processes")


def config(tmp_path, **changes):
    data = {
        "kind": "mapf",
        "maps": [str(MAP)],
        "scenarios": [str(SCEN)],
        "agents": [5, 20],
        "solvers": ["pibt", "lacam"],
        "time_limit": 0.3,
        "out": str(tmp_path / "table.csv"),
    }
    data.update(changes)
    return data


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize(
    "changes, error, message",
    [
        ({"solver": ["lacam"]}, ValueError, "unknown config keys ['solver']"),
        ({"solvers": ["lacam", "astar"]}, ValueError, "solvers: 'astar' is not one of"),
        ({"kind": "single", "solvers": ["lacam"], "maps": []}, ValueError, "solvers: 'lacam' is not one of"),
        ({"maps": ["nowhere/*.map"]}, ValueError, "maps: 'nowhere/*.map' matches no file"),
        ({"agents": []}, ValueError, "agents: give the agent counts"),
        ({"agents": [0, 5]}, ValueError, "agents must be integers >= 1"),
        ({"agents": ["5"]}, TypeError, "agents must be a list of integers"),
        ({"time_limit": -1}, ValueError, "time_limit must be seconds >= 0"),
        ({"memory_limit": "2 parsecs"}, ValueError, "memory_limit must be bytes or a size"),
        ({"memory_limit": "1 MiB"}, ValueError, "memory_limit must be at least 64 MiB"),
        ({"kind": "single", "solvers": ["auto"]}, ValueError, "maps: a single-agent sweep runs scenario files"),
    ],
)
def test_bad_configs_name_the_key(tmp_path, changes, error, message):
    with pytest.raises(error, match=re.escape(message)):
        bench.plan_runs(config(tmp_path, **changes))


def test_config_files_expand_to_runs(tmp_path):
    (tmp_path / "maps").mkdir()
    for name in ("a.map", "b.map"):
        (tmp_path / "maps" / name).write_bytes(MAP.read_bytes())
    (tmp_path / "sweep.json").write_text(
        json.dumps({"maps": ["maps/*.map"], "agents": [10, 30, 10], "solvers": ["pibt", "ecbs"], "seeds": [3, 1]})
    )
    runs = bench.plan_runs(tmp_path / "sweep.json")  # paths relative to the config's folder
    assert len(runs) == 2 * 2 * 2 * 2 and len({r.key() for r in runs}) == len(runs)
    assert {Path(r.map).name for r in runs} == {"a.map", "b.map"} and {r.agents for r in runs} == {10, 30}
    assert {(r.scenario, r.seed) for r in runs} == {("random-1", 1), ("random-3", 3)}
    # A scenario file's runs stop at its rows; its map is the one its rows name.
    (tmp_path / "few.scen").write_text("\n".join(SCEN.read_text().splitlines()[:13]) + "\n")
    (tmp_path / "random-32-32-10.map").write_bytes(MAP.read_bytes())
    runs = bench.plan_runs({"scenarios": [str(tmp_path / "few.scen")], "agents": [5, 12, 13]})
    assert sorted(r.agents for r in runs) == [5, 12]
    assert all(Path(r.map) == tmp_path / "random-32-32-10.map" for r in runs)
    runs = bench.plan_runs({"kind": "single", "scenarios": [str(SCEN)], "solvers": ["auto", "astar"]})
    assert [(r.solver, r.agents) for r in runs] == [("auto", 461), ("astar", 461)]


def test_random_instances_lie_in_the_largest_region_and_nest():
    rng = np.random.default_rng(4)
    cells = rng.random((40, 50)) > 0.42  # many regions
    labels, count = ndimage.label(cells)  # 4-connected
    assert count > 5
    largest = labels == np.argmax(np.bincount(labels.ravel())[1:]) + 1
    starts, goals = bench.random_instance(cells, 60, seed=7)
    for cells_ in (starts, goals):
        assert len({tuple(c) for c in cells_}) == 60 and largest[tuple(cells_.T)].all()
    d = distances(cells)
    flat = lambda p: np.ravel_multi_index(tuple(p.T), cells.shape)  # noqa: E731
    assert np.isfinite(d[flat(starts), flat(goals)]).all()
    s20, g20 = bench.random_instance(cells, 20, seed=7)
    assert (s20 == starts[:20]).all() and (g20 == goals[:20]).all()
    assert not (bench.random_instance(cells, 20, seed=8)[0] == s20).all()
    with pytest.raises(ValueError, match="do not fit"):
        bench.random_instance(cells, int(largest.sum()) + 1)


def test_a_sweep_on_two_workers_resumes_and_plots(tmp_path):
    cfg = config(tmp_path)
    result = bench.sweep(cfg, workers=2, progress=False)
    expected = {r.key() for r in bench.plan_runs(cfg)}
    table = rows(tmp_path / "table.csv")
    assert result.ran == len(expected) == len(table) == 8 and result.skipped == 0
    assert {tuple(r[c] for c in bench.COLUMNS[:7]) for r in table} == expected
    cells = io.read_map(MAP)
    d = distances(cells)
    flat = lambda p: np.ravel_multi_index(tuple(np.asarray(p).T), cells.shape)  # noqa: E731
    for r in table:
        assert r["status"] == "solved", r
        n, seed = int(r["agents"]), int(r["seed"])
        if r["scenario"].startswith("random-"):
            starts, goals = bench.random_instance(cells, n, seed)
        else:
            scenario = io.read_scenario(SCEN, n)
            starts, goals = scenario.starts, scenario.goals
        assert int(r["lower_bound"]) == int(d[flat(starts), flat(goals)].sum())  # SciPy's distances
        assert int(r["lower_bound"]) <= int(r["sum_of_costs"])
        assert 0 <= float(r["first_solution_s"]) <= float(r["wall_s"]) and float(r["peak_memory_mb"]) > 0
    assert sorted(p.name for p in result.plots) == ["mapf-quality.png", "mapf-runtime.png", "mapf-success.png"]
    assert all(p.stat().st_size > 10_000 for p in result.plots)

    # A sweep stopped while writing: two rows lost, the next cut short.
    lines = (tmp_path / "table.csv").read_text().splitlines(keepends=True)
    (tmp_path / "table.csv").write_text("".join(lines[:-3]) + lines[-3][:20])
    result = bench.sweep(cfg, workers=2, progress=False, plots=False)
    assert (result.ran, result.skipped) == (3, 5)
    table = rows(tmp_path / "table.csv")
    assert len(table) == 8 and {tuple(r[c] for c in bench.COLUMNS[:7]) for r in table} == expected
    assert bench.sweep(cfg, workers=2, progress=False, plots=False)[1:4] == (0, 8, 0)  # nothing left to do


def test_a_run_out_of_memory_is_one_failed_row(tmp_path):
    # 3,000 agents' distance tables on den520d take more than the run may
    # have; the small instances beside it are solved.
    cfg = config(
        tmp_path,
        maps=[str(DATA / "maps" / "den520d.map")],
        scenarios=[],
        agents=[10, 3000],
        solvers=["pibt"],
        memory_limit="300 MiB",
    )
    result = bench.sweep(cfg, workers=2, progress=False, plots=False)
    by_agents = {int(r["agents"]): r for r in rows(tmp_path / "table.csv")}
    assert result.ran == 2 and result.not_solved == 1
    assert by_agents[10]["status"] == "solved"
    assert by_agents[3000]["status"] == "out_of_memory" and "memory" in by_agents[3000]["reason"]
    # Far too little for the interpreter itself: still a row, not a lost sweep.
    row = bench._execute(bench.Run("mapf", str(MAP), "random-0", 5, "pibt", 0, 1.0), 64 << 20, False)
    assert row["status"] == "out_of_memory", row


def test_a_run_that_crashes_or_hangs_is_one_row_that_says_so(monkeypatch):
    run = bench.Run("mapf", str(MAP), "random-0", 5, "pibt", 0, 0.0)
    monkeypatch.setattr(bench, "_BOOT", "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)")
    row = bench._execute(run, 1 << 30, False)
    assert row["status"] == "crashed" and row["reason"].startswith("killed by SIGSEGV"), row
    monkeypatch.setattr(bench, "_BOOT", "import sys; print('no', file=sys.stderr); sys.exit(3)")
    row = bench._execute(run, 1 << 30, False)
    assert (row["status"], row["reason"]) == ("crashed", "exit status 3: no"), row
    monkeypatch.setattr(bench, "_BOOT", "import time; time.sleep(60)")
    row = bench._execute(bench.Run("mapf", str(MAP), "random-0", 5, "pibt", 0, -79.9), 1 << 30, False)
    assert row["status"] == "killed" and row["wall_s"] < 30, row  # its deadline: 1.5 x the limit + 120 s


def test_a_killed_worker_loses_no_run(tmp_path):
    from dask.distributed import Client, LocalCluster

    cfg = config(tmp_path, agents=[5, 10, 15, 20], solvers=["lacam"], time_limit=1.0)
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=":0", memory_limit=0) as cluster:
        with Client(cluster) as client:
            pids = list(client.run(os.getpid).values())
            killed = threading.Event()

            def kill_one(row):
                if not killed.is_set():  # the runs on it are started again on the other
                    killed.set()
                    os.kill(pids[0], signal.SIGKILL)

            result = bench.sweep(cfg, scheduler=cluster.scheduler_address, progress=False, plots=False, on_row=kill_one)
    assert killed.is_set()
    table = rows(tmp_path / "table.csv")
    assert result.ran == len(table) == 8
    assert {tuple(r[c] for c in bench.COLUMNS[:7]) for r in table} == {r.key() for r in bench.plan_runs(cfg)}
    assert all(r["status"] in ("solved", "lost") for r in table)


def test_the_command_line_lists_runs_and_refuses_bad_configs(tmp_path):
    cfg = config(tmp_path)
    (tmp_path / "sweep.json").write_text(json.dumps(cfg))
    run = lambda *a: subprocess.run(  # noqa: E731
        [sys.executable, "-m", "gridsearch", "sweep", *map(str, a)], capture_output=True, text=True, timeout=300
    )
    proc = run(tmp_path / "sweep.json", "--list")
    assert proc.returncode == 0 and len(proc.stdout.splitlines()) == 8 and "solver=lacam" in proc.stdout
    cfg["solvers"] = ["dijkstra"]
    (tmp_path / "bad.json").write_text(json.dumps(cfg))
    proc = run(tmp_path / "bad.json")
    assert proc.returncode == 2 and "bad.json: solvers: 'dijkstra' is not one of" in proc.stderr
    proc = run(tmp_path / "missing.toml")
    assert proc.returncode == 2 and "missing.toml: no such file" in proc.stderr
