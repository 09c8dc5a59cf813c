"""Incremental replanning: after every change and every move, a plan is the
cheapest path on the grid as it is then, checked against SciPy's Dijkstra on
the explicit move graph, with legal moves and its cost the sum of its steps."""

import threading
import zlib

import numpy as np
import pytest
from oracle import check_path, oracle, random_costs

import gridsearch

CASES = [
    # dim, connectivity, corner_cutting, cost model, uniform steps
    (2, 8, False, "enter", False),
    (2, 8, True, "mean", False),
    (2, 4, False, "mean", False),
    (2, 8, False, "enter", True),
    (3, 26, False, "mean", False),
    (3, 18, True, "enter", False),
    (3, 6, False, "enter", False),
]


def _changes(rng, cost, path, kind):
    """Cells to change and their new costs: on the path (doors closing),
    anywhere, behind the robot, or costs falling."""
    n = int(rng.integers(1, 4))
    if kind == "door" and len(path) > 2:
        picks = path[rng.integers(1, len(path) - 1, size=min(n, len(path) - 2))]
        return [tuple(map(int, p)) for p in picks], np.full(len(picks), np.inf)
    if kind == "cheaper":  # walls opened, costs falling
        walls = np.argwhere(np.isinf(cost))
        if len(walls):
            picks = walls[rng.integers(0, len(walls), size=n)]
            return [tuple(map(int, p)) for p in picks], rng.choice([0.5, 1.0], size=n)
    cells = [tuple(int(rng.integers(0, s)) for s in cost.shape) for _ in range(n)]
    if kind == "behind" and len(path) > 1:
        cells = [tuple(map(int, path[0]))] + cells[1:]
    if kind == "cheaper":
        values = rng.choice([0.5, 1.0], size=n)
    else:
        values = np.where(rng.random(n) < 0.1, np.inf, rng.integers(1, 10, n).astype(float))
    return cells, values


@pytest.mark.parametrize("case", CASES, ids=lambda c: "-".join(map(str, c)))
@pytest.mark.parametrize("algorithm", ["dstar_lite", "lpa_star"])
def test_every_plan_is_the_cheapest_on_the_changed_grid(case, algorithm):
    dim, connectivity, corners, model, uniform = case
    rng = np.random.default_rng(zlib.crc32(repr((case, algorithm)).encode()))
    shape = (12, 14) if dim == 2 else (6, 7, 5)
    cost = random_costs(rng, shape, 0.1)
    start, goal = (0,) * dim, tuple(s - 1 for s in shape)
    cost[start] = cost[goal] = 1.0
    grid = gridsearch.Grid(
        cost, connectivity=connectivity, corner_cutting=corners, cost_model=model, use_uniform_step_cost=uniform
    )
    r = gridsearch.Replanner(grid, start, goal, algorithm=algorithm)
    here, seen_found = start, 0
    for step in range(40):
        got = r.plan()
        want, _ = oracle(cost, here, goal, connectivity, corners, model, uniform)
        if np.isinf(cost[here]) or np.isinf(cost[goal]):
            want = np.inf  # a blocked end, even where start and goal are one cell
        fresh = grid.astar(here, goal, algorithm="astar")
        assert got.status == fresh.status, (step, here)
        if np.isinf(want):
            assert got.status == "no_path" and len(got.path) == 0
        else:
            seen_found += 1
            assert got.status == "found"
            check_path(got, cost, here, goal, connectivity, corners, model, uniform)
            assert got.cost == pytest.approx(want, rel=1e-9)
            assert got.cost == pytest.approx(fresh.cost, rel=1e-9)
        kind = ("door", "anywhere", "behind", "cheaper")[step % 4]
        cells, values = _changes(rng, cost, got.path, kind)
        for c, v in zip(cells, values):
            cost[c] = v
        grid.update(np.array(cells), values)
        # The goal walled off now and then, and freed again.
        if step % 10 == 5:
            cost[goal] = np.inf
            grid.update(np.array([goal]), np.inf)
        elif step % 10 == 7:
            cost[goal] = 1.0
            grid.update(np.array([goal]), 1.0)
        if got.found and len(got.path) > 1 and step % 3 != 2 and np.isfinite(cost[tuple(got.path[1])]):
            here = tuple(int(v) for v in got.path[1])
            r.move_to(here)
            assert r.start == here
    assert seen_found >= 10  # the sequence did not leave the goal cut off throughout


