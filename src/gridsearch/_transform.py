"""The exact Euclidean distance transform on native threads."""

from __future__ import annotations

import math
from typing import Any, Literal, overload

import numpy as np
import numpy.typing as npt

from . import _args, _planner


@overload
def distance_transform(
    blocked: npt.ArrayLike,
    *,
    spacing: float | tuple[float, ...] | None = ...,
    max_distance: float | None = ...,
    return_indices: Literal[False] = ...,
    threads: int | None = ...,
) -> npt.NDArray[np.float64]: ...
@overload
def distance_transform(
    blocked: npt.ArrayLike,
    *,
    spacing: float | tuple[float, ...] | None = ...,
    max_distance: float | None = ...,
    return_indices: Literal[True],
    threads: int | None = ...,
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]]: ...
def distance_transform(
    blocked: npt.ArrayLike,
    *,
    spacing: float | tuple[float, ...] | None = None,
    max_distance: float | None = None,
    return_indices: bool = False,
    threads: int | None = None,
) -> Any:
    """The exact Euclidean distance from the centre of every cell to the
    centre of the nearest blocked cell: 0 on blocked cells, inf where no cell
    is blocked.

    blocked: a 2D or 3D array, nonzero (True) = blocked; NaN is refused.
    spacing: the length of a cell along each axis (one number for all, or
    one per axis; > 0 and finite), e.g. metres per cell; default 1.
    max_distance: distances above it are returned as inf (default: none).
    return_indices: also return the coordinates of the nearest blocked cell,
    an int64 array of shape (ndim, *blocked.shape) as SciPy's
    `distance_transform_edt` gives them (-1 where there is none). Where
    several are nearest, which one is returned is not specified.
    threads: native threads (None: every CPU this process may use); the
    result does not depend on it. The interpreter lock is released and
    Ctrl-C stops the call.

    Equal to `scipy.ndimage.distance_transform_edt(blocked == 0, sampling=spacing)`
    up to rounding (1e-12), in a fraction of its time.
    """
    array = np.asarray(blocked)
    if array.dtype.kind not in "biuf":
        raise TypeError(f"blocked must be an array of booleans or numbers, got dtype {array.dtype}")
    if array.ndim not in (2, 3):
        raise ValueError(f"blocked must be a 2D or 3D array, got {array.ndim}D")
    if array.dtype.kind == "f" and np.isnan(array).any():
        raise ValueError("blocked holds NaN")
    # A private copy: the transform runs without the interpreter lock.
    cells = np.ascontiguousarray(array != 0)
    if spacing is None:
        steps = [1.0] * array.ndim
    elif isinstance(spacing, (tuple, list, np.ndarray)):
        steps = [_args.real(v, "spacing") for v in spacing]
        if len(steps) != array.ndim:
            raise ValueError(f"spacing must hold one value per axis ({array.ndim}), got {len(steps)}")
    else:
        steps = [_args.real(spacing, "spacing")] * array.ndim
    for v in steps:
        if not (v > 0 and math.isfinite(v)):
            raise ValueError(f"spacing must be > 0 and finite, got {v}")
    cap = math.inf if max_distance is None else _args.real(max_distance, "max_distance")
    if math.isnan(cap):
        raise ValueError("max_distance must not be NaN")
    indices = _args.flag(return_indices, "return_indices")
    return _planner.distance_transform(cells, steps, cap, indices, threads)
