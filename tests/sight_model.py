"""Brute-force reference model: line of sight between cell centres and lattice
points, the cost of a straight segment, and the any-angle shortest path length.

Geometry.  ``walkable`` is a bool array of shape (R, C) or (R, C, D).  Cell
(i, j[, k]) is the open unit box (i, i+1) x (j, j+1) [x (k, k+1)]; its centre
is (i + 1/2, j + 1/2[, k + 1/2]).  Everything outside the array is blocked.
All geometric decisions use exact ``fractions.Fraction`` arithmetic.

A segment P-Q (parameter t in [0, 1]) has line of sight when:
1. it meets the open interior of no blocked cell;
2. at every point X of it with at least two integer coordinates (2D: lattice
   corner; 3D: voxel edge or corner), considering only the cells whose closure
   contains X:
   - X inside the segment: some free cell containing the incoming side is
     face-connected, through free cells around X, to a free cell containing the
     outgoing side (2D equivalent: no two diagonally opposite cells around X
     are both blocked; available as ``mode="diagonal"`` for cross-checking);
   - X an endpoint: some cell containing the existing side is free, and in 2D
     no two diagonally opposite cells around X are both blocked;
3. every piece of positive length lying on cell borders (2D: a grid line;
   3D: a face plane or an edge line) has, around it, free cells that are
   non-empty and face-connected (2 cells on a face: at least one free; 4 cells
   on a 3D edge line: not just a diagonal pair, not none).
A segment with an endpoint outside the closed grid box has no line of sight
(near that endpoint it is inside or on the border of outside, blocked cells).
A zero-length segment has sight when some cell around the point is free and,
in 2D at a lattice corner, no diagonal pair is blocked.
"""

import heapq
import itertools
import math
from fractions import Fraction

import numpy as np


def centre(cell):
    return tuple(Fraction(2 * int(c) + 1, 2) for c in cell)


def _is_int(f):
    return f.denominator == 1


def _blocked(walkable, cell):
    if any(c < 0 or c >= n for c, n in zip(cell, walkable.shape)):
        return True
    return not walkable[tuple(cell)]


def _open_interval(P, D, cell):
    """(t_enter, t_exit) of the segment in the open box of cell, or None."""
    lo = hi = None
    for p, d, c in zip(P, D, cell):
        if d == 0:
            if not (c < p < c + 1):
                return None
            continue
        t1, t2 = sorted(((c - p) / d, (c + 1 - p) / d))
        lo = t1 if lo is None else max(lo, t1)
        hi = t2 if hi is None else min(hi, t2)
    if lo is None:  # zero-length segment strictly inside the cell
        return (Fraction(0), Fraction(1))
    if lo < hi and lo < 1 and hi > 0:
        return (max(lo, Fraction(0)), min(hi, Fraction(1)))
    return None


def _choices(x):
    return [x - 1, x] if _is_int(x) else [math.floor(x)]


def _around(X):
    """Cells whose closure contains point X."""
    return [tuple(int(v) for v in c) for c in itertools.product(*(_choices(x) for x in X))]


def _side(X, D, s):
    """Cells whose closure contains X + s*eps*D for all small eps > 0."""
    per = [_choices(x) if d == 0 or not _is_int(x) else [x if s * d > 0 else x - 1] for x, d in zip(X, D)]
    return {tuple(int(v) for v in c) for c in itertools.product(*per)}


def _face_adjacent(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) == 1


def _reach(free, sources):
    """Cells of free reachable by face steps inside free from sources & free."""
    todo = [c for c in sources if c in free]
    seen = set(todo)
    while todo:
        c = todo.pop()
        for m in free:
            if m not in seen and _face_adjacent(c, m):
                seen.add(m)
                todo.append(m)
    return seen


def _diagonal_pair_blocked(walkable, X):
    x, y = int(X[0]), int(X[1])
    b = lambda c: _blocked(walkable, c)  # noqa: E731
    return (b((x - 1, y - 1)) and b((x, y))) or (b((x - 1, y)) and b((x, y - 1)))


