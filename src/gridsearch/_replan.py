"""Incremental replanning: a search kept from plan to plan and repaired
where the grid changed, for a robot that moves along its path while its
costmap changes."""

from __future__ import annotations

from typing import Any

from . import _args, _planner
from ._grid import Grid, PathResult

REPLANNING: tuple[str, ...] = tuple(_planner.REPLANNING)


class Replanner:
    """The cheapest path from a moving start to a goal on a `Grid` whose
    costs change, repaired rather than searched afresh (D* Lite, Koenig and
    Likhachev 2002; or LPA* for a start that does not move).

    grid: the Grid to plan on; its moves, corner rule and cost model apply.
    Change it with `Grid.update` as usual: each `plan` first takes in the
    cells changed since the last plan (by anyone, on any thread), and only
    the search around them is redone.
    start, goal: cells of the grid.
    algorithm: "dstar_lite" (default; it searches from the goal, so
    `move_to` keeps the search) or "lpa_star" (it searches from the start;
    `move_to` starts it over).
    max_expansions: stop a plan after that many expansions (status
    "max_expansions"); the next plan goes on from where it stopped.

    Every plan costs what a fresh `grid.astar(start, goal,
    algorithm="astar")` would (up to rounding: costs are summed in a
    different order). On a grid where some cell costs 0, a plan after a
    change searches afresh (a repair needs every step to cost something).

    Threads: a plan holds the grid as a query does, so a `Grid.update` from
    another thread waits for it and is seen by the next plan. Plans and moves
    of one Replanner from several threads take turns.

    Memory: 21 bytes a cell of the grid, kept while the Replanner lives.
    """

    def __init__(
        self, grid: Grid, start: Any, goal: Any, *, algorithm: str = "dstar_lite", max_expansions: int | None = None
    ) -> None:
        if not isinstance(grid, Grid):
            raise TypeError(f"grid must be a gridsearch.Grid, got {type(grid).__name__}")
        shape = grid.shape
        s = _args.cell(start, "start", shape)
        t = _args.cell(goal, "goal", shape)
        self._algorithm = REPLANNING[_args.choice(algorithm, "algorithm", REPLANNING)]
        limit = _args.count(max_expansions, "max_expansions")
        native = _planner.Replanner2D if len(shape) == 2 else _planner.Replanner3D
        self._grid = grid
        self._native = native(grid._native, s, t, self._algorithm, limit)

    @property
    def grid(self) -> Grid:
        return self._grid

    @property
    def algorithm(self) -> str:
        return self._algorithm

    @property
    def start(self) -> tuple[int, ...]:
        """The start: where the robot is (`move_to` moves it)."""
        return tuple(self._native.start)

    @property
    def goal(self) -> tuple[int, ...]:
        return tuple(self._native.goal)

    @property
    def total_expansions(self) -> int:
        """Cells expanded over every plan so far."""
        return int(self._native.total_expansions)

    def plan(self) -> PathResult:
        """The cheapest path from the start to the goal on the grid as it is
        now, as a PathResult (visited is None; expansions counts this plan's
        own). Ctrl-C stops it with KeyboardInterrupt and leaves the search
        sound: the next plan goes on."""
        return PathResult(*self._native.plan())

    def move_to(self, cell: Any) -> None:
        """The robot is now at `cell` (any cell of the grid, usually the next
        one of the last plan's path)."""
        self._native.move_to(_args.cell(cell, "cell", self._grid.shape))

    def __repr__(self) -> str:
        return (
            f"Replanner(start={self.start}, goal={self.goal}, algorithm={self._algorithm!r}, "
            f"grid shape={self._grid.shape})"
        )
