"""The live costmap: obstacles marked and cleared, the static layer
rewritten, and after every change its costs and its Grid's equal a costmap
built afresh from the layers; a closing door keeps every search out of the
door's lethal and inscribed zone."""

from __future__ import annotations

import itertools
import math
import threading

import numpy as np
import pytest

import gridsearch
from gridsearch import costmap

FREE, INSCRIBED, LETHAL, UNSEEN = 0, 253, 254, 255


def static_costs(occ, unknown):
    """nav2's static layer: lethal from 65, free below 25, unknown between and at -1."""
    out = np.zeros(occ.shape, int)
    out[(occ < 0) | ((occ >= 25) & (occ < 65))] = {"unknown": UNSEEN, "free": FREE, "lethal": LETHAL}[unknown]
    out[occ >= 65] = LETHAL
    return out


def master(static, obstacles):
    """nav2's maximum of layers: an obstacle-layer cell it has seen wins over
    an unknown static cell or a lower one."""
    out = static.copy()
    for at in itertools.product(*map(range, static.shape)):
        o = obstacles[at]
        if o != UNSEEN and (out[at] == UNSEEN or out[at] < o):
            out[at] = o
    return out


def inflate(base, res, inflation, robot, scaling):
    """nav2's inflation, cell by cell against every lethal cell; the
    inscribed zone reaches the robot's radius whatever the inflation radius."""
    lethal = np.argwhere(base == LETHAL)
    reach = math.ceil(inflation / res)
    out = base.copy()
    for at in itertools.product(*map(range, base.shape)):
        d = np.sqrt(((lethal - at) ** 2).sum(axis=1)).min() if len(lethal) else math.inf
        if d == 0:
            cost = LETHAL
        elif d * res <= robot:
            cost = INSCRIBED
        elif d <= reach:
            cost = int(252 * math.exp(-scaling * (d * res - robot)))
        else:
            continue
        old = out[at]
        out[at] = (cost if cost >= INSCRIBED else old) if old == UNSEEN else max(old, cost)
    return out


def planner(costs):
    out = 1.0 + costs
    out[costs >= INSCRIBED] = np.inf
    out[costs == UNSEEN] = 256.0
    return out


class Model:
    """The layers as the test keeps them, to compare with the costmap."""

    def __init__(self, occ, unknown, settings):
        self.static = static_costs(occ, unknown)
        self.obstacles = np.full(occ.shape, UNSEEN)
        self.unknown = unknown
        self.settings = settings

    def costs(self):
        s = self.settings
        return inflate(
            master(self.static, self.obstacles),
            s["resolution"],
            s["inflation_radius"],
            s["robot_radius"],
            s["cost_scaling"],
        )


def random_region(rng, shape):
    """A region in each of the forms `mark` takes, and the cells it names."""
    form = rng.integers(3)
    if form == 0:  # slices
        lo = [int(rng.integers(n)) for n in shape]
        hi = [int(rng.integers(a, n)) + 1 for a, n in zip(lo, shape)]
        mask = np.zeros(shape, bool)
        region = tuple(slice(a, b) for a, b in zip(lo, hi))
        mask[region] = True
        return region, mask
    if form == 1:  # a bool mask
        mask = rng.random(shape) < 0.08
        return mask, mask
    k = int(rng.integers(1, 6))
    cells = np.stack([rng.integers(0, n, k) for n in shape], axis=1)
    mask = np.zeros(shape, bool)
    mask[tuple(cells.T)] = True
    return cells, mask


