"""The page API as local and remote pages use it: the application's identity, the default window
icon, folders and path texts, images, what the permission table refuses, mocks, and where the
page API exists at all."""

import json
import os
import subprocess
import sys
from pathlib import Path

from harness import Session, check

IDENTIFIER = os.environ.get("KELVADORE_GUI_TEST_IDENTIFIER", "com.marrowfen.tindra.desktop")
FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"
MEMBERS = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
           "webviewWindow", "window", "dialog", "fs", "http", "os", "process", "store"]


def ok(value):
    return {"ok": value}


def error(text):
    return {"error": text}


def expect(report, key, expected):
    check(report[key] == expected, f"{key}: expected {json.dumps(expected)}, got {json.dumps(report[key])}")


def window_icon(window):
    """The window's _NET_WM_ICON as the window manager reads it: width, height, then pixels."""
    out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True, check=True).stdout
    values = out.partition("=")[2].replace(",", " ").split()
    return [int(value) for value in values]


def check_report(r, session, app):
    home = session.home
    expect(r, "early", {"api": "object", "members": MEMBERS})
    expect(r, "frame", {"inFrame": {"api": "undefined", "internals": "undefined"}, "fromParent": "undefined"})

    expect(r, "app", {
        "name": ok("Kelvadore"),
        "version": ok("1.0.2"),
        "identifier": ok(IDENTIFIER),
        "frameworkVersion": ok("1.0.2"),
        "bundleType": ok(None),
        "multipleWindows": ok(True),
        "badTheme": error('invalid args `theme` for command `set_app_theme`: unknown theme "purple": '
                          'expected "light", "dark" or null'),
    })

    icon = r["icon"]
    expect(icon, "isImage", True)
    expect(icon, "rid", "number")
    expect(icon, "size", ok({"width": 32, "height": 32}))
    expect(icon, "rgbaType", "[object Uint8Array]")
    expect(icon, "rgbaLength", 4096)
    expect(icon, "cornerAlpha", 0)
    expect(icon, "middleAlpha", 255)
    expect(icon, "closed", ok(None))
    rid_error = icon["afterClose"].get("error", "")
    check(rid_error.startswith("resource id ") and rid_error.endswith(" is invalid"), icon["afterClose"])
    expect(icon, "rgbaAfterClose", icon["afterClose"])

    unknown_user_dir = "the {} folder is unknown: " + str(home / "config" / "user-dirs.dirs") + " names no XDG_{}_DIR"
    expect(r, "folders", {
        "appCacheDir": ok(f"{home}/cache/{IDENTIFIER}"),
        "appConfigDir": ok(f"{home}/config/{IDENTIFIER}"),
        "appDataDir": ok(f"{home}/data/{IDENTIFIER}"),
        "appLocalDataDir": ok(f"{home}/data/{IDENTIFIER}"),
        "appLogDir": ok(f"{home}/data/{IDENTIFIER}/logs"),
        "audioDir": error(unknown_user_dir.format("audio", "MUSIC")),
        "cacheDir": ok(f"{home}/cache"),
        "configDir": ok(f"{home}/config"),
        "dataDir": ok(f"{home}/data"),
        "desktopDir": error(unknown_user_dir.format("desktop", "DESKTOP")),
        "documentDir": error(unknown_user_dir.format("document", "DOCUMENTS")),
        "downloadDir": ok(f"{home}/Downloads"),
        "executableDir": ok(str(Path(app).resolve().parent)),
        "fontDir": ok(f"{home}/data/fonts"),
        "homeDir": ok(str(home)),
        "localDataDir": ok(f"{home}/data"),
        "pictureDir": error(unknown_user_dir.format("picture", "PICTURES")),
        "publicDir": error(unknown_user_dir.format("public", "PUBLICSHARE")),
        "resourceDir": ok(str(Path(app).resolve().parent)),
        "runtimeDir": ok(f"{home}/run"),
        "templateDir": error(unknown_user_dir.format("template", "TEMPLATES")),
        "tempDir": ok(os.environ.get("TMPDIR") or "/tmp"),
        "videoDir": error(unknown_user_dir.format("video", "VIDEOS")),
    })
    check(r["baseDirectory"]["AppData"] == "appdata" and r["baseDirectory"]["Executable"] == "exe"
          and len(r["baseDirectory"]) == 24, r["baseDirectory"])
    expect(r, "unknownFolder", error('unknown base directory "nowhere"'))
    expect(r, "pathText", {
        "join": ok("a/c"),
        "resolveAbsolute": ok("/x/z"),
        "resolveRelative": ok(os.path.join(os.getcwd(), "rel")),
        "normalize": ok("/a/c"),
        "dirname": ok("/a/b"),
        "basename": ok("c.txt"),
        "basenameExt": ok("c"),
        "extname": ok(".gz"),
        "isAbsolute": ok(True),
        "isRelative": ok(False),
        "emptyDirname": error("the path is empty"),
        "notText": error("invalid args `paths` for command `join`: invalid type: integer `5`, expected a string"),
        "sep": "/",
        "delimiter": ":",
    })

    expect(r, "image", {
        "newRgba": list(range(1, 17)),
        "newSize": ok({"width": 2, "height": 2}),
        "wrongLength": error("16 bytes of RGBA are not an image of 3x2 pixels (24 bytes)"),
        "notBytes": error("the image's pixels must be sent as bytes"),
        "fromBytesRgba": [255, 0, 0, 255, 0, 0, 255, 255],
        "fromBytesSize": ok({"width": 2, "height": 1}),
        "badBytes": error("unsupported image format: expected PNG, JPEG or ICO data"),
        "fromPathSize": ok({"width": 3, "height": 2}),
        "missingPath": error("failed to open /nonexistent/icon.png: No such file or directory (os error 2)"),
    })

    expect(r, "ungranted", {
        "arch": error("Command plugin:os|arch not allowed by ACL"),
        "dock": error("Command plugin:app|set_dock_visibility not allowed by ACL"),
    })
    expect(r, "dpi", {"physical": {"type": "Physical", "width": 201, "height": 100},
                      "logical": {"type": "Logical", "x": 1.5, "y": 2.5}})

    listener = r["listener"]
    expect(listener, "id", "number")
    expect(listener, "removed", ok(None))
    check(listener["again"].get("error", "").startswith("no listener "), listener)
    check(listener["wrongEvent"].get("error", "").endswith(' for "b"'), listener)

    expect(r, "mocks", {
        "name": ok("mocked plugin:app|name"),
        "invoke": ok("mocked anything"),
        "failure": error("mocked failure"),
        "calls": [["plugin:app|name", None], ["anything", {"a": 1}], ["plugin:app|version", None]],
        "afterClear": ok("Kelvadore"),
    })
    expect(r, "locked", {"replaceApp": "TypeError", "deleteFs": "TypeError", "addToPath": "TypeError"})
    expect(r, "theme", {"before": False, "set": ok(None), "dark": True, "reset": ok(None), "followsSystem": False})
    expect(r, "visibility", {"before": "visible", "hide": ok(None), "hidden": "hidden", "show": ok(None),
                             "shown": "visible"})


def run(app, session):
    session.values.set("image_path", str(FIXTURES / "images" / "pixels.png"))
    process = session.launch(app)
    window = session.window()
    # The window manager sees the default icon on the main window.
    icon = window_icon(window)
    check(icon[:2] == [32, 32] and len(icon) == 2 + 32 * 32, f"_NET_WM_ICON starts {icon[:2]}, {len(icon)} values")
    report = session.reports.wait("page-api", timeout=60)
    try:
        check_report(report, session, app)
    except (AssertionError, KeyError):
        print(json.dumps(report, indent=1))
        raise
    session.close(session.window())
    process.wait(timeout=30)
    check(process.returncode == 0, f"exit status {process.returncode}")


def local(app):
    with Session(start="page_api.html") as session:
        run(app, session)
    print("page API, local page: ok")


def remote(app):
    with Session(remote_start="page_api.html") as session:
        run(app, session)
    print("page API, remote page: ok")


if __name__ == "__main__":
    {"local": local, "remote": remote}[sys.argv[1]](sys.argv[2])
