# Builds the release artefacts into dist/: the sdist, then from the unpacked
# sdist the manylinux2014 wheels for every supported CPython (3.10 to 3.15) on
# x86-64 and aarch64 (scripts/wheels.sh). A CPython the machine lacks (3.14,
# 3.15) is Debian's, unpacked (scripts/debian-python.sh). Then tests what it
# ships, with the test suite from the sdist, so that a file missing from
# either fails here:
#   - the native build (this tree, built by pip with the machine's
#     compiler, as scripts/test.sh builds it), whose digests of many random
#     calls (scripts/digests.py) every wheel must reproduce bit for bit; the
#     x86-64 wheels are built from the unpacked sdist, which so proves whole;
#   - the x86-64 wheel of $FULL_SUITE_PYTHON: the whole suite; the other
#     x86-64 wheels: the module, typing (stubtest) and result tests, and the
#     digests;
#   - the aarch64 wheels of CPython 3.11, 3.13, 3.14 and 3.15 (the versions
#     Debian has for arm64) under emulation: the digests, and for 3.14 and
#     3.15 the result and validation tests (scripts/test-aarch64.sh); the
#     other aarch64 wheels: auditwheel's check of their modules.
source "$(dirname "$0")/env.sh"
PY="$(find_python)"
FULL_SUITE_PYTHON="${FULL_SUITE_PYTHON:-3.15}"
SMOKE_TESTS=(tests/test_module.py tests/test_types.py tests/test_results.py)
ARM_TESTS=(tests/test_results.py tests/test_validation.py)
ARM_PYTHONS="3.14 3.15 3.11 3.13"   # the first two with ARM_TESTS, all with the digests
ARM_TESTED="3.14 3.15"

for v in $SUPPORTED_PYTHONS; do
    find_python "$v" >/dev/null 2>&1 || bash scripts/debian-python.sh "$v" amd64 >/dev/null
done
rm -rf .venv-release dist build/wheels
"$PY" -m venv .venv-release
.venv-release/bin/python -m pip install --upgrade pip build
.venv-release/bin/python -m build --sdist --outdir dist .
SDIST="$(ls dist/*.tar.gz)"
UNPACKED="$(mktemp -d)"
trap 'rm -rf "$UNPACKED"' EXIT
tar -xzf "$SDIST" -C "$UNPACKED"
TREE="$(echo "$UNPACKED"/*/)"

bash scripts/wheels.sh "$TREE" dist
echo "== artefacts"
for wheel in dist/*.whl; do
    .venv-wheels/bin/auditwheel show "$wheel"
    bash scripts/check-wheel.sh .venv-release/bin/python "$wheel"
done
ls -l dist
expected=$((2 * $(echo $SUPPORTED_PYTHONS | wc -w)))
if [ "$(ls dist/*.whl | wc -l)" -ne "$expected" ]; then
    echo "error: $expected wheels expected in dist/" >&2
    exit 1
fi

# fresh_venv VERSION ARTEFACT EXTRAS [PACKAGE...]: .venv-artefact with the
# artefact installed, and the packages.
fresh_venv() {
    make_venv "$(find_python "$1")" .venv-artefact
    .venv-artefact/bin/python -m pip install --quiet "$2$3" "${@:4}"
}
# suite [TEST_FILE...]: the sdist's tests (all of them by default).
suite() { (cd "$TREE" && "$ROOT/.venv-artefact/bin/python" -m pytest -q -p no:cacheprovider -n "$(test_workers)" "${@:-tests}"); }
digests() { .venv-artefact/bin/python "$TREE/scripts/digests.py" > "$1"; }

# The native build: the package built from this tree by pip with the
# machine's compiler (scripts/test.sh makes it; nothing is rebuilt when it is
# up to date). Its digests must equal the committed ones.
setup_venv .venv examples,test,docs "${DEV_OPTIONS[@]}"
.venv/bin/python scripts/digests.py > build/digests-native.json
echo "== the native build's digests equal the committed golden ones"
diff -u "$TREE/tests/golden_digests.json" build/digests-native.json

for v in $(available_pythons); do
    wheel="$(ls dist/*-cp${v/./}-*x86_64.whl)"
    if [ "$v" = "$FULL_SUITE_PYTHON" ]; then
        echo "== the whole suite against $(basename "$wheel")"
        fresh_venv "$v" "$wheel" "[examples,test]"
        suite
    else
        echo "== module, typing and result tests, digests of $(basename "$wheel")"
        fresh_venv "$v" "$wheel" "[examples]" pytest pytest-xdist mypy
        suite "${SMOKE_TESTS[@]}"
    fi
    digests "build/digests-cp${v/./}-x86_64.json"
    diff -u build/digests-native.json "build/digests-cp${v/./}-x86_64.json"
done

# Two at a time: each emulated interpreter runs on one core.
ensure_qemu
arm_test() {
    local tests=()
    [[ " $ARM_TESTED " != *" $1 "* ]] || tests=("${ARM_TESTS[@]/#/$TREE}")
    bash scripts/test-aarch64.sh dist/*-cp${1/./}-*aarch64.whl build/digests-native.json "${tests[@]}" \
        > "build/aarch64-cp${1/./}.log" 2>&1
}
set -- $ARM_PYTHONS
while [ "$#" -gt 0 ]; do
    pids=() versions=()
    for v in "$1" "${2:-}"; do
        [ -n "$v" ] || continue
        arm_test "$v" &
        pids+=($!) versions+=("$v")
    done
    shift $(($# < 2 ? $# : 2))
    for k in "${!pids[@]}"; do
        status=0
        wait "${pids[$k]}" || status=$?
        echo "== the aarch64 wheel for CPython ${versions[$k]} under emulation"
        cat "build/aarch64-cp${versions[$k]/./}.log"
        [ "$status" -eq 0 ] || { echo "error: the aarch64 wheel for CPython ${versions[$k]} failed" >&2; exit 1; }
    done
done
echo "== every wheel's digests equal the native build's"
