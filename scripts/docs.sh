#!/usr/bin/env bash
# Builds the documentation site into build/site (MkDocs, warnings as errors)
# from the package installed into .venv, as scripts/test.sh installs it.
# With --serve, serves it on http://127.0.0.1:8000 and rebuilds on changes.
source "$(dirname "$0")/env.sh"
setup_venv .venv examples,test,docs "${DEV_OPTIONS[@]}"
export NO_MKDOCS_2_WARNING=1
if [ "${1:-}" = --serve ]; then
    exec .venv/bin/python -m mkdocs serve
fi
.venv/bin/python -m mkdocs build --strict
echo "== the site is in build/site (open build/site/index.html)"
