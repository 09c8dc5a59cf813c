"""Multi-agent path finding on a 2D `Grid`: plans in which agents never
share a cell at a time step nor swap places, a validator, and the building
blocks (reservation tables, searches in space and time).

The model is the MAPF benchmark's: at each time step every agent moves to
a walkable 4-neighbour or waits; no two agents are in one cell at one time
(a vertex conflict) or exchange cells between two steps (an edge conflict);
an agent that has reached its goal stays there and still blocks the cell.
An agent's cost is the time step from which it stays at its goal; the sum
of costs adds them up, the makespan is the largest; the lower bound is the
sum of every agent's shortest distance to its goal.
"""

from __future__ import annotations

import math
import operator
import warnings
from dataclasses import dataclass, field
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _args, _planner
from ._grid import Grid, Result
from ._reservations import ReservationTable

__all__ = ["DEFAULT_MEMORY_LIMIT", "Fault", "ReservationTable", "SOLVERS", "Solution", "solve", "validate", "write_gif"]

SOLVERS: tuple[str, ...] = tuple(_planner.SOLVERS)
"""The solvers `solve` takes by name (its `algorithm`)."""
STATUSES = ("solved", "timeout", "unsolvable")
"""What a `Solution`'s status may be."""


@dataclass(frozen=True)
class Solution(Result):
    """A solver's result.

    paths: int32 (agents, T + 1, 2), every agent's cell at t = 0..T (agents
    that have arrived repeated at their goals); (agents, 0, 2) without a plan.
    status: "solved", "timeout" (no plan within the time limit) or
    "unsolvable" (proved: some agent cannot reach its goal, or the complete
    search ran out).
    sum_of_costs, makespan: of the plan (-1 without one).
    lower_bound: the sum of shortest distances (-1 when unsolvable).
    time_to_first_solution: seconds from the call to the first plan (-1:
    none).
    algorithm: the solver's name.
    iterations: improvement steps taken after the first plan.
    """

    paths: npt.NDArray[np.int32] = field(repr=False)
    status: str
    sum_of_costs: int
    makespan: int
    lower_bound: int
    time_to_first_solution: float
    algorithm: str
    iterations: int = 0
    """Improvement steps taken after the first plan."""

    @property
    def found(self) -> bool:
        """Whether there is a plan (status "solved"), as `.found` of the
        planner's results says."""
        return self.status == "solved"

    @property
    def cost(self) -> float:
        """The sum of costs as the planner's results give a cost: inf
        without a plan."""
        return float(self.sum_of_costs) if self.status == "solved" else math.inf

    @property
    def solved(self) -> bool:
        """The same as `found`."""
        return self.status == "solved"


# Cells beyond this (outside any grid) are held at it while a plan is checked,
# so that no difference of two cells overflows int64.
_FAR = 2**61


def _array(value: Any, name: str, what: str) -> npt.NDArray[Any]:
    """`value` as an array of integers (or an empty one, of any type)."""
    _args._refuse_masked(value, name)
    if isinstance(value, (str, bytes, dict, set, frozenset)) or not hasattr(value, "__len__"):
        raise TypeError(f"{name} must be {what}, got {type(value).__name__}")
    try:
        array = np.asarray(value)
    except ValueError:  # NumPy refuses a ragged sequence
        raise ValueError(f"{name} must be {what}, got a ragged sequence") from None
    if array.size == 0:
        return array
    if array.dtype.kind == "O":  # integers beyond int64, or other things
        for v in array.flat:
            if isinstance(v, (bool, np.bool_)):
                raise TypeError(f"{name} must hold integers, got {_args.plain(v)!r}")
            try:
                operator.index(v)
            except TypeError:
                raise TypeError(f"{name} must hold integers, got {_args._what(v)}") from None
    elif array.dtype.kind not in "iu":
        raise TypeError(f"{name} must hold integers, got dtype {array.dtype}")
    return array


