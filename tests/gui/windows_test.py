"""Windows and web views through the page API, from a local page and from a remote page on
127.0.0.1: what pages ask for happens on the X server, and what they read back is what the X
server shows."""

import json
import subprocess
import sys
import threading

from harness import PORT, Session, check, wait_until

PAGE = "windows.html"


class Driver:
    """Hands steps to the test page in the web view `label` and returns what it reports."""

    def __init__(self, session, label):
        self.session = session
        self.label = label
        self.count = 0
        session.reports.wait(f"{label}-ready")

    def send(self, **step):
        self.count += 1
        self.session.values.set(f"{self.label}-{self.count}", json.dumps(step))
        return f"{self.label}-{self.count}"

    def __call__(self, **step):
        return self.session.reports.wait(self.send(**step))

    def ok(self, **step):
        report = self(**step)
        check("error" not in report, f"{step}: {report}")
        return report["value"]

    def error(self, **step):
        report = self(**step)
        check("error" in report, f"{step} succeeded: {report}")
        return report["error"]


def collect_stderr(process):
    """Keeps the application's standard error as it comes; returns the list of lines and a function
    that waits for the end of the stream."""
    lines = []

    def read():
        for line in process.stderr:
            lines.append(line)
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return lines, lambda: reader.join(timeout=30)


def check_quiet(lines):
    """GTK and GLib report misuse (a wrong argument, a dead object, a bad cast) on standard error;
    none may appear. Other warnings depend on the machine (no system bus, no printers)."""
    noisy = [line for line in lines if "CRITICAL" in line or "GLib-GObject-WARNING" in line]
    check(not noisy, f"GTK or GLib complained: {noisy}")


def start(origin):
    if origin == "local":
        return Session(start=PAGE)
    return Session(remote_start=PAGE)


def page_url(origin):
    return f"tindra://localhost/{PAGE}" if origin == "local" else f"http://127.0.0.1:{PORT}/{PAGE}"


def xprop(window, name):
    return subprocess.run(["xprop", "-id", window, name], capture_output=True, text=True).stdout


def net_wm_state(window):
    return xprop(window, "_NET_WM_STATE")


def title_of(window):
    out = xprop(window, "_NET_WM_NAME")
    return json.loads(out.split("=", 1)[1].strip()) if "=" in out else None


def xwininfo(window):
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    info = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return info


def client_area(window):
    """The window's client area on the screen: x, y, width, height."""
    info = xwininfo(window)
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
            int(info["Width"]), int(info["Height"]))


def frame_extents(window):
    """Left, right, top, bottom of the window manager's frame."""
    out = xprop(window, "_NET_FRAME_EXTENTS")
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


MWM_ALL, MWM_MINIMIZE, MWM_MAXIMIZE, MWM_CLOSE = 0x1, 0x8, 0x10, 0x20


def mwm_offers(window, function):
    """Whether the window's Motif hints offer a window-manager function. With the "all" bit set,
    the other bits name the functions taken away."""
    out = xprop(window, "_MOTIF_WM_HINTS")
    if "=" not in out:
        return True
    flags, functions = (int(v, 16) for v in out.split("=", 1)[1].split(",")[:2])
    if not flags & 0x1:
        return True
    return not functions & function if functions & MWM_ALL else bool(functions & function)


def find_windows(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                         capture_output=True, text=True).stdout
    return out.split()


def size_of(value):
    return (value["width"], value["height"])


def position_of(value):
    return (value["x"], value["y"])


