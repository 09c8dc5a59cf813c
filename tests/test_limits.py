"""Searches on large grids and many agents: a plan longer than the grid has
cells to spare is still found, a search stopped by a size or time limit never
says there is no plan, the clock and memory budget hold while the agents'
distances are grown, and a failing thread or a grid update does not take the
process or twice the memory with it."""

import os
import subprocess
import sys
import textwrap
import time
from collections import deque
from pathlib import Path

import numpy as np
import pytest
from mapf_model import joint_optimum, plan_faults

import gridsearch
from gridsearch import mapf

HERE = Path(__file__).parent


def run_child(code: str, timeout: float = 300) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=timeout, cwd=HERE
    )


def bfs(free: np.ndarray, start, goal) -> int | None:
    dist = np.full(free.shape, -1, np.int64)
    dist[start] = 0
    todo = deque([start])
    while todo:
        r, c = todo.popleft()
        if (r, c) == goal:
            return int(dist[r, c])
        for nr, nc in ((r + 1, c), (r - 1, c), (r, c + 1), (r, c - 1)):
            if 0 <= nr < free.shape[0] and 0 <= nc < free.shape[1] and free[nr, nc] and dist[nr, nc] < 0:
                dist[nr, nc] = dist[r, c] + 1
                todo.append((nr, nc))
    return None


def test_plans_longer_than_the_cells_allow_time_layers():
    # 2048^2 cells leave room for 510 layers of 32-bit state numbers, yet a
    # plan of 600 steps exists; and round a wall, one of 3,069 steps on 1024^2.
    g = gridsearch.Grid(np.ones((2048, 2048), bool), connectivity=4)
    for algorithm in ("cbs", "ecbs"):
        s = mapf.solve(g, [[0, 0]], [[0, 600]], algorithm=algorithm, time_limit=30)
        assert (s.status, s.sum_of_costs) == ("solved", 600), algorithm
    assert g.space_time_astar((0, 0), (0, 600), algorithm="astar").cost == 600
    free = np.ones((1024, 1024), bool)
    free[0:1023, 512] = False
    walled = gridsearch.Grid(free, connectivity=4)
    want = bfs(free, (0, 0), (0, 1023))
    for algorithm in ("astar", "sipp"):
        r = walled.space_time_astar((0, 0), (0, 1023), algorithm=algorithm)
        assert (r.status, r.cost) == ("found", want), algorithm


def test_agents_round_each_other_when_one_plan_outlasts_the_others():
    # The longest agent plans past every other path's end (a single layer
    # stands for all later times there): CBS stays optimal and ECBS within
    # its bound, against a breadth-first search over the joint space.
    free = np.ones((3, 7), bool)
    free[0, 1:6] = free[2, 1:6] = False
    starts, goals = [[1, 0], [1, 6]], [[1, 6], [0, 0]]
    want = joint_optimum(free, starts, goals)
    g = gridsearch.Grid(free, connectivity=4)
    cbs = mapf.solve(g, starts, goals, algorithm="cbs", time_limit=10)
    assert (cbs.status, cbs.sum_of_costs) == ("solved", want)
    assert not plan_faults(free, starts, goals, cbs.paths)
    for w in (1.2, 2.0):
        e = mapf.solve(g, starts, goals, algorithm="ecbs", w=w, time_limit=10)
        assert e.status == "solved" and e.lower_bound <= want <= e.sum_of_costs <= w * e.lower_bound


def test_time_limit_holds_while_distances_grow():
    # 4,000 agents on a 512^2 map: growing every distance table to its start
    # takes seconds (without a check among the tables the solvers ran for
    # that long); they must still stop at the limit, a few ms late.
    rng = np.random.default_rng(5)
    free = rng.random((512, 512)) > 0.1
    cells = np.argwhere(free)
    pick = rng.choice(len(cells), 8000, replace=False)
    starts, goals = cells[pick[:4000]], cells[pick[4000:]]
    g = gridsearch.Grid(free, connectivity=4)
    bound = 3.0 if os.environ.get("GRIDSEARCH_SANITIZED") == "1" else 1.0
    for algorithm in ("lacam", "pibt", "ecbs", "cbs"):
        began = time.perf_counter()
        s = mapf.solve(g, starts, goals, algorithm=algorithm, time_limit=0.05)
        took = time.perf_counter() - began
        assert s.status == "timeout" and took < bound, (algorithm, took)


def test_distance_memory_budget_is_refused_by_name():
    g = gridsearch.Grid(np.ones((300, 300), bool), connectivity=4)
    starts = [[0, c] for c in range(100)]
    goals = [[299, c] for c in range(100)]
    with pytest.raises(MemoryError, match=r"memory_limit \(1000000 bytes\)"):
        mapf.solve(g, starts, goals, memory_limit=1_000_000)
    with pytest.raises(MemoryError, match="agents on 90000 cells"):
        mapf.solve(g, starts, goals, memory_limit=4096 * 50)
    assert mapf.solve(g, starts, goals, memory_limit=10**9).status == "solved"


def test_a_thread_that_cannot_start_does_not_abort():
    # Address space for the interpreter and little more: the thread pool
    # runs on the threads it could make instead of aborting the process.
    proc = run_child(
        """
        import resource, numpy as np, gridsearch
        from gridsearch import mapf
        g = gridsearch.Grid(np.ones((64, 64), bool), connectivity=4)
        with open("/proc/self/statm") as f:
            in_use = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (in_use + 2**27, resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            s = mapf.solve(g, [[0, c] for c in range(30)], [[63, c] for c in range(30)], threads=1024)
            print(s.status)
        except MemoryError:
            print("MemoryError")
        """
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split()[-1] in ("solved", "MemoryError")


def test_updating_a_precomputed_jump_table_needs_no_second_table():
    # 2048^2 cells: a table of 128 MiB. With an eighth of that to spare, a
    # wall update finds the jumps that change in place, and the answers are
    # those of a grid made fresh on the new cells.
    proc = run_child(
        """
        import resource, numpy as np, gridsearch
        cells = np.ones((2048, 2048), bool)
        g = gridsearch.Grid(cells, precompute_jumps=True)
        with open("/proc/self/statm") as f:
            in_use = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (in_use + 2**24, resource.getrlimit(resource.RLIMIT_AS)[1]))
        g.update(np.s_[1:2040, 1000], False)   # a wall: most diagonal jumps change
        g.update((5, 5), False)
        cells[1:2040, 1000] = cells[5, 5] = False
        resource.setrlimit(resource.RLIMIT_AS, (-1, -1))
        fresh = gridsearch.Grid(cells, precompute_jumps=True)
        for q in [((0, 0), (2047, 2047)), ((1, 999), (8, 1001)), ((2000, 0), (5, 2047))]:
            a, b = g.astar(*q, algorithm="jps"), fresh.astar(*q, algorithm="jps")
            assert a.cost == b.cost and np.array_equal(a.path, b.path), q
        print("ok")
        """
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["ok"]
