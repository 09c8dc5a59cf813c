"""Costmaps from occupancy grids (nav2's static and inflation layers) and
ROS map_server files."""

from __future__ import annotations

import math
import pickle
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import gridsearch
from gridsearch import costmap, io


def inflated(occ, res, inflation, robot, scaling, unknown="unknown"):
    """nav2's rule, cell by cell: the distance to every lethal cell's centre,
    the nearest one within ceil(inflation / res) cells, and the cost formula;
    and every cell within the robot's radius inscribed, however short the
    inflation radius."""
    rows, cols = occ.shape
    base = np.zeros(occ.shape, int)
    base[occ < 0] = {"unknown": 255, "free": 0, "lethal": 254}[unknown]
    base[occ >= 65] = 254
    between = (occ >= 25) & (occ < 65)
    base[between] = {"unknown": 255, "free": 0, "lethal": 254}[unknown]
    lethal = [(r, c) for r in range(rows) for c in range(cols) if base[r, c] == 254]
    reach = math.ceil(inflation / res)
    out = base.copy()
    for r in range(rows):
        for c in range(cols):
            d = min((math.hypot(r - a, c - b) for a, b in lethal), default=math.inf)
            if d > reach and d * res > robot:
                continue
            if d == 0:
                cost = 254
            elif d * res <= robot:
                cost = 253
            else:
                cost = int(252 * math.exp(-scaling * (d * res - robot)))
            old = base[r, c]
            out[r, c] = (cost if cost >= 253 else old) if old == 255 else max(old, cost)
    return out


def test_inflation_follows_nav2_cell_for_cell():
    occ = np.zeros((7, 9), np.int8)
    occ[3, 4] = 100
    occ[0, 0] = -1
    got = costmap.nav2_costmap(occ, resolution=0.05, inflation_radius=0.2, robot_radius=0.05, cost_scaling=3.0)
    # Written out: 254 at the obstacle, 253 within the robot's radius (one
    # cell, 0.05 m), 252 exp(-3 (d - 0.05)) beyond: 236 at a diagonal
    # neighbour (d = 0.0707 m), 160 four cells away (0.2 m); nothing beyond
    # 4 cells; the unknown corner stays 255.
    want = np.array(
        [
            [255, 0, 170, 182, 186, 182, 170, 0, 0],
            [0, 170, 191, 209, 216, 209, 191, 170, 0],
            [0, 182, 209, 236, 253, 236, 209, 182, 0],
            [160, 186, 216, 253, 254, 253, 216, 186, 160],
            [0, 182, 209, 236, 253, 236, 209, 182, 0],
            [0, 170, 191, 209, 216, 209, 191, 170, 0],
            [0, 0, 170, 182, 186, 182, 170, 0, 0],
        ]
    )
    assert np.array_equal(got, want)
    rng = np.random.default_rng(2)
    for trial in range(30):
        occ = rng.choice([-1, 0, 0, 0, 0, 30, 100], size=(int(rng.integers(1, 12)), int(rng.integers(1, 12))))
        res = float(rng.choice([0.05, 0.1, 1.0]))
        args = dict(
            resolution=res,
            inflation_radius=float(rng.uniform(0, 6 * res)),
            robot_radius=float(rng.uniform(0, 2 * res)),
            cost_scaling=float(rng.uniform(0.5, 12)),
        )
        for unknown in ("unknown", "free", "lethal"):
            got = costmap.nav2_costmap(occ, unknown=unknown, **args)
            assert got.dtype == np.uint8
            assert np.array_equal(
                got,
                inflated(
                    occ,
                    unknown=unknown,
                    res=res,
                    inflation=args["inflation_radius"],
                    robot=args["robot_radius"],
                    scaling=args["cost_scaling"],
                ),
            ), trial


def edt_costs(occ, res, inflation, robot, scaling):
    """nav2's formula on SciPy's exact distance transform, for grids of free
    and lethal cells only."""
    ndimage = pytest.importorskip("scipy.ndimage")
    d = ndimage.distance_transform_edt(occ < 65)  # cells to the nearest lethal cell
    reach = inflation / res
    within = d <= (math.ceil(reach) if reach < 1e9 else math.inf)
    cost = np.where(within, (252 * np.exp(-scaling * (d * res - robot))).astype(int), 0)
    cost[d * res <= robot] = 253
    cost[d == 0] = 254
    return cost


