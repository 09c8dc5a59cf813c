"""The exact Euclidean distance transform against SciPy's, and its arguments."""

from __future__ import annotations

import math

import numpy as np
import pytest
from scipy import ndimage

import gridsearch
from gridsearch import distance_transform


def scipy_edt(blocked, spacing=None):
    return ndimage.distance_transform_edt(blocked == 0, sampling=spacing)


@pytest.mark.parametrize("shape", [(1, 1), (1, 9), (9, 1), (37, 53), (120, 7), (5, 6, 7), (1, 30, 2), (24, 19, 17)])
def test_equals_scipy_on_random_grids(shape):
    rng = np.random.default_rng(sum(shape))
    for density in (0.002, 0.05, 0.4, 0.95):
        blocked = rng.random(shape) < density
        blocked.flat[rng.integers(blocked.size)] = True  # SciPy's answer without obstacles is not a distance
        for spacing in (None, tuple(rng.uniform(0.05, 3.0, len(shape)))):
            want = scipy_edt(blocked, spacing)
            got = distance_transform(blocked, spacing=spacing, threads=int(rng.integers(1, 4)))
            assert got.shape == blocked.shape and got.dtype == np.float64
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)
            assert np.all(got[blocked] == 0)


def test_nearest_cells_are_nearest_and_blocked():
    rng = np.random.default_rng(7)
    for shape in ((40, 60), (13, 11, 9)):
        blocked = rng.random(shape) < 0.03
        blocked.flat[0] = True
        spacing = tuple(rng.uniform(0.2, 2.0, len(shape)))
        d, where = distance_transform(blocked, spacing=spacing, return_indices=True)
        assert where.shape == (len(shape), *shape) and where.dtype == np.int64
        assert blocked[tuple(where)].all()  # every named cell is blocked
        grid = np.indices(shape)
        to_named = np.sqrt(sum(((grid[a] - where[a]) * spacing[a]) ** 2 for a in range(len(shape))))
        np.testing.assert_allclose(to_named, d, rtol=1e-12)
        np.testing.assert_allclose(d, scipy_edt(blocked, spacing), rtol=1e-12)


def test_no_obstacle_cap_and_threads():
    assert np.all(distance_transform(np.zeros((4, 5), bool)) == math.inf)
    d, where = distance_transform(np.zeros((2, 3, 4), bool), return_indices=True)
    assert np.all(d == math.inf) and np.all(where == -1)
    blocked = np.zeros((50, 70), bool)
    blocked[10, 20] = blocked[45, 3] = True
    full = distance_transform(blocked)
    capped = distance_transform(blocked, max_distance=12.5)
    assert np.array_equal(capped, np.where(full <= 12.5, full, math.inf))
    assert np.all(distance_transform(blocked, max_distance=-1)[~blocked] == math.inf)
    one = distance_transform(blocked, threads=1)
    assert all(np.array_equal(one, distance_transform(blocked, threads=t)) for t in (2, 3, 8))
    # Numbers: nonzero is blocked.
    assert np.array_equal(distance_transform(blocked.astype(np.uint8) * 254), full)


def test_bad_arguments_are_named():
    cases = [
        (lambda: distance_transform(np.zeros(5, bool)), ValueError, "blocked must be a 2D or 3D array, got 1D"),
        (lambda: distance_transform(np.zeros((2, 2), object)), TypeError, "blocked must be an array of booleans"),
        (lambda: distance_transform(np.full((2, 2), np.nan)), ValueError, "blocked holds NaN"),
        (lambda: distance_transform(np.zeros((2, 2)), spacing=(1.0,)), ValueError, "one value per axis (2), got 1"),
        (lambda: distance_transform(np.zeros((2, 2)), spacing=0), ValueError, "spacing must be > 0 and finite"),
        (lambda: distance_transform(np.zeros((2, 2)), spacing="1"), TypeError, "spacing must be a real number"),
        (lambda: distance_transform(np.zeros((2, 2)), max_distance=math.nan), ValueError, "max_distance"),
        (lambda: distance_transform(np.zeros((2, 2)), threads=0), ValueError, "threads"),
        (lambda: distance_transform(np.zeros((2, 2)), return_indices=1), TypeError, "return_indices"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as info:
            call()
        assert message in str(info.value), (message, str(info.value))
    assert gridsearch.distance_transform is distance_transform


def test_ctrl_c_stops_a_long_transform():
    from helpers import check_stop, planner_child

    # 440^3 cells, a fifth blocked, take seconds on one thread; the second
    # call is small.
    child = planner_child(
        "gridsearch.distance_transform(world, threads=1)",
        "gridsearch.distance_transform(np.eye(3, dtype=bool))[0, 2]",
        setup="world = np.random.default_rng(1).random((440, 440, 440)) < 0.2",
    )
    check_stop(child, "next 1.4142135623730951")
