"""Grid.update: costs changed in place give every search the results of a
Grid made fresh on the new costs; bad values change nothing; no update
while a search runs."""

from __future__ import annotations

import threading

import numpy as np
import pytest

from gridsearch import Grid, mapf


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
        out.append(tuple(g.focal(s, t, w=1.5)))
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
    # A masked array's hidden values are not costs.
    with pytest.raises(ValueError, match="values must not be a masked array"):
        g.update(np.s_[0, :3], np.ma.array([5.0, 6.0, 7.0], mask=[0, 1, 0]))
    with pytest.raises(ValueError, match="region must not be a masked array"):
        g.update(np.ma.masked_array(np.ones((5, 5), bool), mask=np.eye(5, dtype=bool)), np.inf)
    same(g.astar((0, 0), (4, 4)), before)
    assert g.walkable.all()
    with pytest.raises(ValueError, match="finite cost must be at most"):
        g.update((0, 0), 1e308)


def test_update_waits_for_running_searches_and_is_not_starved():
    g = Grid(np.ones((3000, 3000), bool))
    done = threading.Event()
    fields = []

    def search():
        fields.append(g.distance_field([(0, 0)]))
        done.set()

    worker = threading.Thread(target=search)
    worker.start()
    refused = 0
    while not done.is_set():
        try:
            g.update((1500, 1500), 5.0, timeout=0)  # the old refusal, as an option
        except TimeoutError as e:
            assert "a search is still running on this grid" in str(e)
            refused += 1
            break
    assert refused == 1, "an update with timeout=0 must not wait for the field being computed"
    g.update((1500, 1500), np.inf)  # waits for the field, then takes effect
    assert done.is_set() and not g.walkable[1500, 1500]
    worker.join()
    assert np.isfinite(fields[0][1500, 1500])  # the field saw the costs of before the wall
    # Searches that never pause: an update still gets its turn.
    stop = threading.Event()
    small = Grid(np.ones((400, 400), bool))

    def busy():
        while not stop.is_set():
            small.distance_field([(0, 0)])

    threads = [threading.Thread(target=busy) for _ in range(4)]
    for t in threads:
        t.start()
    try:
        for k in range(5):
            small.update((200, k), False, timeout=30)
    finally:
        stop.set()
        for t in threads:
            t.join()
    assert not small.walkable[200, :5].any()
    with pytest.raises(ValueError, match="timeout"):
        small.update((0, 0), 1.0, timeout=-1)


class HeldRead:
    """A grid's native part whose walkable() reads the map and then waits
    until `release` is set before handing it back: an update can finish
    while a reader holds the map from before it."""

    def __init__(self, native):
        self.native = native
        self.read = threading.Event()
        self.release = threading.Event()

    def __getattr__(self, name):
        return getattr(self.native, name)

    def walkable(self):
        out = self.native.walkable()
        self.read.set()
        assert self.release.wait(10)
        return out


def test_walkable_is_never_older_than_the_last_update():
    # A reader that began before the update may get the old map; nobody
    # may get it after the update has returned, neither from `walkable`
    # nor through what reads it (a plan's check, a goal tolerance).
    g = Grid(np.ones((8, 9), bool), connectivity=4)
    held = HeldRead(g._native)
    g._native = held
    early = []
    reader = threading.Thread(target=lambda: early.append(g.walkable))
    reader.start()
    assert held.read.wait(10)
    g.update((4, 5), False)
    held.release.set()
    reader.join(10)
    assert early and early[0][4, 5]
    assert not g.walkable[4, 5]
    faults = mapf.validate(g, [(4, 4)], [(4, 6)], [[(4, 4), (4, 5), (4, 6)]])
    assert [(f.kind, f.time, f.cell) for f in faults] == [("illegal_move", 1, (4, 5))]
    assert tuple(g.astar((4, 4), (4, 5), goal_tolerance=1).path[-1]) != (4, 5)

    # And with readers on three threads all the while.
    g = Grid(np.ones((300, 300), bool))
    stop = threading.Event()

    def read():
        while not stop.is_set():
            g.walkable  # noqa: B018

    readers = [threading.Thread(target=read) for _ in range(3)]
    for r in readers:
        r.start()
    try:
        for k in range(40):
            cell = (k, 2 * k)
            g.update(cell, False)
            assert not g.walkable[cell]
            g.update(cell, True)
            assert g.walkable[cell]
    finally:
        stop.set()
        for r in readers:
            r.join()
