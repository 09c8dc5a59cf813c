"""Grid.update: costs changed in place give every search the results of a
Grid made fresh on the new costs; bad values change nothing; no update
while a search runs."""

from __future__ import annotations

import threading

import numpy as np
import pytest

from gridsearch import Grid


def same(a, b):
    assert len(a) == len(b)
    for x, y in zip(a, b):
        if isinstance(x, np.ndarray) or isinstance(y, np.ndarray):
            assert np.array_equal(x, y)
        else:
            assert x == y


def answers(g, costs, seed):
    """Every kind of search on g, on queries fixed by the seed; `costs` is
    the model of g's costs."""
    rng = np.random.default_rng(seed)
    out = [g.min_cost, g.walkable.copy()]
    cells = np.argwhere(g.walkable)
    if len(cells) < 2:
        return out
    finite = costs[np.isfinite(costs)]
    for _ in range(4):
        s, t = (tuple(map(int, c)) for c in cells[rng.choice(len(cells), 2)])
        out.append(tuple(g.astar(s, t)))
        out.append(tuple(g.astar(s, t, algorithm="astar", visited=True)))
        out.append(tuple(g.astar(s, np.array([t, s]))))
        out.append(tuple(g.focal(s, t, 1.5)))
        out.append(tuple(g.theta_star(s, t))[:4])
        out.append(g.distance_field([s]))
        if costs.ndim == 2 and finite.min() == finite.max():
            out.append(tuple(g.astar(s, t, algorithm="jps")))
    return out


def random_update(rng, costs, bool_grid):
    """One update as the three spellings of a region allow, applied to the
    model array `costs` too; returns (region, values)."""
    shape = costs.shape
    kind = rng.integers(0, 3)
    if bool_grid:
        pick = lambda n: rng.random(n) > 0.3  # noqa: E731
    else:
        pick = lambda n: np.where(rng.random(n) < 0.2, np.inf, rng.choice([1.0, 2.0, 3.5], n))  # noqa: E731
    if kind == 0:
        lo = [int(rng.integers(0, n)) for n in shape]
        hi = [int(rng.integers(l + 1, n + 1)) for l, n in zip(lo, shape)]
        region = tuple(slice(l, h) for l, h in zip(lo, hi))
        sub = tuple(h - l for l, h in zip(lo, hi))
        values = pick(int(np.prod(sub))).reshape(sub) if rng.random() < 0.7 else pick(1)[0]
        new = np.where(values, 1.0, np.inf) if bool_grid else values
        costs[region] = new
        return region, values
    if kind == 1:
        region = rng.random(shape) < 0.1
        values = pick(int(region.sum()))
        costs[region] = np.where(values, 1.0, np.inf) if bool_grid else values
        return region, values
    cells = np.stack([rng.integers(0, n, 6) for n in shape], axis=1)
    values = pick(6)
    for c, v in zip(cells, values):
        costs[tuple(c)] = (1.0 if v else np.inf) if bool_grid else v
    return cells, values


@pytest.mark.parametrize("kind", ["bool 2D", "costs 2D", "bool 3D", "costs 3D"])
def test_updates_give_the_results_of_a_fresh_grid(kind):
    rng = np.random.default_rng(len(kind) * 7)
    shape = (6, 5, 4) if "3D" in kind else (14, 17)
    bool_grid = kind.startswith("bool")
    for trial in range(3):
        if bool_grid:
            cells = rng.random(shape) > 0.25
            costs = np.where(cells, 1.0, np.inf)
        else:
            costs = np.where(rng.random(shape) < 0.2, np.inf, rng.choice([1.0, 2.0], shape))
            cells = costs.copy()
        options = {} if trial else {"corner_cutting": False, "cost_model": "mean"}
        g = Grid(cells, **options)
        for step in range(6):
            region, values = random_update(rng, costs, bool_grid)
            g.update(region, values)
            fresh = Grid(costs.copy(), **options)
            got, want = answers(g, costs, step), answers(fresh, costs, step)
            assert len(got) == len(want)
            for a, b in zip(got, want):
                same(a, b) if isinstance(a, tuple) else np.testing.assert_array_equal(a, b)


