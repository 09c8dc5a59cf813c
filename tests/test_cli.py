"""The command line (`python -m gridsearch`): its output, exit codes and
messages for bad files, on generated files and the maps of data/."""

from __future__ import annotations

import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest
from oracle import oracle

from gridsearch import _cli, io

DATA = Path(__file__).resolve().parents[1] / "data"


def cli(*args, cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "gridsearch", *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=600
    )


def test_help_on_every_command():
    for command in ([], ["scen"], ["plan"], ["mapf"], ["sweep"]):
        r = cli(*command, "--help")
        assert r.returncode == 0 and "usage: gridsearch" in r.stdout
    assert cli().returncode == 2  # no command


def test_scen_checks_the_files_optimal_lengths(tmp_path):
    cells = io.read_map(DATA / "maps" / "den520d.map")
    free = np.argwhere(cells)
    rng = np.random.default_rng(3)
    starts, goals, best = [], [], []
    while len(starts) < 6:
        s, g = (tuple(int(v) for v in free[rng.integers(len(free))]) for _ in range(2))
        # The Moving AI rule: 8 neighbours, octile steps, no corner cutting (SciPy's Dijkstra).
        cost = oracle(np.where(cells, 1.0, np.inf), s, g, 8, False, "enter", False)[0]
        if np.isfinite(cost):
            starts.append(s)
            goals.append(g)
            best.append(cost)
    (tmp_path / "den520d.map").write_text((DATA / "maps" / "den520d.map").read_text())
    io.write_scenario(
        tmp_path / "q.scen",
        starts,
        goals,
        map_name="den520d.map",
        shape=cells.shape,
        optimal=best,
        buckets=[0, 0, 0, 1, 1, 1],
    )
    r = cli("scen", tmp_path / "q.scen", "--check")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("q.scen on den520d.map: 6 queries")
    assert [line.split()[:2] for line in lines[2:4]] == [["0", "3"], ["1", "3"]]
    assert lines[-1].startswith("all 6 queries: mean ") and lines[-1].endswith(": 0") and len(lines) == 5
    short = cli("scen", tmp_path / "q.scen", "--summary").stdout.splitlines()
    assert len(short) == 2 and short[0] == lines[0] and short[1].startswith("all 6 queries:")
    best[4] += 1.0
    io.write_scenario(tmp_path / "q.scen", starts, goals, map_name="den520d.map", shape=cells.shape, optimal=best)
    assert cli("scen", tmp_path / "q.scen", "--algorithm", "astar").returncode == 0  # reported, not checked
    r = cli("scen", tmp_path / "q.scen", "--check", "--map", tmp_path / "den520d.map")
    assert r.returncode == 1 and r.stdout.splitlines()[-1].endswith(": 1")


def test_plan_prints_the_query_and_draws_it(tmp_path):
    r = cli("plan", DATA / "maps" / "den520d.map", "50,50", "200,200", "--any-angle", "--png", tmp_path / "p.png")
    assert r.returncode == 0, r.stderr
    assert "status found" in r.stdout and (tmp_path / "p.png").read_bytes()[:4] == b"\x89PNG"
    grid_cost = float(r.stdout.split("status found, cost ")[1].split(",")[0])
    angle_cost = float(r.stdout.split("any angle: status found, cost ")[1].split(",")[0])
    assert angle_cost < grid_cost
    cells = io.read_map(DATA / "maps" / "den520d.map")
    costs = np.where(cells, 2.0, 1.0)
    np.save(tmp_path / "c.npy", costs)
    four = cli(
        "plan", DATA / "maps" / "den520d.map", "50,50", "200,200", "--connectivity", "4", "--costs", tmp_path / "c.npy"
    )
    want = oracle(np.where(cells, 2.0, np.inf), (50, 50), (200, 200), 4, True, "enter", False)[0]
    assert four.returncode == 0 and f"cost {want:.6f}" in four.stdout
    blocked = tuple(int(v) for v in np.argwhere(~cells)[0])
    r = cli("plan", DATA / "maps" / "den520d.map", f"{blocked[0]},{blocked[1]}", "200,200")
    assert r.returncode == 1 and "status no_path" in r.stdout


