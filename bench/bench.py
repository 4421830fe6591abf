"""Benchmarks of the application against the floor this platform allows: a bare GTK window with a
WebKitGTK web view of the same size (800x600), built from bench/bare_webview.cpp.

Every comparison is paired: each round runs the application and the bare program once, in an
order drawn from a seeded random generator (the seed is printed), and the ratio of the two runs
of a round is one sample. A figure is the median of those ratios with its spread (p25-p75,
min-max), so a slow minute of the machine hits both sides of a pair instead of one side.

  exec        process start to exit without a display: loading and initialising the libraries
  start       process start to the first script of the start page, served on 127.0.0.1 (remote)
              or by the program itself (local); the CPU time the process tree (web processes
              included) has used by then, which a busy machine disturbs less; and the resident
              memory of the process tree once the page has loaded
  roundtrip   page-to-native round trip of get_exe_dir and find_port, p50 and p99 per run,
              against each bare mechanism: a script message answered by a function call or by
              evaluating a script, and a script message with a reply
  download    download_file of 1 GiB from a local server with no listening page and with one,
              against `curl -o` of the same body
  permissions building the whole application context, and the permission check of a local and
              a remote call against a bare map lookup of the same command (Google Benchmark;
              not paired)

Usage: bench.py <build-dir> [--pairs N] [--seed S] [--calls N]
                [--only exec,start,roundtrip,download,permissions]"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

FRONTEND = Path(__file__).resolve().parent / "frontend"
SOCKET = "/tmp/com_marrowfen_tindra_bench_si.sock"
BIG = Path("/dev/shm/kelvadore-bench-1g")
BIG_SIZE = 1 << 30


class Server:
    """Serves the benchmark pages and the 1 GiB body, and collects what the pages report."""

    def __init__(self, port):
        self.origin = f"http://127.0.0.1:{port}"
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
                    self.wfile.flush()
                    with open(BIG, "rb") as body:
                        os.sendfile(self.connection.fileno(), body.fileno(), 0, BIG_SIZE)
                    return
                file = FRONTEND / path.lstrip("/")
                if "/" in path.lstrip("/") or not file.is_file():
                    return self._send(404)
                kind = "text/javascript" if file.suffix == ".js" else "text/html; charset=utf-8"
                self._send(200, file.read_bytes(), kind)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = json.loads(self.rfile.read(length) or b"null")
                with server.condition:
                    server.reports[self.path.removeprefix("/report/")] = (time.time(), data)
                    server.condition.notify_all()
                self._send(204)

        class QuietServer(ThreadingHTTPServer):
            daemon_threads = True

            # A program killed between runs drops its connections; that is expected here.
            def handle_error(self, request, client_address):
                pass

        self.http = QuietServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def clear(self):
        with self.condition:
            self.reports.clear()

    def wait(self, name, timeout=120):
        deadline = time.monotonic() + timeout
        with self.condition:
            while name not in self.reports:
                if not self.condition.wait(max(0, deadline - time.monotonic())):
                    raise RuntimeError(f"no '{name}' report within {timeout} s")
            return self.reports.pop(name)

    def has(self, name):
        with self.condition:
            return name in self.reports


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_memory_kib(root):
    """Resident and proportional set size of a process and all its descendants."""
    rss = pss = 0
    for pid in process_tree(root):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def tree_cpu_ms(root):
    """CPU time so far of the live threads of a process and all its descendants."""
    total = 0
    for pid in process_tree(root):
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                total += int(Path(f"/proc/{pid}/task/{task}/schedstat").read_text().split()[0])
        except OSError:
            pass
    return total / 1e6


def private_environment(home):
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_CONFIG_HOME=str(home / "config"))
    return env


class Launch:
    """One program run in a fresh home folder, killed with its whole process group."""

    def __init__(self, command, env_change=None):
        self.home = Path(tempfile.mkdtemp(prefix="kelvadore-bench-"))
        env = private_environment(self.home)
        if env_change:
            env_change(env)
        self.started = time.time()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)


# ---- statistics ----

def quantile(values, q):
    ordered = sorted(values)
    position = (len(ordered) - 1) * q
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def spread(ratios):
    return (f"median {statistics.median(ratios):.3f} (p25-p75 {quantile(ratios, 0.25):.3f}-"
            f"{quantile(ratios, 0.75):.3f}, min-max {min(ratios):.3f}-{max(ratios):.3f}, "
            f"{len(ratios)} pairs)")


def report(title, unit, app, bare, ratios, app_name="app", bare_name="bare"):
    print(f"{title}: {app_name} {statistics.median(app):.1f} {unit}, {bare_name} "
          f"{statistics.median(bare):.1f} {unit}; {app_name}/{bare_name} {spread(ratios)}",
          flush=True)


def paired(rng, pairs, runs):
    """Runs each named program once per round, in a random order; returns one dict per round."""
    rounds = []
    for _ in range(pairs):
        order = list(runs.items())
        rng.shuffle(order)
        rounds.append({name: run() for name, run in order})
    return rounds


# ---- exec ----

def exec_to_exit(command):
    home = Path(tempfile.mkdtemp(prefix="kelvadore-bench-"))
    env = private_environment(home)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    started = time.perf_counter()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = (time.perf_counter() - started) * 1000
    shutil.rmtree(home, ignore_errors=True)
    return took


def libraries(executable):
    out = subprocess.run(["ldd", executable], capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if "=>" in line or line.strip().startswith("/")}


def bench_exec(programs, rng, pairs):
    app, bare = programs["app"], programs["bare"]
    for _ in range(3):  # warm the page cache
        exec_to_exit([app])
        exec_to_exit([bare, "about:blank"])
    rounds = paired(rng, pairs, {"app": lambda: exec_to_exit([app]),
                                 "bare": lambda: exec_to_exit([bare, "about:blank"])})
    report("exec to exit without a display", "ms", [r["app"] for r in rounds],
           [r["bare"] for r in rounds], [r["app"] / r["bare"] for r in rounds])
    extra = sorted(libraries(app) - libraries(bare))
    print(f"  libraries linked: app {len(libraries(app))}, bare {len(libraries(bare))}; "
          f"only in the app: {', '.join(extra) or 'none'}")
    exported = subprocess.run(["nm", "-D", "--defined-only", app], capture_output=True,
                              text=True).stdout.count("\n")
    print(f"  executable size {os.path.getsize(app) / 1e6:.2f} MB, {exported} exported symbols")


# ---- start-up ----

def start_once(server, command):
    server.clear()
    server.next_page = ""
    launch = Launch(command)
    try:
        _, first = server.wait("first-script")
        cpu = tree_cpu_ms(launch.process.pid)
        server.wait("loaded")
        time.sleep(1.0)  # let the web process settle after the load
        rss, pss = tree_memory_kib(launch.process.pid)
        return {"first": first["at"] - launch.started * 1000, "cpu": cpu, "rss": rss / 1024,
                "pss": pss / 1024}
    finally:
        launch.stop()


def bench_start(server, programs, rng, pairs):
    origin = server.origin
    cases = {
        "remote": ([programs["app"]], [programs["bare"], f"{origin}/start.html"]),
        "local": ([programs["local_app"]],
                  [programs["bare"], f"bare://localhost/start.html?server={origin}", "--scheme",
                   str(FRONTEND)]),
    }
    for kind, (app, bare) in cases.items():
        start_once(server, app)
        start_once(server, bare)
        rounds = paired(rng, pairs, {"app": lambda: start_once(server, app),
                                     "bare": lambda: start_once(server, bare)})
        report(f"start-up to first script, {kind} start page", "ms", [r["app"]["first"] for r in rounds],
               [r["bare"]["first"] for r in rounds],
               [r["app"]["first"] / r["bare"]["first"] for r in rounds])
        report(f"  CPU time to first script, {kind} start page (process tree)", "ms",
               [r["app"]["cpu"] for r in rounds], [r["bare"]["cpu"] for r in rounds],
               [r["app"]["cpu"] / r["bare"]["cpu"] for r in rounds])
        for measure, name in (("rss", "resident memory"), ("pss", "proportional memory")):
            report(f"  {name} once loaded, {kind} start page (process tree)", "MiB",
                   [r["app"][measure] for r in rounds], [r["bare"][measure] for r in rounds],
                   [r["app"][measure] / r["bare"][measure] for r in rounds])


# ---- round trip ----

def roundtrip_once(server, command, next_page=""):
    server.clear()
    server.next_page = next_page
    launch = Launch(command)
    try:
        _, times = server.wait("roundtrip", timeout=300)
        return {name: {"p50": quantile(values, 0.5) * 1000, "p99": quantile(values, 0.99) * 1000}
                for name, values in times.items()}
    finally:
        launch.stop()


def bench_roundtrip(server, programs, rng, pairs, calls):
    origin = server.origin
    app = lambda: roundtrip_once(server, [programs["local_app"]],
                                 f"tindra://localhost/roundtrip.html?server={origin}&count={calls}")
    bare = lambda: roundtrip_once(server, [programs["bare"],
                                           f"bare://localhost/roundtrip_bare.html?server={origin}&count={calls}",
                                           "--echo", "--scheme", str(FRONTEND)])
    rounds = paired(rng, pairs, {"app": app, "bare": bare})
    commands = list(rounds[0]["app"])
    mechanisms = list(rounds[0]["bare"])
    for percentile in ("p50", "p99"):
        for mechanism in mechanisms:
            values = [r["bare"][mechanism][percentile] for r in rounds]
            print(f"bare round trip {percentile}, {mechanism}: {statistics.median(values):.1f} us "
                  f"(min-max {min(values):.1f}-{max(values):.1f})")
        fastest = min(mechanisms, key=lambda m: statistics.median(r["bare"][m][percentile] for r in rounds))
        for command in commands:
            for mechanism in mechanisms:
                marker = " (fastest bare mechanism)" if mechanism == fastest else ""
                report(f"round trip {percentile}, {command} vs {mechanism}{marker}", "us",
                       [r["app"][command][percentile] for r in rounds],
                       [r["bare"][mechanism][percentile] for r in rounds],
                       [r["app"][command][percentile] / r["bare"][mechanism][percentile] for r in rounds])


# ---- download ----

def download_once(server, app, out_dir, listen):
    server.clear()
    server.next_page = (f"tindra://localhost/download.html?listen={listen}&url={server.origin}/big"
                        f"&dir={out_dir}&server={server.origin}")
    launch = Launch([app])
    peak = 0
    try:
        deadline = time.monotonic() + 300
        while not server.has("download"):
            if time.monotonic() > deadline:
                raise RuntimeError("the download did not finish")
            peak = max(peak, tree_memory_kib(launch.process.pid)[0])
            time.sleep(0.05)
        _, result = server.wait("download")
        if result["error"]:
            raise RuntimeError(result["error"])
        return {"seconds": result["ms"] / 1000, "events": result["events"],
                "deliveries": result["deliveries"], "ordered": result["ordered"],
                "complete": result["complete"], "peak": peak / 1024}
    finally:
        launch.stop()
        for file in out_dir.iterdir():
            file.unlink()


def curl_once(server, out_dir):
    target = out_dir / "curl.bin"
    started = time.perf_counter()
    subprocess.run(["curl", "-s", "-o", str(target), f"{server.origin}/big"], check=True)
    took = time.perf_counter() - started
    target.unlink()
    return {"seconds": took}


def bench_download(server, programs, rng, pairs):
    if not BIG.exists() or BIG.stat().st_size != BIG_SIZE:
        with open(BIG, "wb") as out:
            block = os.urandom(1 << 20)
            for _ in range(BIG_SIZE >> 20):
                out.write(block)
    out_dir = Path(tempfile.mkdtemp(prefix="kelvadore-bench-out-", dir="/dev/shm"))
    app = programs["local_app"]
    try:
        rounds = paired(rng, pairs, {"quiet": lambda: download_once(server, app, out_dir, 0),
                                     "listening": lambda: download_once(server, app, out_dir, 1),
                                     "curl": lambda: curl_once(server, out_dir)})
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    speed = lambda r, name: BIG_SIZE / (1 << 30) / r[name]["seconds"]
    for name in ("quiet", "listening", "curl"):
        values = [speed(r, name) for r in rounds]
        print(f"download 1 GiB, {name}: {statistics.median(values):.2f} GiB/s "
              f"(min-max {min(values):.2f}-{max(values):.2f})")
    print(f"  listening/quiet speed {spread([speed(r, 'listening') / speed(r, 'quiet') for r in rounds])}")
    for name in ("quiet", "listening"):
        print(f"  {name}/curl speed {spread([speed(r, name) / speed(r, 'curl') for r in rounds])}")
    events = [r["listening"]["events"] for r in rounds]
    intact = all(r["listening"]["ordered"] and r["listening"]["complete"] for r in rounds)
    print(f"  progress events per listening download: median {statistics.median(events):.0f} "
          f"(min-max {min(events)}-{max(events)}); all in order and complete: {intact}")
    deliveries = [r["listening"]["deliveries"] for r in rounds]
    print(f"  script calls that delivered them: median {statistics.median(deliveries):.0f} "
          f"(min-max {min(deliveries)}-{max(deliveries)})")
    for name in ("quiet", "listening"):
        peaks = [r[name]["peak"] for r in rounds]
        print(f"  peak resident memory while downloading, {name}: {statistics.median(peaks):.1f} MiB "
              f"(min-max {min(peaks):.1f}-{max(peaks):.1f}, process tree)")


def permissions(build):
    subprocess.run([str(build / "bench" / "permission_bench"), "--benchmark_min_time=0.2"], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--calls", type=int, default=1000, help="round trips per mechanism and run")
    parser.add_argument("--only", default="exec,start,roundtrip,download,permissions")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    cache = (build / "CMakeCache.txt").read_text()
    port = int(re.search(r"^KELVADORE_BENCH_PORT:STRING=(\d+)$", cache, re.M).group(1))
    programs = {"app": str(build / "bench" / "kelvadore_bench_app"),
                "local_app": str(build / "bench" / "kelvadore_bench_local_app"),
                "bare": str(build / "bench" / "bare_webview")}
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    print(f"seed {seed}, {args.pairs} pairs, {os.cpu_count()} cores, load average "
          f"{os.getloadavg()[0]:.2f}", flush=True)

    server = Server(port)
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    only = args.only.split(",")
    try:
        if "exec" in only:
            bench_exec(programs, rng, args.pairs)
        if "start" in only:
            bench_start(server, programs, rng, args.pairs)
        if "roundtrip" in only:
            bench_roundtrip(server, programs, rng, args.pairs, args.calls)
        if "download" in only:
            bench_download(server, programs, rng, args.pairs)
        if "permissions" in only:
            permissions(build)
    finally:
        wm.terminate()
        server.http.shutdown()
    print(f"load average at the end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
