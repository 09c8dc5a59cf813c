"""World coordinates on a Grid (resolution, origin): conversions both ways,
queries between world points, and a ROS map's frame."""

from __future__ import annotations

import math
import sys

import numpy as np
import pytest

import gridsearch
from gridsearch import costmap, io


def test_round_trips_hold_to_half_a_cell():
    rng = np.random.default_rng(4)
    for trial in range(50):
        shape = (int(rng.integers(1, 40)), int(rng.integers(1, 40)))
        res = float(rng.choice([0.05, 0.1, 0.37, 1.0, 2.5]))
        origin = (float(rng.uniform(-50, 50)), float(rng.uniform(-50, 50)))
        g = gridsearch.Grid(np.ones(shape, bool), resolution=res, origin=origin)
        cells = np.stack([rng.integers(0, shape[0], 30), rng.integers(0, shape[1], 30)], axis=1)
        assert np.array_equal(g.to_cell(g.to_world(cells)), cells)
        # Points strictly inside the map, away from its far edges by rounding.
        x = origin[0] + rng.uniform(0, shape[1] * res * (1 - 1e-9), 30)
        y = origin[1] + rng.uniform(0, shape[0] * res * (1 - 1e-9), 30)
        points = np.stack([x, y], axis=1)
        back = g.to_world(g.to_cell(points))
        assert (np.abs(back - points) <= res / 2 + 1e-9).all()
        # x runs along the columns, y along the rows.
        assert tuple(g.to_world((0, 0))) == pytest.approx((origin[0] + res / 2, origin[1] + res / 2))
        if shape[1] > 1:
            assert g.to_world((0, 1))[0] == pytest.approx(origin[0] + 1.5 * res)


def test_every_point_inside_the_map_has_a_cell_inside():
    # The map is [origin, origin + shape * resolution): its first point and
    # the last float below its far edges lie in its first and last cells,
    # however the division rounds; the edges themselves lie outside.
    rng = np.random.default_rng(12)
    for trial in range(300):
        shape = (int(rng.integers(1, 50)), int(rng.integers(1, 50)))
        res = float(rng.choice([0.05, 0.1, 0.3, 0.37, 0.7, 1.0, 2.5]))
        ox, oy = float(rng.uniform(-50, 50)), float(rng.uniform(-50, 50))
        g = gridsearch.Grid(np.ones(shape, bool), resolution=res, origin=(ox, oy))
        x1, y1 = ox + shape[1] * res, oy + shape[0] * res
        below = np.nextafter([x1, y1], -np.inf)
        last = (shape[0] - 1, shape[1] - 1)
        assert tuple(g.to_cell(below)) == last, (trial, shape, res, ox, oy)
        assert tuple(g.to_cell((ox, oy))) == (0, 0)
        assert g.to_cell([below, (ox, y1 - res / 2)]).tolist() == [list(last), [shape[0] - 1, 0]]
        for outside in ((x1, oy), (ox, y1), np.nextafter([ox, oy], -np.inf)):
            with pytest.raises(ValueError, match="lies outside the map"):
                g.to_cell(outside)


def test_a_voxel_maps_frame_runs_x_along_the_last_axis():
    rng = np.random.default_rng(5)
    shape = (4, 6, 9)  # z, y, x
    g = gridsearch.Grid(np.ones(shape, bool), resolution=0.25, origin=(1.0, -2.0, 0.5))
    assert g.origin == (1.0, -2.0, 0.5)
    # The centre of voxel (z, y, x) = (1, 2, 3).
    assert tuple(g.to_world((1, 2, 3))) == (1.0 + 3.5 * 0.25, -2.0 + 2.5 * 0.25, 0.5 + 1.5 * 0.25)
    cells = np.stack([rng.integers(0, n, 40) for n in shape], axis=1)
    assert np.array_equal(g.to_cell(g.to_world(cells)), cells)
    with pytest.raises(ValueError, match=r"lies outside the map \[1.0, 3.25\) x \[-2.0, -0.5\) x \[0.5, 1.5\)"):
        g.to_cell((1.1, -1.9, 1.5))
    with pytest.raises(ValueError, match=r"\(x, y, z\) or an \(N, 3\) array"):
        g.to_cell((1.1, -1.9))
    w = g.astar_world((1.1, -1.9, 0.6), (3.2, -0.6, 1.4))
    assert w.points.shape[1] == 3 and w.cost == pytest.approx(w.result.cost * 0.25)
    assert np.allclose(w.points[[0, -1]], g.to_world([(0, 0, 0), (3, 5, 8)]))


