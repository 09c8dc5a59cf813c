#!/usr/bin/env bash
# Runs an aarch64 wheel under user-mode emulation: Debian's arm64 CPython of
# the wheel's version (3.11, 3.13, 3.14 or 3.15; scripts/debian-python.sh),
# unpacked rather than installed (the machine's own python3 stays), run by
# qemu-aarch64-static with NumPy, SciPy and pytest for aarch64 from PyPI.
# Runs the given tests, then the digests of many random calls, which must
# equal DIGESTS (made by a native build).
#
# Usage: scripts/test-aarch64.sh WHEEL DIGESTS.json [TEST_FILE...]
# Only a missing qemu-user-static is installed (as root).
source "$(dirname "$0")/env.sh"
WHEEL="$(realpath "$1")"
DIGESTS="$(realpath "$2")"
shift 2
TESTS=("$@")

case "$(basename "$WHEEL")" in
*-cp3??-cp3??-*aarch64*.whl) V="$(basename "$WHEEL" | sed 's/.*-cp3\([0-9]*\)-cp3.*/3.\1/')" ;;
*) echo "error: $WHEEL is not an aarch64 wheel for CPython" >&2; exit 2 ;;
esac
SITE="$ROOT/build/arm64-site-$V"

ensure_qemu
ARM="$(bash "$ROOT/scripts/debian-python.sh" "$V" arm64)"

rm -rf "$SITE"
# The machine's own pip fetches them for the emulated interpreter.
"$(find_python "$DEFAULT_PYTHON_VERSION")" -m pip install --quiet --target "$SITE" --platform manylinux2014_aarch64 \
    --platform "manylinux_2_28_aarch64" --implementation cp --python-version "$V" --abi "cp${V/./}" --only-binary=:all: \
    "$WHEEL" pytest scipy

arm() {
    QEMU_LD_PREFIX="$ARM" PYTHONPATH="$SITE" PYTHONNOUSERSITE=1 \
        qemu-aarch64-static "$ARM/usr/bin/python$V" "$@"
}
arm -c "import platform, astar; print('running on', platform.machine(), 'from', astar.__file__)"
if [ "${#TESTS[@]}" -gt 0 ]; then
    (cd "$ROOT" && arm -m pytest -q -p no:cacheprovider "${TESTS[@]}")
fi
arm "$ROOT/scripts/digests.py" > "$ROOT/build/digests-cp${V/./}-aarch64.json"
echo "== digests of the aarch64 wheel (- native build, + aarch64 wheel; nothing between them when equal)"
diff -u "$DIGESTS" "$ROOT/build/digests-cp${V/./}-aarch64.json"
cat "$ROOT/build/digests-cp${V/./}-aarch64.json"