def test_mapf_solves_and_animates(tmp_path):
    r = cli(
        "mapf",
        DATA / "mapf" / "random-32-32-10.map",
        DATA / "mapf" / "random-32-32-10-random-1.scen",
        "-n",
        40,
        "--time-limit",
        0.5,
        "--gif",
        tmp_path / "a.gif",
    )
    assert r.returncode == 0, r.stderr
    assert "status solved" in r.stdout and (tmp_path / "a.gif").read_bytes()[:6] == b"GIF89a"
    r = cli(
        "mapf",
        DATA / "mapf" / "random-32-32-10.map",
        DATA / "mapf" / "random-32-32-10-random-1.scen",
        "-n",
        5,
        "--algorithm",
        "cbs",
    )
    assert r.returncode == 0 and "cbs" in r.stdout


def test_mapf_stops_at_the_first_plan_or_after_k_improvements():
    def steps(*options):
        r = cli("mapf", SMALL, SCEN, "-n", 100, "--time-limit", 30, *options)
        assert r.returncode == 0, r.stderr
        line = next(line for line in r.stdout.splitlines() if line.startswith("status"))
        took = float(line.split(", ")[-1].split()[0])
        return int(line.split(" improvement steps")[0].split(", ")[-1]), took

    # Without them lacam would improve its plan for the whole 30 s.
    assert steps("--first")[0] == 0 and steps("--first")[1] < 25
    assert steps("--max-iterations", 7)[0] == 7


SMALL = DATA / "mapf" / "random-32-32-10.map"
SCEN = DATA / "mapf" / "random-32-32-10-random-1.scen"


@pytest.fixture
def bad_files(tmp_path):
    """Malformed inputs beside the good maps of data/."""
    (tmp_path / "bad.map").write_text("type octile\nheight 2\nwidth 3\nmap\n...\n.\n")
    (tmp_path / "latin.map").write_bytes(b"type octile\nheight 1\nwidth 2\nmap\n\xe9.\n")
    (tmp_path / "wide.map").write_text("type octile\nheight 1\nwidth 1000000000000\nmap\n..\n")
    (tmp_path / "latin.scen").write_bytes(b"version 1\n0\tm\xe9.map\t32\t32\t1\t1\t2\t2\t1.4\n")
    (tmp_path / "huge.scen").write_text(
        "version 1\n0\tm.map\t10000000000000000000000\t32\t10000000000000000000\t1\t2\t2\t1.4\n"
    )
    np.save(tmp_path / "strings.npy", np.full((32, 32), "1"))
    np.save(tmp_path / "complex.npy", np.full((32, 32), 1 + 1j))
    np.savez(tmp_path / "two.npz", a=np.ones((32, 32)), b=np.ones((32, 32)))
    (tmp_path / "empty.npy").write_bytes(b"")
    # A header that claims 10**10 doubles, in a file of a few bytes.
    header = np.lib.format.header_data_from_array_1_0(np.zeros(3))
    header["shape"] = (100000, 100000)
    with open(tmp_path / "claims.npy", "wb") as f:
        np.lib.format.write_array_header_1_0(f, header)
        f.write(b"\0" * 24)
    # 17,200 agents on an open 250 x 250 map: their distance tables need more
    # than the default memory_limit of 4 GiB, refused before any is made.
    io.write_map(tmp_path / "open.map", np.ones((250, 250), bool))
    cells = np.argwhere(np.ones((250, 250), bool))[:34400]
    io.write_scenario(tmp_path / "many.scen", cells[:17200], cells[17200:], map_name="open.map", shape=(250, 250))
    (tmp_path / "folder.png").mkdir()
    (tmp_path / "folder.gif").mkdir()
    return tmp_path