REACHES = [  # shape, lethal cells, resolution, inflation_radius, robot_radius
    ((3, 3), [(1, 1)], 0.001, 1.0, 0.0),  # a reach of 1000 cells on a 3 x 3 grid
    ((3, 3), [(0, 0)], 1e-300, 1.0, 0.0),  # 1e300 cells
    ((3, 3), [(2, 1)], 5e-324, 1.0, 0.0),  # inflation / res overflows to inf
    ((1, 9), [(0, 0)], 0.01, 2.0, 0.015),  # a strip: the reach along it, none across
    ((6, 5), [(0, 4), (5, 0)], 0.002, 10.0, 0.003),
    ((1, 600), [(0, 599)], 0.001, 10.0, 0.0),  # no offset beyond the grid along either axis
]


def test_inflation_past_the_grid_is_cut_at_the_grid(tmp_path):
    # In a child with 20 s of CPU: uncut, these rows take from seconds to
    # days (a disc of offsets 10000 cells across for a strip 600 cells long).
    code = f"""
        import pickle, resource, time
        import numpy as np
        from gridsearch import costmap
        resource.setrlimit(resource.RLIMIT_CPU, (20, resource.getrlimit(resource.RLIMIT_CPU)[1]))
        out = []
        for shape, lethal, res, inflation, robot in {REACHES!r}:
            occ = np.zeros(shape, np.int8)
            occ[tuple(np.array(lethal).T)] = 100
            began = time.process_time()
            got = costmap.nav2_costmap(occ, resolution=res, inflation_radius=inflation, robot_radius=robot,
                                       cost_scaling=3.0)
            out.append((occ, got, time.process_time() - began))
        with open({str(tmp_path / "out.pickle")!r}, "wb") as f:
            pickle.dump(out, f)
        """
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:] or f"status {proc.returncode}"
    with open(tmp_path / "out.pickle", "rb") as f:
        results = pickle.load(f)
    for (occ, got, seconds), (_, _, res, inflation, robot) in zip(results, REACHES):
        # Without the bound the first case took 9.2 s of CPU; with it, milliseconds.
        assert seconds < 3.0, (occ.shape, res, seconds)  # the grid, not the radius, sets the work
        assert np.array_equal(got, edt_costs(occ, res, inflation, robot, 3.0)), (occ.shape, res)


def test_planner_costs_block_what_the_robot_cannot_touch():
    occ = np.zeros((20, 20), np.int8)
    occ[5:15, 10] = 100
    occ[0, :] = -1
    costs = costmap.from_occupancy(occ, resolution=0.1, inflation_radius=0.5, robot_radius=0.15)
    values = costmap.nav2_costmap(occ, resolution=0.1, inflation_radius=0.5, robot_radius=0.15, unknown="lethal")
    assert np.array_equal(np.isinf(costs), values >= 253)
    assert np.array_equal(costs[~np.isinf(costs)], 1.0 + values[~np.isinf(costs)])
    assert np.isinf(costs[0]).all() and costs[19, 0] == 1.0
    r = gridsearch.Grid(costs).astar((10, 2), (10, 18))
    assert r.found and not (np.abs(r.path[:, 1] - 10) <= 1)[(r.path[:, 0] >= 4) & (r.path[:, 0] <= 15)].any()
    assert np.isfinite(costmap.from_occupancy(occ, unknown="free")[0]).all()


def test_bad_occupancy_and_arguments():
    with pytest.raises(TypeError, match="integer occupancy"):
        costmap.nav2_costmap(np.zeros((2, 2)))
    with pytest.raises(ValueError, match="101 at \\(0, 1\\)"):
        costmap.nav2_costmap(np.array([[0, 101]]))
    with pytest.raises(ValueError, match="2D"):
        costmap.nav2_costmap(np.zeros(3, int))
    with pytest.raises(ValueError, match="inflation_radius"):
        costmap.nav2_costmap(np.zeros((2, 2), int), inflation_radius=-1)
    for resolution in (0, -1.0, math.nan, math.inf):
        with pytest.raises(ValueError, match="resolution must be > 0 and finite"):
            costmap.nav2_costmap(np.zeros((2, 2), int), resolution=resolution)
    with pytest.raises(ValueError, match="free_below"):
        costmap.nav2_costmap(np.zeros((2, 2), int), free_below=70, occupied_from=60)
    with pytest.raises(ValueError, match="unknown"):
        costmap.nav2_costmap(np.zeros((2, 2), int), unknown="maybe")


