# Sourced by the other scripts: finds a CPython (3.10 to 3.15; 3.12 unless
# PYTHON_VERSION or PYTHON says otherwise), makes a virtual environment and
# installs the package with the given extras, rebuilding only when a source
# changed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

SUPPORTED_PYTHONS="3.10 3.11 3.12 3.13 3.14 3.15"
DEFAULT_PYTHON_VERSION=3.12
PYTHON_VERSION="${PYTHON_VERSION:-$DEFAULT_PYTHON_VERSION}"
case " $SUPPORTED_PYTHONS " in
*" $PYTHON_VERSION "*) ;;
*)
    echo "error: PYTHON_VERSION=$PYTHON_VERSION is not supported; supported: $SUPPORTED_PYTHONS" >&2
    exit 2
    ;;
esac

is_version() { "$1" -c "import sys; sys.exit(sys.version_info[:2] != tuple(map(int, '$2'.split('.'))))" >/dev/null 2>&1; }

# find_python [VERSION]: a python3.X that runs, else pyenv's, else /usr, else
# Debian's unpacked by scripts/debian-python.sh.
find_python() {
    local want="${1:-$PYTHON_VERSION}" c root
    for c in "${PYTHON:-}" "python$want" python3; do
        [ -n "$c" ] && command -v "$c" >/dev/null 2>&1 && is_version "$c" "$want" && { command -v "$c"; return 0; }
    done
    root="$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")"
    for c in "$root"/versions/"$want".*/bin/python"$want" /usr/local/bin/python"$want" /usr/bin/python"$want" \
        "$ROOT/build/debian-amd64-python$want/usr/bin/python$want"; do
        [ -x "$c" ] && is_version "$c" "$want" && { echo "$c"; return 0; }
    done
    echo "error: CPython $want not found (tried \$PYTHON, python$want, python3 and pyenv's $want.*)." >&2
    echo "Install CPython $want, set PYTHON=/path/to/python$want, or unpack Debian's:" \
        "bash scripts/debian-python.sh $want amd64" >&2
    return 1
}

# The supported versions this machine has.
available_pythons() {
    local v
    for v in $SUPPORTED_PYTHONS; do find_python "$v" >/dev/null 2>&1 && echo "$v"; done
    return 0
}

# ensure_qemu: qemu-aarch64-static, installed with apt (as root) when missing.
ensure_qemu() {
    command -v qemu-aarch64-static >/dev/null && return 0
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-user-static >/dev/null
}

# The test suite's workers (pytest-xdist): one per CPU this process may use,
# at most 4; PYTEST_WORKERS overrides.
test_workers() {
    local n
    n="$(nproc 2>/dev/null || echo 1)"
    echo "${PYTEST_WORKERS:-$((n < 4 ? n : 4))}"
}

# make_venv PYTHON VENV_DIR: a fresh virtual environment with an up-to-date
# pip. An interpreter without ensurepip (Debian's, unpacked) gets pip from
# PyPI's wheel, run from the wheel itself.
make_venv() {
    local py="$1" venv="$2"
    rm -rf "$venv"
    if "$py" -c "import ensurepip" >/dev/null 2>&1; then
        "$py" -m venv "$venv"
    else
        "$py" -m venv --without-pip "$venv"
        local wheels="$ROOT/build/pip-wheel"
        if ! compgen -G "$wheels/pip-*.whl" >/dev/null; then
            "$(find_python "$DEFAULT_PYTHON_VERSION")" -m pip download --quiet --only-binary=:all: --no-deps \
                --dest "$wheels" pip
        fi
        local whl
        whl="$(ls "$wheels"/pip-*.whl | head -1)"
        "$venv/bin/python" "$whl/pip" install --quiet --no-index "$whl"
    fi
    "$venv/bin/python" -m pip install --quiet --upgrade pip
}

# The development build's options (the demo, test, C++, docs and release
# scripts share .venv, so they pass the same ones and never rebuild it for
# another).
DEV_OPTIONS=(GRIDSEARCH_WERROR=ON)

# setup_venv VENV_DIR EXTRAS [CMAKE_DEFINE=VALUE...]
# The venv's Python is $PYTHON_VERSION's; the build directory is
# build/<venv name>, so that builds with other options never share a cache.
# Nothing is rebuilt when no source or option changed since the last build
# into that venv; extras not yet installed are added without a build.
setup_venv() {
    local venv="$1" extras="$2"
    shift 2
    if [ ! -x "$venv/bin/python" ] || ! is_version "$venv/bin/python" "$PYTHON_VERSION"; then
        local py
        py="$(find_python)"
        echo "== making $venv with $py"
        make_venv "$py" "$venv"
    fi
    local args=(--config-settings="build-dir=build/$(basename "$venv")")
    for a in "$@"; do args+=(--config-settings="cmake.define.$a"); done
    # The stamp: the extras installed (line 1) and the build's options (line 2).
    local stamp="$venv/.gridsearch-installed" options="options=$*"
    if [ -f "$stamp" ] && [ "$(sed -n 2p "$stamp")" = "$options" ] &&
        [ -z "$(find src include cmake CMakeLists.txt pyproject.toml -newer "$stamp" -print -quit)" ]; then
        local have
        have="$(sed -n 1p "$stamp")"
        if "$venv/bin/python" scripts/extras.py --add "$have" "$extras"; then
            echo "== $venv is up to date"
            printf '%s\n%s\n' "$(union_extras "$have" "$extras")" "$options" > "$stamp"
            return 0
        fi
    fi
    echo "== installing the package into $venv"
    "$venv/bin/python" -m pip install "${args[@]}" ".[$extras]"
    printf '%s\n%s\n' "$extras" "$options" > "$stamp"
}

# union_extras "a,b" "b,c": a,b,c
union_extras() {
    printf '%s,%s' "$1" "$2" | tr ',' '\n' | sed '/^$/d' | sort -u | paste -sd, -
}
