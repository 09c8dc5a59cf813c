"""Every example runs on small inputs and writes what it promises."""

import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
SANITIZED = os.environ.get("GRIDSEARCH_SANITIZED") == "1"


def run(script: str, *args, cwd) -> str:
    proc = subprocess.run(
        [sys.executable, str(EXAMPLES / script), *map(str, args)],
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=900,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr[-4000:]
    return proc.stdout


def png_shape(path: Path) -> tuple[int, int]:
    """(height, width) of a PNG, after checking its signature and that its pixel data inflates."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    width, height = struct.unpack(">II", data[16:24])
    pixels, at = b"", 8
    while at < len(data):  # chunks: length, type, data, CRC
        (length,) = struct.unpack(">I", data[at : at + 4])
        if data[at + 4 : at + 8] == b"IDAT":
            pixels += data[at + 8 : at + 8 + length]
        at += 12 + length
    channels = {2: 3, 6: 4}[data[25]]  # RGB or RGBA, 8 bits each
    assert len(zlib.decompress(pixels)) == height * (1 + channels * width)
    return height, width


def test_demo(tmp_path):
    out = run("demo.py", "--size", 64, "--voxels", 12, "--out", tmp_path / "demo.png", cwd=tmp_path)
    assert "focal2D + guide" in out and "astar3D_heuristic_grid" in out
    planner, functions = out.split("the compatibility functions")
    assert "Grid.focal" in planner and "focal2D" in functions  # the fast path first, and named as such
    costs = lambda text: {
        (line[:24].strip(), line[25:29].strip()): line.split()[-4] for line in text.splitlines() if line.count(".") >= 2
    }
    planned, compat = costs(planner), costs(functions)
    assert planned["Grid.focal", "1.5"] == compat["focal2D", "1.5"]  # the same moves: the same paths
    assert planned["Grid.astar", "-"] == compat["astar2D", "-"]
    height, width = png_shape(tmp_path / "demo.png")
    assert width > 2 * height > 500  # three titled panels side by side


def test_real_maps_reads_map_files_and_generates_maps(tmp_path):
    rows = ["." * 12, ".@@@@@@@@@..", "....T.....G.", "@@@@@@@@@.S.", "." * 12]
    (tmp_path / "tiny.map").write_text("type octile\nheight 5\nwidth 12\nmap\n" + "\n".join(rows) + "\n")
    out = run("real_maps.py", tmp_path / "tiny.map", "--queries", 7, "--out", tmp_path / "maps", cwd=tmp_path)
    assert "tiny" in out and "5x12" in out
    assert png_shape(tmp_path / "maps" / "tiny.png")[0] % 5 == 0
    out = run("real_maps.py", "--generate", "--size", 48, "--queries", 5, "--out", tmp_path / "gen", cwd=tmp_path)
    assert sorted(p.name for p in (tmp_path / "gen").iterdir()) == ["maze48.png", "random48.png", "rooms48.png"]


def test_real_maps_rejects_a_file_that_is_not_a_map(tmp_path):
    (tmp_path / "bad.map").write_text("hello\n")
    proc = subprocess.run(
        [sys.executable, str(EXAMPLES / "real_maps.py"), str(tmp_path / "bad.map")],
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    assert proc.returncode == 2 and "not a map file" in proc.stderr


def test_guided_focal(tmp_path):
    out = run("guided_focal.py", "--size", 64, "--out", tmp_path / "g.png", cwd=tmp_path)
    assert "focal along the guide" in out and "guided cost within w x optimal: True" in out
    height, width = png_shape(tmp_path / "g.png")
    assert width > 2 * height > 600  # three titled panels side by side


def test_costmap(tmp_path):
    rows = ["." * 30] * 3 + ["." * 10 + "@" * 10 + "." * 10] * 4 + ["." * 30] * 3
    (tmp_path / "room.map").write_text("type octile\nheight 10\nwidth 30\nmap\n" + "\n".join(rows) + "\n")
    out = run("costmap.py", tmp_path / "room.map", "--out", tmp_path / "c.png", cwd=tmp_path)
    lines = {line[:22].strip(): line.split() for line in out.splitlines()}
    # Both cost models pay for the cells near the wall; the bool map's path does not.
    assert float(lines["costmap, enter model"][-1]) < float(lines["shortest (bool map)"][-1])
    assert png_shape(tmp_path / "c.png")[0] > 300


def test_robot(tmp_path):
    rows = ["." * 40] * 4 + ["." * 18 + "@" * 4 + "." * 18] * 10 + ["." * 40] * 4
    (tmp_path / "hall.map").write_text("type octile\nheight 18\nwidth 40\nmap\n" + "\n".join(rows) + "\n")
    out = run("robot.py", tmp_path / "hall.map", "--resolution", 0.1, "--out", tmp_path / "r.png", cwd=tmp_path)
    lines = {line[:22].strip(): line.split() for line in out.splitlines()}
    grid, any_angle = lines["A* (grid path)"], lines["Lazy Theta* any-angle"]
    assert float(any_angle[-5]) < float(grid[-5])  # shorter, in metres
    assert int(any_angle[-3]) < int(grid[-3])  # fewer points
    assert (tmp_path / "r_map" / "hall.yaml").exists() and (tmp_path / "r_map" / "hall.pgm").exists()
    assert png_shape(tmp_path / "r.png")[0] > 500


def test_flowfield(tmp_path):
    out = run("flowfield.py", "--agents", 200, "--queries", 4, "--out", tmp_path / "f.png", cwd=tmp_path)
    assert "arrived: 200 of 200" in out
    # The exact heuristic expands the cells of one cheapest path and no more, in both searches.
    cells = int(out.split(" cells on their paths")[0].split()[-1])
    rows = {
        line[:50].strip(): int(line.split()[-1])
        for line in out.splitlines()
        if line.startswith(("astar.", "Grid.")) and "field" in line
    }
    assert list(rows.values()) == [cells, cells], out
    assert png_shape(tmp_path / "f.png")[0] > 300


def test_mapf_example(tmp_path):
    out = run("mapf.py", "--agents", 30, "--time-limit", 0.5, "--out-dir", tmp_path, cwd=tmp_path)
    lines = out.splitlines()
    alone = next(line for line in lines if line.startswith("each agent alone"))
    assert int(alone.split(":")[1].split()[0]) > 0  # independent paths meet
    assert any(line.startswith("lacam: solved") for line in lines) and "validate: valid" in lines
    assert png_shape(tmp_path / "mapf.png")[0] > 300
    gif = (tmp_path / "mapf.gif").read_bytes()
    assert gif[:6] == b"GIF89a" and gif.count(b"\x21\xf9\x04") > 10  # one graphic control block per frame


def test_voxels(tmp_path):
    out = run("voxels.py", "--size", 16, "--slices", 4, "--out", tmp_path / "v.png", cwd=tmp_path)
    assert "focal3D w=1.5" in out and "z levels [0, 4, 8, 12]" in out
    height, width = png_shape(tmp_path / "v.png")
    assert width > 2.5 * height > 600  # four titled slices side by side


@pytest.mark.skipif(SANITIZED, reason="a Dask cluster of sanitized interpreters is too slow for CI")
def test_batch_matches_serial_on_processes_and_dask(tmp_path):
    pytest.importorskip("dask.distributed")
    out = run("batch.py", "--queries", 120, "--size", 64, "--workers", 2, cwd=tmp_path)
    assert "dask LocalCluster" in out and "processes" in out
    assert "all results identical to the serial run" in out and "False" not in out


def test_batch_without_dask(tmp_path):
    out = run("batch.py", "--queries", 60, "--size", 48, "--workers", 2, "--no-dask", cwd=tmp_path)
    assert "all results identical to the serial run" in out and "dask" not in out


def test_replan(tmp_path):
    out = run("replan.py", "--size", 192, "--room", 48, "--out", tmp_path / "r.png", cwd=tmp_path)
    assert "door closed" in out
    # Every plan was checked against a fresh A* inside; the repairs after the first plan do far less work.
    words = out.split("after the first plan: ")[1].split()
    repairs, fresh = int(words[0]), int(words[6])
    assert 0 < repairs < fresh / 10
    assert png_shape(tmp_path / "r.png")[0] > 500


def test_car(tmp_path):
    out = run("car.py", "--out", tmp_path / "c.png", cwd=tmp_path)
    # Both robots park, every pose checked inside; backing in takes a change of direction.
    lines = {line.split("  ")[0]: line.split() for line in out.splitlines() if " found " in line}
    assert len(lines) == 2
    back = next(v for k, v in lines.items() if k.startswith("Reeds-Shepp"))
    assert int(back[back.index("found") + 2]) >= 1
    assert png_shape(tmp_path / "c.png")[0] > 500