def _outside(array: npt.NDArray[Any], shape: tuple[int, ...]) -> npt.NDArray[np.bool_]:
    """Which cells (the last axis) of an integer array lie outside the grid,
    compared in the array's own type (uint64 and Python integers too)."""
    if array.dtype.kind == "O":
        far = np.array(
            [[not 0 <= v < n for v, n in zip(c, shape)] for c in array.reshape(-1, 2).tolist()], dtype=bool
        ).reshape(array.shape)
        return np.asarray(far.any(axis=-1), dtype=np.bool_)
    bounds = np.array(shape, dtype=np.uint64 if array.dtype.kind == "u" else np.int64)
    return np.asarray(((array < 0) | (array >= bounds)).any(axis=-1), dtype=np.bool_)


def _held(array: npt.NDArray[Any]) -> npt.NDArray[np.int64]:
    """An integer array as int64, values beyond +-_FAR held there."""
    if array.dtype.kind == "O":
        return np.array([max(-_FAR, min(_FAR, v)) for v in array.reshape(-1).tolist()], dtype=np.int64).reshape(
            array.shape
        )
    held = np.minimum(array, _FAR) if array.dtype.kind == "u" else np.clip(array, -_FAR, _FAR)
    out: npt.NDArray[np.int64] = np.asarray(held, dtype=np.int64)
    return out