@pytest.mark.parametrize("ndim", [2, 3])
def test_every_change_equals_a_costmap_built_afresh(ndim, monkeypatch):
    rng = np.random.default_rng(40 + ndim)
    for trial in range(6 if ndim == 2 else 3):
        shape = tuple(int(rng.integers(5, 16 if ndim == 2 else 8)) for _ in range(ndim))
        occ = rng.choice([-1, 0, 0, 0, 0, 0, 30, 100], size=shape)
        unknown = ("lethal", "unknown", "free")[trial % 3]
        res = float(rng.choice([0.05, 0.1]))
        settings = dict(
            resolution=res,
            inflation_radius=float(rng.uniform(0, 4 * res)),
            robot_radius=float(rng.uniform(0, 2 * res)),
            cost_scaling=float(rng.uniform(1, 10)),
        )
        origin = tuple(float(v) for v in rng.uniform(-3, 3, ndim))
        cm = costmap.Costmap(occ, unknown=unknown, origin=origin, **settings)
        model = Model(occ, unknown, settings)
        assert np.array_equal(cm.costs, model.costs())
        pushed = []
        update = cm.grid.update

        def spy(region, values, **kw):
            before = cm.grid.costs
            pushed.append((np.array(region), np.array(values), before))
            update(region, values, **kw)

        monkeypatch.setattr(cm.grid, "update", spy)
        for step in range(14):
            kind = rng.integers(5)
            pushed.clear()
            if kind in (0, 1):
                region, mask = random_region(rng, shape)
                (cm.mark if kind == 0 else cm.clear)(region)
                model.obstacles[mask] = LETHAL if kind == 0 else FREE
            elif kind == 2:
                region, mask = random_region(rng, shape)
                values = rng.choice([-1, 0, 50, 100], size=int(mask.sum()))
                cm.update_static(mask, values)
                model.static[mask] = static_costs(values, unknown)
            else:  # sensor returns in metres, some beyond the map
                cells = np.stack([rng.integers(0, n, 5) for n in shape], axis=1)
                points = cm.grid.to_world(cells) + rng.uniform(-0.45, 0.45, (5, ndim)) * res
                points[0] = np.array(origin) - 1.0  # outside: left out
                inside = (cm.mark_points if kind == 3 else cm.clear_points)(points)
                assert inside == 4
                model.obstacles[tuple(cells[1:].T)] = LETHAL if kind == 3 else FREE
            want = model.costs()
            assert np.array_equal(cm.costs, want), (trial, step, kind)
            assert np.array_equal(cm.grid.costs, planner(want)), (trial, step)
            assert np.array_equal(cm.obstacles, model.obstacles) and np.array_equal(cm.static, model.static)
            # Exactly the costs that changed were pushed, each once.
            for cells, values, before in pushed:
                at = tuple(cells.T)
                assert len(set(map(tuple, cells))) == len(cells)
                assert (before[at] != values).all() and np.array_equal(values, planner(want)[at])


def door_world():
    """A 6 m x 4 m room at 0.05 m a cell, split by a wall with a 1 m door."""
    occ = np.zeros((80, 120), np.int8)
    occ[:, 60] = 100
    occ[30:50, 60] = 0  # the door
    return occ


def zone(costs_uint8, res, robot):
    """Cells within the robot's radius of a lethal cell, by brute force."""
    lethal = np.argwhere(costs_uint8 == LETHAL)
    cells = np.argwhere(np.ones(costs_uint8.shape, bool))
    near = np.zeros(costs_uint8.shape, bool)
    for chunk in np.array_split(cells, 20):
        d = np.sqrt(((chunk[:, None, :] - lethal[None, :, :]) ** 2).sum(axis=2)).min(axis=1)
        near[tuple(chunk.T)] = d * res <= robot
    return near


def test_a_closing_door_keeps_every_search_out_of_its_zone():
    res, robot = 0.05, 0.2
    cm = costmap.Costmap(
        door_world(),
        resolution=res,
        origin=(-3.0, -2.0),
        robot_radius=robot,
        inflation_radius=0.6,
        corner_cutting=False,
    )
    g = cm.grid
    start, goal = (-2.0, 0.0), (2.0, 0.0)
    replanner = gridsearch.Replanner(g, tuple(g.to_cell(start)), tuple(g.to_cell(goal)))
    assert cm.grid.theta_star_world(start, goal).status == "found" and replanner.plan().status == "found"
    # The door closes: a lidar sees it as points along the doorway.
    door = np.stack([np.full(40, 0.025), np.linspace(-0.5, 0.49, 40)], axis=1)
    assert cm.mark_points(door) == 40
    static = costmap.nav2_costmap(door_world(), resolution=res, robot_radius=robot, inflation_radius=0.6)
    closed = static.copy()
    closed[30:50, 60] = LETHAL
    forbidden = zone(closed, res, robot)
    assert forbidden[40, 60:63].all()  # the door and the cells beside it
    angle = g.theta_star_world(start, goal)
    grid_path = g.astar(tuple(g.to_cell(start)), tuple(g.to_cell(goal)))
    again = replanner.plan()
    # The wall runs from edge to edge: with the door shut nothing gets through.
    assert angle.status == grid_path.status == again.status == "no_path"
    # Half the door opens again (a person walked through and the lidar saw it clear).
    cm.clear_points(door[:20])
    opened = static.copy()
    opened[40:50, 60] = LETHAL
    forbidden = zone(opened, res, robot)
    for result in (g.theta_star_world(start, goal).result, g.astar(*map(tuple, g.to_cell([start, goal])))):
        assert result.status == "found"
        cells = g.trace(result.waypoints) if hasattr(result, "waypoints") else result.path
        assert not forbidden[tuple(np.asarray(cells).T)].any()
    again = replanner.plan()
    assert again.status == "found" and not forbidden[tuple(np.asarray(again.path).T)].any()
    assert again.cost == pytest.approx(g.astar(replanner.start, replanner.goal, algorithm="astar").cost, rel=1e-9)


