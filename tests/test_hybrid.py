"""Hybrid-A* for cars: every plan checked pose by pose against the rules,
costs against an exhaustive search over the same motion primitives, and
the planner's ends, limits and arguments."""

import math

import numpy as np
import pytest
from car_model import Map, check_path, uniform_cost

import gridsearch
from gridsearch import costmap

BOX = [(-0.3, -0.25), (0.9, -0.25), (0.9, 0.25), (-0.3, 0.25)]  # metres, a small car's outline


def random_costs(seed, shape=(60, 60), boxes=12):
    rng = np.random.default_rng(seed)
    c = np.zeros(shape, np.uint8)
    for _ in range(boxes):
        r, q = rng.integers(0, shape[0] - 4), rng.integers(0, shape[1] - 4)
        c[r : r + rng.integers(2, 8), q : q + rng.integers(2, 8)] = 254
    c[rng.random(shape) < 0.01] = 254
    # Some cost around the obstacles, as inflation would give.
    grown = np.zeros(shape, bool)
    for dr in (-1, 0, 1):
        for dq in (-1, 0, 1):
            grown |= np.roll(np.roll(c == 254, dr, 0), dq, 1)
    c[grown & (c == 0)] = 120
    return c


def free_pose(h, rng, costs, res):
    for _ in range(1000):
        p = (rng.uniform(0, costs.shape[1] * res), rng.uniform(0, costs.shape[0] * res), rng.uniform(-math.pi, math.pi))
        if h.fits(p):
            return p
    raise AssertionError("no free pose")


@pytest.mark.parametrize("footprint", [0.0, 0.2, BOX], ids=["point", "circle", "polygon"])
@pytest.mark.parametrize("reverse", [True, False], ids=["reeds-shepp", "dubins"])
def test_every_pose_of_every_plan_keeps_the_rules(footprint, reverse):
    res = 0.1
    found = 0
    for seed in range(6):
        costs = random_costs(seed)
        m = Map(costs, res)
        h = gridsearch.HybridAStar(costs, min_turning_radius=0.5, footprint=footprint, reverse=reverse, resolution=res)
        rng = np.random.default_rng(100 + seed)
        for _ in range(3):
            s, t = free_pose(h, rng, costs, res), free_pose(h, rng, costs, res)
            tol = (0.2, 0.15)
            p = h.plan(s, t, goal_tolerance=tol, spacing=0.15, max_expansions=200_000)
            assert p.status in ("found", "no_path"), p.status
            if p.found:
                found += 1
                check_path(p, m, footprint, 0.5, s, t, tol, 0.15, reverse)
                assert p.cost >= p.length - 1e-9
    assert found >= 3  # a forward-only box finds few ways through the clutter


def test_unsmoothed_paths_keep_the_rules_too():
    res = 0.1
    costs = random_costs(7)
    h = gridsearch.HybridAStar(costs, min_turning_radius=0.4, footprint=BOX, resolution=res)
    rng = np.random.default_rng(3)
    s, t = free_pose(h, rng, costs, res), free_pose(h, rng, costs, res)
    rough = h.plan(s, t, smooth=False)
    smooth = h.plan(s, t)
    assert rough.found and smooth.found
    for p in (rough, smooth):
        check_path(p, Map(costs, res), BOX, 0.4, s, t, (res, 2 * math.pi / 72), res)
    assert smooth.cost <= rough.cost + 1e-9


@pytest.mark.parametrize("seed", range(4))
def test_cost_is_near_an_exhaustive_search_over_the_same_primitives(seed):
    # Paths of motion primitives alone (no curve to the goal), smoothed, against the cheapest the primitives give on a lattice far finer
    # than the planner's.
    rng = np.random.default_rng(seed)
    costs = np.zeros((14, 14), np.uint8)
    costs[rng.random(costs.shape) < 0.12] = 254
    costs[3:11, 7] = 254  # a wall to go round
    m = Map(costs)
    h = gridsearch.HybridAStar(costs, min_turning_radius=1.6, footprint=0.0, headings=16, cost_penalty=0.0)
    tol = (0.75, 0.4)
    checked = missed = 0
    for _ in range(6):
        s, t = free_pose(h, rng, costs, 1.0), free_pose(h, rng, costs, 1.0)
        s = (s[0], s[1], round(s[2] / (2 * math.pi / 16)) * (2 * math.pi / 16))
        best = uniform_cost(m, 0.0, 1.6, 16, True, s, t, tol, (1.2, 2.1))
        p = h.plan(s, t, goal_tolerance=tol, analytic=False)
        if math.isinf(best):
            assert not p.found
        elif not p.found:
            # One state per cell and heading bin: Hybrid-A* may prune the
            # only way. Rare, and never claimed where none exists.
            missed += 1
        else:
            length = check_path(p, m, 0.0, 1.6, s, t, tol, 1.0)
            assert length <= p.cost + 1e-9
            assert p.cost <= 1.1 * best + 1e-9, (p.cost, best, s, t)
            checked += 1
    assert checked >= 3 and missed <= 1


