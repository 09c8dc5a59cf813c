"""Robot costmaps from occupancy grids, as nav2's static, obstacle and
inflation layers make them, and the cost arrays a `Grid` takes from them.

An occupancy grid (ROS `nav_msgs/OccupancyGrid`, or `io.read_ros_map`) holds
-1 for unknown and 0 (free) to 100 (occupied) per cell, in 2D or (a voxel
map) in 3D. `nav2_costmap` turns it into nav2's uint8 costs: 0 free, 254
lethal (occupied), 253 inscribed (the robot's centre there would touch an
obstacle), 255 no information, and in between an exponential decay out to
the inflation radius: `int(252 * exp(-cost_scaling * (d - robot_radius)))`
for a cell whose centre lies d metres from the nearest lethal cell's centre
(d <= inflation_radius). `from_occupancy` gives the planner's costs: `1 +
value` (free space costs 1 a cell, inflated cells more), +inf where the
robot cannot be (lethal, inscribed, and unknown unless asked otherwise).

`Costmap` keeps such a costmap live: obstacles marked and cleared as a
robot's sensors see them, each change inflated again over the region it can
reach, and the changed costs pushed into its planner `Grid`.
"""

from __future__ import annotations

import math
import threading
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _args
from ._grid import Grid
from ._transform import distance_transform

__all__ = ["FREE", "INSCRIBED", "LETHAL", "NO_INFORMATION", "Costmap", "from_occupancy", "nav2_costmap"]

FREE = 0
"""nav2's cost of a free cell."""
INSCRIBED = 253
"""nav2's cost of a cell where the robot's centre would touch an obstacle."""
LETHAL = 254
"""nav2's cost of an obstacle."""
NO_INFORMATION = 255
"""nav2's cost of an unknown cell."""


def _occupancy(data: Any) -> npt.NDArray[np.int16]:
    _args._refuse_masked(data, "data")
    array = np.asarray(data)
    if array.dtype.kind not in "iu":
        raise TypeError(f"data must be an integer occupancy grid (-1, 0..100), got dtype {array.dtype}")
    if array.ndim not in (2, 3):
        raise ValueError(f"data must be 2D or 3D, got shape {array.shape}")
    out = array.astype(np.int16)
    bad = (out < -1) | (out > 100)
    if bad.any():
        at = tuple(int(v) for v in np.argwhere(bad)[0])
        raise ValueError(f"data must hold -1 (unknown) or 0..100, got {int(array[at])} at {at}")
    return out


def _length(value: Any, name: str) -> float:
    v = _args.real(value, name)
    if not (v >= 0.0 and math.isfinite(v)):
        raise ValueError(f"{name} must be >= 0 and finite, got {v}")
    return v


class _Layers:
    """The checked settings shared by `nav2_costmap` and `Costmap`: how
    occupancy becomes the static layer's costs, and how lethal cells are
    inflated."""

    def __init__(
        self,
        resolution: Any,
        unknown: Any,
        free_below: Any,
        occupied_from: Any,
        inflation_radius: Any,
        robot_radius: Any,
        cost_scaling: Any,
    ) -> None:
        res = _args.real(resolution, "resolution")
        if not 0.0 < res < math.inf:
            raise ValueError(f"resolution must be > 0 and finite, got {res}")
        self.resolution = res
        self.inflation = _length(inflation_radius, "inflation_radius")
        self.inscribed = _length(robot_radius, "robot_radius")
        self.scaling = _length(cost_scaling, "cost_scaling")
        kinds = ("unknown", "free", "lethal")
        self.unknown = kinds[_args.choice(unknown, "unknown", kinds)]
        self.low = _args.integer(free_below, "free_below", 0, 101)
        self.high = _args.integer(occupied_from, "occupied_from", 0, 101)
        if self.low > self.high:
            raise ValueError(f"free_below ({self.low}) must not be above occupied_from ({self.high})")

    def unknown_cells(self, occ: npt.NDArray[np.int16]) -> npt.NDArray[np.bool_]:
        """The cells of unknown occupancy: -1, or between the thresholds."""
        return (occ < 0) | ((occ >= self.low) & (occ < self.high))  # type: ignore[no-any-return]

    def static(self, occ: npt.NDArray[np.int16]) -> npt.NDArray[np.uint8]:
        """nav2's costs of occupancy before inflation: free, lethal, and
        unknown as asked."""
        out = np.full(occ.shape, FREE, dtype=np.uint8)
        out[self.unknown_cells(occ)] = {"unknown": NO_INFORMATION, "free": FREE, "lethal": LETHAL}[self.unknown]
        out[occ >= self.high] = LETHAL
        return out

    def reaches(self, shape: tuple[int, ...]) -> tuple[int, int]:
        """How far, in cells, inflation reaches, and how far its inscribed
        zone does. No cell lies farther from a lethal cell than the grid's
        diagonal, so a reach past it changes nothing and is cut there
        (inflation / resolution may be 1e300 cells, or inf)."""
        diagonal = math.sqrt(sum((n - 1) ** 2 for n in shape))

        def cells(metres: float) -> int:
            return int(math.ceil(min(metres / self.resolution, diagonal)))

        return cells(self.inflation), cells(self.inscribed)

    def inflate(self, base: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint8]:
        """nav2's inflation layer over `base` (lethal cells and what lies
        under them): 254 on lethal cells, 253 within the robot's radius of
        one, the decay out to the inflation radius. Cell by cell a function
        of the distance to the nearest lethal cell, so a window of the map
        reaching `reach` cells past the cells wanted gives them exactly."""
        decay_reach, inscribed_reach = self.reaches(base.shape)
        reach = max(decay_reach, inscribed_reach)
        sources = base == LETHAL
        if reach == 0 or not sources.any():
            return base.copy()
        # Distance in cells from each cell to the nearest lethal cell within
        # reach (exact Euclidean), inf beyond.
        nearest = distance_transform(sources, max_distance=reach)
        metres = nearest * self.resolution
        cost = np.zeros(base.shape, np.int16)
        cost[metres <= self.inscribed] = INSCRIBED
        decay = (metres > self.inscribed) & (nearest <= decay_reach)
        cost[decay] = (float(INSCRIBED - 1) * np.exp(-self.scaling * (metres[decay] - self.inscribed))).astype(np.int16)
        cost[nearest == 0] = LETHAL
        old = base.astype(np.int16)
        new = np.where(old == NO_INFORMATION, np.where(cost >= INSCRIBED, cost, old), np.maximum(old, cost))
        return new.astype(np.uint8)


