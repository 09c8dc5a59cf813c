"""Any-angle paths: line of sight, segment costs, Lazy Theta* (`theta_star`),
smoothing, against the brute-force model in sight_model.py and against
Dijkstra on the explicit 8- / 26-neighbour graph."""

from __future__ import annotations

import itertools
import math

import numpy as np
import pytest
import scipy.sparse
import scipy.sparse.csgraph
import sight_model as sm

from gridsearch import Grid


def random_pairs(rng, shape, count):
    """Cell pairs, a third of them on exact diagonals (segments through
    lattice corners, and in 3D through voxel edges and corners)."""
    out = []
    for k in range(count):
        a = tuple(int(rng.integers(0, s)) for s in shape)
        if k % 3 == 0:
            n = int(rng.integers(1, max(shape)))
            signs = rng.choice([-1, 1], size=len(shape))
            axes = rng.random(len(shape)) < 0.8
            b = tuple(int(np.clip(a[d] + signs[d] * n * axes[d], 0, shape[d] - 1)) for d in range(len(shape)))
        else:
            b = tuple(int(rng.integers(0, s)) for s in shape)
        out.append((a, b))
    return out


def random_costs(rng, shape, blocked):
    costs = rng.choice([1.0, 1.5, 2.0, 4.0, 9.0], size=shape)
    costs[rng.random(shape) < blocked] = np.inf
    return costs


def neighbour_optimum(costs, start, goal):
    """Dijkstra (SciPy) on the explicit graph of steps to the 8 / 26
    neighbours that a segment sees, each costing length x mean cost."""
    shape = costs.shape
    free = np.isfinite(costs)
    index = np.arange(costs.size).reshape(shape)
    rows, cols, weights = [], [], []
    for d in itertools.product((-1, 0, 1), repeat=len(shape)):
        if not any(d):
            continue
        for cell in np.argwhere(free):
            n = cell + d
            if (n < 0).any() or (n >= shape).any() or not free[tuple(n)]:
                continue
            if sum(map(abs, d)) > 1 and not sm.sight_cells(free, tuple(cell), tuple(n)):
                continue
            rows.append(index[tuple(cell)])
            cols.append(index[tuple(n)])
            weights.append(math.sqrt(sum(x * x for x in d)) * (costs[tuple(cell)] + costs[tuple(n)]) / 2)
    graph = scipy.sparse.csr_matrix((weights, (rows, cols)), shape=(costs.size, costs.size))
    dist = scipy.sparse.csgraph.dijkstra(graph, indices=index[start])
    return float(dist[index[goal]])


def check_any_angle(g, free, costs, r, start, goal):
    """A found result: waypoints from start to goal with sight (the model),
    `path` every crossed cell, `cost` the model's cost of the segments."""
    w = [tuple(map(int, p)) for p in r.waypoints]
    assert w[0] == start and w[-1] == goal
    crossed = [start]
    for a, b in zip(w, w[1:]):
        assert sm.sight_cells(free, a, b), (a, b)
        crossed += [tuple(c) for c in sm.crossed(free.shape, a, b)][1:]
    assert [tuple(map(int, c)) for c in r.path] == crossed
    assert r.cost == pytest.approx(sm.path_cost(costs, w), rel=1e-12)
    # Waypoints are turning points: no three in a row on one line, but where
    # one segment for the line would round above the sum of its parts.
    for k, (a, b, c) in enumerate(zip(w, w[1:], w[2:])):
        u, v = np.append(np.subtract(b, a), [0] * (3 - len(a))), np.append(np.subtract(c, b), [0] * (3 - len(a)))
        if not (np.any(np.cross(u, v) != 0) or np.dot(u, v) < 0):
            assert g.path_cost(w[: k + 1] + w[k + 2 :]) > r.cost, (a, b, c)


