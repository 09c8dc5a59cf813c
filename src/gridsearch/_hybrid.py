"""Hybrid-A* for car-like robots on a 2D costmap: `HybridAStar` and its
result `CarPath`."""

from __future__ import annotations

import dataclasses
import math
import threading
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _args, _planner

_AVOID = (254, 253)  # the least cost of an obstacle, by `avoid`


@dataclasses.dataclass(frozen=True)
class CarPath:
    """A car's path: `poses` (N, 3) float64 rows (x, y, heading) in metres
    and radians, the start first; `directions` (N,) int8, +1 where the car
    drives forward from that pose to the next and -1 where it reverses (the
    last repeats the one before); `length` in metres driven; `cost` (the
    length weighted by the planner's penalties and the costs passed); `cusps`
    (changes of direction); `status` ("found", "no_path", "max_expansions"
    or "timeout": only "no_path" says no path exists for this search);
    `reason` (why the search did not run, such as a start pose that
    collides, else ""); `expansions` and `checks` (footprint checks)."""

    poses: npt.NDArray[np.float64]
    directions: npt.NDArray[np.int8]
    length: float
    cost: float
    status: str
    reason: str
    expansions: int
    checks: int
    cusps: int

    @property
    def found(self) -> bool:
        return self.status == "found"


def _pair_or_triple(value: Any, name: str, size: int, what: str) -> tuple[Any, ...]:
    """A sequence of `size` items (a tuple, list or 1D array; not a dict, set or string)."""
    if isinstance(value, (str, bytes, dict, set, frozenset)) or not hasattr(value, "__len__"):
        raise TypeError(f"{name} must be {what}, got {type(value).__name__}")
    _args._refuse_masked(value, name)
    items = tuple(value)
    if len(items) != size:
        raise ValueError(f"{name} must be {what}, got {_args.plain(value)!r}")
    return items


def _pose(value: Any, name: str) -> tuple[float, float, float]:
    x, y, theta = (_args.real(v, name) for v in _pair_or_triple(value, name, 3, "a pose (x, y, heading)"))
    if not all(math.isfinite(v) for v in (x, y, theta)):
        raise ValueError(f"{name} must be finite, got {(x, y, theta)}")
    return x, y, theta


def _at_least(value: Any, name: str, low: float) -> float:
    v = _args.real(value, name)
    if not (v >= low and math.isfinite(v)):
        raise ValueError(f"{name} must be finite and >= {low:g}, got {v}")
    return v


def _footprint(value: Any) -> tuple[float, list[tuple[float, float]]]:
    """(radius, polygon) of a footprint: a radius in metres or (K, 2) vertices."""
    if isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(value, (bool, np.bool_)):
        return _at_least(value, "footprint", 0.0), []
    try:
        poly = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(
            f"footprint must be a radius in metres or a (K, 2) array of vertices, got {type(value).__name__}"
        ) from None
    if poly.ndim != 2 or poly.shape[1] != 2 or len(poly) < 3:
        raise ValueError(f"footprint must be a radius or a (K, 2) array of K >= 3 vertices, got shape {poly.shape}")
    if not np.isfinite(poly).all():
        raise ValueError("footprint vertices must be finite")
    return 0.0, [(float(a), float(b)) for a, b in poly]