@pytest.mark.parametrize("algorithm", ["dstar_lite", "lpa_star"])
def test_cells_that_cost_nothing(algorithm):
    rng = np.random.default_rng(5)
    cost = rng.integers(0, 3, (15, 15)).astype(float)
    cost[rng.random(cost.shape) < 0.15] = np.inf
    cost[0, 0] = cost[-1, -1] = 0.0
    grid = gridsearch.Grid(cost, cost_model="mean")
    r = gridsearch.Replanner(grid, (0, 0), (14, 14), algorithm=algorithm)
    for _ in range(25):
        got = r.plan()
        want, _ = oracle(cost, (0, 0), (14, 14), 8, True, "mean", False)
        assert got.cost == pytest.approx(want, rel=1e-9, abs=1e-12)
        if got.found:
            check_path(got, cost, (0, 0), (14, 14), 8, True, "mean", False)
        cells = rng.integers(0, 15, (4, 2))
        values = rng.choice([0.0, 1.0, 2.0, np.inf], 4)
        keep = ~((cells == 0).all(1) | (cells == 14).all(1))
        cost[tuple(cells[keep].T)] = values[keep]
        grid.update(cells[keep], values[keep])


def test_a_repair_expands_less_than_a_fresh_search():
    """The point of keeping the search: a change far from the path costs
    few expansions, the first plan as many as a search."""
    cost = np.ones((200, 200))
    grid = gridsearch.Grid(cost)
    r = gridsearch.Replanner(grid, (0, 0), (199, 199))
    first = r.plan()
    assert first.found and first.expansions > 100
    grid.update(np.array([[190, 5], [191, 5]]), np.inf)  # far off the diagonal
    again = r.plan()
    assert again.cost == first.cost and again.expansions < first.expansions / 20


def test_a_plan_stopped_by_its_limit_goes_on_at_the_next():
    cost = np.ones((60, 60))
    cost[30, :55] = np.inf  # a long wall: the search fills the room before it
    grid = gridsearch.Grid(cost)
    r = gridsearch.Replanner(grid, (0, 0), (59, 59), max_expansions=200)
    statuses = []
    for _ in range(50):
        p = r.plan()
        statuses.append(p.status)
        if p.found:
            break
    assert statuses[0] == "max_expansions" and statuses[-1] == "found" and "no_path" not in statuses
    want, _ = oracle(cost, (0, 0), (59, 59), 8, True, "enter", False)
    assert p.cost == pytest.approx(want, rel=1e-9)
    assert r.total_expansions >= 200 * (len(statuses) - 1)


def test_blocked_ends_and_moves():
    cost = np.ones((10, 10))
    grid = gridsearch.Grid(cost)
    r = gridsearch.Replanner(grid, (0, 0), (9, 9))
    grid.update(np.array([[9, 9]]), np.inf)
    assert r.plan().status == "no_path"
    grid.update(np.array([[9, 9]]), 1.0)
    assert r.plan().cost == pytest.approx(9 * np.sqrt(2))
    r.move_to((5, 5))
    grid.update(np.array([[5, 5]]), np.inf)  # the robot's own cell blocked
    assert r.plan().status == "no_path"
    grid.update(np.array([[5, 5]]), 1.0)
    assert r.plan().cost == pytest.approx(4 * np.sqrt(2))


def test_updates_from_another_thread_are_seen_by_the_next_plan():
    cost = np.ones((80, 80))
    grid = gridsearch.Grid(cost)
    r = gridsearch.Replanner(grid, (0, 0), (79, 79))
    rng = np.random.default_rng(2)
    walls = [rng.integers(1, 79, (20, 2)) for _ in range(30)]

    def change():
        for w in walls:
            grid.update(w, np.inf)

    t = threading.Thread(target=change)
    t.start()
    while t.is_alive():
        r.plan()
    t.join()
    for w in walls:
        cost[tuple(w.T)] = np.inf
    want, _ = oracle(cost, (0, 0), (79, 79), 8, True, "enter", False)
    assert r.plan().cost == pytest.approx(want, rel=1e-9)


def test_arguments():
    grid = gridsearch.Grid(np.ones((5, 6)))
    with pytest.raises(TypeError, match="grid must be a gridsearch.Grid"):
        gridsearch.Replanner(np.ones((5, 6)), (0, 0), (4, 4))
    with pytest.raises(ValueError, match="algorithm must be one of 'dstar_lite', 'lpa_star'"):
        gridsearch.Replanner(grid, (0, 0), (4, 4), algorithm="dstar")
    with pytest.raises(ValueError, match="goal .* lies outside the grid"):
        gridsearch.Replanner(grid, (0, 0), (5, 0))
    with pytest.raises(ValueError, match="max_expansions must be >= 0"):
        gridsearch.Replanner(grid, (0, 0), (4, 4), max_expansions=-2)
    r = gridsearch.Replanner(grid, (0, 0), (4, 4))
    with pytest.raises(ValueError, match="cell .* lies outside the grid"):
        r.move_to((0, 9))
    assert r.start == (0, 0) and r.goal == (4, 4) and "dstar_lite" in repr(r)