def test_ends_that_collide_or_lie_off_the_map_are_no_path_with_a_reason():
    costs = np.zeros((40, 40), np.uint8)
    costs[20, 20] = 254
    h = gridsearch.HybridAStar(costs, min_turning_radius=2.0, footprint=1.0)
    p = h.plan((20.5, 20.2, 0), (5, 5, 0))
    assert p.status == "no_path" and "start pose collides" in p.reason and len(p.poses) == 0
    assert "goal pose lies outside the map" in h.plan((5, 5, 0), (50, 5, 0)).reason
    # Walled in: the search proves it.
    walled = np.zeros((40, 40), np.uint8)
    walled[:, 20] = 254
    p = gridsearch.HybridAStar(walled, min_turning_radius=2.0).plan((5, 5, 0), (35, 5, 0))
    assert p.status == "no_path" and p.reason == ""


def test_limits_never_claim_no_path():
    costs = random_costs(1, (120, 120), 40)
    h = gridsearch.HybridAStar(costs, min_turning_radius=0.5, resolution=0.1, footprint=0.1)
    s, t = (0.5, 0.5, 0.0), (11.5, 11.5, 0.0)
    assert h.fits(s) and h.fits(t)
    p = h.plan(s, t, max_expansions=5)
    assert p.status == "max_expansions" and p.expansions == 5 and len(p.poses) == 0
    assert h.plan(s, t, time_limit=0).status == "timeout"


def test_exact_goal_reverse_parking_and_dubins_forward_only():
    costs = np.zeros((50, 80), np.uint8)
    costs[:20, 30] = costs[:20, 45] = 254  # a bay between two walls
    m = Map(costs, 0.1)
    h = gridsearch.HybridAStar(costs, min_turning_radius=0.6, footprint=BOX, resolution=0.1)
    s, t = (1.0, 3.5, 0.0), (3.75, 1.2, math.pi / 2)
    p = h.plan(s, t, goal_tolerance=(0, 0))
    assert p.found
    check_path(p, m, BOX, 0.6, s, t, (1e-9, 1e-9), 0.1)
    assert np.allclose(p.poses[-1], t)
    f = gridsearch.HybridAStar(costs, min_turning_radius=0.6, footprint=BOX, resolution=0.1, reverse=False)
    # Forward only, the car cannot turn round in the bay: it goes in nose first.
    assert f.plan(s, t, goal_tolerance=(0, 0)).status == "no_path"
    t = (3.75, 1.2, -math.pi / 2)
    q = f.plan(s, t, goal_tolerance=(0, 0))
    assert q.found and (q.directions == 1).all() and q.cusps == 0
    check_path(q, m, BOX, 0.6, s, t, (1e-9, 1e-9), 0.1, reverse=False)


def test_a_live_costmap_is_planned_on_as_it_is_now():
    occ = np.zeros((60, 60), np.int8)
    cm = costmap.Costmap(occ, resolution=0.1, robot_radius=0.1, inflation_radius=0.3)
    h = gridsearch.HybridAStar(cm, min_turning_radius=0.5, footprint=0.15)
    s, t = (0.5, 3.0, 0.0), (5.5, 3.0, 0.0)
    assert h.plan(s, t).found
    wall = np.zeros((60, 60), bool)
    wall[5:60, 30] = True
    cm.mark(wall)
    p = h.plan(s, t)
    assert p.found
    check_path(p, Map(cm.costs, 0.1), 0.15, 0.5, s, t, (0.1, 2 * math.pi / 72), 0.1)
    assert p.poses[:, 1].min() < 0.5  # round the wall's end
    cm.mark(np.ones((60, 60), bool) & (np.arange(60)[:, None] < 5) & (np.arange(60)[None, :] == 30))
    assert h.plan(s, t).status == "no_path"


def test_a_world_frame_moves_the_whole_plan():
    costs = random_costs(4, (40, 40), 5)
    a = gridsearch.HybridAStar(costs, min_turning_radius=0.5, resolution=0.1)
    b = gridsearch.HybridAStar(costs, min_turning_radius=0.5, resolution=0.1, origin=(-3.0, 7.0))
    rng = np.random.default_rng(9)
    s, t = free_pose(a, rng, costs, 0.1), free_pose(a, rng, costs, 0.1)
    p = a.plan(s, t)
    q = b.plan((s[0] - 3, s[1] + 7, s[2]), (t[0] - 3, t[1] + 7, t[2]))
    assert p.status == q.status == "found"
    assert p.expansions == q.expansions
    assert np.allclose(p.poses + (-3, 7, 0), q.poses, atol=1e-9)