def test_sight_and_segment_costs_across_open_rooms_match_brute_force():
    # Long segments through large free areas with a few obstacles and a few
    # dearer cells, where the walk that sums the costs passes over squares
    # of cells of the least cost instead of visiting them.
    rng = np.random.default_rng(12)
    for trial in range(24):
        shape = (34 + trial % 7, 40 - trial % 5)
        free = rng.random(shape) > rng.uniform(0.0, 0.04)
        for _ in range(trial % 4):
            x, y = int(rng.integers(0, shape[0] - 4)), int(rng.integers(0, shape[1] - 4))
            free[x : x + int(rng.integers(1, 5)), y : y + int(rng.integers(1, 5))] = False
        costs = np.where(free, 0.75, np.inf)
        costs[free & (rng.random(shape) < 0.02)] = 2.5
        g, gc = Grid(free), Grid(costs)
        for a, b in random_pairs(rng, shape, 150):
            seen = sm.sight_cells(free, a, b)
            assert g.line_of_sight(a, b) == seen, (trial, a, b)
            assert g.line_of_sight(b, a) == seen, (trial, b, a)
            want = sm.segment_cost(costs, a, b) if seen else math.inf
            assert gc.path_cost([a, b]) == pytest.approx(want, rel=1e-12), (trial, a, b)


def test_line_of_sight_and_crossed_cells_match_brute_force():
    rng = np.random.default_rng(11)
    for trial in range(80):
        shape = [(7, 9), (9, 6), (4, 5, 4), (3, 6, 5)][trial % 4]
        free = rng.random(shape) > rng.uniform(0.1, 0.45)
        g = Grid(free)
        for a, b in random_pairs(rng, shape, 40):
            seen = sm.sight_cells(free, a, b)
            assert g.line_of_sight(a, b) == seen, (shape, a, b)
            assert g.line_of_sight(b, a) == seen
            if seen:
                assert [tuple(c) for c in g.trace([a, b])] == [tuple(c) for c in sm.crossed(shape, a, b)]
            elif free[a] and free[b]:
                with pytest.raises(ValueError, match="segment 0 from .* has no line of sight"):
                    g.trace([a, b])


def test_the_corner_rule_by_hand():
    # Two blocked cells touching at a corner: no squeezing between them;
    # one blocked cell beside a diagonal: the segment may touch its corner.
    free = np.ones((4, 4), bool)
    free[1, 2] = free[2, 1] = False
    g = Grid(free)
    assert not g.line_of_sight((1, 1), (2, 2))
    assert not g.line_of_sight((0, 0), (3, 3))
    free[2, 1] = True
    g = Grid(free)
    assert g.line_of_sight((1, 1), (2, 2)) and g.line_of_sight((0, 0), (3, 3))
    # 3D: two voxels sharing only an edge pinch a segment through that edge.
    vox = np.ones((2, 2, 2), bool)
    vox[1, 0, 0] = vox[0, 1, 0] = False
    assert not Grid(vox).line_of_sight((0, 0, 0), (1, 1, 0))
    # Through a voxel corner, the free cells around it must join the sides.
    vox = np.zeros((2, 2, 2), bool)
    vox[0, 0, 0] = vox[1, 1, 1] = True
    assert not Grid(vox).line_of_sight((0, 0, 0), (1, 1, 1))
    vox[1, 0, 0] = vox[1, 1, 0] = True
    assert Grid(vox).line_of_sight((0, 0, 0), (1, 1, 1))
    assert Grid(free).line_of_sight((0, 0), (3, 3)) is not None  # a bool, not None


def test_segment_costs_are_the_length_inside_each_cell_times_its_cost():
    rng = np.random.default_rng(5)
    for trial in range(40):
        shape = (8, 8) if trial % 2 else (4, 4, 5)
        costs = random_costs(rng, shape, 0.2)
        free = np.isfinite(costs)
        g = Grid(costs)
        for a, b in random_pairs(rng, shape, 25):
            got = g.path_cost([a, b])
            if free[a] and free[b] and sm.sight_cells(free, a, b):
                assert got == pytest.approx(sm.segment_cost(costs, a, b), rel=1e-12), (a, b)
            else:
                assert got == math.inf
    # A path of single steps costs what the "mean" model makes it.
    costs = random_costs(np.random.default_rng(1), (12, 12), 0.0)
    r = Grid(costs, corner_cutting=False, cost_model="mean").astar((0, 0), (11, 7), algorithm="astar")
    assert Grid(costs).path_cost(r.path) == pytest.approx(r.cost, rel=1e-12)
    assert Grid(np.ones((5, 5), bool)).path_cost([(0, 0), (3, 4), (3, 0)]) == 9.0


