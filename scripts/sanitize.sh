#!/usr/bin/env bash
# Builds both modules with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the test suite against that build twice, on several workers
# (test_workers in env.sh): with every zero-filled block on the heap
# (GRIDSEARCH_HEAP_ONLY=1: redzones, leak check), every test but those of
# typing, scripts, examples and the manual (they check files and run
# programs, not native memory); then with large blocks mapped from the kernel
# as in a release build, the tests that handle buffers, large grids, bad
# input and interruption. Arguments, when given, replace both lists. The
# suite's own interpreter exits without a leak check (its exit races library
# threads); the leak check runs in child processes that exercise every search
# and fail on any leak outside the interpreter's and NumPy's own allocations
# (tests/lsan.supp).
source "$(dirname "$0")/env.sh"
setup_venv .venv-asan test GRIDSEARCH_SANITIZE=ON
ASAN_LIB="$(${CXX:-g++} -print-file-name=libasan.so)"
UBSAN_LIB="$(${CXX:-g++} -print-file-name=libubsan.so)"
export LD_PRELOAD="$ASAN_LIB:$UBSAN_LIB"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1
export GRIDSEARCH_SANITIZED=1
export GRIDSEARCH_LEAK_ROUNDS="${GRIDSEARCH_LEAK_ROUNDS:-400}"
HEAP_TESTS=(tests --ignore=tests/test_types.py --ignore=tests/test_scripts.py --ignore=tests/test_examples.py
    --ignore=tests/test_docs.py --ignore=tests/test_style.py)
MAPPED_TESTS=(tests/test_robustness.py tests/test_large_grids.py tests/test_planner_hostile.py
    tests/test_batch_inputs.py tests/test_conversion.py tests/test_interrupt.py)
if [ "$#" -gt 0 ]; then HEAP_TESTS=("$@") MAPPED_TESTS=("$@"); fi
echo "== sanitizers, heap blocks only"
GRIDSEARCH_HEAP_ONLY=1 .venv-asan/bin/python -m pytest -q -p no:cacheprovider -n "$(test_workers)" "${HEAP_TESTS[@]}"
echo "== sanitizers, large blocks mapped"
exec .venv-asan/bin/python -m pytest -q -p no:cacheprovider -n "$(test_workers)" "${MAPPED_TESTS[@]}"