def _planner_costs(values: npt.NDArray[np.uint8]) -> npt.NDArray[np.float64]:
    """The planner's costs of nav2's: 1 + the cost, +inf where the robot cannot be."""
    costs = 1.0 + values.astype(np.float64)
    costs[(values == LETHAL) | (values == INSCRIBED)] = np.inf
    return costs


def nav2_costmap(
    data: npt.ArrayLike,
    *,
    resolution: float = 1.0,
    unknown: str = "unknown",
    free_below: int = 25,
    occupied_from: int = 65,
    inflation_radius: float = 0.0,
    robot_radius: float = 0.0,
    cost_scaling: float = 10.0,
) -> npt.NDArray[np.uint8]:
    """nav2's costs (uint8) of a 2D or 3D occupancy grid.

    resolution: metres per cell; the radii are in metres. A cell of
    occupancy >= occupied_from is lethal, below free_below free, and between
    them or -1 unknown (as ROS map_server's thresholds make it). unknown:
    "unknown" (255, no information; inflation writes over it only where it
    reaches the inscribed cost), "free" or "lethal". Lethal cells are
    inflated out to inflation_radius (nav2's inflation layer), and every
    cell within robot_radius of one is inscribed even where robot_radius
    reaches past inflation_radius (there nav2 would cut the zone short).
    """
    occ = _occupancy(data)
    layers = _Layers(resolution, unknown, free_below, occupied_from, inflation_radius, robot_radius, cost_scaling)
    return layers.inflate(layers.static(occ))


def from_occupancy(
    data: npt.ArrayLike,
    *,
    resolution: float = 1.0,
    unknown: str = "lethal",
    free_below: int = 25,
    occupied_from: int = 65,
    inflation_radius: float = 0.0,
    robot_radius: float = 0.0,
    cost_scaling: float = 10.0,
) -> npt.NDArray[np.float64]:
    """The planner's float64 costs of an occupancy grid: 1 + nav2's cost
    where the robot may be, +inf on lethal and inscribed cells and on
    unknown ones (unknown="lethal", the default; "free" makes them free,
    "unknown" gives them nav2's no-information cost, 1 + 255). The other
    arguments are `nav2_costmap`'s. `gridsearch.Grid(from_occupancy(...))`
    plans on it; `Costmap` keeps one up to date as obstacles come and go."""
    values = nav2_costmap(
        data,
        resolution=resolution,
        unknown=unknown,
        free_below=free_below,
        occupied_from=occupied_from,
        inflation_radius=inflation_radius,
        robot_radius=robot_radius,
        cost_scaling=cost_scaling,
    )
    return _planner_costs(values)