def _agents(value: Any, name: str, role: str, shape: tuple[int, ...]) -> npt.NDArray[np.int64]:
    """An (agents, 2) array of cells inside the grid (`role`: "start" or
    "goal", for the messages); an empty sequence is zero agents."""
    what = "an (agents, 2) array of cells"
    array = _array(value, name, what)
    if array.size == 0 and array.shape in ((0,), (0, 2)):
        return np.zeros((0, 2), np.int64)
    if array.size == 0 and array.dtype.kind not in "iu":
        raise TypeError(f"{name} must hold integers, got dtype {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"{name} must be {what}, got shape {array.shape}")
    outside = _outside(array, shape)
    if outside.any():
        a = int(np.argmax(outside))
        cell = tuple(int(v) for v in array[a])
        raise ValueError(f"agent {a}'s {role} {cell} lies outside the grid of shape {shape}")
    return np.ascontiguousarray(array, dtype=np.int64)


def _grid(grid: Any) -> Grid:
    if not isinstance(grid, Grid):
        raise TypeError(f"grid must be a gridsearch.Grid, got {type(grid).__name__}")
    if grid.ndim != 2:
        raise ValueError(f"multi-agent plans are made on 2D grids, this one is {grid.ndim}D")
    return grid


DEFAULT_MEMORY_LIMIT = 4 << 30
"""The default memory_limit of solve: 4 GiB for the agents' distance tables."""


def solve(
    grid: Grid,
    starts: npt.ArrayLike,
    goals: npt.ArrayLike,
    *,
    algorithm: str = "lacam",
    time_limit: float = 10.0,
    w: float | None = None,
    seed: int = 0,
    threads: int | None = None,
    max_iterations: int | None = None,
    memory_limit: int = DEFAULT_MEMORY_LIMIT,
    suboptimality: float | None = None,
) -> Solution:
    """Conflict-free paths for agents from `starts` to `goals` ((agents, 2)
    integer arrays of cells) on a 2D grid built with connectivity=4 whose
    walkable cells all cost the same.

    algorithm: "lacam" (LaCAM* with PIBT: a first plan fast, then better
    ones until time_limit; complete), "pibt" (PIBT alone: one plan, no
    search, for very many agents; it may run until the time limit without
    one), "ecbs" (bounded-suboptimal conflict-based search: a sum of costs
    at most `w` (default 1.2) x the optimum, and a lower_bound
    that the sum of costs is within that factor of) or "cbs" (conflict-based
    search: the least sum of costs; for tens of agents). time_limit:
    seconds, the whole call included. seed: the random
    choices; the same seed gives the same first plan, and the same result
    when max_iterations (improvement steps after the first plan) ends the
    call before time_limit. threads: None or 1 grows every agent's
    distances to its goal on demand, on the search's thread; more grows
    each as far as its start on that many threads first (on a 2-core machine
    that was slower: page faults of the distance tables serialize). The
    result does not depend on it; the search itself runs on one thread.
    The clock and Ctrl-C are asked in every phase, the growing of the
    distances included. The interpreter lock is released; Ctrl-C stops the
    call with KeyboardInterrupt.

    memory_limit: the bytes the agents' distance tables may take (4 GiB by
    default): a few KiB per agent and 4 bytes per cell whose distance an
    agent needed. MemoryError, naming the figures, before they would take
    more.

    suboptimality: the former name of `w` (one name for a suboptimality
    bound everywhere); it still works, with a DeprecationWarning.
    """
    grid = _grid(grid)
    algorithm = SOLVERS[_args.choice(algorithm, "algorithm", SOLVERS)]
    if suboptimality is not None:
        if w is not None:
            raise TypeError("give w or suboptimality (its former name), not both")
        warnings.warn("mapf.solve: suboptimality is now called w", DeprecationWarning, stacklevel=2)
        w = suboptimality
    if algorithm == "ecbs":
        w = 1.2 if w is None else _args.real(w, "w")
        if not 1.0 <= w < math.inf:
            raise ValueError(f"w must be >= 1 and finite, got {w}")
    elif w is not None:
        raise ValueError(f'w applies to "ecbs"; {_args.plain(algorithm)!r} takes none')
    else:
        w = 1.0
    limit = _args.real(time_limit, "time_limit")
    if not limit >= 0.0:
        raise ValueError(f"time_limit must be >= 0 seconds, got {limit}")
    seed_value = _args.integer(seed, "seed", 0, 2**64 - 1)
    workers = 1 if threads is None else _args.integer(threads, "threads", 1, 1024)
    iterations = _args.count(max_iterations, "max_iterations")
    budget = _args.integer(memory_limit, "memory_limit", 0, 2**62)
    s, t = _agents(starts, "starts", "start", grid.shape), _agents(goals, "goals", "goal", grid.shape)
    if len(s) != len(t):
        raise ValueError(f"starts and goals must have the same number of agents, got {len(s)} and {len(t)}")
    native = grid._native
    assert isinstance(native, _planner.Grid2D)
    out = _planner.mapf_solve(
        native,
        s,
        t,
        algorithm,
        min(limit, 1e300) if math.isfinite(limit) else 1e300,
        seed_value,
        iterations,
        w,
        workers,
        budget,
    )
    return Solution(*out)


class Fault(NamedTuple):
    """One breach of the rules: kind is "vertex" (two agents in one cell),
    "edge" (two agents swap cells), "illegal_move" (a jump, or a blocked or
    outside cell), "wrong_start" or "wrong_goal"; agents: the agents
    involved; time: the time step (for an edge, the arrival); cell: where."""

    kind: str
    agents: tuple[int, ...]
    time: int
    cell: tuple[int, int]


def validate(grid: Grid, starts: npt.ArrayLike, goals: npt.ArrayLike, paths: npt.ArrayLike) -> list[Fault]:
    """Every fault of a plan, in order of time (empty when the plan is valid).

    paths: (agents, T + 1, 2) cells at t = 0..T, as `Solution.paths`."""
    grid = _grid(grid)
    s, t = _agents(starts, "starts", "start", grid.shape), _agents(goals, "goals", "goal", grid.shape)
    given = _array(paths, "paths", "an (agents, T + 1, 2) array of cells")
    if given.ndim == 1 and given.size == 0:  # no agents, no steps
        given = given.reshape(0, 0, 2)
    if given.ndim != 3 or given.shape[2] != 2 or given.shape[0] != len(s) or len(s) != len(t):
        raise ValueError(
            f"paths must be an (agents, T + 1, 2) array for {len(s)} agents with {len(t)} goals, "
            f"got shape {np.shape(paths)}"
        )
    if given.size == 0:
        given = given.astype(np.int64)
    # The checks read `p`, cells far outside the grid held near it; the
    # faults name the cells as given.
    p = _held(given)

    def at(a: Any, k: Any) -> tuple[int, int]:
        return int(given[a, k, 0]), int(given[a, k, 1])

    n, steps = p.shape[0], p.shape[1]
    faults: list[Fault] = []
    if steps == 0:
        return [Fault("wrong_start", (a,), 0, (int(s[a][0]), int(s[a][1]))) for a in range(n)]
    rows, cols = grid.shape
    for a in np.flatnonzero(np.any(p[:, 0] != s, axis=1)):
        faults.append(Fault("wrong_start", (int(a),), 0, at(a, 0)))
    inside = ~_outside(given, grid.shape)
    walk = np.zeros(inside.shape, bool)
    free = grid.walkable
    walk[inside] = free[p[..., 0][inside], p[..., 1][inside]]
    jump = np.zeros(inside.shape, bool)
    jump[:, 1:] = np.abs(np.diff(p, axis=1)).sum(axis=2) > 1
    for a, k in zip(*np.nonzero(~walk | jump)):
        faults.append(Fault("illegal_move", (int(a),), int(k), at(a, k)))
    key = np.where(inside, p[..., 0] * cols + p[..., 1], -1)
    cells = rows * cols
    agents = np.arange(n)
    for k in range(steps):
        here = key[:, k]
        ok = here >= 0
        values, where, counts = np.unique(here[ok], return_inverse=True, return_counts=True)
        for g in np.flatnonzero(counts > 1):
            group = agents[ok][where == g]
            first = int(group[0])
            faults.append(Fault("vertex", tuple(int(b) for b in group), k, at(first, k)))
        if k:
            before = key[:, k - 1]
            moved = ok & (before >= 0) & (before != here)
            forward = before[moved] * cells + here[moved]
            backward = here[moved] * cells + before[moved]
            _, i, j = np.intersect1d(forward, backward, assume_unique=False, return_indices=True)
            for x, y in zip(agents[moved][i].tolist(), agents[moved][j].tolist()):
                if x < y:
                    faults.append(Fault("edge", (x, y), k, at(x, k)))
    for a in np.flatnonzero(np.any(p[:, -1] != t, axis=1)):
        faults.append(Fault("wrong_goal", (int(a),), steps - 1, at(a, -1)))
    faults.sort(key=lambda f: (f.time, f.kind, f.agents))
    return faults


# Palette of the animations: free, blocked, the text line's ink, then each
# agent's colour and its pale tint (its goal); the last index is "unchanged".
_HUES = 120
_UNCHANGED = 255


def _palette() -> list[int]:
    import colorsys

    colours: list[tuple[int, ...]] = [(255, 255, 255), (70, 70, 70), (0, 0, 0), (255, 255, 255)]
    hues = [colorsys.hsv_to_rgb(k / _HUES, 0.85, 0.9) for k in range(_HUES)]
    colours += [tuple(int(255 * v) for v in rgb) for rgb in hues]
    colours += [tuple(int(255 - 0.3 * (255 - 255 * v)) for v in rgb) for rgb in hues]
    colours += [(255, 0, 255)] * (256 - len(colours))
    return [v for rgb in colours for v in rgb]


def write_gif(
    path: str | Any,
    walkable: npt.ArrayLike,
    paths: npt.ArrayLike,
    goals: npt.ArrayLike | None = None,
    *,
    scale: int | None = None,
    max_frames: int = 300,
    fps: float = 10.0,
) -> None:
    """Writes a plan as an animated GIF (needs Pillow): every cell a square
    of `scale` pixels (default: as large as keeps the picture within 800
    pixels, at least 1), blocked cells dark, each agent a coloured cell (a
    square inside its cell from 4 pixels a cell on) and its goal a pale cell
    of its colour, a line of text with the time step and the agents at
    their goals. Only what changes is stored per frame,
    so a thousand agents on a large map take a few MB.

    paths: (agents, T + 1, 2) cells, as `Solution.paths`. max_frames: the
    most frames; a longer plan shows every k-th time step, and its last.
    """
    try:
        from PIL import Image, ImageDraw
    except ImportError:
        raise ImportError("write_gif needs Pillow: pip install pillow") from None
    cells = np.asarray(walkable, dtype=bool)
    if cells.ndim != 2:
        raise ValueError(f"walkable must be a 2D array, got {cells.ndim} dimensions")
    p = np.asarray(paths)
    if p.ndim != 3 or p.shape[2] != 2 or p.shape[1] == 0:
        raise ValueError(f"paths must be an (agents, T + 1, 2) array with T >= 0, got shape {p.shape}")
    p = p.astype(np.int64)
    if len(p) and ((p < 0).any() or (p[..., 0] >= cells.shape[0]).any() or (p[..., 1] >= cells.shape[1]).any()):
        raise ValueError("paths must hold cells of the grid")
    g = None if goals is None else np.asarray(goals, dtype=np.int64).reshape(-1, 2)
    if g is not None and len(g) != len(p):
        raise ValueError(f"goals must have one cell per agent ({len(p)}), got {len(g)}")
    max_frames = _args.count(max_frames, "max_frames")
    if max_frames < 2:
        raise ValueError(f"max_frames must be at least 2, got {max_frames}")
    if not (fps > 0 and math.isfinite(fps)):
        raise ValueError(f"fps must be > 0, got {fps}")
    rows, cols = cells.shape
    if scale is None:
        scale = max(1, 800 // max(rows, cols, 1))
    scale = _args.count(scale, "scale")
    if scale < 1:
        raise ValueError(f"scale must be at least 1, got {scale}")

    agents = np.arange(len(p))
    colour = 4 + (agents * 37) % _HUES  # neighbours in number far apart in hue
    base = np.where(cells, 0, 1).astype(np.uint8)
    if g is not None:
        base[g[:, 0], g[:, 1]] = colour + _HUES
    steps = p.shape[1]
    every = max(1, math.ceil(steps / (max_frames - 1)))
    times = list(range(0, steps, every))
    if times[-1] != steps - 1:
        times.append(steps - 1)
    text_rows = 12
    width = max(cols * scale, 320)
    palette = _palette()

    def upscale(a: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint8]:
        return np.repeat(np.repeat(a, scale, axis=0), scale, axis=1)

    background = upscale(base)
    # Agents drawn inset in their cells from 4 pixels a cell on, so that
    # neighbours (and the goal under an agent) stay apart.
    margin = max(1, scale // 8) if scale >= 4 else 0
    inside = np.zeros((scale, scale), bool)
    inside[margin : scale - margin, margin : scale - margin] = True
    inset = np.tile(inside, (rows, cols))
    frames = []
    previous: npt.NDArray[np.uint8] | None = None
    for t in times:
        layer = np.zeros((rows, cols), np.uint8)
        layer[p[:, t, 0], p[:, t, 1]] = colour
        agents_up = upscale(layer)
        picture = np.full((rows * scale + text_rows, width), 3, np.uint8)
        picture[text_rows:, : cols * scale] = np.where((agents_up != 0) & inset, agents_up, background)
        image = Image.fromarray(picture, "P")
        arrived = int(np.all(p[:, t] == g, axis=1).sum()) if g is not None else None
        label = f"t = {t} of {steps - 1}" + (
            f", {arrived} of {len(p)} agents at their goals (pale)" if g is not None else ""
        )
        ImageDraw.Draw(image).text((2, 0), label, fill=2)
        now = np.asarray(image)
        shown = now if previous is None else np.where(now == previous, _UNCHANGED, now).astype(np.uint8)
        previous = now
        frame = Image.fromarray(shown, "P")
        frame.putpalette(palette)
        frames.append(frame)
    durations = [int(1000 / fps)] * len(frames)
    durations[-1] = max(durations[-1], 1500)  # the end holds a while
    frames[0].save(
        path,
        save_all=True,
        append_images=frames[1:],
        duration=durations,
        loop=0,
        transparency=_UNCHANGED,
        disposal=1,
        optimize=False,
    )
