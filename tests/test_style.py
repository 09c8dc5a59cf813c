"""The code keeps its style: ruff's lint and format for Python, clang-format
for C++ (the configurations in pyproject.toml and .clang-format)."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
BIN = Path(sys.executable).parent


def tool(name: str) -> str:
    path = BIN / name
    if not path.exists():
        found = shutil.which(name)
        if found is None:
            pytest.skip(f"{name} is not installed (pip install '.[test]')")
        return found
    return str(path)


def cpp_files() -> list[str]:
    out = subprocess.run(
        [
            "git",
            "ls-files",
            "include/*.hpp",
            "src/bindings/*.cpp",
            "src/bindings/*.hpp",
            "tests/cpp/*.cpp",
            "tests/cpp/*.hpp",
            "examples/cpp/*.cpp",
        ],
        capture_output=True,
        text=True,
        cwd=ROOT,
    )
    if out.returncode != 0:
        pytest.skip("not a git checkout")
    return out.stdout.split()


def test_python_lint_and_format():
    lint = subprocess.run(
        [tool("ruff"), "check", "--output-format", "concise", "."], capture_output=True, text=True, cwd=ROOT
    )
    assert lint.returncode == 0, lint.stdout[-3000:]
    form = subprocess.run([tool("ruff"), "format", "--check", "."], capture_output=True, text=True, cwd=ROOT)
    assert form.returncode == 0, form.stdout[-3000:]


def test_cpp_format():
    files = cpp_files()
    assert len(files) > 40
    proc = subprocess.run(
        [tool("clang-format"), "--dry-run", "--Werror", *files], capture_output=True, text=True, cwd=ROOT
    )
    assert proc.returncode == 0, proc.stderr[-3000:]
