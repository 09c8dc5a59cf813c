"""The file readers of gridsearch.io on malformed and hostile files: each is
refused with a ValueError naming the file (and the line, or what is wrong),
never with NumPy's or the codec's message and never by allocating what a
header claims before the file backs it."""

from __future__ import annotations

import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from gridsearch import io


@pytest.mark.parametrize(
    "text, message",
    [
        # A one-row file claiming 10**12 columns: refused at the row, before a
        # 931 GiB grid is made.
        (
            b"type octile\nheight 1\nwidth 1000000000000\nmap\n..\n",
            "m.map, line 5: the header says 1000000000000 columns",
        ),
        (
            b"type octile\nheight 1000000000000\nwidth 2\nmap\n..\n",
            "the header says 1000000000000 rows, the file has 1",
        ),
        (b"type octile\nheight 1\nwidth 2\nmap\n\xff.\n", "m.map: not a text file (byte 0xff at offset 33"),
        (
            b"type octile\nheight 0\nwidth 1000000000000000000000000000000\nmap\n",
            "m.map: a map of 0 x 1000000000000000000000000000000 cells is larger than a grid may be",
        ),
    ],
)
def test_bad_map_files(tmp_path, text, message):
    (tmp_path / "m.map").write_bytes(text)
    with pytest.raises(ValueError, match=re.escape(message)):
        io.read_map(tmp_path / "m.map")


@pytest.mark.parametrize(
    "text, message",
    [
        (b"version 1\n0\tm.map\t32\t32\t1\t1\t2\t2\t1.4\n\xe9\n", "s.scen: not a text file (byte 0xe9 at offset 36"),
        # Cells that fit no int64.
        (
            b"version 1\n0\tm.map\t10000000000000000000000\t32\t10000000000000000000\t1\t2\t2\t1.4\n",
            "s.scen, line 2: a map of 10000000000000000000000 x 32 cells is too large",
        ),
        (
            b"version 1\n99999999999999999999\tm.map\t2\t2\t1\t0\t1\t0\t1\n",
            "s.scen, line 2: the bucket 99999999999999999999 does not fit a 64-bit integer",
        ),
    ],
)
def test_bad_scenario_files(tmp_path, text, message):
    (tmp_path / "s.scen").write_bytes(text)
    with pytest.raises(ValueError, match=re.escape(message)):
        io.read_scenario(tmp_path / "s.scen")


@pytest.mark.parametrize(
    "data, message",
    [
        (b"P5\n2 2\n65535\n\x00\x00\x00", "truncated: expected 4 pixels, got 1"),  # ends inside a 16-bit pixel
        (b"P5\n2 2\n255", "truncated: expected 4 pixels, got 0"),  # nothing after maxval
        (b"P5\n4 4\n255\n\x00\x00", "truncated: expected 16 pixels, got 2"),
        (b"P2\n3 1\n255\n0 1\n", "truncated: expected 3 pixels, got 2"),
        (b"P2\n1 1\n255\n99999999999999999999999\n", "a pixel is outside 0..255"),
        (b"\x89PNG\r\n\x1a\n\x00\x00", "not a PGM image"),
    ],
)
def test_bad_pgm_images(tmp_path, data, message):
    (tmp_path / "i.pgm").write_bytes(data)
    with pytest.raises(ValueError, match=re.escape("i.pgm: " + message)):
        io.read_pgm(tmp_path / "i.pgm")


def run_capped(code: str) -> tuple[list[str], str]:
    """Runs code in a child whose address space is capped at 512 MiB above
    what it uses after the imports: a reader that trusts a header, or reads
    an endless file, fails there with a MemoryError, not here."""
    prologue = """
        import resource
        from gridsearch import _cli, io
        with open("/proc/self/statm") as f:
            in_use = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (in_use + 2**29, resource.getrlimit(resource.RLIMIT_AS)[1]))
        def attempt(call, *args):
            try:
                print("returned", call(*args))
            except Exception as e:
                print(type(e).__name__, e)
        """
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(prologue) + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.splitlines(), proc.stderr


def test_headers_allocate_nothing_before_the_file_backs_them(tmp_path):
    # A map of 10**11 cells and a 16-bit image of 10**10 pixels, each in a
    # few bytes: refused with a ValueError, not a MemoryError.
    (tmp_path / "wide.map").write_text("type octile\nheight 1\nwidth 100000000000\nmap\n..\n")
    (tmp_path / "big.pgm").write_bytes(b"P5\n100000 100000\n65535\n\x00\x00")
    lines, _ = run_capped(f"""
        attempt(io.read_map, {str(tmp_path / "wide.map")!r})
        attempt(io.read_pgm, {str(tmp_path / "big.pgm")!r})
        """)
    assert lines == [
        f"ValueError {tmp_path / 'wide.map'}, line 5: the header says 100000000000 columns, the row has 2",
        f"ValueError {tmp_path / 'big.pgm'}: truncated: expected 10000000000 pixels, got 1",
    ]


def test_devices_and_folders_are_refused_not_read(tmp_path):
    # /dev/zero exists and never ends: as an image, a YAML file, a map or a
    # cost array on the command line it is refused by name, not read.
    (tmp_path / "m.yaml").write_text("image: /dev/zero\nresolution: 0.05\norigin: [0, 0, 0]\n")
    io.write_map(tmp_path / "m.map", np.ones((2, 2), bool))
    lines, err = run_capped(f"""
        attempt(io.read_pgm, "/dev/zero")
        attempt(io.read_map, "/dev/zero")
        attempt(io.read_scenario, "/dev/zero")
        attempt(io.read_ros_map, "/dev/zero")
        attempt(io.read_ros_map, {str(tmp_path / "m.yaml")!r})
        attempt(_cli.main, ["plan", "/dev/zero", "0,0", "0,1"])
        attempt(_cli.main, ["plan", {str(tmp_path / "m.map")!r}, "0,0", "0,1", "--costs", "/dev/zero"])
        """)
    refused = "ValueError /dev/zero: not a regular file (a directory, a device or a pipe)"
    assert lines == [refused] * 5 + ["returned 2"] * 2
    assert err.splitlines() == ["gridsearch plan: /dev/zero: not a regular file"] * 2
    for reader in (io.read_pgm, io.read_map, io.read_scenario):
        with pytest.raises(ValueError, match=re.escape(f"{tmp_path}: not a regular file")):
            reader(tmp_path)
