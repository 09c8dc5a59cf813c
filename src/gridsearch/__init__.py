"""The planner `Grid` (per-cell costs, move sets, limits) and batch queries
for the astar and focal searches.

Each batch function takes the single call's arguments, with one (N, 4) integer array
`queries` (2D: start x, start y, goal x, goal y; 3D: (N, 6)) in place of the
start and goal coordinates, and returns one result tuple per row. The grid and
maps are converted once; the queries run on native threads without the
interpreter lock.
"""

from ._batch import (
    __version__,
    astar2D_batch,
    astar2D_heuristic_grid_batch,
    astar3D_batch,
    astar3D_heuristic_grid_batch,
    focal2D_batch,
    focal3D_batch,
)
from ._grid import AnglePath, Grid, PathResult, Result, WorldPath
from ._hybrid import CarPath, HybridAStar
from ._replan import Replanner
from ._transform import distance_transform

# The submodules load when first used (gridsearch.mapf.solve after a plain
# `import gridsearch`), as SciPy's do.
_SUBMODULES = ("bench", "costmap", "io", "mapf")


def __getattr__(name: str) -> object:
    if name in _SUBMODULES:
        import importlib

        return importlib.import_module(f"{__name__}.{name}")
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted([*globals(), *_SUBMODULES])


__all__ = [
    "AnglePath",
    "CarPath",
    "Grid",
    "HybridAStar",
    "PathResult",
    "Replanner",
    "Result",
    "WorldPath",
    "__version__",
    "astar2D_batch",
    "astar2D_heuristic_grid_batch",
    "astar3D_batch",
    "astar3D_heuristic_grid_batch",
    "distance_transform",
    "focal2D_batch",
    "focal3D_batch",
]
