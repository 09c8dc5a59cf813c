"""The C++ headers as a program's files use them: with
GRIDSEARCH_COMPILED_PLANNER a file that plans leaves the planner's searches
to the one file that includes planner_instances.hpp (their symbols are
undefined in it), and without it compiles them itself."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
COMPILER = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")


def astar_symbols(tmp_path: Path, *defines: str) -> set[str]:
    """The nm types of Grid<2>::astar in the object of a file that plans."""
    obj = tmp_path / "plans.o"
    subprocess.run(
        [
            COMPILER,
            "-std=c++17",
            "-O0",
            *defines,
            "-I",
            str(ROOT / "include"),
            "-c",
            str(ROOT / "tests" / "cpp" / "test_compiled_planner.cpp"),
            "-o",
            str(obj),
        ],
        check=True,
        timeout=600,
    )
    listing = subprocess.run(["nm", "-C", str(obj)], capture_output=True, text=True, check=True).stdout
    return {m.group(1) for m in re.finditer(r"^\s*[0-9a-f]*\s+(\w) gridsearch::Grid<2>::astar\(", listing, re.M)}


@pytest.mark.skipif(COMPILER is None or shutil.which("nm") is None, reason="no C++ compiler or nm")
@pytest.mark.skipif(os.environ.get("GRIDSEARCH_SANITIZED") == "1", reason="the compiler, not the library, would run")
def test_compiled_planner_leaves_the_searches_to_one_file(tmp_path):
    assert astar_symbols(tmp_path, "-DGRIDSEARCH_COMPILED_PLANNER") == {"U"}  # only referred to
    assert "U" not in astar_symbols(tmp_path)  # compiled here (weak definitions)
