"""Installs the requirements of the package's extras that a venv lacks,
without building the package again:

    python scripts/extras.py --add HAVE WANT

HAVE and WANT are comma-separated extras (as in `.[test,docs]`); the
requirements of the extras in WANT but not in HAVE are installed with pip.
Exits 0 when the venv then has every extra in WANT, 1 when it cannot tell
(an unknown extra: the caller then installs the package with its extras).
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

try:
    import tomllib
except ImportError:  # Python 3.10: the parser pip carries
    from pip._vendor import tomli as tomllib  # type: ignore[no-redef]


def main() -> int:
    if len(sys.argv) != 4 or sys.argv[1] != "--add":
        print(__doc__, file=sys.stderr)
        return 2
    have = {e for e in sys.argv[2].split(",") if e}
    want = {e for e in sys.argv[3].split(",") if e}
    missing = sorted(want - have)
    if not missing:
        return 0
    with open(Path(__file__).resolve().parent.parent / "pyproject.toml", "rb") as f:
        extras = tomllib.load(f)["project"].get("optional-dependencies", {})
    if any(e not in extras for e in missing):
        return 1
    requirements = sorted({r for e in missing for r in extras[e]})
    print(f"== adding the extras {','.join(missing)} (the build is up to date)", flush=True)
    return 0 if subprocess.call([sys.executable, "-m", "pip", "install", *requirements]) == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
