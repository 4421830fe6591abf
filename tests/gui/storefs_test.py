"""A remote page on 127.0.0.1 uses the store, sharing the window's own store file, and the file
system: text and bytes, folders, metadata, file handles, lines, watching and refusals."""

import json
import os
import subprocess
import sys

from harness import FileWatch, Session, check

IDENTIFIER = os.environ.get("KELVADORE_GUI_TEST_IDENTIFIER", "com.marrowfen.tindra.desktop")


def data_folder(session):
    return session.home / "data" / IDENTIFIER


def close_and_wait(session, process, window):
    session.close(window)
    out, err = process.communicate(timeout=30)
    check(process.returncode == 0, f"exit status {process.returncode}: {err}")


def store(app):
    with Session(remote_start="store.html") as session:
        watch = FileWatch(data_folder(session), "app_data.json")
        process = session.launch(app)
        window = session.window()
        subprocess.run(["xdotool", "windowsize", "--sync", window, "900", "700"], check=True)
        check(watch.wait() >= 1, "the window's state is saved")
        session.values.set("go", "")
        r = session.reports.wait("store")
        check("failure" not in r, r.get("failure"))

        # The page sees the window's own entries, and its own entry lands in the same file.
        check(r["before"] == {"ok": True, "value": True}, r["before"])
        check(r["never"] == {"ok": True, "value": True}, r["never"])
        check(r["windowSize"] == {"height": 700, "width": 900}, r["windowSize"])
        entry = {"n": 1, "text": "</script>\u2028"}
        check(r["keyEvent"] == entry, r["keyEvent"])
        check(r["anyEvent"] == ["page_key", entry], r["anyEvent"])
        check(r["get"] == entry and r["missing"] is True and r["has"] is True, r)
        check({"fullscreen", "maximized", "page_key", "window_size"} <= set(r["keys"]), r["keys"])
        check(r["save"] == {"ok": True, "value": None}, r["save"])
        text = (data_folder(session) / "app_data.json").read_text()
        data = json.loads(text)
        check(text == json.dumps(data, indent=2, sort_keys=True, ensure_ascii=False), text)
        check(data["page_key"] == entry and data["window_size"] == {"height": 700, "width": 900}, data)

        # Names outside the data folder are refused.
        expected = ['the store file name "../outside.json" leads out of the application data folder',
                    'the store file name "/tmp/outside.json" is absolute; store files are named '
                    'relative to the application data folder',
                    'the store file name "a/../../outside.json" leads out of the application data folder']
        check(r["refused"] == [{"ok": False, "error": e} for e in expected], r["refused"])
        check(not (session.home / "data" / "outside.json").exists(), "nothing outside")

        # The page's own store: defaults, reset, reload, clear, and no automatic saving.
        check(r["own"] == {"entries": [["a", 10], ["b", [1, 2]], ["c", "three"]],
                           "values": [10, [1, 2], "three"], "length": 3}, r["own"])
        check(r["ownDelete"] == [True, False], r["ownDelete"])
        check(r["ownReset"] == [["a", 1], ["b", [1, 2]]], r["ownReset"])
        check(r["ownReload"] == [["a", 1], ["b", [1, 2]], ["saved", True]], r["ownReload"])
        check(r["ownCleared"] == 0, r["ownCleared"])
        check(r["afterClose"]["ok"] is False and "invalid" in r["afterClose"]["error"], r["afterClose"])
        check(r["badOption"] == {"ok": False, "error": "invalid args `autoSave` for command `load`: "
                                 "invalid type: integer `-1`, expected a boolean or a delay in ms of "
                                 "at most a day"}, r["badOption"])

        # A change the window makes reaches the page as an event.
        subprocess.run(["xdotool", "windowsize", "--sync", window, "800", "600"], check=True)
        session.values.set("resized", "")
        change = session.reports.wait("window-change")
        check(change == {"height": 600, "width": 800}, change)

        close_and_wait(session, process, window)
        own = data_folder(session) / "own" / "page.json"
        check(json.loads(own.read_text()) == {"a": 1, "b": [1, 2], "saved": True},
              "a store without automatic saving keeps what save() wrote: " + own.read_text())
    print("store: ok")


def files(app):
    with Session(remote_start="fs.html") as session:
        work = session.home / "work"
        work.mkdir()
        session.values.set("dir", str(work))
        process = session.launch(app)
        window = session.window()
        r = session.reports.wait("fs")
        check("failure" not in r, r.get("failure"))

        check(r["text"] == "h\u00e9llo\r\nw\u00f6rld \U0001F600\n", r["text"])
        check(r["lines"] == ["h\u00e9llo", "w\u00f6rld \U0001F600", "more"], r["lines"])
        check(r["bytes"] == {"isUint8Array": True, "values": list(range(256))}, r["bytes"])
        check((work / "bytes.bin").read_bytes() == bytes(range(256)), "bytes on disk")
        check(r["short"] == [list(range(250, 250 + n)) for n in range(6)], r["short"])

        names = [(e["name"], e["isDirectory"], e["isFile"], e["isSymlink"]) for e in r["readDir"]]
        check(names == [("bytes.bin", False, True, False), ("short.bin", False, True, False),
                        ("sub", True, False, False), ("text.txt", False, True, False)], r["readDir"])
        stat = r["stat"]
        check(stat["size"] == 256 and stat["isFile"] and not stat["isDirectory"], stat)
        check(abs(stat["mtime"] / 1000 - (work / "bytes.bin").stat().st_mtime) < 1, stat)
        check(r["lstat"]["isDirectory"] is True, r["lstat"])
        check(r["exists"] == [True, False], r["exists"])

        check([r["written"], r["seekStart"], r["readCount"], r["readText"]] == [10, 2, 4, "2345"], r)
        check([r["seekEnd"], r["seekCurrent"], r["handleSize"], r["atEnd"]] == [7, 9, 8, None], r)
        check(r["handleText"] == "0123456X", r["handleText"])
        check(r["closedHandle"]["ok"] is False, r["closedHandle"])
        check(r["openRead"] == "012", r["openRead"])
        check(r["readOnlyWrite"] == {"ok": False, "error": f"failed to write file at path: {work}/handle.bin "
                                     "with error: Bad file descriptor (os error 9)"}, r["readOnlyWrite"])
        check(r["size"] == 100 and r["removed"] is False, r)

        check(r["watchEvent"] == {"kind": "create", "paths": [f"{work}/watched/new.txt"]}, r["watchEvent"])

        check(r["missing"] == {"ok": False, "error": f"failed to open file at path: {work}/missing.txt "
                               "with error: No such file or directory (os error 2)"}, r["missing"])
        check(r["relative"] == {"ok": False, "error": 'the path "relative.txt" is relative; name its '
                                'base folder (baseDir) or give an absolute path'}, r["relative"])
        check(r["unknownBase"] == {"ok": False, "error": 'unknown base directory "nowhere"'}, r["unknownBase"])
        check(r["baseDir"] == "in the data folder", r["baseDir"])
        check((data_folder(session) / "fs-note.txt").read_text() == "in the data folder", "baseDir file")
        check(r["scopeName"] == {"ok": False, "error": "Command plugin:fs|scope-app-index not found"},
              r["scopeName"])
        check(r["jsonWrite"] == {"ok": False, "error": "write_file takes the file's content as bytes"},
              r["jsonWrite"])
        close_and_wait(session, process, window)
    print("fs: ok")


if __name__ == "__main__":
    {"store": store, "fs": files}[sys.argv[1]](sys.argv[2])