def test_queries_between_world_points():
    occupancy = np.zeros((60, 80), np.int8)
    occupancy[10:50, 40] = 100
    costs = costmap.from_occupancy(occupancy, resolution=0.05, inflation_radius=0.2, robot_radius=0.05)
    g = gridsearch.Grid(costs, resolution=0.05, origin=(-1.0, 2.0, 0.0))
    w = g.astar_world((-0.5, 3.5), (2.5, 3.5))
    s, t = tuple(g.to_cell((-0.5, 3.5))), tuple(g.to_cell((2.5, 3.5)))
    plain = g.astar(s, t)
    assert w.status == "found" and w.cost == plain.cost * 0.05 and np.array_equal(w.result.path, plain.path)
    assert np.allclose(w.points, g.to_world(plain.path))
    assert g.resolution == 0.05 and g.origin == (-1.0, 2.0)


def test_a_ros_maps_frame(tmp_path):
    image = np.full((4, 6), 254)
    image[0, 5] = 0  # the image's top right: the map's last row and column
    io.write_pgm(tmp_path / "m.pgm", image)
    (tmp_path / "m.yaml").write_text(
        "image: m.pgm\nresolution: 0.5\norigin: [1.0, -2.0, 0.0]\nnegate: 0\n"
        "occupied_thresh: 0.65\nfree_thresh: 0.196\n"
    )
    m = io.read_ros_map(tmp_path / "m.yaml")
    g = gridsearch.Grid(
        costmap.from_occupancy(m.occupancy, resolution=m.resolution), resolution=m.resolution, origin=m.origin
    )
    # The occupied pixel's centre in the world: x = 1 + 5.5 * 0.5, y = -2 + 3.5 * 0.5.
    assert tuple(g.to_cell((3.75, -0.25))) == (3, 5) and m.occupancy[3, 5] == 100
    assert not g.walkable[3, 5]


def test_bad_frames_and_points():
    with pytest.raises(ValueError, match="resolution must be > 0"):
        gridsearch.Grid(np.ones((2, 2), bool), resolution=0)
    with pytest.raises(ValueError, match="yaw must be 0"):
        gridsearch.Grid(np.ones((2, 2), bool), resolution=1, origin=(0, 0, 0.5))
    with pytest.raises(ValueError, match="origin must be"):
        gridsearch.Grid(np.ones((2, 2), bool), resolution=1, origin=(0,))
    with pytest.raises(ValueError, match=r"origin must be \(x, y, z\) for a 3D grid"):
        gridsearch.Grid(np.ones((2, 2, 2), bool), resolution=1, origin=(0, 0))
    with pytest.raises(ValueError, match="no world frame"):
        gridsearch.Grid(np.ones((2, 2), bool)).to_cell((0, 0))
    g = gridsearch.Grid(np.ones((2, 3), bool), resolution=0.5, origin=(1, 1))
    with pytest.raises(ValueError, match=r"point 1 \(3.0, 1.0\) lies outside the map \[1.0, 2.5\) x \[1.0, 2.0\)"):
        g.to_cell([(1.1, 1.1), (3.0, 1.0)])
    with pytest.raises(ValueError, match=r"start \(0.0, 0.0\) lies outside the map"):
        g.astar_world((0.0, 0.0), (1.2, 1.2))
    with pytest.raises(ValueError, match=r"goal \(9.0, 1.2\) lies outside the map"):
        g.theta_star_world((1.2, 1.2), (9.0, 1.2))
    with pytest.raises(ValueError, match="outside"):
        g.to_cell((float("nan"), 1.2))


