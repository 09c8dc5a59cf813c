"""The planner: `Grid` holds one converted grid of per-cell costs and answers
many queries with the chosen moves and step cost model."""

from __future__ import annotations

import decimal
import math
import numbers
import sys
import threading
import warnings
from collections.abc import Callable
from typing import Any, NamedTuple, TypeVar

import numpy as np
import numpy.typing as npt

from . import _args, _planner
from ._reservations import ReservationTable

COST_MODELS = ("enter", "mean")
ALGORITHMS: tuple[str, ...] = tuple(_planner.ALGORITHMS)
TIMED_ALGORITHMS: tuple[str, ...] = tuple(_planner.TIMED_ALGORITHMS)
STATUSES = ("found", "no_path", "max_cost", "max_expansions", "max_time")
_R = TypeVar("_R", "PathResult", "AnglePath")


class Result:
    """What every search result here has: `status` (how the search ended),
    `found` (whether it gives a path or plan) and `cost` (inf without one).
    `PathResult`, `AnglePath`, `WorldPath` and `mapf.Solution` are Results."""

    __slots__ = ()
    status: str  # each kind of result has it; `cost` too (a field or a property)

    @property
    def found(self) -> bool:
        """Whether the search gives a path (status "found"; a multi-agent
        plan: "solved")."""
        return self.status in ("found", "solved")

    @property
    def reason(self) -> str | None:
        """Why no path was found, where more can be said than the status:
        a blocked start or goal, and where it lies (an obstacle, a
        costmap's inscribed zone, within a clearance); None otherwise."""
        return getattr(self, "_reason", None)


class _PathFields(NamedTuple):
    path: npt.NDArray[np.int32]
    cost: float
    expansions: int
    visited: npt.NDArray[np.bool_] | None


class PathResult(_PathFields, Result):
    """A search's result: (path, cost, expansions, visited), unpacking like the
    four-tuple of the other searches, and how the search ended in `status`:
    "found", "no_path" (the goal cannot be reached, or start or goal is
    blocked), "max_cost" or "max_expansions" (a limit stopped it first), or,
    for a search in space and time, "max_time" (its latest time step did).

    path: int32 (N, ndim) from start to goal, empty without a path; cost: the
    sum of the path's step costs, inf without a path; expansions: cells
    expanded; visited: the bool map of expanded cells when asked, else None.
    """

    status: str
    _reason: str | None

    def __new__(cls, path: Any, cost: float, expansions: int, visited: Any, status: str | None = None) -> PathResult:
        self = super().__new__(cls, path, cost, expansions, visited)
        if status is None:  # not given: what the path says
            status = "found" if len(path) else "no_path"
        elif status not in STATUSES:
            raise ValueError(f"status must be one of {', '.join(map(repr, STATUSES))}, got {_args.plain(status)!r}")
        self.status = status
        return self

    def __getnewargs__(self) -> tuple[Any, ...]:
        return (*self, self.status)

    @classmethod
    def _make(cls, iterable: Any, status: str | None = None) -> PathResult:  # type: ignore[override]
        if status is None:
            status = getattr(iterable, "status", None)
        path, cost, expansions, visited = iterable
        return cls(path, cost, expansions, visited, status)

    def _replace(self, **changes: Any) -> PathResult:  # type: ignore[override]
        status = changes.pop("status", self.status)
        path, cost, expansions, visited = super()._replace(**changes)
        return PathResult(path, cost, expansions, visited, status)

    def __copy__(self) -> PathResult:
        return PathResult(self.path, self.cost, self.expansions, self.visited, self.status)

    def __repr__(self) -> str:
        visited = "None" if self.visited is None else "<bool map>"
        return (
            f"PathResult(path=<{len(self.path)} cells>, cost={_args.plain(self.cost)!r}, "
            f"expansions={self.expansions}, visited={visited}, status={_args.plain(self.status)!r})"
        )


class _AngleFields(NamedTuple):
    waypoints: npt.NDArray[np.int32]
    path: npt.NDArray[np.int32]
    cost: float
    expansions: int
    visited: npt.NDArray[np.bool_] | None
    status: str


class AnglePath(_AngleFields, Result):
    """An any-angle search's result.

    waypoints: int32 (K, ndim), the turning points from start to goal (both
    included): consecutive waypoints are joined by a straight segment
    between their centres, each with line of sight. path: int32 (N, ndim),
    every cell those segments cross, in order (consecutive cells are
    neighbours). cost: the sum of the segments' costs, inf without a path.
    expansions, visited and status as in `PathResult`.
    """

    _reason: str | None

    def __repr__(self) -> str:
        visited = "None" if self.visited is None else "<bool map>"
        return (
            f"AnglePath(waypoints=<{len(self.waypoints)} cells>, path=<{len(self.path)} cells>, "
            f"cost={_args.plain(self.cost)!r}, expansions={self.expansions}, visited={visited}, "
            f"status={_args.plain(self.status)!r})"
        )


class _WorldFields(NamedTuple):
    points: npt.NDArray[np.float64]
    cost: float
    status: str
    result: PathResult | AnglePath


class WorldPath(_WorldFields, Result):
    """A path in world coordinates: `points` (N, 2) float64 (x, y) of the
    cells' centres (the waypoints' for an any-angle path), `cost` (the grid
    path's cost times the resolution), `status`, and the grid `result` it
    came from."""

    __slots__ = ()

    @property
    def reason(self) -> str | None:
        return self.result.reason

    @property
    def length(self) -> float:
        """The path's length in metres (the sum of its segments'; 0 for a
        path of one point, inf without a path)."""
        if len(self.points) == 0:
            return math.inf
        return float(np.sqrt((np.diff(self.points, axis=0) ** 2).sum(axis=1)).sum())


