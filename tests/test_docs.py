"""The manual: the README and every page of the documentation site. Each
page's Python blocks run, in order, as one session; the blocks that promise
their output in comments print exactly that; the site builds without a
warning."""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
FENCE = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def blocks(page: Path) -> list[str]:
    return FENCE.findall(page.read_text())


def run_session(code: list[str], tmp_path: Path) -> subprocess.CompletedProcess:
    """Runs the blocks in one interpreter, from a folder where the clone's
    data files are where the blocks name them."""
    script = ["import sys"]
    for k, block in enumerate(code):
        script.append(f"print('--- block {k}', flush=True)")
        script.append(f"exec(compile({block!r}, 'block {k}', 'exec'))")
    (tmp_path / "session.py").write_text("\n".join(script))
    (tmp_path / "data").symlink_to(ROOT / "data")
    (tmp_path / "out").mkdir()
    return subprocess.run(
        [sys.executable, "session.py"],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env={**os.environ, "MPLBACKEND": "Agg"},
        timeout=900,
    )


@pytest.mark.parametrize("page", [p for p in PAGES if blocks(p)], ids=lambda p: str(p.relative_to(ROOT)))
def test_every_python_block_runs(page, tmp_path):
    proc = run_session(blocks(page), tmp_path)
    assert proc.returncode == 0, proc.stdout[-2000:] + proc.stderr[-3000:]


COMMANDS = re.compile(r"^```bash\n(.*?)^```", re.S | re.M)


def cli_commands() -> list[tuple[str, str]]:
    """(page, command) for every command-line call in the manual's shell blocks."""
    found = []
    for page in PAGES:
        for block in COMMANDS.findall(page.read_text()):
            for line in block.splitlines():
                line = line.split("  #")[0].strip()
                if line.startswith("gridsearch "):
                    found.append((str(page.relative_to(ROOT)), line))
    return found


def test_every_command_line_call_runs_as_written(tmp_path):
    # The setup commands (bash scripts/..., pip install, cmake) are what CI
    # itself runs; the calls of the command line run here, from a folder
    # where the clone's data files are where the calls name them.
    calls = cli_commands()
    assert len(calls) >= 3
    for folder in ("data", "examples"):
        (tmp_path / folder).symlink_to(ROOT / folder)
    (tmp_path / "out").mkdir()
    for page, line in calls:
        argv = [sys.executable, "-m", "gridsearch", *shlex.split(line)[1:]]
        proc = subprocess.run(argv, capture_output=True, text=True, cwd=tmp_path, timeout=600)
        assert proc.returncode == 0, (page, line, proc.stdout[-1000:], proc.stderr[-2000:])
        for word in shlex.split(line):  # every picture it promises is written
            if word.startswith("out/"):
                assert (tmp_path / word).stat().st_size > 0, (page, line, word)


CPP = re.compile(r"^(?:<!-- cpp-context: (.*?) -->\n)?```cpp\n(.*?)^```", re.S | re.M)
CPP_HEADERS = ["gridsearch.hpp", "planner.hpp", "mapf.hpp", "vehicle.hpp", "io.hpp"]


def cpp_blocks() -> list[tuple[str, str, str]]:
    """(page and number, the context the page states before it, the block)."""
    found = []
    for page in PAGES:
        for k, (context, block) in enumerate(CPP.findall(page.read_text())):
            found.append((f"{page.relative_to(ROOT)}-{k}", context, block))
    return found