@pytest.mark.parametrize("kind", ["bool 2D", "costs 2D", "bool 3D", "costs 3D"])
def test_theta_star_is_valid_and_never_above_the_neighbour_optimum(kind):
    rng = np.random.default_rng(len(kind))
    three = "3D" in kind
    for trial in range(15 if three else 30):
        shape = (5, 5, 4) if three else (11, 13)
        if kind.startswith("bool"):
            free = rng.random(shape) > rng.uniform(0.1, 0.4)
            costs = np.where(free, 1.0, np.inf)
            g = Grid(free)
        else:
            costs = random_costs(rng, shape, rng.uniform(0.1, 0.3))
            free = np.isfinite(costs)
            g = Grid(costs)
        cells = np.argwhere(free)
        if len(cells) < 2:
            continue
        start, goal = (tuple(map(int, c)) for c in cells[rng.choice(len(cells), 2, replace=False)])
        r = g.theta_star(start, goal)
        best = neighbour_optimum(costs, start, goal)
        if best == math.inf:
            assert r.status == "no_path" and r.cost == math.inf and len(r.waypoints) == 0 and len(r.path) == 0
            continue
        assert r.found, (start, goal)
        check_any_angle(g, free, costs, r, start, goal)
        assert r.cost <= best * (1 + 1e-12), (start, goal, r.cost, best)
        if not three:  # and so never above the grid search's own optimum
            grid = Grid(costs, corner_cutting=False, cost_model="mean").astar(start, goal, algorithm="astar")
            assert r.cost <= grid.cost * (1 + 1e-12)


def test_never_costlier_to_the_last_bit():
    # One segment of length sqrt(1800) rounds above thirty steps of sqrt 2.
    for cells in (np.ones((31, 31), bool), np.ones((31, 31)), np.full((31, 31), 2.5)):
        g = Grid(cells)
        grid = Grid(cells, corner_cutting=False, cost_model="mean").astar((0, 0), (30, 30), algorithm="astar")
        assert g.theta_star((0, 0), (30, 30)).cost <= grid.cost
        diagonal = [(i, i) for i in range(31)]
        smoothed = g.smooth(diagonal)
        assert len(smoothed) <= 3 and g.path_cost(smoothed) <= g.path_cost(diagonal)


def test_theta_star_length_is_near_the_any_angle_optimum():
    # The true shortest path bends at obstacle corners, a cell-centre path
    # at cell centres; corner to corner on 16 x 16 grids the gap is small.
    rng = np.random.default_rng(2)
    ratios = []
    while len(ratios) < 4:
        free = rng.random((16, 16)) > 0.2
        free[0, 0] = free[15, 15] = True
        r = Grid(free).theta_star((0, 0), (15, 15))
        if r.found:
            ratios.append(r.cost / sm.any_angle_optimum(free, (0, 0), (15, 15)))
    assert min(ratios) >= 1 - 1e-12
    assert np.mean(ratios) <= 1.02, ratios


def test_smooth_keeps_sight_and_never_costs_more():
    rng = np.random.default_rng(8)
    for trial in range(40):
        shape = (12, 12) if trial % 3 else (5, 5, 5)
        costs = random_costs(rng, shape, 0.2) if trial % 2 else np.where(rng.random(shape) > 0.25, 1.0, np.inf)
        free = np.isfinite(costs)
        cells = np.argwhere(free)
        start, goal = (tuple(map(int, c)) for c in cells[rng.choice(len(cells), 2, replace=False)])
        path = Grid(costs, corner_cutting=False).astar(start, goal, algorithm="astar").path
        if len(path) == 0:
            continue
        g = Grid(costs)
        w = g.smooth(path)
        listed = [tuple(map(int, p)) for p in path]
        kept = [listed.index(tuple(map(int, p))) for p in w]
        assert kept[0] == 0 and kept[-1] == len(listed) - 1 and kept == sorted(set(kept))
        for a, b in zip(w, w[1:]):
            assert sm.sight_cells(free, tuple(map(int, a)), tuple(map(int, b)))
        assert sm.path_cost(costs, [tuple(p) for p in w]) <= sm.path_cost(costs, listed) * (1 + 1e-12)
        if not np.isfinite(costs).all() and (costs[free] == 1).all():
            assert len(w) <= len(path)
    # A caller's path: one cell, and straight lines, are kept as they are.
    g = Grid(np.ones((6, 6), bool))
    assert g.smooth([(2, 2)]).tolist() == [[2, 2]]
    assert g.smooth([(0, 0), (1, 1), (2, 2), (3, 3)]).tolist() == [[0, 0], [3, 3]]


