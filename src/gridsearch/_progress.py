"""A progress bar for long runs (the command line and sweeps)."""

from __future__ import annotations

import sys
import time


class Progress:
    """A progress bar on stderr, shown only on a terminal and only once a
    run has taken more than a second."""

    def __init__(self, total: int, label: str) -> None:
        self.total, self.label = total, label
        self.began = time.monotonic()
        self.shown = False
        self.last = 0.0
        self.terminal = sys.stderr.isatty()

    def __call__(self, done: int) -> None:
        if not self.terminal:
            return
        now = time.monotonic()
        if now - self.began < 1.0 or now - self.last < 0.1:
            return
        self.last, self.shown = now, True
        width = 30
        filled = int(width * done / max(1, self.total))
        sys.stderr.write(f"\r{self.label} [{'#' * filled}{'.' * (width - filled)}] {done}/{self.total}")
        sys.stderr.flush()

    def close(self) -> None:
        if self.shown:
            sys.stderr.write("\r" + " " * (len(self.label) + 50) + "\r")
            sys.stderr.flush()
