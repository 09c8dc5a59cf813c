"""Opens every page of the built documentation site in a headless Chromium,
through its DevTools protocol, and fails on a broken link or image:

- an image the browser could not load or decode (natural width 0);
- a link within the site to a page that the server does not have, or to an
  anchor that the target page lacks.

Links that leave the site are listed, not followed (the machine may have no
network). Writes a screenshot of the front page.

Usage: python scripts/check_site.py SITE_DIR SCREENSHOT.png [CHROMIUM]
"""

from __future__ import annotations

import base64
import functools
import http.server
import json
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from pathlib import Path

import websocket  # websocket-client


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Tab:
    """One page target, driven by DevTools commands."""

    def __init__(self, ws_url: str):
        self.ws = websocket.create_connection(ws_url, timeout=60, suppress_origin=True)
        self.next_id = 0

    def call(self, method: str, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def wait_event(self, name: str, timeout: float = 60.0) -> None:
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if json.loads(self.ws.recv()).get("method") == name:
                return
        raise TimeoutError(name)

    def evaluate(self, expression: str):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return result["result"].get("value")

    def open(self, url: str) -> None:
        self.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")
        # Images decode after the load event on some pages; wait for every one.
        self.evaluate("Promise.all(Array.from(document.images).map(i => i.decode().catch(() => null)))")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


PAGE_FACTS = """(() => ({
    images: Array.from(document.images).map(i => ({src: i.currentSrc || i.src, ok: i.complete && i.naturalWidth > 0})),
    links: Array.from(document.querySelectorAll('a[href]')).map(a => a.href),
    ids: Array.from(document.querySelectorAll('[id]')).map(e => e.id),
}))()"""


def main() -> int:
    site = Path(sys.argv[1]).resolve()
    shot = Path(sys.argv[2])
    chromium = sys.argv[3] if len(sys.argv) > 3 else (shutil.which("chromium") or "chromium")
    if not (site / "index.html").is_file():
        print(f"error: {site}/index.html not found: build the site first (scripts/docs.sh)", file=sys.stderr)
        return 2

    port = free_port()
    handler = functools.partial(QuietHandler, directory=str(site))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{port}/"

    devtools = free_port()
    profile = tempfile.mkdtemp(prefix="check-site-")
    browser = subprocess.Popen(
        [
            chromium,
            "--headless=new",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            f"--remote-debugging-port={devtools}",
            f"--user-data-dir={profile}",
            "--window-size=1280,900",
            "about:blank",
        ],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        targets = None
        for _ in range(100):
            try:
                targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{devtools}/json/list", timeout=2))
                if any(t["type"] == "page" for t in targets):
                    break
            except OSError:
                pass
            time.sleep(0.2)
        if not targets:
            print(f"error: {chromium} did not start", file=sys.stderr)
            return 2
        version = json.load(urllib.request.urlopen(f"http://127.0.0.1:{devtools}/json/version", timeout=5))
        tab = Tab(next(t for t in targets if t["type"] == "page")["webSocketDebuggerUrl"])
        tab.call("Page.enable")

        pages = sorted(p.relative_to(site).as_posix() for p in site.rglob("*.html") if p.name != "404.html")
        problems, outside, ids_of, links_of, images = [], set(), {}, {}, 0
        for page in pages:
            tab.open(base + page)
            facts = tab.evaluate(PAGE_FACTS)
            ids_of[page] = set(facts["ids"])
            links_of[page] = facts["links"]
            images += len(facts["images"])
            problems += [f"{page}: image not shown: {i['src']}" for i in facts["images"] if not i["ok"]]
        checked = 0
        for page, links in links_of.items():
            for link in links:
                url = urllib.parse.urlsplit(link)
                if not link.startswith(base):
                    if url.scheme in ("http", "https"):
                        outside.add(link)
                    continue
                path = urllib.parse.unquote(url.path[1:])
                target = path + "index.html" if path == "" or path.endswith("/") else path
                if target not in ids_of:
                    try:
                        urllib.request.urlopen(base + target, timeout=5).close()
                    except OSError:
                        problems.append(f"{page}: broken link {link}")
                        continue
                elif url.fragment and urllib.parse.unquote(url.fragment) not in ids_of[target]:
                    problems.append(f"{page}: link {link}: {target} has no anchor #{url.fragment}")
                    continue
                checked += 1

        tab.call("Emulation.setDeviceMetricsOverride", width=1280, height=900, deviceScaleFactor=1, mobile=False)
        tab.open(base + "index.html")
        shot.parent.mkdir(parents=True, exist_ok=True)
        shot.write_bytes(base64.b64decode(tab.call("Page.captureScreenshot", format="png")["data"]))

        print(
            f"{version.get('Browser')}: {len(pages)} pages, {images} images, {checked} links within the site "
            f"checked, {len(outside)} leaving it (not followed)"
        )
        for link in sorted(outside):
            print(f"  outside: {link}")
        print(f"front page: {shot}")
        for problem in problems:
            print(f"error: {problem}", file=sys.stderr)
        return 1 if problems else 0
    finally:
        browser.terminate()
        browser.wait(timeout=30)
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