def test_a_failed_push_changes_nothing(monkeypatch):
    occ = np.zeros((20, 20), np.int8)
    cm = costmap.Costmap(occ, resolution=0.1, robot_radius=0.1, inflation_radius=0.3)
    before = cm.costs, cm.grid.costs, cm.obstacles

    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(cm.grid, "update", interrupted)
    with pytest.raises(KeyboardInterrupt):
        cm.mark(np.array([[5, 5], [5, 5], [6, 7]]))
    assert np.array_equal(cm.costs, before[0]) and np.array_equal(cm.grid.costs, before[1])
    assert np.array_equal(cm.obstacles, before[2])
    monkeypatch.undo()
    cm.mark(np.s_[5, 5])  # and it goes on working
    assert cm.costs[5, 5] == LETHAL and cm.grid.costs[5, 6] == np.inf


def test_changes_from_several_threads_take_turns():
    occ = np.zeros((60, 60), np.int8)
    cm = costmap.Costmap(occ, resolution=0.1, robot_radius=0.15, inflation_radius=0.5)
    rng = np.random.default_rng(3)
    batches = [rng.integers(0, 60, (30, 2)) for _ in range(8)]

    def work(k):
        for cells in batches[k::2]:
            cm.mark(cells)
            cm.clear(cells[:10])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    fresh = costmap.Costmap(occ, resolution=0.1, robot_radius=0.15, inflation_radius=0.5)
    fresh.mark(cm.obstacles == LETHAL)
    assert np.array_equal(cm.costs, fresh.costs) and np.array_equal(cm.grid.costs, fresh.grid.costs)


def test_a_ros_map_brings_its_frame_and_bad_input_is_refused():
    from gridsearch import io

    m = io.RosMap(np.zeros((10, 12), np.int8), 0.05, (1.0, 2.0, 0.0))
    cm = costmap.Costmap(m, robot_radius=0.05)
    assert cm.grid.resolution == 0.05 and cm.grid.origin == (1.0, 2.0) and cm.shape == (10, 12)
    assert cm.mark_points([(1.01, 2.01), (0.0, 0.0)]) == 1 and cm.costs[0, 0] == LETHAL
    with pytest.raises(ValueError, match="NaN"):
        cm.mark_points([(math.nan, 2.0)])
    with pytest.raises(ValueError, match="no world frame"):
        costmap.Costmap(np.zeros((3, 3), np.int8)).mark_points([(0.5, 0.5)])
    with pytest.raises(ValueError, match=r"occupancy must hold -1 \(unknown\) or 0..100, got 101"):
        cm.update_static(np.s_[0, :], 101)
    with pytest.raises(TypeError, match="occupancy must be integers"):
        cm.update_static(np.s_[0, :], 0.5)
    with pytest.raises(ValueError, match="does not fit the region's shape"):
        cm.update_static(np.s_[0, :], np.zeros(5, int))
    with pytest.raises(ValueError, match="2D or 3D"):
        costmap.Costmap(np.zeros(4, np.int8))
    with pytest.raises(ValueError, match="region"):
        cm.mark(np.zeros((3, 3), bool))
    assert cm.costs[0, 0] == LETHAL and cm.static[0].max() == FREE  # nothing refused was written