def write_map(tmp_path, image, *, binary, negate=0, mode=None, name="m"):
    io.write_pgm(tmp_path / f"{name}.pgm", image, binary=binary)
    lines = [
        f"image: {name}.pgm",
        "resolution: 0.050000",
        "origin: [-10.0, -5.5, 0.0]",
        f"negate: {negate}",
        "occupied_thresh: 0.65",
        "free_thresh: 0.196  # map_server's default",
    ]
    if mode:
        lines.append(f"mode: {mode}")
    (tmp_path / f"{name}.yaml").write_text("\n".join(lines) + "\n")
    return tmp_path / f"{name}.yaml"


@pytest.mark.parametrize("binary", [True, False])
def test_ros_maps_in_both_pgm_forms(tmp_path, binary):
    # Image rows from the top: black (0) occupied, white (254) free, grey (205) unknown.
    image = np.array([[0, 254, 205], [254, 254, 0]])
    m = io.read_ros_map(write_map(tmp_path, image, binary=binary))
    assert m.resolution == 0.05 and m.origin == (-10.0, -5.5, 0.0)
    # ROS order: the image's bottom row is row 0.
    assert m.occupancy.dtype == np.int8 and m.occupancy.tolist() == [[0, 0, 100], [100, 0, -1]]
    negated = io.read_ros_map(write_map(tmp_path, image, binary=binary, negate=1, name="n"))
    assert negated.occupancy.tolist() == [[100, 100, 0], [0, 100, 100]]  # negated, grey 205 is 0.80: occupied
    scaled = io.read_ros_map(write_map(tmp_path, np.array([[100]]), binary=binary, mode="scale", name="s"))
    p = (255 - 100) / 255
    assert scaled.occupancy.tolist() == [[round(99 * (p - 0.196) / (0.65 - 0.196))]]
    assert np.isfinite(costmap.from_occupancy(m.occupancy, resolution=m.resolution)).sum() == 3


def write_image(tmp_path, name, data):
    """An image file: bytes as they are, or an array saved by Pillow (a
    uint16 array makes a 16-bit PNG)."""
    if isinstance(data, bytes):
        (tmp_path / name).write_bytes(data)
    else:
        pytest.importorskip("PIL.Image").fromarray(data).save(tmp_path / name)


def ros_yaml(tmp_path, image, extra=""):
    (tmp_path / "m.yaml").write_text(f"image: {image}\nresolution: 0.05\norigin: [0, 0, 0]\n{extra}")
    return tmp_path / "m.yaml"


@pytest.mark.parametrize(
    "name, data, extra, want",
    [
        # White, mid grey, black on a scale of 0..100: free, unknown, occupied.
        ("m.pgm", b"P2 3 1 100 100 50 0\n", "", [[0, -1, 100]]),
        ("m.pgm", b"P2 3 1 100 100 50 0\n", "negate: 1\n", [[100, -1, 0]]),
        ("m.pgm", b"P2 1 1 100 50\n", "mode: scale\n", [[round(99 * (0.5 - 0.196) / (0.65 - 0.196))]]),
        # 16 bits: black, and levels up to 255 that are near black on 0..65535.
        ("m.pgm", b"P5 3 1 65535\n" + np.array([0, 255, 200], ">u2").tobytes(), "", [[100, 100, 100]]),
        ("m.pgm", b"P5 3 1 1000\n" + np.array([1000, 500, 0], ">u2").tobytes(), "", [[0, -1, 100]]),
        ("m.png", np.array([[0, 300, 65535]], np.uint16), "", [[100, 100, 0]]),
        # occupied_thresh below free_thresh: map_server asks "occupied?" first,
        # so a grey that passes both tests is occupied.
        ("m.pgm", b"P2 3 1 255 255 128 0\n", "occupied_thresh: 0.1\nfree_thresh: 0.9\n", [[0, 100, 100]]),
    ],
)
def test_ros_map_pixels_scaled_by_the_images_maxval(tmp_path, name, data, extra, want):
    write_image(tmp_path, name, data)
    assert io.read_ros_map(ros_yaml(tmp_path, name, extra)).occupancy.tolist() == want


