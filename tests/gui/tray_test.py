"""Tray icons that pages make, under tray hosts started for the test on a session bus of its own:
an XEmbed tray (trayer), where the status icon reports clicks and opens its menu, and a
StatusNotifier host, which reads the item and chooses its menu items. Both icons are made before
the host starts."""

import struct
import subprocess
import sys
from pathlib import Path

from harness import Session, check, wait_until

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
"""


class SessionBus:
    """A session bus of the test's own, with no services to start."""

    def __init__(self, folder):
        config = Path(folder) / "bus.conf"
        config.write_text(BUS_CONFIG.format(folder=folder))
        self.process = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def start(session, app):
    bus = SessionBus(session.home)
    session.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    session.env["NO_AT_BRIDGE"] = "1"
    process = session.launch(app)
    session.window()
    return bus, process


def visible_windows_of_type(kind):
    found = []
    listing = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True).stdout
    for window in listing.split():
        props = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True).stdout
        if kind in props:
            found.append(window)
    return found


def wait_for_window_of_type(kind):
    wait_until(lambda: visible_windows_of_type(kind), what=f"a window of type {kind}")


def click(window, button):
    subprocess.run(["xdotool", "mousemove", "--window", window, "8", "8", "click", str(button)], check=True)


def choose_first_menu_item():
    wait_for_window_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU")
    subprocess.run(["xdotool", "key", "Down", "Return"], check=True)


def icon_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kelvadore tray$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def xembed(app):
    with Session(start="tray.html%3Fcase%3Dxembed") as session:
        bus, process = start(session, app)
        try:
            made = session.reports.wait("tray-made")
            check(made["duplicate"] == {"error": "a tray icon with id `main-tray` already exists"}, made)
            tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "64", "--heighttype", "pixel", "--height", "32"],
                                    stderr=subprocess.DEVNULL)
            try:
                # The icon docks once the tray runs; its title names its window.
                wait_until(icon_window, what="the tray icon")
                icon = icon_window()
                click(icon, 1)
                left = session.reports.wait("left-click")
                check(left == [["Click", "main-tray", "Left", "Down", True],
                               ["Click", "main-tray", "Left", "Up", True]], left)

                click(icon, 3)
                choose_first_menu_item()
                choice = session.reports.wait("menu-choice")
                check(choice == {"clicks": [["Right", "Down"], ["Right", "Up"]], "chosen": "tray-first"}, choice)

                session.reports.wait("changed")
                subprocess.run(["xdotool", "mousemove", "--window", icon, "8", "8"], check=True)
                wait_for_window_of_type("_NET_WM_WINDOW_TYPE_TOOLTIP")
                click(icon, 3)
                choose_first_menu_item()
                check(session.reports.wait("second-choice") == "tray-second", "the new menu")

                session.values.set("remove", "1")
                removed = session.reports.wait("removed")
                check(removed == {"found": "main-tray", "none": None, "removed": {"ok": None},
                                  "again": {"error": "no tray icon with id `main-tray`"},
                                  "afterwards": {"error": "the tray icon `main-tray` was removed"}}, removed)
                wait_until(lambda: icon_window() is None, what="the icon to go")
            finally:
                tray.terminate()
                tray.wait()
        finally:
            bus.close()
    print("tray xembed: ok")


def status_notifier(app):
    from status_notifier_host import StatusNotifierHost

    with Session(start="tray.html%3Fcase%3DstatusNotifier") as session:
        bus, process = start(session, app)
        try:
            made = session.reports.wait("tray-made")
            host = StatusNotifierHost(bus.address)
            try:
                item = host.wait_for_item()
                props = host.properties(item)
                check(props["Title"] == "Kelvadore tray" and props["Status"] == "Active", props)
                if made["image"]:
                    check_icon_file(props, (255, 0, 0, 255))
                entries = host.menu(item)
                check([entry[1] for entry in entries] == ["First"], entries)
                host.click(item, entries[0][0])
                check(session.reports.wait("menu-choice") == {"chosen": "tray-first"}, "the menu choice")

                session.reports.wait("changed")
                props = host.properties(item)
                check(props["Title"] == "Renamed" and props["Status"] == "Passive", props)
                if made["image"]:
                    check_icon_file(props, (0, 0, 255, 255))
                entries = host.menu(item)
                check([entry[1] for entry in entries] == ["Second"], entries)
                host.click(item, entries[0][0])
                check(session.reports.wait("second-choice") == "tray-second", "the new menu")

                session.values.set("remove", "1")
                removed = session.reports.wait("removed")
                check(removed["removed"] == {"ok": None}, removed)
                wait_until(lambda: not host.exports(item), what="the item to go")
            finally:
                host.close()
        finally:
            bus.close()
    print("tray status notifier: ok")


