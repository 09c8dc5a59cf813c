"""Native part of gridsearch.Grid: one converted grid, many searches without the interpreter lock."""

from typing import Any

import numpy as np
import numpy.typing as npt

# (path, cost, expansions, visited or None, status)
_Native = tuple[Any, float, int, Any, str]

class _Planner:
    def __init__(
        self,
        cells: npt.ArrayLike,
        connectivity: int,
        corner_cutting: bool,
        cost_model: str,
        use_uniform_step_cost: bool,
        precompute_jumps: bool,
    ) -> None: ...
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def connectivity(self) -> int: ...
    @property
    def min_cost(self) -> float: ...
    def walkable(self) -> npt.NDArray[np.bool_]: ...
    def update(self, cells: npt.NDArray[np.int64], values: npt.NDArray[np.float64], timeout: float = ...) -> None: ...
    def astar(
        self,
        start: list[int],
        goal: list[int],
        w: float,
        heuristic: object,
        max_cost: float,
        max_expansions: int,
        visited: bool,
        algorithm: str,
    ) -> _Native: ...
    def astar_goals(
        self,
        start: list[int],
        goals: npt.NDArray[np.int64],
        w: float,
        heuristic: object,
        max_cost: float,
        max_expansions: int,
        visited: bool,
        algorithm: str,
    ) -> _Native: ...
    def astar_batch(
        self,
        queries: object,
        w: float,
        heuristic: object,
        max_cost: float,
        max_expansions: int,
        threads: object,
        visited: bool,
        algorithm: str,
    ) -> list[_Native]: ...
    def focal(
        self,
        start: list[int],
        goal: list[int],
        w: float,
        key: object,
        max_expansions: int,
        visited: bool,
        with_order: bool,
    ) -> Any: ...
    def focal_batch(
        self,
        queries: object,
        w: float,
        key: object,
        max_expansions: int,
        threads: object,
        visited: bool,
    ) -> list[_Native]: ...
    def distance_field(
        self, origins: npt.NDArray[np.int64], reverse: bool, max_cost: float
    ) -> npt.NDArray[np.float64]: ...
    def distance_field_batch(
        self,
        origin_sets: list[npt.NDArray[np.int64]],
        reverse: bool,
        max_cost: float,
        threads: object,
    ) -> npt.NDArray[np.float64]: ...
    def descend(self, field: npt.NDArray[np.float64], start: list[int]) -> npt.NDArray[np.int32]: ...
    def next_steps(self, field: npt.NDArray[np.float64], cells: npt.NDArray[np.int64]) -> npt.NDArray[np.int32]: ...
    def theta_star(
        self, start: list[int], goal: list[int], max_expansions: int, visited: bool
    ) -> tuple[Any, Any, float, int, Any, str]: ...
    def line_of_sight(self, a: list[int], b: list[int]) -> bool: ...
    def segment_cost(self, a: list[int], b: list[int]) -> float: ...
    def path_cost(self, points: npt.NDArray[np.int64]) -> float: ...
    def trace(self, points: npt.NDArray[np.int64]) -> npt.NDArray[np.int32]: ...
    def smooth(self, path: npt.NDArray[np.int64]) -> npt.NDArray[np.int32]: ...

class Grid2D(_Planner):
    def space_time(
        self,
        start: list[int],
        goal: list[int],
        table: Reservations | None,
        start_time: int,
        max_time: int,
        algorithm: str,
        max_expansions: int,
    ) -> _Native: ...

class Reservations:
    def __init__(self, rows: int, cols: int) -> None: ...
    @property
    def rows(self) -> int: ...
    @property
    def cols(self) -> int: ...
    def __len__(self) -> int: ...
    def forbid_cell(self, cell: int, t: int) -> None: ...
    def forbid_move(self, from_cell: int, to_cell: int, t: int) -> None: ...
    def reserve_from(self, cell: int, t: int) -> None: ...
    def reserve_path(self, cells: npt.NDArray[np.int64], t0: int) -> None: ...
    def clear(self) -> None: ...

class Grid3D(_Planner): ...

def mapf_solve(
    grid: Grid2D,
    starts: npt.NDArray[np.int64],
    goals: npt.NDArray[np.int64],
    algorithm: str,
    time_limit: float,
    seed: int,
    max_iterations: int,
    suboptimality: float,
    threads: int,
    memory_limit: int = ...,
) -> tuple[npt.NDArray[np.int32], str, int, int, int, float, str, int]: ...

class _Replanner:
    def __init__(
        self, grid: _Planner, start: list[int], goal: list[int], algorithm: str, max_expansions: int
    ) -> None: ...
    def plan(self) -> _Native: ...
    def move_to(self, cell: list[int]) -> None: ...
    @property
    def start(self) -> tuple[int, ...]: ...
    @property
    def goal(self) -> tuple[int, ...]: ...
    @property
    def total_expansions(self) -> int: ...

class Replanner2D(_Replanner): ...
class Replanner3D(_Replanner): ...

ALGORITHMS: tuple[str, ...]
TIMED_ALGORITHMS: tuple[str, ...]
SOLVERS: tuple[str, ...]
REPLANNING: tuple[str, ...]