def test_smooth_refuses_what_has_no_sight():
    free = np.ones((3, 3), bool)
    free[0, 1] = free[1, 0] = False
    g = Grid(free)  # corner cutting: its paths may squeeze between (0, 1) and (1, 0)
    path = g.astar((0, 0), (2, 2), algorithm="astar").path
    assert path.tolist()[:2] == [[0, 0], [1, 1]]
    with pytest.raises(ValueError, match=r"path segment 0 from \(0, 0\) to \(1, 1\) has no line of sight"):
        g.smooth(path)
    with pytest.raises(ValueError, match=r"path point 1 \(0, 1\) is a blocked cell"):
        g.smooth([(0, 0), (0, 1)])
    with pytest.raises(ValueError, match="path row 0"):
        g.smooth([(0, 5)])


def test_theta_star_statuses_and_errors():
    free = np.ones((20, 20), bool)
    free[5:15, 10] = False
    g = Grid(free)
    r = g.theta_star((10, 0), (10, 19), max_expansions=3, visited=True)
    assert r.status == "max_expansions" and not r.found and len(r.waypoints) == 0
    assert r.visited.shape == (20, 20) and r.visited.sum() == 3
    free[0, 0] = False
    r = Grid(free).theta_star((0, 0), (5, 5))
    assert r.status == "no_path" and r.expansions == 0
    r = g.theta_star((3, 3), (3, 3))
    assert r.found and r.cost == 0.0 and r.waypoints.tolist() == [[3, 3]] and r.path.tolist() == [[3, 3]]
    with pytest.raises(ValueError, match="start"):
        g.theta_star((20, 0), (0, 0))
    with pytest.raises(ValueError, match="use_uniform_step_cost"):
        Grid(free, use_uniform_step_cost=True).theta_star((1, 1), (2, 2))
    with pytest.raises(ValueError, match="max_expansions"):
        g.theta_star((1, 1), (2, 2), max_expansions=-2)
    assert "waypoints=<" in repr(g.theta_star((1, 1), (2, 2)))


def test_theta_star_between_world_points():
    free = np.ones((40, 60), bool)
    free[10:30, 30] = False
    g = Grid(free, resolution=0.05, origin=(1.0, -2.0))
    w = g.theta_star_world((1.2, -1.0), (3.8, -1.0))
    r = w.result
    assert w.status == "found" and np.allclose(w.points, g.to_world(r.waypoints))
    assert w.cost == pytest.approx(r.cost * 0.05)
    # Shorter than the grid path, never below the straight line.
    assert np.hypot(*(w.points[-1] - w.points[0])) < w.cost < g.astar_world((1.2, -1.0), (3.8, -1.0)).cost


def test_bends_that_cost_nothing_to_leave_out_are_merged():
    # Over cells of several costs, no two consecutive bends of a result can
    # give way to one cell near them (within 2 of either, each axis) for less (at
    # equal cost a merge may be left out where summing the whole path anew
    # would round one ulp above); the path stays valid and never above the
    # neighbour optimum.
    rng = np.random.default_rng(31)
    merged = 0
    for trial in range(25):
        shape = (int(rng.integers(12, 30)), int(rng.integers(12, 30)))
        costs = 1.0 + 30.0 * np.exp(-0.5 * rng.integers(0, 8, shape))  # an inflated-looking field
        costs[rng.random(shape) < 0.1] = np.inf
        g = Grid(costs)
        free = np.argwhere(np.isfinite(costs))
        start, goal = (tuple(int(v) for v in free[rng.integers(len(free))]) for _ in range(2))
        r = g.theta_star(start, goal)
        if not r.found:
            continue
        w = [tuple(int(v) for v in p) for p in r.waypoints]
        assert r.cost == g.path_cost(r.waypoints) and r.cost <= neighbour_optimum(costs, start, goal) * (1 + 1e-12)
        for a, b, c, d in zip(w, w[1:], w[2:], w[3:]):
            before = g.path_cost([a, b, c, d])
            near = [
                p
                for centre in (b, c)
                for p in itertools.product(
                    *(range(max(v - 2, 0), min(v + 2, n - 1) + 1) for v, n in zip(centre, shape))
                )
            ]
            for p in near:
                assert not g.path_cost([a, p, d]) < before, (trial, a, b, c, d, p)
        merged += len(w) > 3
    assert merged >= 5