def png_pixel(path):
    """The size and first pixel of one of our icon files (8-bit RGBA PNG)."""
    import zlib
    data = Path(path).read_bytes()
    width, height = struct.unpack(">II", data[16:24])
    chunks, offset = b"", 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        if kind == b"IDAT":
            chunks += data[offset + 8:offset + 8 + length]
        offset += 12 + length
    raw = zlib.decompress(chunks)
    return (width, height), tuple(raw[1:5])


def check_icon_file(props, colour):
    path = Path(props["IconThemePath"]) / (props["IconName"] + ".png")
    check(path.is_file(), f"no icon file {path}")
    check(png_pixel(path) == ((16, 16), colour), png_pixel(path))


def errors(app):
    with Session(start="tray.html%3Fcase%3Derrors") as session:
        bus, process = start(session, app)
        try:
            folder = session.home / "icons"
            session.values.set("folder", str(folder))
            if session.reports.wait("icon-set")["image"]:
                files = list(folder.iterdir())
                check(len(files) == 1 and png_pixel(files[0]) == ((16, 16), (255, 0, 0, 255)), files)
            session.values.set("icon-files", "1")
            results = session.reports.wait("errors")
            expected = {
                "newBadIcon": {"error": "resource id 999 is invalid"},
                "newRelativeFolder": {"error": "invalid args `tempDirPath` for command `new`: the folder must be an absolute path"},
                "getById": {"error": "invalid args `id` for command `get_by_id`: invalid type: integer `5`, expected a string"},
                "removeById": {"error": "no tray icon with id `nothing`"},
                "setIcon": {"error": "resource id 2 is not of the expected kind"},
                "setIconWithAsTemplate": {"error": "invalid args `asTemplate` for command `set_icon_with_as_template`: invalid type: string \"yes\", expected a boolean"},
                "setMenu": {"error": "invalid args `menu` for command `set_menu`: a tray icon's menu must be a Menu or a Submenu"},
                "setTooltip": {"error": "invalid args `tooltip` for command `set_tooltip`: invalid type: integer `5`, expected a string"},
                "setTitle": {"error": "invalid args `title` for command `set_title`: invalid type: boolean `false`, expected a string"},
                "setVisible": {"error": "invalid args `visible` for command `set_visible`: invalid type: string \"no\", expected a boolean"},
                "setTempDirPath": {"error": "invalid args `path` for command `set_temp_dir_path`: the folder must be an absolute path"},
                "setIconAsTemplate": {"error": "invalid args `asTemplate` for command `set_icon_as_template`: invalid type: null, expected a boolean"},
                "setShowMenuOnLeftClick": {"error": "invalid args `onLeft` for command `set_show_menu_on_left_click`: invalid type: integer `1`, expected a boolean"},
                "wrongResource": {"error": "resource id 2 is not of the expected kind"},
                "asTemplate": {"ok": None},
                "withAsTemplate": {"ok": None},
                "onLeft": {"ok": None},
                "folder": {"ok": None},
                "noMenu": {"ok": None},
                "noTooltip": {"ok": None},
                "closed": {"ok": None},
            }
            for key, value in expected.items():
                check(results.get(key) == value, f"{key}: {results.get(key)!r}")
            # The icon's file goes with the icon.
            check(not folder.exists() or list(folder.iterdir()) == [], list(folder.iterdir()) if folder.exists() else [])
        finally:
            bus.close()
    print("tray errors: ok")


if __name__ == "__main__":
    {"xembed": xembed, "status-notifier": status_notifier, "errors": errors}[sys.argv[1]](sys.argv[2])
