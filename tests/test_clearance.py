"""Searches that keep clear of obstacles (clearance=, in cells and in
metres, 2D and 3D), a goal tolerance for any-angle paths, results that say
why nothing was found, and world paths' lengths."""

from __future__ import annotations

import itertools
import math

import numpy as np
import pytest
from oracle import check_path, oracle

import gridsearch
from gridsearch import costmap


def near_obstacles(cost, clearance):
    """Cells closer than `clearance` to a blocked cell, by brute force over
    every pair of centres."""
    blocked = np.argwhere(~np.isfinite(cost))
    near = np.zeros(cost.shape, bool)
    if len(blocked) == 0:
        return near
    for at in itertools.product(*map(range, cost.shape)):
        near[at] = np.sqrt(((blocked - at) ** 2).sum(axis=1)).min() < clearance
    return near


@pytest.mark.parametrize("dim", [2, 3])
def test_a_clearance_search_is_the_optimum_away_from_obstacles(dim):
    rng = np.random.default_rng(70 + dim)
    for case in range(20 if dim == 2 else 8):
        shape = tuple(int(v) for v in rng.integers(4, 14 if dim == 2 else 6, dim))
        cost = rng.integers(1, 6, shape).astype(float)
        cost[rng.random(shape) < 0.08] = np.inf
        clearance = float(rng.choice([1.0, 1.5, 2.0, 2.3]))
        kept = np.where(near_obstacles(cost, clearance), np.inf, cost)
        free = np.argwhere(np.isfinite(kept))
        if len(free) < 2:
            continue
        s, t = (tuple(int(v) for v in free[rng.integers(len(free))]) for _ in range(2))
        conn = 8 if dim == 2 else 26
        g = gridsearch.Grid(cost, corner_cutting=False)
        want, _ = oracle(kept, s, t, conn, False, "enter", False)
        r = g.astar(s, t, clearance=clearance)
        if math.isinf(want):
            assert r.status == "no_path", case
            continue
        assert r.cost == pytest.approx(want, rel=1e-12), case
        check_path(r, kept, s, t, conn, False, "enter", False)
        f = g.focal(s, t, w=1.5, clearance=clearance)
        assert f.found and not near_obstacles(cost, clearance)[tuple(f.path.T)].any()
        assert f.cost <= 1.5 * want * (1 + 1e-12)
        a = g.theta_star(s, t, clearance=clearance)
        assert a.found and not near_obstacles(cost, clearance)[tuple(a.path.T)].any()


def test_clearance_grids_follow_updates_and_are_kept():
    cost = np.ones((12, 12))
    g = gridsearch.Grid(cost)
    assert g.clear_of(2) is g.clear_of(2.0) and g.clear_of(0) is g
    assert g.astar((0, 0), (11, 11), clearance=2).cost == pytest.approx(11 * math.sqrt(2))
    g.update(np.s_[5, 5], np.inf)  # a post in the way
    r = g.astar((0, 0), (11, 11), clearance=2)
    assert r.found and not near_obstacles(g.costs, 2)[tuple(r.path.T)].any()
    assert r.cost > 11 * math.sqrt(2)
    g.update(np.s_[5, 5], 1.0)
    assert g.astar((0, 0), (11, 11), clearance=2).cost == pytest.approx(11 * math.sqrt(2))
    for bad in (-1, math.inf, math.nan):
        with pytest.raises(ValueError, match="clearance must be >= 0 and finite"):
            g.astar((0, 0), (1, 1), clearance=bad)
    with pytest.raises(TypeError, match="clearance"):
        g.astar((0, 0), (1, 1), clearance="2")


def test_a_drone_keeps_its_clearance_in_metres():
    voxels = np.zeros((8, 20, 20), np.int8)  # z, y, x at 0.5 m
    voxels[:, 8:12, 8:12] = 100  # a tower
    live = costmap.Costmap(voxels, resolution=0.5, origin=(0.0, 0.0, 0.0))
    g = live.grid
    start, goal = (1.0, 5.0, 2.0), (9.0, 5.2, 2.0)
    plain = g.astar_world(start, goal)
    clear = g.astar_world(start, goal, clearance=1.5)  # 3 cells
    near = near_obstacles(g.costs, 3.0)
    assert near[tuple(plain.result.path.T)].any() and not near[tuple(clear.result.path.T)].any()
    assert clear.found and clear.length > plain.length
    angle = g.theta_star_world(start, goal, clearance=1.5)
    assert angle.found and not near[tuple(angle.result.path.T)].any()
    assert angle.points.shape[1] == 3