def _frame(resolution: Any, origin: Any, ndim: int) -> tuple[float, tuple[float, ...]] | None:
    """(resolution, origin) of a world frame, the origin (x, y) or (x, y, z), or None."""
    if resolution is None and origin is None:
        return None
    res = 1.0 if resolution is None else _args.real(resolution, "resolution")
    if not (res > 0 and math.isfinite(res)):
        raise ValueError(f"resolution must be > 0 and finite, got {res}")
    if origin is None:
        return res, (0.0,) * ndim
    sizes = (2, 3) if ndim == 2 else (3,)
    what = "(x, y) or (x, y, yaw)" if ndim == 2 else "(x, y, z)"
    if isinstance(origin, (str, bytes)) or not hasattr(origin, "__len__") or len(origin) not in sizes:
        raise ValueError(f"origin must be {what} for a {ndim}D grid, got {_args.plain(origin)!r}")
    values = [_args.real(v, "origin") for v in origin]
    if not all(math.isfinite(v) for v in values):
        raise ValueError(f"origin must be finite, got {tuple(values)}")
    if ndim == 2 and len(values) == 3:
        if values[2] != 0.0:
            raise ValueError(f"origin's yaw must be 0 (a rotated map is not supported), got {values[2]}")
        values = values[:2]
    return res, tuple(values)


