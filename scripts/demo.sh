#!/usr/bin/env bash
# Builds the package into .venv and runs the demo (prints a table, writes out/demo.png).
# The venv has what every example needs (NumPy, SciPy, Matplotlib).
source "$(dirname "$0")/env.sh"
setup_venv .venv examples "${DEV_OPTIONS[@]}"
.venv/bin/python examples/demo.py "$@"