class HybridAStar:
    """Hybrid-A* for a car with a minimum turning radius on a 2D costmap.

    costmap: a `costmap.Costmap` (its current costs are read at each plan,
    so a live costmap is planned on as it is now), or a 2D array of nav2
    costs (uint8: 0 free to 252, 253 inscribed, 254 lethal, 255 unknown)
    with `resolution` (metres per cell) and `origin` (the world (x, y) of
    cell (0, 0)'s outer corner; x runs along columns, y along rows).

    min_turning_radius: metres. footprint: a circle's radius in metres
    (0: a point) or a polygon's (K, 2) vertices in metres in the car's
    frame (x forward, y left; a simple polygon). The footprint collides
    where the cell under the car is an obstacle or where it overlaps an
    obstacle cell; obstacles are the lethal and unknown cells (avoid="lethal") or the
    inscribed ones too (avoid="inscribed"), and everything off the map.
    reverse: the car may reverse (Reeds-Shepp motion), else it drives
    forward only (Dubins). headings: heading bins of the search (72: 5
    degrees). A path's cost is its length, times turn_penalty on arcs and
    reverse_penalty in reverse, times 1 + cost_penalty * cost / 252 over
    the cells passed, plus change_penalty metres at each change of
    direction (nav2 Smac's defaults).
    """

    def __init__(
        self,
        costmap: Any,
        *,
        min_turning_radius: float,
        footprint: Any = 0.0,
        reverse: bool = True,
        headings: int = 72,
        reverse_penalty: float = 2.1,
        turn_penalty: float = 1.2,
        change_penalty: float = 0.0,
        cost_penalty: float = 2.0,
        avoid: str = "lethal",
        resolution: float | None = None,
        origin: Any = None,
    ) -> None:
        self._source = None
        if hasattr(costmap, "costs") and hasattr(costmap, "grid"):  # a live costmap.Costmap
            if resolution is not None or origin is not None:
                raise ValueError("resolution and origin come from the Costmap; give them only with a cost array")
            self._source = costmap
            costs = costmap.costs
            frame = costmap.grid.resolution, costmap.grid.origin
            resolution, origin = (1.0, (0.0, 0.0)) if frame[0] is None else frame
        else:
            costs = self._costs_of(costmap)
        if costs.ndim != 2:
            raise ValueError(f"HybridAStar plans on 2D costmaps, got a {costs.ndim}D one")
        res = 1.0 if resolution is None else _args.real(resolution, "resolution")
        if not (res > 0 and math.isfinite(res)):
            raise ValueError(f"resolution must be > 0 and finite, got {res}")
        if origin is None:
            origin = (0.0, 0.0)
        if isinstance(origin, (str, bytes, dict, set, frozenset)) or not hasattr(origin, "__len__"):
            raise TypeError(f"origin must be (x, y), got {type(origin).__name__}")
        if len(origin) not in (2, 3):
            raise ValueError(f"origin must be (x, y), got {_args.plain(origin)!r}")
        ox, oy = (_args.real(v, "origin") for v in tuple(origin)[:2])
        if not (math.isfinite(ox) and math.isfinite(oy)):
            raise ValueError(f"origin must be finite, got {(ox, oy)}")
        radius, polygon = _footprint(footprint)
        self._costs = costs
        self.resolution = res
        self.origin = (ox, oy)
        self.min_turning_radius = _args.real(min_turning_radius, "min_turning_radius")
        if not (self.min_turning_radius > 0 and math.isfinite(self.min_turning_radius)):
            raise ValueError(f"min_turning_radius must be finite and > 0, got {self.min_turning_radius}")
        self.headings = _args.integer(headings, "headings", 4, 1024)
        self.reverse = _args.flag(reverse, "reverse")
        self._lock = threading.Lock()
        self._native = _planner.HybridPlanner(
            costs,
            res,
            ox,
            oy,
            self.min_turning_radius,
            radius,
            polygon,
            self.headings,
            self.reverse,
            _at_least(reverse_penalty, "reverse_penalty", 1.0),
            _at_least(turn_penalty, "turn_penalty", 1.0),
            _at_least(change_penalty, "change_penalty", 0.0),
            _at_least(cost_penalty, "cost_penalty", 0.0),
            _AVOID[_args.choice(avoid, "avoid", ("lethal", "inscribed"))],
        )

    @staticmethod
    def _costs_of(costmap: Any) -> npt.NDArray[np.uint8]:
        _args._refuse_masked(costmap, "costmap")
        a = np.asarray(costmap)
        if a.dtype == np.uint8:
            return np.ascontiguousarray(a)
        if a.dtype.kind not in "iu" or a.size and (a.min() < 0 or a.max() > 255):
            raise ValueError(
                "costmap must be a costmap.Costmap or an array of nav2 costs (uint8, 0 to 255); "
                "costmap.nav2_costmap makes one from an occupancy grid"
            )
        return np.ascontiguousarray(a, dtype=np.uint8)

    def _current(self) -> None:
        """Takes a live costmap's costs when they changed."""
        if self._source is None:
            return
        costs = self._source.costs
        if costs.shape != self._costs.shape or not np.array_equal(costs, self._costs):
            self._native.set_costs(costs)
            self._costs = costs

    def fits(self, pose: Any) -> bool:
        """Whether the footprint fits at a pose (x, y, heading)."""
        p = _pose(pose, "pose")
        with self._lock:
            self._current()
            return bool(self._native.fits(p))

    def plan(
        self,
        start: Any,
        goal: Any,
        *,
        goal_tolerance: Any = None,
        max_expansions: int | None = None,
        time_limit: float | None = None,
        spacing: float | None = None,
        smooth: bool = True,
        analytic: bool = True,
    ) -> CarPath:
        """A path from pose `start` to pose `goal`, each (x, y, heading) in
        metres and radians.

        goal_tolerance: (metres, radians) a path may end within of the goal
        (None: one cell and one heading bin; (0, 0): the goal exactly).
        Near the goal the search also tries the shortest curve to the goal
        itself, so most paths end on it exactly. max_expansions, time_limit
        (seconds): stop with status "max_expansions" or "timeout". spacing:
        metres between the poses returned (None: one cell; at least
        resolution / 64), every one of them checked. smooth: replace
        runs of the path by shorter curves that fit. analytic: near the
        goal, try the cheapest Dubins or Reeds-Shepp curve to it (False:
        paths of the search's motion primitives only).
        """
        s, t = _pose(start, "start"), _pose(goal, "goal")
        if goal_tolerance is None:
            tol = (-1.0, -1.0)
        else:
            metres, radians = _pair_or_triple(goal_tolerance, "goal_tolerance", 2, "(metres, radians)")
            tol = (_at_least(metres, "goal_tolerance", 0.0), _at_least(radians, "goal_tolerance", 0.0))
        limit = -1.0
        if time_limit is not None:
            limit = _args.real(time_limit, "time_limit")
            if not limit >= 0:
                raise ValueError(f"time_limit must be >= 0 seconds, got {limit}")
        step = -1.0
        if spacing is not None:
            step = _args.real(spacing, "spacing")
            if not (step >= self.resolution / 64 and math.isfinite(step)):
                raise ValueError(f"spacing must be finite and at least resolution / 64, got {step}")
        expansions = _args.count(max_expansions, "max_expansions")
        smooth = _args.flag(smooth, "smooth")
        ratio = 3.5 if _args.flag(analytic, "analytic") else 0.0
        with self._lock:
            self._current()
            poses, directions, length, cost, status, reason, n, checks, cusps = self._native.plan(
                s, t, tol[0], tol[1], expansions, limit, step, smooth, ratio
            )
        return CarPath(poses, directions, length, cost, status, reason, n, checks, cusps)