class Grid:
    """A grid of per-cell costs with a move set, converted and checked once.

    cells: a 2D or 3D array. bool: True = walkable, and every walkable cell
    costs 1. Real numbers (read as float64): a finite value >= 0 is a walkable
    cell with that cost, +inf a blocked cell; NaN or a negative value is refused.
    Integer arrays are costs too: 0 is a walkable cell that costs nothing
    (for a 0/1 occupancy grid give `occupancy == 0`, or blocked=1).

    connectivity: 4 or 8 in 2D (default 8), 6, 18 or 26 in 3D (default 26).
    corner_cutting: False admits a move that changes two or more axes only when
    every cell it passes beside is walkable.
    cost_model: "enter" (a move of length L into cell b costs L x cost[b]) or
    "mean" (L x (cost[a] + cost[b]) / 2). L is 1, sqrt 2 or sqrt 3 by the number
    of axes the move changes, or 1 for every move with use_uniform_step_cost.
    blocked: a value that marks blocked cells of a real-valued array (e.g.
    254 for a lethal costmap cell, 1 for an occupied cell); every other cell
    costs its value.
    precompute_jumps: compute every cell's jumps once (JPS+), so that jump
    point search looks them up instead of scanning: 16 bytes a cell with 4
    neighbours, 32 with 8. For 2D grids whose walkable cells all cost the same.
    resolution, origin: a world frame (a robot map): metres per cell, and
    the world point of cell (0, 0)'s outer corner. In 2D, (x, y) (a yaw of
    0 may follow), x along the columns and y along the rows, as in a ROS map
    from `io.read_ros_map`; in 3D, (x, y, z), x along the last axis, y along
    the middle one and z along the first (an array indexed [z, y, x]). Then
    `to_cell`, `to_world` and the `*_world` searches convert.
    """

    def __init__(
        self,
        cells: npt.ArrayLike,
        *,
        connectivity: int | None = None,
        corner_cutting: bool = True,
        cost_model: str = "enter",
        use_uniform_step_cost: bool = False,
        blocked: float | None = None,
        precompute_jumps: bool = False,
        resolution: float | None = None,
        origin: Any = None,
    ) -> None:
        array = _args.grid_cells(cells)
        frame = _frame(resolution, origin, array.ndim)
        cost_model = COST_MODELS[_args.choice(cost_model, "cost_model", COST_MODELS)]
        if connectivity is None:
            connectivity = 8 if array.ndim == 2 else 26
        elif isinstance(connectivity, (bool, np.bool_)) or not isinstance(connectivity, (int, np.integer)):
            raise TypeError(f"connectivity must be an integer, got {type(connectivity).__name__}")
        allowed = (4, 8) if array.ndim == 2 else (6, 18, 26)
        if connectivity not in allowed:
            raise ValueError(
                f"connectivity must be {' or '.join(map(str, allowed))} for a {array.ndim}D grid, got {connectivity}"
            )
        corner_cutting = _args.flag(corner_cutting, "corner_cutting")
        use_uniform_step_cost = _args.flag(use_uniform_step_cost, "use_uniform_step_cost")
        if blocked is not None:
            if math.isnan(_args.real(blocked, "blocked")):
                raise ValueError("blocked must not be NaN (a NaN cost is refused, not a blocked cell)")
            if array.dtype.kind == "b":
                raise TypeError("blocked applies to a real-valued array; a bool grid marks blocked cells False")
            # Compared in the array's own type: as floats, 2**53 + 1 would equal 2**53.
            array = np.where(array == blocked, np.inf, array.astype(np.float64, copy=False))
        native = _planner.Grid2D if array.ndim == 2 else _planner.Grid3D
        precompute_jumps = _args.flag(precompute_jumps, "precompute_jumps")
        try:
            self._native = native(
                array, int(connectivity), corner_cutting, cost_model, use_uniform_step_cost, precompute_jumps
            )
        except ValueError as e:
            if array.dtype.kind in "if" and _looks_like_occupancy(array):
                raise ValueError(
                    f"{e} (this looks like an occupancy grid, -1 unknown and 0..100 occupied: "
                    "gridsearch.costmap.from_occupancy(occupancy, resolution=...) makes its costs)"
                ) from None
            raise
        self._shape: tuple[int, ...] = tuple(self._native.shape)
        # The walkable map as last read, with the update count it was read
        # at: `update` counts up once the native costs have changed, so a
        # map read before (perhaps by another thread) is never handed out
        # after it.
        self._walkable: tuple[int, npt.NDArray[np.bool_]] | None = None
        self._updates = 0
        self._updates_lock = threading.Lock()
        self._connectivity = int(connectivity)
        self._corner_cutting = corner_cutting
        self._cost_model = cost_model
        self._uniform = use_uniform_step_cost
        self._precompute = precompute_jumps
        self._frame = frame
        # Grids with the cells near obstacles blocked, by clearance, with
        # the update count they were made at (see clear_of).
        self._cleared: dict[float, tuple[int, Grid]] = {}
        # Why a blocked cell is blocked, for a result's reason: a costmap
        # names its zones, a clearance grid the distance.
        self._why_blocked: Callable[[tuple[int, ...]], str] | None = None

    @property
    def shape(self) -> tuple[int, ...]:
        return self._shape

    @property
    def ndim(self) -> int:
        return len(self._shape)

    @property
    def connectivity(self) -> int:
        return self._connectivity

    @property
    def corner_cutting(self) -> bool:
        return self._corner_cutting

    @property
    def cost_model(self) -> str:
        return self._cost_model

    @property
    def use_uniform_step_cost(self) -> bool:
        return self._uniform

    @property
    def walkable(self) -> npt.NDArray[np.bool_]:
        """The bool map of walkable cells (a read-only array of the grid's shape)."""
        seen = self._updates  # noted before the map is read
        cached = self._walkable
        if cached is not None and cached[0] == seen:
            return cached[1]
        array = self._native.walkable()
        array.flags.writeable = False
        with self._updates_lock:
            if self._updates == seen:  # no update finished while it was read
                self._walkable = (seen, array)
        return array

    @property
    def costs(self) -> npt.NDArray[np.float64]:
        """Every cell's cost as the searches read it (float64, +inf blocked), a copy."""
        return np.asarray(self._native.costs())

    @property
    def min_cost(self) -> float:
        """The smallest cost of a walkable cell (inf when none is walkable)."""
        return float(self._native.min_cost)

    @property
    def resolution(self) -> float | None:
        """Metres per cell, or None without a world frame."""
        return None if self._frame is None else self._frame[0]

    @property
    def origin(self) -> tuple[float, ...] | None:
        """The world (x, y), or (x, y, z) in 3D, of cell (0, 0)'s outer corner, or None."""
        return None if self._frame is None else self._frame[1]

    def _world(self) -> tuple[float, tuple[float, ...]]:
        if self._frame is None:
            raise ValueError("this Grid has no world frame: give resolution= (and origin=) when making it")
        return self._frame

    def to_cell(self, points: npt.ArrayLike) -> npt.NDArray[np.int64]:
        """The cells holding world points: one point (x, y), or (x, y, z) in
        3D, or an (N, 2) or (N, 3) array; a cell is (row, column), or (z, y,
        x) indices in 3D. A point outside the map is a ValueError naming it."""
        return self._to_cell(points, None)

    def _to_cell(self, points: Any, name: str | None) -> npt.NDArray[np.int64]:
        """to_cell; `name` names one point in the messages (else "point k")."""
        p, one = self._points_in(points, name)
        inside = self._inside(p)
        if not inside.all():
            k = int(np.argmin(inside))
            what = name if name is not None and one else f"point {k}"
            low, high = self._bounds()
            box = " x ".join(f"[{a}, {b})" for a, b in zip(low, high))
            raise ValueError(f"{what} {tuple(float(v) for v in p[k])} lies outside the map {box}")
        out = self._cells_of(p)
        return out[0] if one else out

    def _points_in(self, points: Any, name: str | None) -> tuple[npt.NDArray[np.float64], bool]:
        """World points as an (N, ndim) float64 array, and whether one was given."""
        self._world()
        p = _world_points(points, name or "points", self.ndim)
        one = p.ndim == 1 and p.size > 0
        return p.reshape(-1, self.ndim), one

    def _bounds(self) -> tuple[tuple[float, ...], tuple[float, ...]]:
        """The map's world box, low and high corners in (x, y[, z]) order."""
        res, origin = self._world()
        extent = self._shape[::-1]  # x runs along the last axis
        return origin, tuple(o + n * res for o, n in zip(origin, extent))

    def _inside(self, p: npt.NDArray[np.float64]) -> npt.NDArray[np.bool_]:
        """Which world points lie in the map. Inside is decided in world
        units, against the bounds the messages name."""
        low, high = self._bounds()
        inside = np.ones(len(p), bool)
        for k in range(self.ndim):
            inside &= (p[:, k] >= low[k]) & (p[:, k] < high[k])
        return inside

    def _cells_of(self, p: npt.NDArray[np.float64]) -> npt.NDArray[np.int64]:
        """The cells of world points inside the map. The division may round
        a point just below the far edge up to the next cell, which the clip
        takes back."""
        res, origin = self._world()
        n = self.ndim
        axes = [np.clip(np.floor((p[:, n - 1 - a] - origin[n - 1 - a]) / res), 0, self._shape[a] - 1) for a in range(n)]
        return np.stack(axes, axis=1).astype(np.int64)

    def to_world(self, cells: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """The world points (x, y), or (x, y, z) in 3D, of cell centres: one
        cell or an (N, ndim) array."""
        res, origin = self._world()
        n = self.ndim
        one = np.ndim(cells) == 1 and np.size(cells) > 0
        c = _args.cells(cells, "cells", self._shape) if np.size(cells) else np.zeros((0, n), np.int64)
        xyz = np.stack([origin[k] + (c[:, n - 1 - k] + 0.5) * res for k in range(n)], axis=1)
        return xyz[0] if one else xyz

    def astar_world(self, start: Any, goal: Any, **options: Any) -> WorldPath:
        """`astar` between world points (x, y[, z]): the cells holding them, the
        path's cell centres in metres, and its cost times the resolution
        (metres on a bool grid). `options` are `astar`'s; goal_tolerance and
        clearance are in metres here."""
        res = self._world()[0]
        s = tuple(int(v) for v in self._to_cell(start, "start"))
        t = tuple(int(v) for v in self._to_cell(goal, "goal"))
        r = self.astar(s, t, **_metres_to_cells(options, res))
        return WorldPath(self.to_world(r.path) if len(r.path) else np.zeros((0, self.ndim)), r.cost * res, r.status, r)

    def update(self, region: Any, values: Any, *, timeout: float | None = None) -> None:
        """Changes cell costs in place, for every search after it.

        region: a tuple of slices and integers as in NumPy indexing (such as
        `np.s_[10:20, 5:8]`), a bool mask of the grid's shape, or an (K,
        ndim) integer array of cells. values: a number, or an array of the
        region's shape (for a mask: of the grid's shape, or one value per
        True cell in C order; for cells: one per cell, the last of
        repeated cells counting). Values are costs as the constructor takes
        them (inf blocked; NaN or negative refused, nothing changed), or
        bools (True a walkable cell of cost 1, False a blocked one).

        The costs are taken as they are: nothing is inflated around a cell
        that becomes blocked. A robot whose costmap changes keeps it in a
        `costmap.Costmap`, which inflates again around each change and
        pushes the costs into its Grid.

        Takes time in proportion to the cells given, except that the least
        cost is looked for anew when its last cell is raised, jump point
        search's bit rows are built when every walkable cell comes to cost
        the same, and a precompute_jumps table is rebuilt when walkability
        changes (refused with ValueError where cells would come to cost
        different amounts).

        Searches running on this Grid in other threads finish first: update
        waits for them (searches that start meanwhile wait for the update),
        at most `timeout` seconds (None: as long as it takes; 0: not at
        all), then raises TimeoutError with nothing changed. Each search sees
        the costs of before or after.
        """
        wait = -1.0
        if timeout is not None:
            wait = _args.real(timeout, "timeout")
            if not wait >= 0:
                raise ValueError(f"timeout must be None or a number >= 0, got {_args.plain(timeout)}")
        cells, shape = self._region(region)
        _args._refuse_masked(values, "values")
        v = np.asarray(values)
        if v.dtype.kind == "b":
            v = np.where(v, 1.0, np.inf)
        elif v.dtype.kind not in "iuf":
            raise TypeError(f"values must be numbers or bools, got dtype {v.dtype}")
        if isinstance(region, np.ndarray) and region.dtype.kind == "b" and v.shape == self._shape:
            v = v[region]
        try:
            v = np.broadcast_to(v.astype(np.float64, copy=False), shape)
        except ValueError:
            raise ValueError(f"values of shape {np.shape(values)} do not fit the region's shape {shape}") from None
        try:
            self._native.update(cells, np.ascontiguousarray(v).reshape(-1), min(wait, 1e9) if wait >= 0 else -1.0)
        finally:
            with self._updates_lock:
                self._updates += 1
                self._walkable = None

    def _region(self, region: Any) -> tuple[npt.NDArray[np.int64], tuple[int, ...]]:
        """The linear indices of a region's cells and the shape of its values."""
        _args._refuse_masked(region, "region")
        if isinstance(region, np.ndarray) and region.dtype.kind == "b":
            if region.shape != self._shape:
                raise ValueError(f"region: a bool mask must have the grid's shape {self._shape}, got {region.shape}")
            cells = np.flatnonzero(region).astype(np.int64)
            return cells, (len(cells),)
        parts = region if isinstance(region, tuple) else (region,)
        if any(isinstance(e, (bool, np.bool_)) for e in parts):
            raise TypeError("region: an index must be an integer or a slice, got a bool")
        if all(isinstance(e, (slice, int, np.integer)) for e in parts):
            if len(parts) > self.ndim:
                raise ValueError(f"region has {len(parts)} indices for a {self.ndim}D grid")
            parts = parts + (slice(None),) * (self.ndim - len(parts))
            ranges: list[npt.NDArray[Any]] = []
            shape: list[int] = []
            for axis, (p, n) in enumerate(zip(parts, self._shape)):
                if isinstance(p, slice):
                    if p.step == 0:
                        raise ValueError(f"region: the slice of axis {axis} has step 0")
                    ranges.append(np.arange(*p.indices(n)))
                    shape.append(len(ranges[-1]))
                else:
                    i = int(p)
                    if not -n <= i < n:
                        raise ValueError(f"region: index {i} lies outside axis {axis} of length {n}")
                    ranges.append(np.array([i % n]))
            mesh = np.meshgrid(*ranges, indexing="ij")
            linear = np.asarray(np.ravel_multi_index(tuple(mesh), self._shape), dtype=np.int64)
            return linear.reshape(-1), tuple(shape)
        cells = _args.cells(region, "region", self._shape)
        linear = np.asarray(np.ravel_multi_index(tuple(cells.T), self._shape), dtype=np.int64)
        return linear.reshape(-1), (len(cells),)

    def theta_star_world(self, start: Any, goal: Any, **options: Any) -> WorldPath:
        """`theta_star` between world points (x, y[, z]): the waypoints' centres
        in metres, and the cost times the resolution (metres on a bool
        grid). `options` are `theta_star`'s; goal_tolerance and clearance
        are in metres here."""
        res = self._world()[0]
        s = tuple(int(v) for v in self._to_cell(start, "start"))
        t = tuple(int(v) for v in self._to_cell(goal, "goal"))
        r = self.theta_star(s, t, **_metres_to_cells(options, res))
        points = self.to_world(r.waypoints) if len(r.waypoints) else np.zeros((0, self.ndim))
        return WorldPath(points, r.cost * res, r.status, r)

    def __repr__(self) -> str:
        return (
            f"Grid(shape={self.shape}, connectivity={self.connectivity}, corner_cutting={self.corner_cutting}, "
            f"cost_model={self.cost_model!r}, use_uniform_step_cost={self.use_uniform_step_cost})"
        )

    def astar(
        self,
        start: Any,
        goal: Any,
        *,
        w: float = 1.0,
        heuristic: npt.ArrayLike | None = None,
        max_cost: float = math.inf,
        max_expansions: int | None = None,
        visited: bool = False,
        algorithm: str = "auto",
        goal_tolerance: float | None = None,
        clearance: float | None = None,
    ) -> PathResult:
        """A* from start to goal; the cheapest path with w = 1 (and no
        heuristic, or an admissible one), weighted A* (f = g + w h) with w > 1.

        goal: one cell, or an (K, ndim) integer array of cells: the path then
        ends at the cheapest of them (the built-in estimate is the least over
        the goals, or the distance to the box around them for more than 8).
        Blocked goals are ignored.

        w: the weight on the estimate, at least 1.
        heuristic: a float array of the grid's shape giving h per cell instead
        of the built-in estimate (the move distance times the smallest cell
        cost); numbers or inf, NaN and -inf refused.
        max_cost: cells that cost more to reach are not searched.
        max_expansions: stop after that many expansions. A limit that stops
        the search gives status "max_cost" / "max_expansions" and no path.
        visited: also return the bool map of expanded cells.

        algorithm: "auto" answers by jump point search where it finds the
        same optimum (a 2D grid whose walkable cells all cost the same, one
        goal, w = 1, no heuristic map), else by A*; "astar" always A*; "jps"
        jump point search, a ValueError saying why where it does not apply.
        With jump point search, expansions counts the jump points expanded and
        visited marks them; the path is every cell, as with A*.

        goal_tolerance: a distance in cells (centre to centre). The path then
        ends at the reachable cell nearest the goal within it, the cheaper of
        equally near ones (nav2's meaning), rather than at the cheapest cell
        of a set of goals; expansions add up over the searches this takes.

        clearance: a distance in cells; no cell of the path lies closer than
        that to a blocked cell (centre to centre, as `distance_transform`
        measures). See `clear_of`.
        """
        if clearance is not None:
            return self.clear_of(clearance).astar(
                start,
                goal,
                w=w,
                heuristic=heuristic,
                max_cost=max_cost,
                max_expansions=max_expansions,
                visited=visited,
                algorithm=algorithm,
                goal_tolerance=goal_tolerance,
            )
        s = _args.cell(start, "start", self._shape)
        if goal_tolerance is not None:
            return self._near_goal(s, goal, goal_tolerance, w, heuristic, max_cost, max_expansions, visited, algorithm)
        if _many(goal):
            goals = _args.cells(goal, "goal", self._shape)
            if len(goals) == 0:
                raise ValueError("goal must hold at least one cell, got an empty array")
            args = self._astar_options(w, heuristic, max_cost, max_expansions, visited, algorithm)
            return self._explain(PathResult(*self._native.astar_goals(s, goals, **args)), s, goals)
        t = _args.cell(goal, "goal", self._shape)
        args = self._astar_options(w, heuristic, max_cost, max_expansions, visited, algorithm)
        return self._explain(PathResult(*self._native.astar(s, t, **args)), s, [t])

    def _near_goal(self, s: list[int], goal: Any, tolerance: Any, *options: Any) -> PathResult:
        """astar to the reachable cell nearest `goal` within `tolerance`: the
        cells of each distance in turn, nearest first, as several goals."""
        if _many(goal):
            raise ValueError("goal_tolerance takes one goal cell, not several")
        t = _args.cell(goal, "goal", self._shape)
        cells, squared, tol = self._within(t, tolerance)
        args = self._astar_options(*options)
        expansions = 0
        for d in np.unique(squared):
            ring = np.ascontiguousarray(cells[squared == d], dtype=np.int64)
            r = PathResult(*self._native.astar_goals(s, ring, **args))
            expansions += r.expansions
            if r.status != "no_path":  # found, or a limit stopped it
                return r._replace(expansions=expansions)
        r = PathResult(
            np.zeros((0, self.ndim), np.int32),
            math.inf,
            expansions,
            np.zeros(self._shape, bool) if args.get("visited") else None,
            "no_path",
        )
        if len(cells) == 0:
            r._reason = f"no walkable cell lies within goal_tolerance {tol} of goal {tuple(t)}"
            if not self.walkable[tuple(t)]:
                r._reason += f" (the goal {self._blocked_text(tuple(t))})"
        return self._explain(r, s, None)

    def theta_star(
        self,
        start: Any,
        goal: Any,
        *,
        max_expansions: int | None = None,
        visited: bool = False,
        goal_tolerance: float | None = None,
        clearance: float | None = None,
    ) -> AnglePath:
        """Lazy Theta*: a path of straight segments between cell centres, at
        any angle, each with line of sight (see `line_of_sight`).

        A segment costs its length on a grid whose walkable cells all cost
        the same (times that cost), else the length of its part inside each
        cell times that cell's cost. The result never costs more than the
        cheapest path of steps to the 8 (26 in 3D) neighbours with a step
        costing its length x the mean of its two cells' costs, which is
        `Grid(cells, corner_cutting=False, cost_model="mean").astar`'s
        optimum or less; the grid's own connectivity, corner rule and cost
        model do not apply. A grid with use_uniform_step_cost is refused.
        max_expansions, visited, goal_tolerance, clearance: as for `astar`
        (with a clearance, no cell a segment crosses lies that close to a
        blocked cell).
        """
        if clearance is not None:
            return self.clear_of(clearance).theta_star(
                start, goal, max_expansions=max_expansions, visited=visited, goal_tolerance=goal_tolerance
            )
        if self._uniform:
            raise ValueError(
                "theta_star measures segments by their length; it does not apply to a grid with use_uniform_step_cost"
            )
        s = _args.cell(start, "start", self._shape)
        limit = _args.count(max_expansions, "max_expansions")
        flag = _args.flag(visited, "visited")
        if goal_tolerance is not None:
            return self._near_goal_angle(s, goal, goal_tolerance, limit, flag)
        t = _args.cell(goal, "goal", self._shape)
        r = AnglePath(*self._native.theta_star(s, t, max_expansions=limit, visited=flag))
        return self._explain(r, s, [t])

    def _near_goal_angle(self, s: list[int], goal: Any, tolerance: Any, limit: Any, visited: bool) -> AnglePath:
        """theta_star to the reachable cell nearest `goal` within
        `tolerance`, the cheaper of equally near ones. Segments join cells
        across faces or past a free cell, so what an any-angle path reaches
        is what 4 (3D: 6) neighbour steps reach: one flood finds it."""
        if _many(goal):
            raise ValueError("goal_tolerance takes one goal cell, not several")
        t = _args.cell(goal, "goal", self._shape)
        cells, squared, tol = self._within(t, tolerance)
        if len(cells):
            if not self.walkable[tuple(s)]:
                reach = np.zeros(self._shape, bool)
            else:
                flood = Grid(self.walkable, connectivity=4 if self.ndim == 2 else 6)
                reach = np.isfinite(flood.distance_field(s))
            keep = reach[tuple(cells.T)]
            cells, squared = cells[keep], squared[keep]
        expansions = 0
        for d in np.unique(squared):
            best: AnglePath | None = None
            for cell in cells[squared == d]:
                r = AnglePath(*self._native.theta_star(s, cell.tolist(), max_expansions=limit, visited=visited))
                expansions += r.expansions
                if r.status != "found":  # a limit stopped it
                    return r._replace(expansions=expansions)
                if best is None or r.cost < best.cost:
                    best = r
            if best is not None:
                return best._replace(expansions=expansions)
        empty = np.zeros((0, self.ndim), np.int32)
        r = AnglePath(empty, empty, math.inf, expansions, np.zeros(self._shape, bool) if visited else None, "no_path")
        r = self._explain(r, s, None)
        if r.reason is None:
            r._reason = f"no cell within goal_tolerance {tol} of goal {tuple(t)} is reachable"
        return r

    def _within(self, t: list[int], tolerance: Any) -> tuple[Any, Any, float]:
        """The walkable cells within `tolerance` of cell t, their squared
        distances to it, and the tolerance, checked. Only the offsets that
        land on the grid: a tolerance far beyond the grid costs no more than
        one that covers it."""
        tol = _args.real(tolerance, "goal_tolerance")
        if not (tol >= 0 and math.isfinite(tol)):
            raise ValueError(f"goal_tolerance must be >= 0 and finite, got {tol}")
        reach = int(math.floor(tol))
        axes = [np.arange(max(-reach, -c), min(reach, n - 1 - c) + 1) for c, n in zip(t, self._shape)]
        offsets = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, self.ndim)
        squared = (offsets**2).sum(axis=1)
        cells = np.asarray(t) + offsets
        keep = squared <= tol * tol
        cells, squared = cells[keep], squared[keep]
        walkable = self.walkable[tuple(cells.T)]
        return cells[walkable], squared[walkable], tol

    def clear_of(self, clearance: float) -> Grid:
        """This grid with every cell that lies closer than `clearance` cells
        to a blocked cell blocked too (distances between centres, exact
        Euclidean, as `distance_transform` gives them): what the searches'
        `clearance=` option searches. Made once per clearance and kept until
        the next `update`; 0 gives this grid. Cells beyond the map's edge
        are not obstacles."""
        c = _args.real(clearance, "clearance")
        if not (c >= 0 and math.isfinite(c)):
            raise ValueError(f"clearance must be >= 0 and finite, got {_args.plain(clearance)}")
        if c == 0:
            return self
        seen = self._updates  # noted before the costs are read
        with self._updates_lock:
            kept = self._cleared.get(c)
        if kept is not None and kept[0] == seen:
            return kept[1]
        from ._transform import distance_transform

        costs = self.costs
        blocked = ~np.isfinite(costs)
        near = distance_transform(blocked)
        costs[near < c] = np.inf
        derived = Grid(
            costs,
            connectivity=self._connectivity,
            corner_cutting=self._corner_cutting,
            cost_model=self._cost_model,
            use_uniform_step_cost=self._uniform,
            precompute_jumps=self._precompute,
        )
        derived._frame = self._frame
        why = self._blocked_text

        def within(cell: tuple[int, ...]) -> str:
            if blocked[cell]:
                return why(cell)
            return f"lies {float(near[cell]):.6g} cells from a blocked cell, closer than the clearance {c:g}"

        derived._why_blocked = within
        with self._updates_lock:
            if self._updates == seen:  # no update finished while it was made
                if len(self._cleared) >= 4:
                    self._cleared.pop(next(iter(self._cleared)))
                self._cleared[c] = (seen, derived)
        return derived

    def _blocked_text(self, cell: tuple[int, ...]) -> str:
        """What to say of a blocked cell, after its name."""
        why = self._why_blocked
        return why(cell) if why is not None else "is a blocked cell"

    def _explain(self, r: _R, start: Any, goals: Any) -> _R:
        """A result that found nothing, with its reason where a blocked
        start or goal says it."""
        if r.status != "no_path" or getattr(r, "_reason", None) is not None:
            return r
        free = self.walkable
        s = tuple(int(v) for v in start)
        if not free[s]:
            r._reason = f"start {s} {self._blocked_text(s)}"
        elif goals is not None and len(goals):
            cells = [tuple(int(v) for v in g) for g in goals]
            if all(not free[g] for g in cells):
                r._reason = (
                    f"goal {cells[0]} {self._blocked_text(cells[0])}" if len(cells) == 1 else "every goal is blocked"
                )
        return r

    def line_of_sight(self, a: Any, b: Any) -> bool:
        """Whether the straight segment between the centres of cells a and b
        crosses the interior of no blocked cell and does not squeeze between
        blocked cells that touch only at a corner (in 3D: at an edge or a
        corner, unless free cells around it join the two sides); False when
        a or b is blocked. Exact: no sampling."""
        return bool(self._native.line_of_sight(_args.cell(a, "a", self._shape), _args.cell(b, "b", self._shape)))

    def path_cost(self, points: npt.ArrayLike) -> float:
        """The cost of the path of straight segments between consecutive
        points (cells), as `theta_star` counts it; inf when a point is
        blocked or a segment has no line of sight. For a path of single
        steps this is its cost_model="mean" cost."""
        return float(self._native.path_cost(self._points(points, "points")))

    def trace(self, points: npt.ArrayLike) -> npt.NDArray[np.int32]:
        """Every cell the straight segments between consecutive points
        cross, in order, each once; a ValueError naming a blocked point or a
        segment without line of sight."""
        return self._native.trace(self._points(points, "points"))

    def smooth(self, path: npt.ArrayLike) -> npt.NDArray[np.int32]:
        """Waypoints of `path` (cells from `astar`, `focal` or a caller,
        consecutive ones with line of sight), int32 (K, ndim) from its first
        cell to its last: from each waypoint the farthest later cell of the
        path it sees, where that segment costs no more than the stretch it
        replaces, so the result is never costlier (`path_cost`). A
        ValueError names a blocked cell or a step without line of sight (a
        path of a corner-cutting grid may squeeze between two blocked
        cells)."""
        return self._native.smooth(self._points(path, "path"))

    def _points(self, points: Any, name: str) -> npt.NDArray[np.int64]:
        if isinstance(points, np.ndarray) and points.ndim == 1 and points.size == 0:
            return np.zeros((0, self.ndim), np.int64)
        return _args.cells(points, name, self._shape)

    def astar_batch(
        self,
        queries: npt.ArrayLike,
        *,
        w: float = 1.0,
        heuristic: npt.ArrayLike | None = None,
        max_cost: float = math.inf,
        max_expansions: int | None = None,
        threads: int | None = None,
        visited: bool = False,
        algorithm: str = "auto",
    ) -> list[PathResult]:
        """`astar` for every row of an (N, 2 x ndim) integer array (start, then
        goal coordinates), on native threads without the interpreter lock; each
        result equals the single call's."""
        args = self._astar_options(w, heuristic, max_cost, max_expansions, visited, algorithm)
        rows = self._native.astar_batch(queries, threads=threads, **args)
        return [PathResult(*r) for r in rows]

    def space_time_astar(
        self,
        start: Any,
        goal: Any,
        *,
        constraints: ReservationTable | None = None,
        start_time: int = 0,
        max_time: int | None = None,
        algorithm: str = "sipp",
        max_expansions: int | None = None,
    ) -> PathResult:
        """The earliest plan in space and time from start to goal around a
        reservation table: at each time step the agent moves to a walkable
        4-neighbour or waits; it may not be where `constraints` forbids, and
        it is at the goal from a time on which it can stay there for ever.
        For a 2D grid with connectivity=4 whose walkable cells all cost the
        same (time steps are the costs).

        path[k] is the cell at time start_time + k, the last one the goal;
        cost is len(path) - 1, the time the agent takes. max_time: the latest
        time step of the arrival; a search it stops says "max_time" (before
        this release: "max_cost").
        algorithm: "sipp" (safe interval path planning: one state per cell
        and safe interval) or "astar" (A* over (time, cell)); both give the
        same earliest arrival. expansions counts the states expanded.
        """
        if self.ndim != 2:
            raise ValueError(f"space_time_astar plans on 2D grids, this one is {self.ndim}D")
        s = _args.cell(start, "start", self._shape)
        t = _args.cell(goal, "goal", self._shape)
        if constraints is not None:
            if not isinstance(constraints, ReservationTable):
                raise TypeError(f"constraints must be a ReservationTable or None, got {type(constraints).__name__}")
            if constraints.shape != self._shape:
                raise ValueError(f"constraints are for a grid of shape {constraints.shape}, this one has {self._shape}")
        start_time = _args.time_step(start_time, "start_time")
        last = -1 if max_time is None else _args.time_step(max_time, "max_time")
        algorithm = _args.name(algorithm, "algorithm", TIMED_ALGORITHMS)
        limit = _args.count(max_expansions, "max_expansions")
        table = None if constraints is None else constraints._native
        assert isinstance(self._native, _planner.Grid2D)
        return PathResult(*self._native.space_time(s, t, table, start_time, last, algorithm, limit))

    def focal(
        self,
        start: Any,
        goal: Any,
        *legacy: Any,
        w: float | None = None,
        key: npt.ArrayLike | None = None,
        max_expansions: int | None = None,
        visited: bool = False,
        clearance: float | None = None,
    ) -> PathResult:
        """Focal search: among the open cells whose f = g + h is at most
        w x the least f, expands the one with the smallest key, then the
        smaller f, then the smaller g; the path costs at most w x the optimum.

        w: the bound, >= 1 and finite (w = 1: an optimal path).
        key: a float array of the grid's shape (NaN and -inf refused, inf
        allowed), the focal key per cell, lower preferred (e.g. how many other
        agents' paths use a cell); None: h, the built-in estimate (the move
        distance times the smallest cell cost).
        max_expansions, visited, clearance: as in `astar`.

        Closed cells are never reopened.
        """
        w = _bound(legacy, w, "focal")
        if clearance is not None:
            return self.clear_of(clearance).focal(
                start, goal, w=w, key=key, max_expansions=max_expansions, visited=visited
            )
        s = _args.cell(start, "start", self._shape)
        t = _args.cell(goal, "goal", self._shape)
        r = PathResult(*self._native.focal(s, t, **self._focal_options(w, key, max_expansions, visited)))
        return self._explain(r, s, [t])

    def focal_batch(
        self,
        queries: npt.ArrayLike,
        *legacy: Any,
        w: float | None = None,
        key: npt.ArrayLike | None = None,
        max_expansions: int | None = None,
        threads: int | None = None,
        visited: bool = False,
    ) -> list[PathResult]:
        """`focal` for every row of an (N, 2 x ndim) integer array (start, then
        goal coordinates), on native threads without the interpreter lock; each
        result equals the single call's."""
        options = self._focal_options(_bound(legacy, w, "focal_batch"), key, max_expansions, visited)
        rows = self._native.focal_batch(queries, threads=threads, **options)
        return [PathResult(*r) for r in rows]

    def _focal_order(
        self, start: Any, goal: Any, w: float, key: npt.ArrayLike | None = None
    ) -> tuple[PathResult, npt.NDArray[np.int32]]:
        """`focal` and the linear indices of the expanded cells in order (for inspection)."""
        s = _args.cell(start, "start", self._shape)
        t = _args.cell(goal, "goal", self._shape)
        result, order = self._native.focal(s, t, with_order=True, **self._focal_options(w, key, None, False))
        return PathResult(*result), order

    def distance_field(
        self, origins: npt.ArrayLike, *, reverse: bool = False, max_cost: float = math.inf
    ) -> npt.NDArray[np.float64]:
        """The cost of the cheapest path from the nearest origin to every cell
        (reverse=True: from every cell to its nearest origin, which is what
        `descend`, `next_steps` and a heuristic need; the two differ only with
        cost_model="enter"), as a float64 array of the grid's shape: 0 at the
        origins, inf where no origin is reachable within max_cost.

        origins: one cell, an (K, ndim) integer array of cells, or a bool mask
        of the grid's shape, all walkable (a blocked origin is a ValueError
        naming it; the Euclidean distance to blocked cells is
        `gridsearch.distance_transform`'s). Runs without the interpreter lock.
        """
        cells = _args.cells(origins, "origins", self._shape, mask=True)
        return self._native.distance_field(cells, _args.flag(reverse, "reverse"), self._max_cost(max_cost))

    def distance_field_batch(
        self, origin_sets: Any, *, reverse: bool = False, max_cost: float = math.inf, threads: int | None = None
    ) -> npt.NDArray[np.float64]:
        """`distance_field` for every item of a sequence of origin sets (each as
        `origins` there), on native threads without the interpreter lock: a
        float64 array of shape (N, *grid.shape), field k for origin set k."""
        if isinstance(origin_sets, (str, bytes, dict, set, frozenset)) or not hasattr(origin_sets, "__iter__"):
            raise TypeError(f"origin_sets must be a sequence of origin sets, got {type(origin_sets).__name__}")
        reverse = _args.flag(reverse, "reverse")
        max_cost = self._max_cost(max_cost)
        sets = [_args.cells(o, f"origin_sets[{k}]", self._shape, mask=True) for k, o in enumerate(origin_sets)]
        return self._native.distance_field_batch(sets, reverse, max_cost, threads)

    def descend(self, field: npt.ArrayLike, start: Any) -> npt.NDArray[np.int32]:
        """The path from start down a field from `distance_field(...,
        reverse=True)`: at every step the move minimising step cost + the field
        value of the cell it enters (a lower cell first, then the first move
        in move order), until a cell of value 0 (an origin, or a cell from
        which an origin costs nothing more). Across cells of equal value
        (zero-cost cells) each step leads one move nearer to where the field
        falls again, so a correct field always leads to an origin. An int32
        (N, ndim) array; its cost equals field[start] up to rounding.
        ValueError when field[start] is not finite and >= 0, start is
        blocked, or the field does not lead down to 0 from start."""
        values = self._field(field)
        return self._native.descend(values, _args.cell(start, "start", self._shape))

    def next_steps(self, field: npt.ArrayLike, cells: npt.ArrayLike) -> npt.NDArray[np.int32]:
        """The next cell of `descend` from each of many cells at once (the
        per-frame call of a flow field): an (M, ndim) integer array in, an
        int32 (M, ndim) array out (one cell in, one out). A cell at value 0,
        blocked, or from which the field does not lead lower (no move to a
        lower value, nor a level way to one) stays where it is."""
        values = self._field(field)
        at = _args.cells(cells, "cells", self._shape)
        out = self._native.next_steps(values, at)
        return out if _many(cells) else out[0]

    def _max_cost(self, max_cost: Any) -> float:
        value = _args.real(max_cost, "max_cost")
        if math.isnan(value):
            raise ValueError("max_cost must not be NaN")
        return value

    def _field(self, field: Any) -> npt.NDArray[np.float64]:
        return np.ascontiguousarray(_args.cell_map(field, "field", self._shape), dtype=np.float64)

    def _map(self, values: Any, name: str) -> npt.NDArray[Any] | None:
        return None if values is None else _args.cell_map(values, name, self._shape)

    def _astar_options(
        self, w: Any, heuristic: Any, max_cost: Any, max_expansions: Any, visited: Any, algorithm: Any
    ) -> dict[str, Any]:
        if (
            heuristic is None
            and max_expansions is None
            and visited is False
            and type(w) is float
            and w == 1.0
            and type(max_cost) is float
            and max_cost == math.inf
            and type(algorithm) is str
            and algorithm == "auto"
        ):
            return {}  # the defaults (the native layer's), which need no conversion
        return {
            "w": _args.real(w, "w"),
            "heuristic": self._map(heuristic, "heuristic"),
            "max_cost": self._max_cost(max_cost),
            "max_expansions": _args.count(max_expansions, "max_expansions"),
            "visited": _args.flag(visited, "visited"),
            "algorithm": _args.name(algorithm, "algorithm", ALGORITHMS),
        }

    def _focal_options(self, w: Any, key: Any, max_expansions: Any, visited: Any) -> dict[str, Any]:
        return {
            "w": _args.real(w, "w"),
            "key": self._map(key, "key"),
            "max_expansions": _args.count(max_expansions, "max_expansions"),
            "visited": _args.flag(visited, "visited"),
        }


