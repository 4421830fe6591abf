"""The main window's place, size, maximized and full-screen state survive a restart, and a second
launch brings the running window to the front instead of starting another instance."""

import json
import os
import signal
import subprocess
import sys
import time

from harness import FileWatch, Session, check, wait_until, wm_state

IDENTIFIER = os.environ.get("KELVADORE_GUI_TEST_IDENTIFIER", "com.marrowfen.tindra.desktop")
# The single-instance socket is named from the identifier, with '.' and '-' made '_'.
SOCKET = "/tmp/" + IDENTIFIER.replace(".", "_").replace("-", "_") + "_si.sock"



def store_path(session):
    return session.home / "data" / IDENTIFIER / "app_data.json"


def read_store(session):
    text = store_path(session).read_text()
    data = json.loads(text)
    # The file's own layout: two-space indent, members sorted, no final newline.
    check(text == json.dumps(data, indent=2, sort_keys=True, ensure_ascii=False), text)
    return data


def close_and_wait(session, process, window):
    session.close(window)
    out, err = process.communicate(timeout=30)
    check(process.returncode == 0, f"exit status {process.returncode}: {err}")


def persistence(app):
    with Session() as session:
        watch = FileWatch(store_path(session).parent, "app_data.json")

        process = session.launch(app)
        window = session.window()
        first = session.geometry(window)
        check(not store_path(session).exists(), "nothing is written at start")

        subprocess.run(["xdotool", "windowsize", "--sync", window, "900", "700"], check=True)
        for step in range(10):
            subprocess.run(["xdotool", "windowmove", window, str(200 + 10 * step), "150"], check=True)
        check(watch.wait() == 1, f"a burst of changes is saved once, got {watch.count}")
        data = read_store(session)
        check(data["window_size"] == {"height": 700, "width": 900}, data)
        check(data["maximized"] is False and data["fullscreen"] is False, data)
        placed = session.geometry(window)
        check(data["window_position"]["x"] > 0 and data["window_position"]["y"] > 0, data)
        close_and_wait(session, process, window)

        # A restart puts the window back where it was, at the same size.
        process = session.launch(app)
        window = session.window()
        again = session.geometry(window)
        check(again == placed, f"restored {again}, left at {placed} (first start {first})")

        # Maximized comes back, and the normal size is kept for later.
        subprocess.run(["wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz"], check=True)
        wait_until(lambda: "MAXIMIZED" in wm_state(window), what="maximize")
        watch.wait()
        data = read_store(session)
        check(data["maximized"] is True and data["window_size"] == {"height": 700, "width": 900}, data)
        close_and_wait(session, process, window)
        watch.wait(timeout=2)  # the exit save

        process = session.launch(app)
        window = session.window()
        wait_until(lambda: "MAXIMIZED" in wm_state(window), what="restored maximized state")
        subprocess.run(["wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz"], check=True)
        wait_until(lambda: "MAXIMIZED" not in wm_state(window), what="unmaximize")
        watch.wait()
        check(read_store(session)["maximized"] is False, read_store(session))

        # Full screen comes back too.
        subprocess.run(["wmctrl", "-i", "-r", window, "-b", "add,fullscreen"], check=True)
        wait_until(lambda: "FULLSCREEN" in wm_state(window), what="full screen")
        watch.wait()
        check(read_store(session)["fullscreen"] is True, read_store(session))
        close_and_wait(session, process, window)
        watch.wait(timeout=2)

        process = session.launch(app)
        window = session.window()
        wait_until(lambda: "FULLSCREEN" in wm_state(window), what="restored full screen")
        close_and_wait(session, process, window)
        watch.wait(timeout=2)

        # A file of garbage gives a centered window at the configured size, and is replaced at
        # the first save by what was set since.
        store_path(session).write_text("this is { not json")
        process = session.launch(app)
        window = session.window()
        geometry = session.geometry(window)
        check((geometry["WIDTH"], geometry["HEIGHT"]) == (800, 600), geometry)
        check(abs(geometry["X"] + 400 - 960) <= 16, geometry)
        check(store_path(session).read_text() == "this is { not json", "untouched until a save")
        subprocess.run(["xdotool", "windowmove", window, "300", "200"], check=True)
        watch.wait()
        data = read_store(session)
        check(set(data) <= {"window_position", "window_size", "maximized", "fullscreen"}, data)
        check("window_position" in data, data)
        close_and_wait(session, process, window)
        watch.close()
    print("persistence: ok")


def second_launch(app):
    with Session() as session:
        first = session.launch(app)
        window = session.window()

        started = time.monotonic()
        second = session.launch(app)
        out, err = second.communicate(timeout=10)
        took = time.monotonic() - started
        check(second.returncode == 0 and out == "" and err == "", (second.returncode, out, err))
        check(took < 1.0, f"a second launch took {took:.2f} s")
        check(session.windows() == [window], "one window")

        # A minimized window comes back to the front.
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True)
        wait_until(lambda: "HIDDEN" in wm_state(window), what="minimize")
        third = session.launch(app)
        check(third.wait(timeout=10) == 0, "third launch")
        wait_until(lambda: "HIDDEN" not in wm_state(window), what="unminimize")
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        check(active == window, f"active {active}, main {window}")

        # A killed instance leaves its socket behind; the next launch recovers it.
        first.send_signal(signal.SIGKILL)
        first.wait()
        check(os.path.exists(SOCKET), "stale socket file left behind")
        wait_until(lambda: session.windows() == [], what="the killed instance's window to go")
        recovered = session.launch(app)
        window = session.window()
        check(recovered.poll() is None, "the launch after a kill became the instance")
        recovered.send_signal(signal.SIGKILL)
        recovered.wait()
        wait_until(lambda: session.windows() == [], what="window gone")

        # Of ten launches at once exactly one stays.
        launches = [session.launch(app) for _ in range(10)]
        wait_until(lambda: sum(p.poll() is not None for p in launches) == 9, timeout=30,
                   what="nine launches to hand over")
        check(all(p.returncode == 0 for p in launches if p.poll() is not None), "hand-overs exit 0")
        window = session.window()
        check(session.windows() == [window], "one window")
        survivor = next(p for p in launches if p.poll() is None)
        close_and_wait(session, survivor, window)
        check(not os.path.exists(SOCKET), "the socket is removed at exit")
    print("second launch: ok")


if __name__ == "__main__":
    {"persistence": persistence, "second-launch": second_launch}[sys.argv[1]](sys.argv[2])
