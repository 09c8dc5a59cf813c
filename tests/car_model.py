"""Independent models for car paths: a pose-by-pose rule checker and an
exhaustive uniform-cost search over a car's motion primitives, both written
from the rules, in NumPy, sharing nothing with the planner."""

from __future__ import annotations

import heapq
import math

import numpy as np


def _wrap(a):
    return (a + math.pi) % (2 * math.pi) - math.pi


class Map:
    """nav2 costs (row = y, column = x), resolution, origin; obstacles from `blocking`."""

    def __init__(self, costs, resolution=1.0, origin=(0.0, 0.0), blocking=254):
        self.costs = np.asarray(costs, np.uint8)
        self.res = resolution
        self.origin = origin
        rows, cols = np.nonzero(self.costs >= blocking)
        # Obstacle cell centres in metres, and a ring of cells beyond the edge
        # (the map's edge is a wall).
        h, w = self.costs.shape
        ring = [(r, c) for r in range(-1, h + 1) for c in (-1, w)] + [(r, c) for r in (-1, h) for c in range(w)]
        rr = np.concatenate([rows, [r for r, _ in ring]])
        cc = np.concatenate([cols, [c for _, c in ring]])
        self.centres = np.stack([origin[0] + (cc + 0.5) * resolution, origin[1] + (rr + 0.5) * resolution], axis=1)
        self.blocking = blocking

    def cell(self, x, y):
        return math.floor((y - self.origin[1]) / self.res), math.floor((x - self.origin[0]) / self.res)

    def collides(self, pose, footprint):
        """The cell under the pose is an obstacle or off the map, or the
        footprint (a radius, or a convex polygon's vertices) overlaps an
        obstacle cell's square: for the circle, the square's nearest point
        lies inside it; for the polygon, no separating axis (the square's
        two, the polygon's edge normals) parts their projections."""
        x, y, th = pose
        r, c = self.cell(x, y)
        h, w = self.costs.shape
        if not (0 <= r < h and 0 <= c < w) or self.costs[r, c] >= self.blocking:
            return True
        if np.ndim(footprint) == 0 and float(footprint) == 0.0:
            return False
        half = self.res / 2
        if np.ndim(footprint) == 0:
            near = np.clip((x, y), self.centres - half, self.centres + half) - (x, y)
            return bool(((near**2).sum(axis=1) < float(footprint) ** 2).any())
        poly = np.asarray(footprint, float)
        rot = np.array([[math.cos(th), math.sin(th)], [-math.sin(th), math.cos(th)]])
        world = poly @ rot + (x, y)
        edges = np.roll(world, -1, axis=0) - world
        axes = np.concatenate([[(1.0, 0.0), (0.0, 1.0)], np.stack([-edges[:, 1], edges[:, 0]], 1)])
        apart = np.zeros(len(self.centres), bool)
        for a in axes:
            a = a / np.hypot(*a)
            p = world @ a
            centre = self.centres @ a
            reach = half * (abs(a[0]) + abs(a[1]))
            apart |= (centre + reach <= p.min() + 1e-12) | (centre - reach >= p.max() - 1e-12)
        return bool((~apart).any())


def check_path(path, m, footprint, radius, start, goal, tolerance, spacing, reverse=True):
    """Every rule a returned path must keep; returns the path's length
    recomputed from its poses (metres)."""
    poses, dirs = path.poses, path.directions
    assert poses.shape[1] == 3 and len(dirs) == len(poses) >= 1
    assert np.allclose(poses[0][:2], start[:2], atol=1e-9) and abs(_wrap(poses[0][2] - start[2])) < 1e-9
    end = poses[-1]
    assert math.hypot(end[0] - goal[0], end[1] - goal[1]) <= tolerance[0] + 1e-9
    assert abs(_wrap(end[2] - goal[2])) <= tolerance[1] + 1e-9
    assert set(np.unique(dirs)) <= ({-1, 1} if reverse else {1})
    length = 0.0
    for k, p in enumerate(poses):
        assert not m.collides(p, footprint), f"pose {k} {p} collides"
    for k in range(len(poses) - 1):
        (x0, y0, t0), (x1, y1, t1) = poses[k], poses[k + 1]
        turn = _wrap(t1 - t0)
        chord = math.hypot(x1 - x0, y1 - y0)
        assert chord <= spacing + 1e-6, f"step {k} is {chord} m"
        if chord == 0.0:
            assert abs(turn) < 1e-9
            continue
        # A circular arc tangent to both headings: the chord runs along the
        # mean heading (reversed when reversing), and its radius is at
        # least the turning radius.
        along = t0 + turn / 2 + (math.pi if dirs[k] < 0 else 0.0)
        assert abs(_wrap(math.atan2(y1 - y0, x1 - x0) - along)) < 1e-6, f"step {k} leaves off its heading"
        if abs(turn) > 1e-9:
            rho = chord / (2 * math.sin(abs(turn) / 2))
            assert rho >= radius * (1 - 1e-6), f"step {k} turns on radius {rho}"
            length += rho * abs(turn)
        else:
            length += chord
    assert math.isclose(length, path.length, rel_tol=1e-6, abs_tol=1e-9)
    cusps = int((dirs[1:-1] != dirs[:-2]).sum()) if len(dirs) > 2 else 0
    assert cusps == path.cusps
    return length