def test_the_least_cost_and_jump_search_follow_updates():
    costs = np.full((30, 30), 2.0)
    costs[5, 5] = 0.5
    g = Grid(costs)
    assert g.min_cost == 0.5
    g.update((5, 5), 3.0)  # the least cost's only cell raised: looked for anew
    assert g.min_cost == 2.0
    g.update(np.s_[:, :], 2.0)  # every cell of one cost: jump point search applies
    r = g.astar((0, 0), (29, 29), algorithm="jps")
    assert r.found and r.cost == Grid(np.full((30, 30), 2.0)).astar((0, 0), (29, 29), algorithm="jps").cost
    g.update(np.s_[10, :29], np.inf)
    want = Grid(np.where(g.walkable, 2.0, np.inf))
    same(g.astar((0, 0), (29, 0), algorithm="jps"), want.astar((0, 0), (29, 0), algorithm="jps"))
    g.update(np.zeros((30, 30), bool), 5.0)  # an empty mask changes nothing
    assert g.min_cost == 2.0


def test_a_jump_table_is_kept_right():
    rng = np.random.default_rng(3)
    free = rng.random((40, 40)) > 0.3
    g = Grid(free, corner_cutting=False, precompute_jumps=True)
    for step in range(5):
        mask = rng.random(free.shape) < 0.05
        free[mask] = ~free[mask]
        g.update(mask, free[mask])
        fresh = Grid(free, corner_cutting=False, precompute_jumps=True)
        cells = np.argwhere(free)
        for s, t in cells[rng.choice(len(cells), (10, 2))]:
            s, t = tuple(map(int, s)), tuple(map(int, t))
            same(g.astar(s, t, algorithm="jps", visited=True), fresh.astar(s, t, algorithm="jps", visited=True))
    with pytest.raises(ValueError, match="precompute_jumps"):
        g.update((0, 0), 2.0)  # one walkable cell of another cost
    assert g.min_cost == 1.0 and bool(g.walkable[0, 0]) == bool(free[0, 0])


def test_bad_updates_change_nothing():
    g = Grid(np.ones((5, 5)))
    before = g.astar((0, 0), (4, 4))
    with pytest.raises(ValueError, match=r"values: cell \(2, 3\) costs nan"):
        g.update(np.s_[2, :], np.array([1.0, 1.0, 7.0, np.nan, 1.0]))
    with pytest.raises(ValueError, match=r"cell \(0, 0\) costs -1"):
        g.update(np.array([[0, 0]]), -1.0)
    same(g.astar((0, 0), (4, 4)), before)
    assert g.min_cost == 1.0
    with pytest.raises(ValueError, match="do not fit the region's shape"):
        g.update(np.s_[0:2, 0:2], np.ones(3))
    with pytest.raises(ValueError, match="bool mask must have the grid's shape"):
        g.update(np.ones((4, 4), bool), 1.0)
    with pytest.raises(ValueError, match="region row 0"):
        g.update(np.array([[7, 0]]), 1.0)
    with pytest.raises(ValueError, match="index 9 lies outside axis 1"):
        g.update((0, 9), 1.0)
    with pytest.raises(TypeError, match="region: an index must be an integer or a slice, got a bool"):
        g.update((slice(None), False), np.inf)
    with pytest.raises(ValueError, match="region: the slice of axis 1 has step 0"):
        g.update(np.s_[0, ::0], 1.0)
    with pytest.raises(TypeError, match="values must be numbers or bools"):
        g.update((0, 0), "wall")
    with pytest.raises(ValueError, match="finite cost must be at most"):
        g.update((0, 0), 1e308)


def test_no_update_while_a_search_runs():
    g = Grid(np.ones((3000, 3000), bool))
    done = threading.Event()
    error = []

    def search():
        try:
            g.distance_field([(0, 0)])
        except BaseException as e:  # noqa: BLE001
            error.append(e)
        done.set()

    worker = threading.Thread(target=search)
    worker.start()
    refused = 0
    while not done.is_set():
        try:
            g.update((1500, 1500), np.inf)
        except RuntimeError as e:
            assert "a search is running on this grid" in str(e)
            refused += 1
            break
    worker.join()
    assert not error
    assert refused == 1, "the update should have been refused while the field was being computed"
    g.update((1500, 1500), np.inf)  # and taken once it has finished
    assert not g.walkable[1500, 1500]