def window_test(app, origin):
    with start(origin) as session:
        process = session.launch(app)
        stderr, stderr_closed = collect_stderr(process)
        xid = session.window()
        main = Driver(session, "main")

        # The page knows its window and web view by the labels native code gave them.
        check(main.ok(member="window", method="getCurrentWindow") == {"window": "main"}, "current window")
        check(main.ok(member="webview", method="getCurrentWebview") == {"webview": "main", "windowLabel": "main"},
              "current web view")
        check(main.ok(member="window", method="getAllWindows") == [{"window": "main"}], "all windows")

        # Title.
        check(main.ok(window=None, method="title") == "Kelvadore", "title")
        main.ok(window=None, method="setTitle", args=["Fenêtre \u2713 \"quoted\""])
        wait_until(lambda: title_of(xid) == "Fenêtre \u2713 \"quoted\"", what="the new title")
        check(main.ok(window=None, method="title") == "Fenêtre \u2713 \"quoted\"", "title read back")

        # Size: physical, logical (tagged, and the dpi type), read back as the X server has it.
        for size, expected in [({"width": 640, "height": 480}, (640, 480)),
                               ({"type": "Logical", "width": 700, "height": 500}, (700, 500)),
                               ({"$dpi": "LogicalSize", "args": [720, 540]}, (720, 540))]:
            main.ok(window=None, method="setSize", args=[size])
            wait_until(lambda: client_area(xid)[2:] == expected, what=f"size {expected}")
            check(size_of(main.ok(window=None, method="innerSize")) == expected, f"inner size {expected}")
        left, right, top, bottom = frame_extents(xid)
        check(size_of(main.ok(window=None, method="outerSize")) == (720 + left + right, 540 + top + bottom),
              "outer size includes the frame")

        # Position: the outer position is the frame's corner, the inner one the client area's.
        main.ok(window=None, method="setPosition", args=[{"x": 200, "y": 150}])
        wait_until(lambda: client_area(xid)[:2] == (200 + left, 150 + top), what="the new position")
        check(position_of(main.ok(window=None, method="outerPosition")) == (200, 150), "outer position")
        check(position_of(main.ok(window=None, method="innerPosition")) == (200 + left, 150 + top),
              "inner position")
        main.ok(window=None, method="setPosition", args=[{"type": "Logical", "x": 260, "y": 170}])
        wait_until(lambda: client_area(xid)[:2] == (260 + left, 170 + top), what="the logical position")

        # Centred on the screen's work area.
        main.ok(window=None, method="center")
        outer = (720 + left + right, 540 + top + bottom)
        wait_until(lambda: abs(client_area(xid)[0] - left - (1920 - outer[0]) // 2) <= 1
                   and abs(client_area(xid)[1] - top - (1080 - outer[1]) // 2) <= 1, what="a centred window")

        # Maximized and back.
        check(main.ok(window=None, method="isMaximized") is False, "not maximized")
        main.ok(window=None, method="maximize")
        wait_until(lambda: "MAXIMIZED_VERT" in net_wm_state(xid) and "MAXIMIZED_HORZ" in net_wm_state(xid),
                   what="maximized")
        check(main.ok(window=None, method="isMaximized") is True, "maximized")
        check(size_of(main.ok(window=None, method="innerSize")) == client_area(xid)[2:], "maximized size")
        main.ok(window=None, method="unmaximize")
        wait_until(lambda: "MAXIMIZED" not in net_wm_state(xid), what="unmaximized")
        check(main.ok(window=None, method="isMaximized") is False, "unmaximized")
        wait_until(lambda: client_area(xid)[2:] == (720, 540), what="the size before maximizing")
        main.ok(window=None, method="toggleMaximize")
        wait_until(lambda: "MAXIMIZED_VERT" in net_wm_state(xid), what="toggled to maximized")
        main.ok(window=None, method="internalToggleMaximize")
        wait_until(lambda: "MAXIMIZED" not in net_wm_state(xid), what="toggled back")

        # Full screen and back.
        main.ok(window=None, method="setFullscreen", args=[True])
        wait_until(lambda: "FULLSCREEN" in net_wm_state(xid), what="full screen")
        check(main.ok(window=None, method="isFullscreen") is True, "full screen")
        wait_until(lambda: client_area(xid) == (0, 0, 1920, 1080), what="the whole screen")
        check(size_of(main.ok(window=None, method="innerSize")) == (1920, 1080), "full-screen size")
        main.ok(window=None, method="setFullscreen", args=[False])
        wait_until(lambda: "FULLSCREEN" not in net_wm_state(xid), what="left full screen")
        check(main.ok(window=None, method="isFullscreen") is False, "not full screen")

        # Minimized and back.
        main.ok(window=None, method="minimize")
        wait_until(lambda: "HIDDEN" in net_wm_state(xid), what="minimized")
        check(main.ok(window=None, method="isMinimized") is True, "minimized")
        main.ok(window=None, method="unminimize")
        wait_until(lambda: "HIDDEN" not in net_wm_state(xid), what="unminimized")
        check(main.ok(window=None, method="isMinimized") is False, "unminimized")

        # Hidden and shown.
        main.ok(window=None, method="hide")
        wait_until(lambda: xwininfo(xid).get("Map State") == "IsUnMapped", what="hidden")
        check(main.ok(window=None, method="isVisible") is False, "hidden")
        main.ok(window=None, method="show")
        wait_until(lambda: xwininfo(xid).get("Map State") == "IsViewable", what="shown")
        check(main.ok(window=None, method="isVisible") is True, "shown")
        main.ok(window=None, method="setFocus")

        # Always on top.
        main.ok(window=None, method="setAlwaysOnTop", args=[True])
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in net_wm_state(xid), what="kept above")
        check(main.ok(window=None, method="isAlwaysOnTop") is True, "always on top")
        main.ok(window=None, method="setAlwaysOnTop", args=[False])
        wait_until(lambda: "_NET_WM_STATE_ABOVE" not in net_wm_state(xid), what="ordinary stacking")

        # The window manager is told what the window offers: resizing through the size hints,
        # the rest through the Motif hints (which Openbox itself ignores).
        def resizable_to_wm():
            return "_NET_WM_ACTION_RESIZE" in xprop(xid, "_NET_WM_ALLOWED_ACTIONS")

        def offered(function):
            return lambda: mwm_offers(xid, function)
        for setter, query, told in [("setMaximizable", "isMaximizable", offered(MWM_MAXIMIZE)),
                                    ("setMinimizable", "isMinimizable", offered(MWM_MINIMIZE)),
                                    ("setClosable", "isClosable", offered(MWM_CLOSE)),
                                    ("setResizable", "isResizable", resizable_to_wm)]:
            check(main.ok(window=None, method=query) is True, query)
            main.ok(window=None, method=setter, args=[False])
            wait_until(lambda: not told(), what=f"{setter}(false) reaching the window manager")
            check(main.ok(window=None, method=query) is False, f"{query} after {setter}(false)")
            main.ok(window=None, method=setter, args=[True])
            wait_until(told, what=f"{setter}(true) reaching the window manager")
            check(main.ok(window=None, method=query) is True, f"{query} after {setter}(true)")
        # A window the user cannot resize keeps its size, and the page can still resize it.
        main.ok(window=None, method="setResizable", args=[False])
        wait_until(lambda: not resizable_to_wm(), what="a fixed size")
        main.ok(window=None, method="setSize", args=[{"width": 650, "height": 450}])
        wait_until(lambda: client_area(xid)[2:] == (650, 450), what="a fixed window resized")
        main.ok(window=None, method="setResizable", args=[True])
        wait_until(resizable_to_wm, what="a resizable window")
        check(client_area(xid)[2:] == (650, 450), f"size after setResizable: {client_area(xid)}")
        main.ok(window=None, method="setSize", args=[{"width": 720, "height": 540}])
        wait_until(lambda: client_area(xid)[2:] == (720, 540), what="720 x 540")
        check(main.ok(window=None, method="isDecorated") is True, "decorated")
        check(main.ok(window=None, method="isEnabled") is True, "enabled")
        wait_until(lambda: main.ok(window=None, method="isFocused") is True, what="focus")

        # An image of the page as the window's icon.
        if main.ok(iconOf=[16, 16]) == "set":
            wait_until(lambda: "Icon (16 x 16)" in xprop(xid, "_NET_WM_ICON"), what="the 16 x 16 icon")
        else:
            print("no image member in the page API yet: the icon from an image is not checked")

        # Monitors, scale, theme and the pointer.
        monitor = {"name": main.ok(window=None, method="currentMonitor")["name"],
                   "position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080},
                   "scaleFactor": 1, "workArea": {"position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080}}}

        def same_monitor(value):
            return (value["name"] == monitor["name"] and position_of(value["position"]) == (0, 0)
                    and size_of(value["size"]) == (1920, 1080) and value["scaleFactor"] == 1
                    and size_of(value["workArea"]["size"]) == (1920, 1080))
        check(same_monitor(main.ok(window=None, method="currentMonitor")), "current monitor")
        check(same_monitor(main.ok(window=None, method="primaryMonitor")), "primary monitor")
        monitors = main.ok(member="window", method="availableMonitors")
        check(len(monitors) == 1 and same_monitor(monitors[0]), f"monitors {monitors}")
        check(same_monitor(main.ok(member="window", method="monitorFromPoint", args=[1919, 1079])), "monitor at a point")
        check(main.ok(member="window", method="monitorFromPoint", args=[1920, 10]) is None, "no monitor there")
        check(main.ok(window=None, method="scaleFactor") == 1, "scale factor")
        check(main.ok(window=None, method="theme") == "light", "theme")
        main.ok(member="app", method="setTheme", args=["dark"])
        check(main.ok(window=None, method="theme") == "dark", "the application's dark theme")
        main.ok(member="app", method="setTheme", args=[None])
        check(main.ok(window=None, method="theme") == "light", "the system's theme again")
        subprocess.run(["xdotool", "mousemove", "321", "234"], check=True)
        check(position_of(main.ok(member="window", method="cursorPosition")) == (321, 234), "cursor position")

        # Moving the window with the pointer, from a press in the page.
        x, y, width, height = client_area(xid)
        check(main.error(window=None, method="startDragging")
              == "plugin:window|start_dragging: no pointer button is pressed; start a drag from a press",
              "dragging without a press")
        main.ok(dragOnPress=True)
        subprocess.run(["xdotool", "mousemove", str(x + 300), str(y + 300), "mousedown", "1"], check=True)
        drag = session.reports.wait("main-drag")
        check(drag == {"value": None}, f"drag: {drag}")
        subprocess.run(["xdotool", "mousemove", str(x + 400), str(y + 350)], check=True)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        wait_until(lambda: client_area(xid)[:2] == (x + 100, y + 50), what="the window moved by the pointer")

        # The window's own web view fills its web-view area (below the menu bar).
        webview_size = main.ok(webview=None, method="size")
        check(webview_size["width"] == 720 and 0 < webview_size["height"] < 540, f"web view size {webview_size}")
        check(position_of(main.ok(webview=None, method="position")) == (0, 0), "web view position")
        check(main.ok(size=True) == [720, webview_size["height"]], "the page's viewport")
        check(main.error(webview=None, method="setSize", args=[{"width": 10, "height": 10}])
              == "plugin:webview|set_webview_size: a window's own web view fills the window; resize the window instead",
              "own web view size")
        main.ok(webview=None, method="setZoom", args=[2])
        check(main.ok(viewport=[360, webview_size["height"] // 2]) == [360, webview_size["height"] // 2], "zoomed")
        main.ok(webview=None, method="setZoom", args=[1])
        main.ok(webview=None, method="setFocus")
        main.ok(webview=None, method="setBackgroundColor", args=["#336699cc"])
        main.ok(webview=None, method="setBackgroundColor", args=[[10, 20, 30]])
        main.ok(webview=None, method="setBackgroundColor", args=[None])

        # Printing shows the dialog and answers while it is open.
        main.ok(webview=None, method="print")
        wait_until(lambda: len(find_windows("^Print$")) == 1, what="the print dialog")
        subprocess.run(["wmctrl", "-c", "Print"], check=True)
        wait_until(lambda: find_windows("^Print$") == [], what="the print dialog closed")

        # Browsing data: a cookie of the remote page is gone once cleared.
        if origin == "remote":
            check("flavour=oat" in main.ok(cookie="flavour=oat; max-age=3600"), "cookie set")
        main.ok(webview=None, method="clearAllBrowsingData")
        if origin == "remote":
            check(main.ok(cookie="") == "", "cookies cleared")

        # Refusals, each with a text that says what and why.
        for step, expected in [
            ({"invoke": "plugin:window|set_badge_count", "args": {"label": "main", "count": 3}},
             "Command plugin:window|set_badge_count not allowed by ACL"),
            ({"window": None, "method": "activityName"},
             "plugin:window|activity_name: not available on Linux: windows have no Android activity"),
            ({"window": None, "method": "sceneIdentifier"},
             "plugin:window|scene_identifier: not available on Linux: windows have no iOS scene"),
            ({"webview": None, "method": "internalToggleDevtools"},
             "plugin:webview|internal_toggle_devtools: developer tools are disabled in this web view"),
            ({"window": "nowhere", "method": "title"}, 'plugin:window|title: window "nowhere" not found'),
            ({"window": None, "method": "setIcon", "args": [9999]},
             "plugin:window|set_icon: resource id 9999 is invalid"),
            ({"window": None, "method": "setSize", "args": ["big"]},
             "invalid args `value` for command `set_size`: expected a size: {width, height}"),
            ({"window": None, "method": "setSize", "args": [{"type": "Huge", "width": 1, "height": 1}]},
             'invalid args `value` for command `set_size`: unknown unit "Huge": expected "Physical" or "Logical"'),
            ({"window": None, "method": "setSize", "args": [{"width": -5, "height": 1}]},
             'invalid args `value` for command `set_size`: "width" is out of range'),
            ({"webview": None, "method": "setZoom", "args": [0]},
             "invalid args `value` for command `set_webview_zoom`: the zoom factor must be a positive number"),
            ({"webview": None, "method": "setBackgroundColor", "args": ["teal"]},
             'invalid args `value` for command `set_webview_background_color`: invalid color "teal": '
             "expected #rgb, #rgba, #rrggbb or #rrggbbaa"),
        ]:
            error = main.error(**step)
            check(error == expected, f"{step}: {error!r}")

        # Closing the last window ends the application.
        main.send(window=None, method="close")
        process.wait(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}")
        stderr_closed()
        check_quiet(stderr)
    print(f"windows ({origin}): ok")


def multi_test(app, origin):
    url = page_url(origin)
    with start(origin) as session:
        process = session.launch(app)
        stderr, stderr_closed = collect_stderr(process)
        session.window()
        main = Driver(session, "main")

        # A second window, made by the page, gets the page API under its own label.
        created = main.ok(member="webviewWindow", method="create",
                          args=["second", {"url": url, "title": "Second", "width": 500, "height": 400,
                                           "x": 100, "y": 120}])
        check(created == {"window": "second"}, f"created {created}")
        second = Driver(session, "second")
        check(session.reports.wait("second-ready")["url"] == url, "the second window's page")
        check(second.ok(member="window", method="getCurrentWindow") == {"window": "second"}, "second's label")
        found = find_windows("^Second$")
        check(len(found) == 1, f"second window {found}")
        second_xid = found[0]
        left, _, top, _ = frame_extents(second_xid)
        check(client_area(second_xid) == (100 + left, 120 + top, 500, 400), f"second at {client_area(second_xid)}")
        check(size_of(second.ok(window=None, method="innerSize")) == (500, 400), "second's size")
        # The same table decides for the second window.
        check(second.error(invoke="plugin:window|set_badge_count", args={"label": "second", "count": 1})
              == "Command plugin:window|set_badge_count not allowed by ACL", "second window refusal")

        # An event from the first window to the second, and the second's answer.
        second.ok(listen="ping", reply="pong")
        main.ok(listen="pong")
        main.ok(member="event", method="emitTo", args=["second", "ping", {"from": "main", "n": 1}])
        check(session.reports.wait("second-event-ping") == {"from": "main", "n": 1}, "ping")
        pong = session.reports.wait("main-event-pong")
        check(pong == {"from": "second", "got": {"from": "main", "n": 1}}, f"pong {pong}")

        # A child web view over the main window's own.
        main.ok(member="webview", method="create",
                args=["main", "child", {"url": url, "x": 10, "y": 20, "width": 300, "height": 200}])
        child = Driver(session, "child")
        check(child.ok(member="window", method="getCurrentWindow") == {"window": "main"}, "child's window")
        check(child.ok(member="webview", method="getCurrentWebview") == {"webview": "child", "windowLabel": "main"},
              "child's labels")
        check(position_of(child.ok(webview=None, method="position")) == (10, 20), "child position")
        check(size_of(child.ok(webview=None, method="size")) == (300, 200), "child size")
        check(child.ok(viewport=[300, 200]) == [300, 200], "the child's viewport")
        child.ok(webview=None, method="setPosition", args=[{"x": 30, "y": 40}])
        child.ok(webview=None, method="setSize", args=[{"type": "Logical", "width": 320, "height": 240}])
        check(position_of(main.ok(webview="child", method="position")) == (30, 40), "child moved")
        check(size_of(main.ok(webview="child", method="size")) == (320, 240), "child resized")
        check(child.ok(viewport=[320, 240]) == [320, 240], "the child's viewport after resizing")
        # Labels are one namespace.
        check(main.error(member="webview", method="create", args=["main", "second", {"url": url}])
              == 'plugin:webview|create_webview: a web view labelled "second" already exists', "taken label")
        check(main.error(member="webviewWindow", method="create", args=["second", {"url": url}])
              == 'plugin:webview|create_webview_window: a window labelled "second" already exists', "taken label")
        check(main.error(member="webviewWindow", method="create", args=["bad label", {"url": url}])
              == 'plugin:webview|create_webview_window: invalid label "bad label": '
                 'use letters, digits, "-", "/", ":" and "_"', "invalid label")
        check(main.error(member="webviewWindow", method="create", args=["third", {"url": "javascript:alert(1)"}])
              == "invalid args `options` for command `create_webview_window`: web views cannot load javascript addresses",
              "javascript address")

        check(main.error(member="webviewWindow", method="create", args=["third", {"url": url, "parent": "nope"}])
              == 'plugin:webview|create_webview_window: parent window "nope" not found', "missing parent")
        windows = main.ok(member="window", method="getAllWindows")
        check(windows == [{"window": "main"}, {"window": "second"}], f"windows {windows}")
        webviews = main.ok(member="webview", method="getAllWebviews")
        check(webviews == [{"webview": "child", "windowLabel": "main"}, {"webview": "main", "windowLabel": "main"},
                           {"webview": "second", "windowLabel": "second"}], f"web views {webviews}")
        check(main.ok(member="webviewWindow", method="getAllWebviewWindows") == [{"window": "main"}, {"window": "second"}],
              "web-view windows")

        # A window without a web view of its own, and a web view placed in it.
        main.ok(member="window", method="create", args=["tools", {"title": "Tools", "width": 300, "height": 200}])
        wait_until(lambda: len(find_windows("^Tools$")) == 1, what="the tools window")
        main.ok(member="webview", method="create",
                args=["tools", "toolsview", {"url": url, "width": 300, "height": 200}])
        tools = Driver(session, "toolsview")
        check(tools.ok(member="window", method="getCurrentWindow") == {"window": "tools"}, "tools view's window")

        # The page closes the second window; it goes, and everything else goes on.
        main.ok(window="second", method="close")
        wait_until(lambda: find_windows("^Second$") == [], what="the second window gone")
        check(main.ok(member="window", method="getAllWindows") == [{"window": "main"}, {"window": "tools"}],
              "windows after closing")
        check(main.error(window="second", method="title") == 'plugin:window|title: window "second" not found',
              "closed window")

        # The main window's page closes its own window; the tools window keeps the application.
        main.send(window=None, method="destroy")
        wait_until(lambda: find_windows("^Kelvadore$") == [], what="the main window gone")
        check(process.poll() is None, "the application ended with a window left")
        check(tools.ok(member="window", method="getAllWindows") == [{"window": "tools"}], "windows left")
        check(tools.ok(member="webview", method="getAllWebviews") == [{"webview": "toolsview", "windowLabel": "tools"}],
              "web views left")

        tools.send(window=None, method="close")
        process.wait(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}")
        stderr_closed()
        check_quiet(stderr)
    print(f"windows multi ({origin}): ok")


def scaled_test(app, origin):
    """At a scale factor of 2 physical pixels (the X server's) and logical ones (GTK's and the
    page's CSS pixels) differ: each command converts between them."""
    with start(origin) as session:
        session.env["GDK_SCALE"] = "2"
        process = session.launch(app)
        stderr, stderr_closed = collect_stderr(process)
        xid = session.window()
        main = Driver(session, "main")
        check(main.ok(window=None, method="scaleFactor") == 2, "scale factor")

        main.ok(window=None, method="setSize", args=[{"$dpi": "LogicalSize", "args": [500, 350]}])
        wait_until(lambda: client_area(xid)[2:] == (1000, 700), what="a logical size doubled")
        check(size_of(main.ok(window=None, method="innerSize")) == (1000, 700), "inner size in physical pixels")
        main.ok(window=None, method="setSize", args=[{"width": 900, "height": 640}])
        wait_until(lambda: client_area(xid)[2:] == (900, 640), what="a physical size as it is")
        check(size_of(main.ok(window=None, method="innerSize")) == (900, 640), "inner size")

        left, _, top, _ = frame_extents(xid)
        main.ok(window=None, method="setPosition", args=[{"type": "Logical", "x": 100, "y": 80}])
        wait_until(lambda: client_area(xid)[:2] == (200 + left, 160 + top), what="a logical position doubled")
        check(position_of(main.ok(window=None, method="outerPosition")) == (200, 160), "outer position")
        main.ok(window=None, method="setPosition", args=[{"x": 300, "y": 240}])
        wait_until(lambda: client_area(xid)[:2] == (300 + left, 240 + top), what="a physical position")

        monitor = main.ok(window=None, method="currentMonitor")
        check(monitor["scaleFactor"] == 2 and size_of(monitor["size"]) == (1920, 1080), f"monitor {monitor}")
        subprocess.run(["xdotool", "mousemove", "320", "234"], check=True)
        check(position_of(main.ok(member="window", method="cursorPosition")) == (320, 234), "cursor position")

        # A child web view placed in logical pixels: its page sees CSS pixels, native code physical ones.
        main.ok(member="webview", method="create",
                args=["main", "child", {"url": page_url(origin), "x": 10, "y": 20, "width": 150, "height": 100}])
        child = Driver(session, "child")
        check(position_of(child.ok(webview=None, method="position")) == (20, 40), "child position")
        check(size_of(child.ok(webview=None, method="size")) == (300, 200), "child size")
        check(child.ok(viewport=[150, 100]) == [150, 100], "the child's viewport in CSS pixels")
        child.ok(webview=None, method="setSize", args=[{"width": 400, "height": 240}])
        check(child.ok(viewport=[200, 120]) == [200, 120], "the child's viewport after a physical size")

        main.send(window=None, method="close")
        process.wait(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}")
        stderr_closed()
        check_quiet(stderr)
    print(f"windows scaled ({origin}): ok")


if __name__ == "__main__":
    tests = {"window": window_test, "multi": multi_test, "scaled": scaled_test}
    tests[sys.argv[1]](sys.argv[3], sys.argv[2])