def sight(walkable, p, q, mode="connect"):
    walkable = np.asarray(walkable, dtype=bool)
    P = tuple(Fraction(v) for v in p)
    Q = tuple(Fraction(v) for v in q)
    n = walkable.ndim
    assert len(P) == len(Q) == n and n in (2, 3)
    assert mode in ("connect", "diagonal") and (mode == "connect" or n == 2)
    if any(not (0 <= x <= s) for X in (P, Q) for x, s in zip(X, walkable.shape)):
        return False
    D = tuple(b - a for a, b in zip(P, Q))
    free_of = lambda cells: {c for c in cells if not _blocked(walkable, c)}  # noqa: E731
    corner2d = lambda X: n == 2 and all(map(_is_int, X))  # noqa: E731
    if all(d == 0 for d in D):
        if corner2d(P) and _diagonal_pair_blocked(walkable, P):
            return False
        return bool(free_of(_around(P)))
    # Rule 1: open interiors of blocked cells (only in-grid cells can be met).
    lo = [math.floor(min(a, b)) for a, b in zip(P, Q)]
    hi = [math.ceil(max(a, b)) for a, b in zip(P, Q)]
    for cell in itertools.product(*(range(max(l, 0), min(h, s)) for l, h, s in zip(lo, hi, walkable.shape))):
        if not walkable[cell] and _open_interval(P, D, cell) is not None:
            return False
    # Candidate parameters: endpoints and every crossing of an integer plane.
    ts = {Fraction(0), Fraction(1)}
    for a, d, l, h in zip(P, D, lo, hi):
        if d != 0:
            ts.update((m - a) / d for m in range(l, h + 1) if 0 <= (m - a) / d <= 1)
    ts = sorted(ts)
    point = lambda t: tuple(a + t * d for a, d in zip(P, D))  # noqa: E731
    # Rule 2: pinch points.
    for t in ts:
        X = point(t)
        if sum(map(_is_int, X)) < 2:
            continue
        if t in (0, 1):
            existing = _side(X, D, 1 if t == 0 else -1)
            if not free_of(existing):
                return False
            if corner2d(X) and _diagonal_pair_blocked(walkable, X):
                return False
        elif mode == "diagonal":
            if _diagonal_pair_blocked(walkable, X):
                return False
        elif not _reach(free_of(_around(X)), _side(X, D, -1)) & _side(X, D, 1):
            return False
    # Rule 3: pieces lying on borders (the whole segment, if at all).
    if any(d == 0 and _is_int(a) for a, d in zip(P, D)):
        for t0, t1 in zip(ts, ts[1:]):
            M = point((t0 + t1) / 2)
            free = free_of(_around(M))
            if not free or len(_reach(free, [min(free)])) != len(free):
                return False
    return True


def sight_cells(walkable, a, b, mode="connect"):
    walkable = np.asarray(walkable, dtype=bool)
    if _blocked(walkable, a) or _blocked(walkable, b):
        return False
    return sight(walkable, centre(a), centre(b), mode)


def _crossed_intervals(shape, a, b):
    P, Q = centre(a), centre(b)
    D = tuple(y - x for x, y in zip(P, Q))
    ranges = (range(min(x, y), max(x, y) + 1) for x, y in zip(a, b))
    out = []
    for cell in itertools.product(*ranges):
        iv = _open_interval(P, D, cell)
        if iv is not None:
            out.append((iv[0], cell, iv[1]))
    out.sort()
    return out


def crossed(shape, a, b):
    """Cells whose open interior the centre-to-centre segment a-b meets,
    ordered by entry parameter (cells only touched at a corner excluded)."""
    return [tuple(int(v) for v in c) for _, c, _ in _crossed_intervals(shape, a, b)]


def segment_cost(costs, a, b):
    """Line integral of costs along the centre-to-centre segment a-b.

    Exact rational sum of (t-length in cell) * Fraction(cost) over the crossed
    cells, converted to float and multiplied by math.sqrt(squared length).
    Returns math.inf if any crossed cell costs inf; 0.0 when a == b."""
    costs = np.asarray(costs, dtype=float)
    if tuple(a) == tuple(b):
        return 0.0
    total = Fraction(0)
    for t0, cell, t1 in _crossed_intervals(costs.shape, a, b):
        c = float(costs[cell])
        if math.isinf(c):
            return math.inf
        total += (t1 - t0) * Fraction(c)
    sq = sum((int(x) - int(y)) ** 2 for x, y in zip(a, b))
    return float(total) * math.sqrt(sq)


def path_cost(costs, waypoints):
    return sum((segment_cost(costs, u, v) for u, v in zip(waypoints, waypoints[1:])), 0.0)


def _dist(u, v):
    return math.hypot(*(float(x - y) for x, y in zip(u, v)))


def any_angle_optimum(walkable, start, goal):
    """Shortest Euclidean length between the centres of start and goal (2D),
    by Dijkstra over centres + all lattice corners with edges = sight().
    Corners that could never have an edge (diagonal pair blocked, or no free
    cell around) are dropped; edges are tested lazily, skipping those that
    cannot lower any tentative distance."""
    walkable = np.asarray(walkable, dtype=bool)
    assert walkable.ndim == 2
    if _blocked(walkable, start) or _blocked(walkable, goal):
        return math.inf
    if tuple(start) == tuple(goal):
        return 0.0
    R, C = walkable.shape
    verts = [centre(start), centre(goal)]
    for i in range(R + 1):
        for j in range(C + 1):
            X = (Fraction(i), Fraction(j))
            if not _diagonal_pair_blocked(walkable, X) and any(not _blocked(walkable, c) for c in _around(X)):
                verts.append(X)
    h = [_dist(v, verts[1]) for v in verts]
    dist = [math.inf] * len(verts)
    dist[0] = 0.0
    done = [False] * len(verts)
    heap = [(0.0, 0)]
    while heap:
        du, u = heapq.heappop(heap)
        if done[u]:
            continue
        done[u] = True
        if u == 1:
            return du
        for v in range(len(verts)):
            if done[v]:
                continue
            nd = du + _dist(verts[u], verts[v])
            if nd >= dist[v] or nd + h[v] > dist[1] + 1e-9:
                continue
            if sight(walkable, verts[u], verts[v]):
                dist[v] = nd
                heapq.heappush(heap, (nd, v))
    return math.inf