def _bound(legacy: tuple[Any, ...], w: Any, call: str) -> Any:
    """focal's w: by keyword; given by position (as before it was keyword-only)
    with a DeprecationWarning."""
    if legacy:
        if len(legacy) > 1 or w is not None:
            raise TypeError(f"{call}() takes w by keyword only (w=...), got {len(legacy)} more positional arguments")
        warnings.warn(
            f"{call}(..., w) by position is deprecated; give w=... by keyword",
            DeprecationWarning,
            stacklevel=3,
        )
        return legacy[0]
    if w is None:
        raise TypeError(f"{call}() missing required keyword argument: 'w'")
    return w


def _looks_like_occupancy(array: npt.NDArray[Any]) -> bool:
    """Whether an array refused for its negative cells holds a ROS
    occupancy grid's values: -1 and 0..100 only."""
    low, high = float(np.min(array)), float(np.max(array))
    return low == -1.0 and high <= 100.0 and bool(np.all((array == np.round(array)) | ~np.isfinite(array)))


def _metres_to_cells(options: dict[str, Any], res: float) -> dict[str, Any]:
    """A world search's options with its distances in metres (goal_tolerance,
    clearance) turned into cells, checked in metres."""
    out = dict(options)
    for name in ("goal_tolerance", "clearance"):
        if out.get(name) is None:
            continue
        metres = _args.real(out[name], name)
        if not (metres >= 0 and math.isfinite(metres)):
            raise ValueError(f"{name} must be >= 0 and finite, got {metres}")
        out[name] = min(metres / res, sys.float_info.max)  # beyond any map, not a refused inf
    return out


