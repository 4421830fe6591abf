"""Benchmarks of the application against the floor this platform allows, run in one go:

  start-up   process start to the page's first script, and the resident memory of the whole
             process tree (web processes included) once the page has loaded: the application
             against a bare WebKitGTK window loading the same page;
  download   download_file of a 1 GiB body from a local server, with no listening page and with
             one, against `curl -o` of the same body; peak resident memory while it runs;
  round trip the page-to-native round trip of get_exe_dir against a bare script-message and
             call-back round trip;
  permissions building the whole application context, and the permission check of a local and
             a remote call against a bare map lookup of the same command (Google Benchmark).

Usage: bench.py <build-dir> [--runs N]"""

import json
import os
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

PORT = 47813
ORIGIN = f"http://127.0.0.1:{PORT}"
PAGES = Path(__file__).resolve().parent / "pages"
SOCKET = "/tmp/com_marrowfen_tindra_desktop_si.sock"
BIG = Path("/dev/shm/kelvadore-bench-1g")
BIG_SIZE = 1 << 30


class Server:
    def __init__(self):
        self.reports = {}
        self.condition = threading.Condition()
        self.next_page = ""
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, code, body=b"", kind="text/html; charset=utf-8"):
                self.send_response(code)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/next":
                    return self._send(200, server.next_page.encode(), "text/plain")
                if path == "/big":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", str(BIG_SIZE))
                    self.end_headers()
                    with open(BIG, "rb") as body:
                        self.wfile.flush()
                        os.sendfile(self.connection.fileno(), body.fileno(), 0, BIG_SIZE)
                    return
                file = PAGES / path.lstrip("/")
                if "/" in path.lstrip("/") or not file.is_file():
                    return self._send(404)
                self._send(200, file.read_bytes())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = json.loads(self.rfile.read(length) or b"null")
                with server.condition:
                    server.reports[self.path.removeprefix("/report/")] = (time.time(), data)
                    server.condition.notify_all()
                self._send(204)

        class QuietServer(ThreadingHTTPServer):
            # A program killed between runs drops its connections; that is expected here.
            def handle_error(self, request, client_address):
                pass

        self.http = QuietServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def wait(self, name, timeout=120):
        deadline = time.monotonic() + timeout
        with self.condition:
            while name not in self.reports:
                if not self.condition.wait(max(0, deadline - time.monotonic())):
                    raise RuntimeError(f"no '{name}' report")
            return self.reports.pop(name)


def tree_rss_kib(root):
    """Resident memory of a process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


class Launch:
    def __init__(self, command):
        self.home = Path(tempfile.mkdtemp(prefix="kelvadore-bench-"))
        env = dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                   XDG_CACHE_HOME=str(self.home / "cache"), XDG_CONFIG_HOME=str(self.home / "config"))
        self.started = time.time()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)


def startup(server, app, bare, runs):
    times = {"app": [], "bare": []}
    memory = {"app": [], "bare": []}
    for _ in range(runs):
        for name, command in (("app", [app]), ("bare", [bare, f"{ORIGIN}/start.html"])):
            server.next_page = ""
            launch = Launch(command)
            _, first = server.wait("first-script")
            times[name].append(first["at"] - launch.started * 1000)
            server.wait("loaded")
            time.sleep(1.0)  # let the web process settle after the load
            memory[name].append(tree_rss_kib(launch.process.pid))
            launch.stop()
    t_app, t_bare = statistics.median(times["app"]), statistics.median(times["bare"])
    m_app, m_bare = statistics.median(memory["app"]), statistics.median(memory["bare"])
    print(f"start-up to first script   app {t_app:7.1f} ms   bare {t_bare:7.1f} ms   ratio {t_app / t_bare:.3f}")
    print(f"resident memory, loaded    app {m_app / 1024:7.1f} MiB  bare {m_bare / 1024:7.1f} MiB  ratio {m_app / m_bare:.3f}")


def curl_seconds(target):
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-o", str(target), f"{ORIGIN}/big"], check=True)
    return time.monotonic() - started


def download(server, app, runs):
    if not BIG.exists() or BIG.stat().st_size != BIG_SIZE:
        with open(BIG, "wb") as out:
            block = os.urandom(1 << 20)
            for _ in range(BIG_SIZE >> 20):
                out.write(block)
    out_dir = Path(tempfile.mkdtemp(prefix="kelvadore-bench-out-", dir="/dev/shm"))
    results = {"curl": [], "quiet": [], "listening": []}
    events = {}
    peaks = []
    try:
        for _ in range(runs):
            results["curl"].append(curl_seconds(out_dir / "curl.bin"))
            (out_dir / "curl.bin").unlink()
            for mode, listen in (("quiet", 0), ("listening", 1)):
                server.next_page = (f"tindra://localhost/download.html?listen={listen}&url={ORIGIN}/big"
                                    f"&dir={out_dir}&report={ORIGIN}/report/download")
                launch = Launch([app])
                peak = 0
                deadline = time.monotonic() + 300
                while True:
                    with server.condition:
                        if "download" in server.reports:
                            break
                    if time.monotonic() > deadline:
                        raise RuntimeError("the download did not finish")
                    peak = max(peak, tree_rss_kib(launch.process.pid))
                    time.sleep(0.05)
                _, report = server.wait("download")
                if report["error"]:
                    raise RuntimeError(report["error"])
                results[mode].append(report["ms"] / 1000)
                events[mode] = report["events"]
                peaks.append(peak)
                launch.stop()
                for file in out_dir.iterdir():
                    file.unlink()
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    gib = BIG_SIZE / (1 << 30)
    curl = statistics.median(results["curl"])
    for mode in ("quiet", "listening"):
        took = statistics.median(results[mode])
        print(f"download 1 GiB, {mode:9}  {gib / took:6.2f} GiB/s   curl {gib / curl:6.2f} GiB/s   "
              f"ratio {curl / took:.3f}")
    print(f"progress events seen by the listening page: {events.get('listening')}")
    print(f"peak resident memory while downloading {max(peaks) / 1024:.1f} MiB (whole process tree)")


def round_trip(server, app, bare, runs):
    per_call = {"app": [], "bare": []}
    for _ in range(runs):
        server.next_page = f"tindra://localhost/roundtrip.html?report={ORIGIN}/report/roundtrip"
        launch = Launch([app])
        _, report = server.wait("roundtrip")
        per_call["app"].append(report["ms"] / report["count"])
        launch.stop()
        server.next_page = ""
        launch = Launch([bare, f"{ORIGIN}/roundtrip_bare.html", "--echo"])
        _, report = server.wait("roundtrip")
        per_call["bare"].append(report["ms"] / report["count"])
        launch.stop()
    a, b = statistics.median(per_call["app"]), statistics.median(per_call["bare"])
    print(f"round trip per call        app {a * 1000:7.1f} us   bare {b * 1000:7.1f} us   ratio {a / b:.3f}")


def permissions(build):
    subprocess.run([str(build / "bench" / "permission_bench"), "--benchmark_min_time=0.2"], check=True)


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else "all"
    app = str(build / "bench" / "kelvadore_bench_app")
    bare = str(build / "bench" / "bare_webview")
    server = Server()
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if only in ("all", "startup"):
            startup(server, app, bare, runs)
        if only in ("all", "download"):
            download(server, app, max(1, runs // 2))
        if only in ("all", "roundtrip"):
            round_trip(server, app, bare, runs)
        if only in ("all", "permissions"):
            permissions(build)
    finally:
        wm.terminate()
        server.http.shutdown()


if __name__ == "__main__":
    main()
