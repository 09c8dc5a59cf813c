#!/usr/bin/env bash
# Builds the documentation site (scripts/docs.sh) and opens every page in
# Debian's Chromium, headless (installed with apt when missing): fails on a
# broken link or image; writes a screenshot of the front page to
# build/site-front.png.
source "$(dirname "$0")/env.sh"
bash scripts/docs.sh
if ! command -v chromium >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
fi
.venv/bin/python -c "import websocket" 2>/dev/null || .venv/bin/python -m pip install --quiet websocket-client
exec .venv/bin/python scripts/check_site.py build/site build/site-front.png
