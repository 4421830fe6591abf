"""Drives the real application under a private X display: serves the test pages on 127.0.0.1,
collects the results the pages post back, and controls the window with xdotool and wmctrl."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

PORT = int(os.environ.get("KELVADORE_GUI_TEST_PORT", "47811"))
PAGES = Path(__file__).resolve().parent.parent / "fixtures" / "pages"
DEMO_FILE = bytes(range(256)) * 4096  # 1 MiB


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Reports:
    def __init__(self):
        self._condition = threading.Condition()
        self._reports = {}

    def add(self, name, data):
        with self._condition:
            self._reports.setdefault(name, []).append(data)
            self._condition.notify_all()

    def wait(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        with self._condition:
            while name not in self._reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no '{name}' report within {timeout} s; have {list(self._reports)}")
                self._condition.wait(left)
            return self._reports[name][0]


class Values:
    """Named texts the test hands to its pages at /value/<name>; a request waits until the value
    is set."""

    def __init__(self):
        self._condition = threading.Condition()
        self._values = {}

    def set(self, name, value):
        with self._condition:
            self._values[name] = value
            self._condition.notify_all()

    def get(self, name, timeout=30):
        with self._condition:
            self._condition.wait_for(lambda: name in self._values, timeout)
            return self._values.get(name)


def make_handler(reports, values, start_page, remote_start=None):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _cors(self):
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")

        def do_OPTIONS(self):
            self.send_response(204)
            self._cors()
            self.end_headers()

        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/files/demo.bin":
                # Sent in pieces, so the download reports progress more than once.
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(DEMO_FILE)))
                self.end_headers()
                for start in range(0, len(DEMO_FILE), 65536):
                    self.wfile.write(DEMO_FILE[start:start + 65536])
                    self.wfile.flush()
                return
            if path.startswith("/value/"):
                value = values.get(path.removeprefix("/value/"))
                body = (value or "").encode()
                self.send_response(200 if value is not None else 404)
                self.send_header("Content-Type", "text/plain; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self._cors()
                self.end_headers()
                self.wfile.write(body)
                return
            if path == "/app" and remote_start:
                self.send_response(302)
                self.send_header("Location", "/" + remote_start)
                self.end_headers()
                return
            if path == "/app" and start_page:
                self.send_response(302)
                self.send_header("Location", "/go.html?to=" + start_page)
                self.end_headers()
                return
            name = "app.html" if path == "/app" else path.lstrip("/")
            file = PAGES / name
            if "/" in name or not file.is_file():
                self.send_response(404)
                self.end_headers()
                return
            body = file.read_bytes()
            self.send_response(200)
            kind = "text/javascript" if name.endswith(".js") else "text/html; charset=utf-8"
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            data = json.loads(self.rfile.read(length) or b"null")
            reports.add(self.path.removeprefix("/report/"), data)
            self.send_response(204)
            self._cors()
            self.end_headers()

    return Handler


class Session:
    """One test's world: a fresh home folder, a window manager and the page server."""

    def __init__(self, start=None, remote_start=None):
        """`start` names a local page (a path below tindra://localhost/) that the start page
        opens instead of the usual remote start page; `remote_start` names a page of the page
        server to start with instead."""
        self.reports = Reports()
        self.values = Values()
        self.home = Path(tempfile.mkdtemp(prefix="kelvadore-gui-"))
        self.env = dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                        XDG_CACHE_HOME=str(self.home / "cache"), XDG_CONFIG_HOME=str(self.home / "config"),
                        XDG_RUNTIME_DIR=str(self.home / "run"))
        (self.home / "run").mkdir(mode=0o700)
        # The user's download folder, as the XDG user-dirs file names it.
        (self.home / "config").mkdir()
        (self.home / "config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        (self.home / "Downloads").mkdir()
        # Lets the system opener "open" an address without a browser on the machine.
        self.env["BROWSER"] = "true"
        self.server = ThreadingHTTPServer(("127.0.0.1", PORT), make_handler(self.reports, self.values, start, remote_start))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes = []
        # A window mapped before the window manager runs gets moved when it is decorated later.
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0,
                   what="the window manager")

    def launch(self, executable):
        process = subprocess.Popen([executable], env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        return process

    def watch_stderr(self, process):
        """Reads the process's standard error as it comes; returns a function that waits for a
        line matching a regular expression and gives its match."""
        import re
        lines = []
        condition = threading.Condition()

        def read():
            for line in process.stderr:
                with condition:
                    lines.append(line)
                    condition.notify_all()

        threading.Thread(target=read, daemon=True).start()

        def wait_for(pattern, timeout=30):
            with condition:
                found = []
                condition.wait_for(lambda: found.extend(m for m in map(re.compile(pattern).search, lines) if m) or found,
                                   timeout)
                if not found:
                    raise AssertionError(f"no line matching {pattern!r} on standard error: {lines}")
                return found[0]

        return wait_for

    def window(self, timeout=30):
        """The application's visible window, once there is exactly one."""
        deadline = time.monotonic() + timeout
        while True:
            # A search can fail while another window is being destroyed; it is simply repeated.
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kelvadore$"],
                                   capture_output=True, text=True, timeout=timeout).stdout.split()
            if len(found) == 1:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError(f"expected one window, found {found}")
            time.sleep(0.05)

    def windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kelvadore$"],
                             capture_output=True, text=True).stdout
        return out.split()

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                             capture_output=True, text=True, check=True).stdout
        return {k: int(v) for k, v in (line.split("=") for line in out.split())
                if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def keys(self, window, *keys):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)

    def close(self, window):
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.communicate()
        self.wm.terminate()
        self.wm.wait()
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.home, ignore_errors=True)


class FileWatch:
    """Counts the times a file is replaced (renamed into place) in a folder, via inotify."""

    IN_MOVED_TO = 0x80
    IN_CLOSE_WRITE = 0x08

    def __init__(self, folder, name):
        import ctypes
        import ctypes.util
        self._libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        folder.mkdir(parents=True, exist_ok=True)
        self._libc.inotify_add_watch(self._fd, str(folder).encode(), self.IN_MOVED_TO | self.IN_CLOSE_WRITE)
        self._name = name.encode()
        self.count = 0

    def wait(self, quiet=1.0, timeout=10):
        """Waits for at least one replacement, then until `quiet` seconds pass without another;
        returns how many happened since the last call."""
        import select
        import struct
        deadline = time.monotonic() + timeout
        before = self.count
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            wait_for = min(left, quiet) if self.count > before else left
            ready, _, _ = select.select([self._fd], [], [], wait_for)
            if not ready:
                break
            data = os.read(self._fd, 65536)
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16: offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if name == self._name and mask & self.IN_MOVED_TO:
                    self.count += 1
        return self.count - before

    def close(self):
        os.close(self._fd)


def wm_state(window):
    out = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return out


def wait_until(condition, timeout=10, what="condition"):
    """Waits for an outside process (the window manager, X) to reach a state; these offer no
    event the test could block on from here."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)