if __name__ == "__main__":
    import random
    import time

    rng = random.Random(1)
    F = Fraction
    # 2D: connectivity formulation of rule 2 == diagonal-pair formulation.
    n = 0
    for _ in range(60):
        g = np.array([[rng.random() > 0.3 for _ in range(6)] for _ in range(6)])
        for _ in range(60):
            a, b = [(rng.randrange(6), rng.randrange(6)) for _ in range(2)]
            assert sight_cells(g, a, b) == sight_cells(g, a, b, "diagonal"), (g, a, b)
            pts = [tuple(F(rng.randrange(13), 2) for _ in range(2)) for _ in range(2)]
            assert sight(g, *pts) == sight(g, *pts, mode="diagonal"), (g, pts)
            assert sight(g, *pts) == sight(g, *pts[::-1])
            # a one-voxel-thick 3D grid behaves like the 2D grid for centres
            assert sight_cells(g, a, b) == sight_cells(g[:, :, None], a + (0,), b + (0,))
            n += 1
    print("rule 2 formulations agree on", n, "random centre and half-lattice pairs")

    # Hand cases.
    g = np.ones((3, 3), bool)
    g[0, 1] = g[1, 0] = False
    assert not sight_cells(g, (0, 0), (1, 1))  # diagonal squeeze
    assert not sight(g, (0, 0), (2, 2))  # corner-to-corner squeeze
    g[1, 0] = True
    assert sight_cells(g, (0, 0), (1, 1))
    assert sight_cells(g, (0, 0), (2, 2))
    assert crossed(g.shape, (0, 0), (2, 2)) == [(0, 0), (1, 1), (2, 2)]
    row = np.zeros((3, 5), bool)
    row[1, :] = True
    assert sight_cells(row, (1, 0), (1, 4))  # along a row of free cells
    assert sight(row, (1, 1), (1, 4)) and sight(row, (2, 1), (2, 4))  # border: one side free
    assert not sight(row, (1, 0), (1, 5))  # ends at corners with a blocked diagonal
    assert not sight(row, (0, 1), (0, 4))  # border between two blocked
    assert not sight(row, (1, 0), (2, 1))  # corner endpoint, grid edge
    wall = np.ones((5, 5), bool)
    wall[:, 2] = False
    assert not sight_cells(wall, (2, 0), (2, 4))
    assert any_angle_optimum(wall, (2, 0), (2, 4)) == math.inf
    pinch = np.array([[True, False], [False, True]])
    assert any_angle_optimum(pinch, (0, 0), (1, 1)) == math.inf
    assert crossed((1, 4), (0, 0), (0, 3)) == [(0, 0), (0, 1), (0, 2), (0, 3)]
    c = np.ones((3, 3))
    c[1, 1] = 3.0
    assert abs(segment_cost(c, (0, 0), (2, 2)) - (0.25 + 0.5 * 3 + 0.25) * 8**0.5) < 1e-12
    assert abs(path_cost(c, [(0, 0), (0, 2), (2, 2)]) - 4.0) < 1e-12
    c[1, 1] = math.inf
    assert segment_cost(c, (0, 1), (2, 1)) == math.inf

    # 3D: pinch along a voxel edge and through a voxel corner.
    g3 = np.ones((2, 2, 1), bool)
    g3[0, 1, 0] = g3[1, 0, 0] = False
    assert not sight_cells(g3, (0, 0, 0), (1, 1, 0))
    g3[1, 0, 0] = True
    assert sight_cells(g3, (0, 0, 0), (1, 1, 0))
    g3 = np.zeros((2, 2, 2), bool)
    g3[0, 0, 0] = g3[1, 1, 1] = True
    assert not sight_cells(g3, (0, 0, 0), (1, 1, 1))
    g3[1, 0, 0] = g3[1, 1, 0] = True
    assert sight_cells(g3, (0, 0, 0), (1, 1, 1))
    g3 = np.ones((2, 2, 3), bool)
    g3[0, 1, :] = g3[1, 0, :] = False
    assert not sight(g3, (1, 1, 0), (1, 1, 3))  # edge line, diagonal pair free

    # Any-angle optimum.
    t0 = time.time()
    empty = np.ones((5, 5), bool)
    assert abs(any_angle_optimum(empty, (0, 0), (4, 3)) - 5.0) < 1e-12
    one = np.ones((5, 5), bool)
    one[2, 2] = False
    expect = 2 * math.sqrt(2.5) + 1  # via corners (2,2), (2,3)
    assert abs(any_angle_optimum(one, (2, 0), (2, 4)) - expect) < 1e-12
    worst = 0.0
    for _ in range(5):
        g = np.array([[rng.random() > 0.25 for _ in range(10)] for _ in range(10)])
        g[0, 0] = g[9, 9] = True
        s = time.time()
        any_angle_optimum(g, (0, 0), (9, 9))
        worst = max(worst, time.time() - s)
    print("hand cases ok; worst 10x10 optimum %.2fs; total %.2fs" % (worst, time.time() - t0))