def _world_points(points: Any, name: str, ndim: int = 2) -> npt.NDArray[np.float64]:
    """World points as float64, (ndim,) for one point or (N, ndim)."""
    _args._refuse_masked(points, name)
    one = "(x, y)" if ndim == 2 else "(x, y, z)"
    what = f"{one} or an (N, {ndim}) array of real numbers"
    if isinstance(points, (str, bytes, dict, set, frozenset)) or not hasattr(points, "__len__"):
        raise TypeError(f"{name} must be {what}, got {_args._what(points)}")
    try:
        array = np.asarray(points)
    except ValueError:  # a ragged sequence
        raise ValueError(f"{name} must be {what}, got a ragged sequence") from None
    if array.dtype.kind == "O":  # Decimal, Fraction, integers beyond int64; or something else
        for v in array.flat:
            if isinstance(v, (bool, np.bool_)) or not isinstance(v, (numbers.Real, decimal.Decimal)):
                raise TypeError(f"{name} must hold real numbers, got {_args._what(v)}")
        array = array.astype(np.float64)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold real numbers, got dtype {array.dtype}")
    if array.size == 0 and array.ndim == 1:
        array = array.reshape(0, ndim)
    if not (array.shape == (ndim,) or array.ndim == 2 and array.shape[1] == ndim):
        raise ValueError(f"{name} must be {what}, got shape {array.shape}")
    return array.astype(np.float64, copy=False)


def _many(value: Any) -> bool:
    """An array of cells (2D, or a list of sequences, or empty), as opposed to one cell."""
    if isinstance(value, np.ndarray):
        return value.ndim == 2
    if isinstance(value, (list, tuple)):
        first = value[0] if value else None
        return not value or hasattr(first, "__len__") and not isinstance(first, (str, bytes))
    return False