@pytest.mark.parametrize("name, context, block", cpp_blocks(), ids=[b[0] for b in cpp_blocks()])
def test_every_cpp_block_compiles(name, context, block, tmp_path):
    # A block is the body of main(), after the names its page's comment
    # declares (<!-- cpp-context: ... -->, not shown); its #include lines go
    # first. Checked by the compiler, with every header of the library.
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    lines = block.splitlines()
    includes = [line for line in lines if line.startswith("#include")]
    body = [line for line in lines if not line.startswith("#include")]
    source = "\n".join(
        [f"#include <gridsearch/{h}>" for h in CPP_HEADERS]
        + ["#include <cstdio>", "#include <vector>", *includes, "int main() {", context, *body, "}"]
    )
    (tmp_path / "block.cpp").write_text(source)
    proc = subprocess.run(
        [compiler, "-std=c++17", "-fsyntax-only", "-I", str(ROOT / "include"), str(tmp_path / "block.cpp")],
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert proc.returncode == 0, proc.stderr[-3000:]


def promised_output(block: str) -> list[str] | None:
    """The block's output as its comments promise it: every print line ends
    with `# output`; None when some print line promises nothing or only
    something near (a search with a time limit)."""
    lines = [line for line in block.splitlines() if line.startswith("print(")]
    if not lines or any("  # " not in line or line.endswith("(or close)") for line in lines):
        return None
    return [line.rsplit("  # ", 1)[1] for line in lines]


def test_blocks_print_what_they_promise(tmp_path):
    checked = 0
    for k, page in enumerate(p for p in PAGES if blocks(p)):
        for j, block in enumerate(blocks(page)):
            promised = promised_output(block)
            if promised is None:
                continue
            work = tmp_path / f"{k}-{j}"
            work.mkdir()
            proc = run_session([block], work)
            assert proc.returncode == 0, proc.stderr[-3000:]
            printed = [line for line in proc.stdout.splitlines() if not line.startswith("--- block")]
            assert printed == promised, f"{page.name}, block {j}"
            checked += 1
    assert checked >= 4


def test_site_builds_without_warnings(tmp_path):
    pytest.importorskip("mkdocs")
    pytest.importorskip("mkdocstrings")
    proc = subprocess.run(
        [sys.executable, "-m", "mkdocs", "build", "--strict", "--site-dir", str(tmp_path / "site")],
        capture_output=True,
        text=True,
        cwd=ROOT,
        env={**os.environ, "NO_MKDOCS_2_WARNING": "1"},
    )
    assert proc.returncode == 0, proc.stderr[-4000:]
    index = (tmp_path / "site" / "index.html").read_text()
    assert "Quick start" in index and "den520d.map" in index  # the README's quick start, included
    listing = index.split('id="what-is-in-it"')[1].split("</ul>")[0]
    assert "weighted A*" in listing and "<em>" not in listing  # no stars eaten (A*, weighted A*)
    api = (tmp_path / "site" / "api" / "functions.html").read_text()
    assert "astar2D_heuristic_grid" in api and "focal3D" in api  # docstrings of the compiled modules
    reference = {page.name: page.read_text() for page in (tmp_path / "site" / "api").glob("*.html")}
    for name, page in reference.items():  # our own documentation, never a built-in type's
        for builtin in ("Built-in immutable sequence", "int([x]) -> integer", "str(object=''"):
            assert builtin not in page, (name, builtin)
    assert "The solvers <code>solve</code> takes by name" in reference["mapf.html"]
    assert 'id="gridsearch.mapf.Grid' not in reference["mapf.html"]  # each class once, on its own page
    grid = reference["grid.html"]  # parameters as a list, one item each
    for item in ("<code>connectivity</code>: 4 or 8", "<code>max_cost</code>: cells", "<code>key</code>: a float"):
        assert re.search("<li>(\n<p>)?" + re.escape(item), grid), item
    assert "<ol>" not in grid  # no line of a docstring read as a numbered list ("costs\n1. Real numbers")
    # Opened from disk (file://), as the README says: links name their pages
    # and the search index is a script, not a file the browser must fetch.
    links = re.findall(r'href="([^"#:]+)"', index)
    assert links and not [link for link in links if link.endswith("/")]
    assert (tmp_path / "site" / "search" / "search_index.js").is_file()


def test_stars_in_prose_are_escaped():
    # "A*, weighted A*" unescaped renders as "A, weighted A" with the words
    # between in italics: every algorithm's star in prose is written \*.
    star = re.compile(r"(?<![\\`])\b(A|D|Theta|LaCAM|Lite)\*")
    found = []
    for page in PAGES:
        text = re.sub(r"^```.*?^```", lambda m: "\n" * m.group(0).count("\n"), page.read_text(), flags=re.S | re.M)
        for number, line in enumerate(text.splitlines(), 1):
            if star.search(re.sub(r"`[^`]*`", "", line)):
                found.append(f"{page.relative_to(ROOT)}:{number}")
    assert not found, found