class Costmap:
    """A live robot costmap: nav2's static, obstacle and inflation layers,
    kept in a planner `Grid` as obstacles come and go.

    occupancy: the static layer, a 2D or 3D occupancy grid (-1 unknown, 0
    free to 100 occupied; 3D indexed [z, y, x]), or an `io.RosMap`, whose
    resolution and origin are then the defaults. resolution (metres per
    cell) and origin (the world point of cell (0, 0)'s outer corner, as
    `Grid` takes it) make the frame of `grid` and of the `*_points` methods.
    The other settings are `from_occupancy`'s; connectivity, corner_cutting
    and cost_model are the `Grid`'s.

    The obstacle layer starts empty (nothing seen). `mark` makes cells
    lethal there and `clear` free; a cleared cell frees an unknown static
    cell (with unknown="unknown"; the default "lethal" makes the static
    layer's unknown cells lethal for good) but never an occupied one
    (nav2's maximum of the layers). Each change inflates again only the
    cells within reach of the cells it changed, and pushes exactly the
    costs that changed into `grid` (`Grid.update`), so searches on `grid`,
    and a `Replanner` on it, see them: `costs` and `grid` always equal a
    costmap built afresh from the layers. Changes from several threads
    take turns; each waits, as `Grid.update` does, for searches running on
    `grid` to finish.
    """

    def __init__(
        self,
        occupancy: Any,
        *,
        resolution: float | None = None,
        origin: Any = None,
        robot_radius: float = 0.0,
        inflation_radius: float = 0.0,
        cost_scaling: float = 10.0,
        unknown: str = "lethal",
        free_below: int = 25,
        occupied_from: int = 65,
        connectivity: int | None = None,
        corner_cutting: bool = True,
        cost_model: str = "enter",
    ) -> None:
        if all(hasattr(occupancy, a) for a in ("occupancy", "resolution", "origin")):  # an io.RosMap
            resolution = occupancy.resolution if resolution is None else resolution
            origin = occupancy.origin if origin is None else origin
            occupancy = occupancy.occupancy
        occ = _occupancy(occupancy)
        self._layers = _Layers(
            1.0 if resolution is None else resolution,
            unknown,
            free_below,
            occupied_from,
            inflation_radius,
            robot_radius,
            cost_scaling,
        )
        self._static = self._layers.static(occ)
        self._unknown = self._layers.unknown_cells(occ)  # for the reasons a result gives
        self._obstacles = np.full(occ.shape, NO_INFORMATION, np.uint8)
        self._costs = self._layers.inflate(self._static)
        self._grid = Grid(
            _planner_costs(self._costs),
            connectivity=connectivity,
            corner_cutting=corner_cutting,
            cost_model=cost_model,
            resolution=resolution,
            origin=origin,
        )
        self._grid._why_blocked = self._why
        self._lock = threading.Lock()

    def _why(self, cell: tuple[int, ...]) -> str:
        """What to say of a cell the robot cannot be in, after its name."""
        cost = int(self._costs[cell])
        if cost == LETHAL:
            if self._obstacles[cell] == LETHAL:
                return "is an obstacle (marked)"
            if self._static[cell] == LETHAL and self._layers.unknown == "lethal" and self._unknown[cell]:
                return 'is unknown space (unknown="lethal")'
            return "is an obstacle"
        if cost == INSCRIBED:
            reach = max(self._layers.reaches(self.shape))
            low = [max(c - reach, 0) for c in cell]
            window = tuple(slice(a, c + reach + 1) for a, c in zip(low, cell))
            base = _combined(self._static[window], self._obstacles[window])
            lethal = np.argwhere(base == LETHAL) + low
            metres = float(np.sqrt(((lethal - cell) ** 2).sum(axis=1)).min()) * self._layers.resolution
            return (
                f"lies in the inscribed zone: {metres:.6g} m from an obstacle, "
                f"within robot_radius {self._layers.inscribed:g} m"
            )
        return "is blocked"

    @property
    def grid(self) -> Grid:
        """The planner `Grid` on the costmap's costs, kept current."""
        return self._grid

    @property
    def shape(self) -> tuple[int, ...]:
        return self._grid.shape

    @property
    def costs(self) -> npt.NDArray[np.uint8]:
        """nav2's costs (uint8) of every cell, a copy."""
        with self._lock:
            return self._costs.copy()

    @property
    def obstacles(self) -> npt.NDArray[np.uint8]:
        """The obstacle layer (uint8): 254 marked, 0 cleared, 255 never seen; a copy."""
        with self._lock:
            return self._obstacles.copy()

    @property
    def static(self) -> npt.NDArray[np.uint8]:
        """The static layer (uint8): nav2's costs of the occupancy, uninflated; a copy."""
        with self._lock:
            return self._static.copy()

    def mark(self, region: Any) -> None:
        """Marks cells as obstacles (lethal). region: as `Grid.update`
        takes it (a tuple of slices and integers, a bool mask of the map's
        shape, or an (K, ndim) integer array of cells)."""
        self._write(self._obstacles, region, LETHAL)

    def clear(self, region: Any) -> None:
        """Clears cells of the obstacle layer (seen free). region: as `mark`'s."""
        self._write(self._obstacles, region, FREE)

    def mark_points(self, points: npt.ArrayLike) -> int:
        """Marks the cells holding world points, (N, 2) x, y or (N, 3) x, y,
        z in metres (sensor returns). Points outside the map are left out,
        as nav2 does; returns how many points were inside."""
        return self._write_points(points, LETHAL)

    def clear_points(self, points: npt.ArrayLike) -> int:
        """Clears the cells holding world points, as `mark_points` marks them."""
        return self._write_points(points, FREE)

    def update_static(self, region: Any, occupancy: Any) -> None:
        """Writes occupancy (-1, 0..100: a number, or an array of the
        region's shape) into the static layer over region (as `mark`'s),
        as a map server's update does."""
        cells, shape = self._grid._region(region)
        _args._refuse_masked(occupancy, "occupancy")
        values = np.asarray(occupancy)
        if values.dtype.kind not in "iu":
            raise TypeError(f"occupancy must be integers (-1, 0..100), got dtype {values.dtype}")
        if isinstance(region, np.ndarray) and region.dtype.kind == "b" and values.shape == self.shape:
            values = values[region]
        try:
            values = np.broadcast_to(values, shape).reshape(-1)
        except ValueError:
            raise ValueError(f"occupancy of shape {values.shape} does not fit the region's shape {shape}") from None
        bad = (values < -1) | (values > 100)
        if bad.any():
            raise ValueError(f"occupancy must hold -1 (unknown) or 0..100, got {int(values[np.argmax(bad)])}")
        occupancy16 = values.astype(np.int16)
        self._write_cells(
            cells,
            (self._static, self._layers.static(occupancy16)),
            (self._unknown, self._layers.unknown_cells(occupancy16)),
        )

    def _write_points(self, points: Any, value: int) -> int:
        p, _ = self._grid._points_in(points, "points")
        if np.isnan(p).any():
            raise ValueError("points must not be NaN")
        inside = p[self._grid._inside(p)]
        if len(inside):
            cells = self._grid._cells_of(inside)
            self._write_cells(np.ravel_multi_index(tuple(cells.T), self.shape), (self._obstacles, value))
        return len(inside)

    def _write(self, layer: npt.NDArray[np.uint8], region: Any, value: int) -> None:
        cells, _ = self._grid._region(region)
        self._write_cells(cells, (layer, value))

    def _write_cells(self, cells: Any, *writes: tuple[npt.NDArray[Any], Any]) -> None:
        """Writes values into arrays of the map's shape (a layer, and what
        goes with it) at cells (linear indices), inflates again around them
        and pushes the costs that changed. On an error (an update
        interrupted while it waits for searches) nothing has changed."""
        if len(cells) == 0:
            return
        with self._lock:
            before = [array.reshape(-1)[cells].copy() for array, _ in writes]
            for array, values in writes:
                array.reshape(-1)[cells] = values
            at = np.array(np.unravel_index(cells, self.shape))
            try:
                self._refresh(at.min(axis=1), at.max(axis=1) + 1)
            except BaseException:
                for (array, _), old in zip(writes, before):
                    array.reshape(-1)[cells] = old  # repeated cells held one old value
                raise

    def _refresh(self, low: npt.NDArray[np.int64], high: npt.NDArray[np.int64]) -> None:
        """Inflates again the cells that changes within [low, high) can
        reach, and pushes those whose costs changed into the grid."""
        reach = max(self._layers.reaches(self.shape))
        shape = np.array(self.shape)
        a_low, a_high = np.maximum(low - reach, 0), np.minimum(high + reach, shape)  # what may change
        w_low, w_high = np.maximum(a_low - reach, 0), np.minimum(a_high + reach, shape)  # what decides it
        window = tuple(slice(int(a), int(b)) for a, b in zip(w_low, w_high))
        inner = tuple(slice(int(a - w), int(b - w)) for a, b, w in zip(a_low, a_high, w_low))
        affected = tuple(slice(int(a), int(b)) for a, b in zip(a_low, a_high))
        new = self._layers.inflate(_combined(self._static[window], self._obstacles[window]))[inner]
        old_costs = _planner_costs(self._costs[affected])
        new_costs = _planner_costs(new)
        changed = np.argwhere(old_costs != new_costs)
        if len(changed):
            self._grid.update(changed + a_low, new_costs[tuple(changed.T)])
        self._costs[affected] = new


def _combined(static: npt.NDArray[np.uint8], obstacles: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint8]:
    """The master costmap before inflation, as nav2 combines layers by their
    maximum: a layer's cell overwrites the master's where the layer knows
    it (not 255) and the master does not (255) or holds less."""
    master = static.copy()
    take = (obstacles != NO_INFORMATION) & ((master == NO_INFORMATION) | (master < obstacles))
    master[take] = obstacles[take]
    return master