@pytest.mark.parametrize(
    ("kwargs", "error", "words"),
    [
        (dict(min_turning_radius=0), ValueError, "min_turning_radius"),
        (dict(min_turning_radius=1, headings=2), ValueError, "headings"),
        (dict(min_turning_radius=1, footprint=[(0, 0), (1, 0)]), ValueError, "footprint"),
        (dict(min_turning_radius=1, footprint="car"), TypeError, "footprint"),
        (dict(min_turning_radius=1, avoid="walls"), ValueError, "avoid"),
        (dict(min_turning_radius=1, reverse_penalty=0.5), ValueError, "reverse_penalty"),
        (dict(min_turning_radius=1, reverse=1), TypeError, "reverse"),
        (dict(min_turning_radius=1, resolution=-1), ValueError, "resolution"),
        # A star and a square listed twice cross themselves: their insides would have holes.
        (
            dict(min_turning_radius=1, footprint=[(0, 10), (5.9, -8.1), (-9.5, 3.1), (9.5, 3.1), (-5.9, -8.1)]),
            ValueError,
            "cross itself",
        ),
        (dict(min_turning_radius=1, footprint=[(0, 0), (1, 0), (1, 1), (0, 1)] * 2), ValueError, "cross itself"),
        (
            dict(min_turning_radius=1, footprint=[(-1e155, -1e155), (1e155, -1e155), (0, 1e155)]),
            ValueError,
            "footprint",
        ),
        (dict(min_turning_radius=1, origin={0: 1, 1: 2}), TypeError, "origin"),
    ],
)
def test_bad_settings_name_the_argument(kwargs, error, words):
    with pytest.raises(error, match=words):
        gridsearch.HybridAStar(np.zeros((10, 10), np.uint8), **kwargs)


def test_bad_plan_arguments_name_the_argument():
    h = gridsearch.HybridAStar(np.zeros((10, 10), np.uint8), min_turning_radius=1)
    for kwargs, error, words in [
        (dict(goal_tolerance=(1, -1)), ValueError, "goal_tolerance"),
        (dict(goal_tolerance=1), TypeError, "goal_tolerance"),
        (dict(spacing=0), ValueError, "spacing"),
        (dict(time_limit=-1), ValueError, "time_limit"),
        (dict(max_expansions=-2), ValueError, "max_expansions"),
        (dict(goal_tolerance={1.0, 2.0}), TypeError, "goal_tolerance"),
        (dict(spacing=1e-5), ValueError, "spacing"),
    ]:
        with pytest.raises(error, match=words):
            h.plan((1, 1, 0), (8, 8, 0), **kwargs)
    with pytest.raises(ValueError, match="start"):
        h.plan((1, 1), (8, 8, 0))
    with pytest.raises(TypeError, match="start"):
        h.plan({0: 1, 1: 1, 2: 0}, (8, 8, 0))
    with pytest.raises(ValueError, match="masked"):
        gridsearch.HybridAStar(np.ma.masked_array(np.zeros((4, 4), np.uint8)), min_turning_radius=1)
    with pytest.raises(ValueError, match="goal"):
        h.plan((1, 1, 0), (8, math.nan, 0))
    with pytest.raises(ValueError, match="costs|nav2"):
        gridsearch.HybridAStar(np.full((4, 4), 300), min_turning_radius=1)
    with pytest.raises(ValueError, match="2D"):
        gridsearch.HybridAStar(np.zeros((4, 4, 4), np.uint8), min_turning_radius=1)


def test_radii_far_below_and_above_a_cell_still_plan():
    # Arcs that cannot leave their cell, and primitives longer than the map:
    # straights and the curve to the goal still get there.
    empty = np.zeros((100, 100), np.uint8)
    tiny = gridsearch.HybridAStar(empty, min_turning_radius=0.005, resolution=0.05)
    s, t = (0.5, 0.5, 0.0), (4.0, 4.0, 0.0)
    p = tiny.plan(s, t)
    assert p.found
    check_path(p, Map(empty, 0.05), 0.0, 0.005, s, t, (0.05, 2 * math.pi / 72), 0.05)
    for radius in (1000.0, 1e6):
        p = gridsearch.HybridAStar(empty[:50, :50], min_turning_radius=radius).plan((1.5, 1.5, 0), (40.5, 1.5, 0))
        assert p.found and p.expansions == 1 and math.isclose(p.length, 39.0)


def test_the_ends_are_the_poses_given():
    # A frame whose cells do not hold the poses exactly: the way to cells
    # and back must not move the ends off the poses the caller checked.
    costs = np.zeros((12, 12), np.uint8)
    costs[:, 9] = 254
    res, ox = 0.6998227790273504, -19.5273041940859
    h = gridsearch.HybridAStar(costs, min_turning_radius=2 * res, resolution=res, origin=(ox, 0.0))
    s, t = (ox + 1.5 * res, 5.5 * res, 0.0), (-13.228899182839749, 5.5 * res, 0.0)
    p = h.plan(s, t, goal_tolerance=(0, 0))
    assert p.found
    assert tuple(p.poses[0]) == s and tuple(p.poses[-1]) == t and h.fits(p.poses[-1])