@pytest.mark.parametrize(
    "line, name",
    [
        ("image: my#map.pgm", "my#map.pgm"),  # '#' starts a comment only after a space
        ("image: 'my #map.pgm'  # quoted", "my #map.pgm"),
        ('image: "m.pgm" # the map: as saved', "m.pgm"),
        ("image: m.pgm\t# a tab before the comment", "m.pgm"),
    ],
)
def test_ros_yaml_comments_and_quotes(tmp_path, line, name):
    io.write_pgm(tmp_path / name, np.array([[0, 254]]))
    (tmp_path / "m.yaml").write_text(f"# saved by map_saver: 2 cells\n{line}\nresolution: 0.05\norigin: [0, 0, 0]\n")
    assert io.read_ros_map(tmp_path / "m.yaml").occupancy.tolist() == [[100, 0]]


@pytest.mark.parametrize(
    "image, data, extra, message",
    [
        ("none.pgm", None, "", "none.pgm does not exist"),
        ("m.pgm", None, "occupied_thresh: 1.5\n", "occupied_thresh must be from 0 to 1, got 1.5"),
        ("m.pgm", None, "free_thresh: nan\n", "free_thresh must be from 0 to 1, got nan"),
        (
            "m.pgm",
            None,
            "mode: scale\noccupied_thresh: 0.5\nfree_thresh: 0.5\n",
            "mode scale needs occupied_thresh (0.5) and free_thresh (0.5) to differ",
        ),
        ("m.pgm", b"P5\n4 4\n255\n\x00\x00", "", "m.pgm: truncated: expected 16 pixels, got 2"),
        ("m.pgm", b"P5\n2 2\n65535\n\x00\x00\x00", "", "m.pgm: truncated: expected 4 pixels, got 1"),
        ("m.pgm", b"P5\n2 2\n255", "", "m.pgm: truncated: expected 4 pixels, got 0"),
        ("m.pgm", b"P6\n1 1\n255\n\x00\x00\x00", "", "not a PGM image"),
        ("m.png", b"not an image\n", "", "m.png: not an image Pillow can read"),
        (".", None, "", ": not a regular file"),
    ],
)
def test_ros_map_files_refused_with_their_names(tmp_path, image, data, extra, message):
    if image.endswith(".png"):
        pytest.importorskip("PIL")
    io.write_pgm(tmp_path / "m.pgm", np.array([[0]]))
    if data is not None:
        write_image(tmp_path, image, data)
    with pytest.raises(ValueError, match=re.escape(message)):
        io.read_ros_map(ros_yaml(tmp_path, image, extra))


@pytest.mark.parametrize(
    "text, message",
    [
        ("image: m.pgm\nresolution: 0.05\n", "no 'origin'"),
        ("image: m.pgm\nresolution: 0.05\norigin: [0, 0]\n", "origin must be [x, y, yaw]"),
        ("image: m.pgm\nresolution: 0.05\norigin: [0, nan, 0]\n", "origin must be finite"),
        ("image: m.pgm\nresolution: inf\norigin: [0, 0, 0]\n", "resolution must be > 0 and finite, got inf"),
        ("image: 'm.pgm\nresolution: 0.05\norigin: [0, 0, 0]\n", "line 1: a quoted value must end with its quote"),
    ],
)
def test_ros_yaml_refused_with_its_name(tmp_path, text, message):
    io.write_pgm(tmp_path / "m.pgm", np.array([[0]]))
    (tmp_path / "m.yaml").write_text(text)
    with pytest.raises(ValueError, match="m.yaml.*" + re.escape(message)):
        io.read_ros_map(tmp_path / "m.yaml")


def test_a_png_that_unpacks_to_a_huge_image_is_refused(tmp_path, monkeypatch):
    # A few bytes that unpack to more pixels than Pillow's limit (lowered
    # here so that the image stays small): refused by name, not decoded.
    Image = pytest.importorskip("PIL.Image")
    Image.fromarray(np.zeros((40, 40), np.uint8)).save(tmp_path / "m.png")
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)
    with pytest.raises(ValueError, match=re.escape("m.png: the image is larger than PIL.Image.MAX_IMAGE_PIXELS")):
        io.read_ros_map(ros_yaml(tmp_path, "m.png", ""))