def test_goal_tolerance_takes_the_nearest_reachable_cell():
    from helpers import random_grid
    from oracle import oracle

    rng = np.random.default_rng(9)
    for trial in range(60):
        cells = random_grid(rng, (int(rng.integers(3, 14)), int(rng.integers(3, 14))), 0.3)
        grid = gridsearch.Grid(cells, corner_cutting=bool(rng.integers(2)))
        free = np.argwhere(cells)
        s = tuple(int(v) for v in free[rng.integers(len(free))])
        t = (int(rng.integers(cells.shape[0])), int(rng.integers(cells.shape[1])))
        tol = float(rng.uniform(0, 4))
        _, dist = oracle(np.where(cells, 1.0, np.inf), s, s, 8, grid.corner_cutting, "enter", False)
        near = [
            (((r - t[0]) ** 2 + (c - t[1]) ** 2), dist[r, c])
            for r, c in np.argwhere(cells)
            if (r - t[0]) ** 2 + (c - t[1]) ** 2 <= tol * tol and np.isfinite(dist[r, c])
        ]
        r = grid.astar(s, t, goal_tolerance=tol)
        if not near:
            assert r.status == "no_path" and len(r.path) == 0
            continue
        best = min(near)
        end = tuple(int(v) for v in r.path[-1])
        assert r.found and ((end[0] - t[0]) ** 2 + (end[1] - t[1]) ** 2, r.cost) == pytest.approx(best), trial
    # In metres on a world frame, and bad tolerances.
    g = gridsearch.Grid(np.ones((10, 10), bool), resolution=0.5)
    w = g.astar_world((0.25, 0.25), (4.75, 4.75), goal_tolerance=0.8)
    assert np.hypot(*(w.points[-1] - (4.75, 4.75))) <= 0.8 and w.status == "found"
    with pytest.raises(ValueError, match="goal_tolerance must be"):
        g.astar((0, 0), (1, 1), goal_tolerance=-1)
    with pytest.raises(ValueError, match="one goal"):
        g.astar((0, 0), [(1, 1), (2, 2)], goal_tolerance=1)


def test_a_tolerance_beyond_the_grid_costs_only_the_grid():
    # The goal sits in a walled pocket: the path ends at the nearest
    # reachable cell outside it. A tolerance of 1e12 cells (or 100 m at
    # 0.05 m a cell, or the largest float of metres) gives the result of
    # one just covering the grid, at once.
    cells = np.ones((10, 20), bool)
    cells[1:9, 11] = cells[1:9, 18] = cells[1, 11:19] = cells[8, 11:19] = False
    g = gridsearch.Grid(cells)
    covering = g.astar((0, 0), (5, 15), goal_tolerance=math.hypot(*cells.shape))
    assert covering.found and tuple(int(v) for v in covering.path[-1]) == (9, 15)
    for tolerance in (1e12, sys.float_info.max, 2000):
        r = g.astar((0, 0), (5, 15), goal_tolerance=tolerance)
        assert np.array_equal(r.path, covering.path)
        assert (r.cost, r.expansions, r.status) == (covering.cost, covering.expansions, covering.status)
    # A start walled in alone: every nearer distance is tried, and the
    # start itself is the nearest cell reached.
    shut = cells.copy()
    shut[0, 1] = shut[1, 0] = shut[1, 1] = False
    r = gridsearch.Grid(shut).astar((0, 0), (5, 15), goal_tolerance=1e12)
    assert r.found and r.path.tolist() == [[0, 0]] and r.cost == 0
    w = gridsearch.Grid(cells, resolution=0.05)
    for metres in (100.0, 1e308):
        r = w.astar_world((0.025, 0.025), (0.775, 0.275), goal_tolerance=metres)
        assert np.array_equal(r.result.path, covering.path) and r.result.expansions == covering.expansions
        assert r.cost == covering.cost * 0.05
    # inf stays refused: a tolerance is a distance.
    with pytest.raises(ValueError, match="goal_tolerance must be >= 0 and finite, got inf"):
        g.astar((0, 0), (5, 15), goal_tolerance=math.inf)
