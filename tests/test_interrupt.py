"""Ctrl-C stops a long search: KeyboardInterrupt soon after the signal, memory
released, and the next call works."""

import os
import subprocess
import sys
import textwrap

import pytest
from helpers import check_stop

HERE = os.path.dirname(os.path.abspath(__file__))
SANITIZED = os.environ.get("GRIDSEARCH_SANITIZED") == "1"

# Searches that run for many seconds: the goal is walled in, so everything
# reachable is expanded first.
SETUP = """
import numpy as np, astar, focal
import signal
# Python leaves SIGINT ignored when it starts with it ignored (as in a shell's
# background job); the test needs its usual handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
def walled(grid):
    grid[0, 0] = True
    grid[-2:, -2:] = False
    grid[-1, -1] = True
    return grid
LONG = {
    "focal2D": lambda: (walled(np.random.default_rng(1).random((1024, 1024)) >= 0.2),
                        lambda g: focal.focal2D(g, 0, 0, 1023, 1023, 1.5)),
    "astar2D": lambda: (walled(np.ones((8000, 8000), bool)), lambda g: astar.astar2D(g, 0, 0, 7999, 7999)),
}
"""

CHILD = (
    SETUP
    + """
import sys, time
grid, call = LONG[sys.argv[1]]()
print("ready", flush=True)
try:
    call(grid)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", repr(time.monotonic()), flush=True)
small = np.ones((3, 3), bool)
print("next", astar.astar2D(small, 0, 0, 2, 2)[1], focal.focal2D(small, 0, 0, 2, 2, 1.0)[2], flush=True)
"""
)


@pytest.mark.parametrize("name", ["focal2D", "astar2D"])
def test_sigint_stops_a_long_search(name):
    check_stop(CHILD, "next 2.8284271247461903 3", name)


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_interrupted_searches_release_their_memory():
    code = SETUP + textwrap.dedent(
        """
        import os, signal
        def rss():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        grid, call = LONG["focal2D"]()
        # A timer signal whose handler raises KeyboardInterrupt, as SIGINT's does.
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        sizes = []
        for _ in range(6):
            signal.setitimer(signal.ITIMER_REAL, 0.3)
            try:
                call(grid)
            except KeyboardInterrupt:
                sizes.append(rss())
        print(len(sizes), sizes[-1] - sizes[0])
        """
    )
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300, cwd=HERE)
    assert proc.returncode == 0, proc.stderr[-3000:]
    count, growth = map(int, proc.stdout.split())
    assert count == 6
    if not SANITIZED:  # the sanitizer's quarantine holds freed memory; its leak check covers this
        assert growth < 16 * 2**20, growth


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_while_the_agents_distances_grow(threads):
    # Six agents across a 4000^2 grid: growing each one's distances as far
    # as its start takes a long while, and Ctrl-C stops it as KeyboardInterrupt.
    code = """
import signal, sys, time, numpy as np, gridsearch
from gridsearch import mapf
signal.signal(signal.SIGINT, signal.default_int_handler)
grid = gridsearch.Grid(np.ones((4000, 4000), bool), connectivity=4)
print("ready", flush=True)
try:
    mapf.solve(grid, [(0, c) for c in range(6)], [(3999, 3999 - c) for c in range(6)], time_limit=600,
               threads=int(sys.argv[1]))
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", repr(time.monotonic()), flush=True)
print("next", mapf.solve(grid, [(0, 0)], [(0, 3)]).sum_of_costs, flush=True)
"""
    check_stop(code, "next 3", str(threads))


def test_ctrl_c_reaches_a_search_waiting_for_an_update():
    # One thread searches for seconds, another's update waits for it, and the
    # main thread's search waits for the update: Ctrl-C still stops that wait.
    code = """
import signal, threading, time, numpy as np, gridsearch
from helpers import serpentine
signal.signal(signal.SIGINT, signal.default_int_handler)
g = gridsearch.Grid(serpentine(6000))
threading.Thread(target=lambda: g.astar((0, 0), (5998, 0), algorithm="astar"), daemon=True).start()
while True:  # until the search runs: an update that may not wait is refused
    try:
        g.update((0, 0), 1.0, timeout=0)
    except TimeoutError:
        break
threading.Thread(target=lambda: g.update((0, 0), 1.0), daemon=True).start()
time.sleep(0.1)
print("ready", flush=True)
try:
    g.astar((0, 0), (0, 1))
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", repr(time.monotonic()), flush=True)
print("next", 1, flush=True)
"""
    check_stop(code, "next 1")


def test_an_update_from_inside_a_search_is_refused_not_waited_for():
    # A signal handler that updates the grid while the search it interrupted
    # runs on the same thread: waiting would wait for itself.
    code = textwrap.dedent("""
        import signal, numpy as np, gridsearch
        from helpers import serpentine
        g = gridsearch.Grid(serpentine(4000))
        signal.signal(signal.SIGALRM, lambda *_: g.update((0, 0), 1.0))
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            g.astar((0, 0), (3998, 0), algorithm="astar")
            print("finished")
        except RuntimeError as e:
            print(e)
        g.update((0, 0), 1.0)
        print(g.astar((0, 0), (0, 5)).cost)
        """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, cwd=HERE)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[0].startswith("Grid.update from inside a search on this grid") and lines[1] == "5.0", lines


def test_ctrl_c_stops_a_car_plan():
    # No pose reaches the goal exactly without the curves to it: the search
    # would go through every cell and heading of the map.
    code = """
import signal, time, numpy as np, gridsearch
signal.signal(signal.SIGINT, signal.default_int_handler)
car = gridsearch.HybridAStar(np.zeros((1500, 1500), np.uint8), min_turning_radius=3.0)
print("ready", flush=True)
try:
    car.plan((1, 1, 0), (1400.3, 1400.3, 0), goal_tolerance=(0, 0), analytic=False)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", repr(time.monotonic()), flush=True)
print("next", car.plan((1, 1, 0), (20, 1, 0)).status, flush=True)
"""
    check_stop(code, "next found")