def test_results_say_why_nothing_was_found():
    cost = np.ones((10, 10))
    cost[4, :] = np.inf
    g = gridsearch.Grid(cost)
    assert g.astar((0, 0), (4, 3)).reason == "goal (4, 3) is a blocked cell"
    assert g.theta_star((4, 3), (0, 0)).reason == "start (4, 3) is a blocked cell"
    assert g.focal((0, 0), (4, 0), w=2).reason == "goal (4, 0) is a blocked cell"
    assert g.astar((0, 0), np.array([[4, 0], [4, 1]])).reason == "every goal is blocked"
    assert g.astar((0, 0), (9, 9)).reason is None and g.astar((0, 0), (9, 9)).status == "no_path"
    assert g.astar((0, 0), (3, 3)).reason is None
    r = g.astar((0, 0), (5, 3), clearance=1.5)
    assert r.reason == "goal (5, 3) lies 1 cells from a blocked cell, closer than the clearance 1.5"
    # A robot's goal inside the inscribed zone.
    occ = np.zeros((40, 40), np.int8)
    occ[20, 10:30] = 100
    live = costmap.Costmap(occ, resolution=0.05, robot_radius=0.2, inflation_radius=0.5, origin=(0.0, 0.0))
    w = live.grid.astar_world((0.5, 0.5), (1.0, 0.9))  # 0.125 m from the wall
    assert w.status == "no_path"
    assert w.reason.startswith("goal (18, 20) lies in the inscribed zone") and "robot_radius 0.2" in w.reason
    assert "an obstacle" in live.grid.astar((0, 0), (20, 15)).reason
    unknown = costmap.Costmap(np.full((5, 5), -1, np.int8))
    assert "unknown" in unknown.grid.astar((0, 0), (1, 1)).reason


def test_any_angle_goal_tolerance_takes_the_nearest_reachable_cell():
    from scipy import ndimage

    rng = np.random.default_rng(8)
    for trial in range(40):
        shape = (int(rng.integers(4, 14)), int(rng.integers(4, 14)))
        cost = np.where(rng.random(shape) < 0.3, np.inf, 1.0)
        g = gridsearch.Grid(cost)
        free = np.argwhere(np.isfinite(cost))
        s = tuple(int(v) for v in free[rng.integers(len(free))])
        t = (int(rng.integers(shape[0])), int(rng.integers(shape[1])))
        tol = float(rng.uniform(0, 4))
        labels, _ = ndimage.label(np.isfinite(cost))  # 4-neighbour regions
        near = [
            ((r - t[0]) ** 2 + (c - t[1]) ** 2, (r, c))
            for r, c in np.argwhere(labels == labels[s])
            if (r - t[0]) ** 2 + (c - t[1]) ** 2 <= tol * tol
        ]
        got = g.theta_star(s, t, goal_tolerance=tol)
        if not near:
            assert got.status == "no_path" and got.reason is not None, trial
            continue
        d = min(n[0] for n in near)
        ring = [c for n, c in near if n == d]
        best = min(g.theta_star(s, c).cost for c in ring)
        assert got.found and tuple(got.waypoints[-1]) in ring and got.cost == best, trial
    corner = np.ones((10, 10))
    corner[9, 9] = np.inf
    world = gridsearch.Grid(corner, resolution=0.5)
    w = world.theta_star_world((0.25, 0.25), (4.75, 4.75), goal_tolerance=0.6)
    assert w.found and tuple(w.result.waypoints[-1]) in ((8, 9), (9, 8))
    with pytest.raises(ValueError, match="goal_tolerance must be >= 0 and finite, got -1.0"):
        world.theta_star_world((0.25, 0.25), (4.75, 4.75), goal_tolerance=-1)


def test_a_world_paths_length_is_in_metres():
    g = gridsearch.Grid(np.ones((10, 10)), resolution=0.05, origin=(1.0, 1.0))
    w = g.theta_star_world((1.025, 1.025), (1.475, 1.225))
    assert w.length == pytest.approx(math.hypot(0.45, 0.2))
    grid = g.astar_world((1.025, 1.025), (1.475, 1.025))
    assert grid.length == pytest.approx(0.45) and g.astar_world((1.02, 1.02), (1.03, 1.03)).length == 0.0
    walled = gridsearch.Grid(np.array([[1.0, np.inf, 1.0]]), resolution=1.0)
    assert walled.astar_world((0.5, 0.5), (2.5, 0.5)).length == math.inf


def test_an_occupancy_grid_given_as_costs_points_to_from_occupancy():
    occ = np.zeros((4, 5), np.int8)
    occ[1, 2] = -1
    occ[3, 3] = 100
    with pytest.raises(ValueError, match=r"cell \(1, 2\) costs -1.*costmap.from_occupancy"):
        gridsearch.Grid(occ)
    with pytest.raises(ValueError, match=r"costs -2; a cost must be >= 0") as info:
        gridsearch.Grid(np.array([[1.0, -2.0]]))
    assert "occupancy" not in str(info.value)