def primitives(radius_cells, headings, reverse):
    """The planner's motion primitives as the docs state them: arcs of the
    turning radius turning the fewest heading bins whose chord leaves the
    cell (at least sqrt 2 cells), and straights as long as the arcs."""
    step = 2 * math.pi / headings
    bins = 1
    while bins < headings // 4 and 2 * radius_cells * math.sin(bins * step / 2) < math.sqrt(2):
        bins += 1
    kinds = [(0, 1), (1, 1), (-1, 1)] + ([(0, -1), (1, -1), (-1, -1)] if reverse else [])
    return bins, bins * step, kinds


def _drive(x, y, th, steer, angle, radius):
    """The pose after an arc of `angle` (signed: < 0 reverses) to the side
    `steer` (+1 left, -1 right, 0 straight: a length of radius x angle)."""
    if steer == 0:
        return x + radius * angle * math.cos(th), y + radius * angle * math.sin(th), th
    t = th + steer * angle
    return x + steer * radius * (math.sin(t) - math.sin(th)), y - steer * radius * (math.cos(t) - math.cos(th)), t


def uniform_cost(m, footprint, radius, headings, reverse, start, goal, tolerance, penalties, resolution_of_states=0.25):
    """The cheapest cost to within `tolerance` of `goal` over the motion
    primitives, checked every half cell or less, states told apart at a
    fraction of a cell (a far finer lattice than the planner's); inf when
    none reaches it. Costs: length x turn x reverse penalties, on a map of
    free and obstacle cells only."""
    turn_penalty, reverse_penalty = penalties
    res = m.res
    r_cells = radius / res
    bins, angle, kinds = primitives(r_cells, headings, reverse)
    step = 2 * math.pi / headings
    length = r_cells * angle * res  # metres, every primitive
    n = max(1, math.ceil(r_cells * angle / 0.5 - 1e-9))
    best = {}
    key0 = (round(start[0] / res / resolution_of_states), round(start[1] / res / resolution_of_states), 0)
    frontier = [(0.0, 0, start[0], start[1], 0)]
    best[key0] = 0.0
    count = 1
    while frontier:
        g, _, x, y, k = heapq.heappop(frontier)
        th = start[2] + k * step
        if math.hypot(x - goal[0], y - goal[1]) <= tolerance[0] and abs(_wrap(th - goal[2])) <= tolerance[1]:
            return g
        key = (round(x / res / resolution_of_states), round(y / res / resolution_of_states), k)
        if best.get(key, math.inf) < g:
            continue
        for steer, d in kinds:
            ok = True
            for i in range(1, n + 1):
                p = _drive(x, y, th, steer, d * angle * i / n, radius)
                if m.collides(p, footprint):
                    ok = False
                    break
            if not ok:
                continue
            w = (turn_penalty if steer else 1.0) * (reverse_penalty if d < 0 else 1.0)
            ng = g + length * w
            nk = (k + steer * d * bins) % headings
            nkey = (round(p[0] / res / resolution_of_states), round(p[1] / res / resolution_of_states), nk)
            if ng < best.get(nkey, math.inf):
                best[nkey] = ng
                heapq.heappush(frontier, (ng, count, p[0], p[1], nk))
                count += 1
    return math.inf
