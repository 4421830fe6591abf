"""The file-system and store plug-ins from a page, against the floors the platform allows:

  readFile / writeFile  a 64 MiB file (on /dev/shm, so the disk does not count) against the same
                        page's fetch() of the same 64 MiB from a local HTTP server; the plug-in
                        should reach at least half of fetch's throughput;
  store round trip      set and get of one entry against a bare WebKitGTK script message with a
                        reply, per call; the store should stay within 1.3 times the bare call.

The application is built to start on bench/pages/fs_bench.html at this script's server, on the
port KELVADORE_FS_BENCH_PORT of the build.

Each round starts the application once (store calls, then `runs` turns of fetch, writeFile and
readFile) and the bare web view once; the figures are medians over all rounds.

Usage: fs_bench.py <build-dir> [--runs N] [--rounds N]   (or bench/fs_bench, which builds first)"""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

PAGES = Path(__file__).resolve().parent / "pages"
SIZE = 64 << 20
COUNT = 2000


class Server:
    def __init__(self, port, config, blob):
        self.reports = {}
        self.condition = threading.Condition()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, code, body=b"", kind="text/html; charset=utf-8"):
                self.send_response(code)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/config":
                    return self._send(200, json.dumps(config).encode(), "application/json")
                if path == "/blob":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", str(SIZE))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.flush()
                    with open(blob, "rb") as body:
                        os.sendfile(self.connection.fileno(), body.fileno(), 0, SIZE)
                    return
                file = PAGES / path.lstrip("/")
                if "/" in path.lstrip("/") or not file.is_file():
                    return self._send(404)
                self._send(200, file.read_bytes())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = json.loads(self.rfile.read(length) or b"null")
                with server.condition:
                    server.reports[self.path.removeprefix("/report/")] = data
                    server.condition.notify_all()
                self._send(204)

        class QuietServer(ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                pass

        self.http = QuietServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def wait(self, name, timeout=600):
        deadline = time.monotonic() + timeout
        with self.condition:
            while name not in self.reports:
                if not self.condition.wait(max(0, deadline - time.monotonic())):
                    raise RuntimeError(f"no '{name}' report")
            return self.reports.pop(name)


def launch(command):
    home = Path(tempfile.mkdtemp(prefix="kelvadore-fs-bench-"))
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_CONFIG_HOME=str(home / "config"))
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    return process, home


def stop(process, home):
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    shutil.rmtree(home, ignore_errors=True)


def bench_port(build):
    """The port the benchmark application's start address names."""
    cache = (build / "CMakeCache.txt").read_text()
    return int(re.search(r"^KELVADORE_FS_BENCH_PORT:STRING=(\d+)$", cache, re.M).group(1))


def main():
    build = Path(sys.argv[1]).resolve()
    port = bench_port(build)
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 3
    app = str(build / "bench" / "kelvadore_fs_bench_app")
    bare = str(build / "bench" / "bare_reply_webview")
    work = Path(tempfile.mkdtemp(prefix="kelvadore-fs-bench-", dir="/dev/shm"))
    blob = work / "blob"
    with open(blob, "wb") as out:
        out.write(os.urandom(SIZE))
    config = {"size": SIZE, "runs": runs, "count": COUNT, "file": str(work / "page.bin")}
    server = Server(port, config, blob)
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    files = {"fetch": [], "readFile": [], "writeFile": []}
    per_call = {"set": [], "get": [], "bare": []}
    try:
        # The application and the bare web view take turns, so that the machine's busy moments
        # fall on both alike.
        for _ in range(rounds):
            process, home = launch([app])
            report = server.wait("fs")
            stop(process, home)
            if "error" in report:
                raise RuntimeError(report["error"])
            for name in files:
                files[name] += report[name]
            for name in ("set", "get"):
                per_call[name].append(report["store"][name + "Ms"] / report["store"]["count"])
            process, home = launch([bare, f"http://127.0.0.1:{port}/reply_bare.html"])
            bare_report = server.wait("bare")
            stop(process, home)
            per_call["bare"].append(bare_report["ms"] / bare_report["count"])
    finally:
        wm.terminate()
        server.http.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    mib = SIZE / (1 << 20)
    fetch = statistics.median(files["fetch"])
    count = len(files["fetch"])
    print(f"fetch() of {mib:.0f} MiB          {mib / fetch * 1000:8.1f} MiB/s  (median of {count})")
    for name in ("readFile", "writeFile"):
        took = statistics.median(files[name])
        print(f"{name:9} of {mib:.0f} MiB        {mib / took * 1000:8.1f} MiB/s  "
              f"ratio to fetch {fetch / took:.3f} (at least 0.5)")
    floor = statistics.median(per_call["bare"])
    for name in ("set", "get"):
        took = statistics.median(per_call[name])
        print(f"store {name} round trip      {took * 1000:8.1f} us  bare {floor * 1000:6.1f} us  "
              f"ratio {took / floor:.3f} (at most 1.3)")


if __name__ == "__main__":
    main()