@pytest.mark.parametrize(
    "args, message",
    [
        (("plan", "{tmp}/missing.map", "0,0", "1,1"), "missing.map: no such file"),
        (("plan", "{tmp}/bad.map", "0,0", "0,1"), "bad.map, line 6: the header says 3 columns"),
        (("plan", "{tmp}/latin.map", "0,0", "0,1"), "latin.map: not a text file (byte 0xe9"),
        (("plan", "{tmp}/wide.map", "0,0", "0,1"), "wide.map, line 5: the header says 1000000000000 columns"),
        (("plan", "{tmp}", "0,0", "0,1"), ": not a regular file"),
        (("plan", DATA / "maps" / "den520d.map", "0;0", "1,1"), "START must be ROW,COLUMN"),
        (("plan", DATA / "maps" / "den520d.map", "0,0", "900,1"), "GOAL (900, 1) lies outside"),
        (
            ("plan", SMALL, "1,1", "2,2", "--costs", "{tmp}/strings.npy"),
            "strings.npy: costs must be real numbers, got dtype <U1",
        ),
        (
            ("plan", SMALL, "1,1", "2,2", "--costs", "{tmp}/complex.npy"),
            "complex.npy: costs must be real numbers, got dtype complex128",
        ),
        (("plan", SMALL, "1,1", "2,2", "--costs", "{tmp}/two.npz"), "two.npz: not a NumPy array file"),
        (("plan", SMALL, "1,1", "2,2", "--costs", "{tmp}/empty.npy"), "empty.npy: not a NumPy array file"),
        (("plan", SMALL, "1,1", "2,2", "--costs", "{tmp}/claims.npy"), "claims.npy: not a NumPy array file"),
        (("mapf", "{tmp}/open.map", "{tmp}/many.scen", "-n", 17200), "out of memory: the distance tables of 17200"),
        (("plan", SMALL, "1,1", "2,2", "--png", "{tmp}/bad.map/p.png"), "bad.map/p.png: cannot write it"),
        (
            ("plan", SMALL, "1,1", "2,2", "--png", "{tmp}/p.xyz"),
            "p.xyz: cannot write it (Format 'xyz' is not supported",
        ),
        (("plan", SMALL, "1,1", "2,2", "--png", "{tmp}/folder.png"), "folder.png: cannot write it (Is a directory)"),
        (("mapf", SMALL, DATA / "maps" / "den520d.map", "-n", 3), "den520d.map, line 1: expected 'version 1'"),
        (("mapf", DATA / "maps" / "den520d.map", SCEN, "-n", 3), "the rows are for a 32 x 32 map"),
        (("mapf", SMALL, SCEN, "-n", 3, "--gif", "{tmp}/bad.map/a.gif"), "bad.map/a.gif: cannot write it"),
        (("mapf", SMALL, SCEN, "-n", 3, "--gif", "{tmp}/folder.gif"), "folder.gif: cannot write it (Is a directory)"),
        (("mapf", SMALL, SCEN, "-n", 3, "--time-limit", -1), "mapf: --time-limit must be >= 0 seconds, got -1.0"),
        (("mapf", SMALL, SCEN, "-n", 3, "--seed", -1), "mapf: --seed must be from 0 to 2**64 - 1, got -1"),
        (("mapf", SMALL, SCEN, "-n", 3, "--max-iterations", -2), "mapf: --max-iterations must be >= 0, got -2"),
        (("mapf", SMALL, SCEN, "-n", 3, "--first", "--max-iterations", 2), "give --first or --max-iterations, not"),
        (("scen", "{tmp}/none.scen"), "none.scen: no such file"),
        (("scen", "{tmp}/latin.scen"), "latin.scen: not a text file (byte 0xe9"),
        (("scen", "{tmp}/huge.scen"), "huge.scen, line 2: a map of 10000000000000000000000 x 32 cells is too large"),
    ],
)
def test_bad_files_and_arguments_give_one_line_and_status_2(bad_files, capsys, args, message):
    argv = [str(a).replace("{tmp}", str(bad_files)) for a in args]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a warning would be a second line
        status = _cli.main(argv)
    err = capsys.readouterr().err
    assert status == 2 and message in err and len(err.strip().splitlines()) == 1, err


def test_pictures_into_new_folders_and_unwritable_ones_refused_before_the_search(bad_files, capsys):
    assert _cli.main(["plan", str(SMALL), "1,1", "2,2", "--png", str(bad_files / "new" / "p.png")]) == 0
    assert (bad_files / "new" / "p.png").read_bytes()[:4] == b"\x89PNG"
    capsys.readouterr()
    for command in (["plan", str(SMALL), "1,1", "2,2", "--png"], ["mapf", str(SMALL), str(SCEN), "-n", "3", "--gif"]):
        assert _cli.main([*command, str(bad_files / "bad.map" / "picture")]) == 2
        out = capsys.readouterr().out
        assert out == "", out  # no search was run


def test_usage_errors_exit_2_from_the_entry_point(tmp_path):
    assert cli("plan", DATA / "maps" / "den520d.map", "0,0").returncode == 2  # argparse: GOAL missing
    r = cli("plan", tmp_path / "missing.map", "0,0", "1,1")
    assert r.returncode == 2 and r.stderr == f"gridsearch plan: {tmp_path / 'missing.map'}: no such file\n"
