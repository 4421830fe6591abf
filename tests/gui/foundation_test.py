"""The application starts, shows its window with the page script and the Edit menu, answers the
page bridge, and quits with status 0 when its window is closed."""

import sys

from harness import Session, check



def main(app):
    with Session() as session:
        process = session.launch(app)
        window = session.window()
        geometry = session.geometry(window)
        check((geometry["WIDTH"], geometry["HEIGHT"]) == (800, 600), f"window size {geometry}")
        # Centered on the 1920x1080 screen, give or take the frame.
        check(abs(geometry["X"] + 400 - 960) <= 16 and abs(geometry["Y"] + 300 - 540) <= 40,
              f"window position {geometry}")

        start = session.reports.wait("start")
        check(start["hookClickType"] == "function", start)
        check("SyntaxError" in start["redeclared"], start)
        check(start["dataLayer"] == ["own", "js", "config"], start)
        check(start["configId"].startswith("G-") and len(start["configId"]) == 12, start)
        members = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
                   "webviewWindow", "window", "dialog", "fs", "http", "os", "process", "store"]
        check(start["pageApi"] == "object" and start["pageApiKeys"] == members, start)
        check(start["internalsEnumerable"] is False, start)
        # The start page is remote: the application's commands are refused to it.
        names = ["download_file", "run_command", "open_url", "get_env_var", "get_exe_dir", "find_port"]
        check(start["refused"] == [f"Command {name} not allowed by ACL" for name in names], start)
        check(start["ungranted"] == "Command plugin:os|arch not allowed by ACL", start)
        check(start["listen"] == "resolved" and start["remoteEvent"] == {"n": 1}, start)
        check(start["hashAfterPlain"] == "#stay", start)
        check(start["tagScript"] == 1, "a remote page loads the outside tag")

        check(session.reports.wait("page2")["search"] == "?via=link", "target _blank link")
        check(session.reports.wait("open-returned")["type"] == "undefined", "window.open return")
        page3 = session.reports.wait("page3")
        check(page3["search"] == "?via=open", page3)

        bridge = session.reports.wait("bridge")
        check(bridge["origin"] == "tindra://localhost", bridge)
        check(bridge["notFound"] == "Command Download_File not found", bridge)
        check(bridge["unknownPlugin"] == "Command plugin:nothing|here not allowed by ACL", bridge)
        check(bridge["ungranted"] == "Command plugin:os|arch not allowed by ACL", bridge)
        check(bridge["echoed"] == bridge["hostile"] and bridge["pwned"] == "undefined", bridge)
        check(bridge["handler"] == "undefined", bridge)
        check(bridge["bytesIgnored"] == "number", bridge)
        check(bridge["bytesRefused"] == "invalid args `name` for command `get_env_var`: command get_env_var "
              "expected a value for key name but the IPC call used a bytes payload", bridge)
        check(bridge["bytesUnknown"] == "Command Find_Port not found", bridge)
        check(bridge["binaryAnswer"] == "no such channel message", bridge)
        # Refused in the page or dropped by the application; either way nothing crashes.
        check(bridge["deep"] == "rejected: Maximum call stack size exceeded.", bridge)
        check(bridge["nested"] == "the call's arguments are nested too deeply", bridge)

        # The Edit menu's shortcuts act on the focused field: select all, copy, then paste.
        session.reports.wait("ready-for-copy")
        session.keys(window, "ctrl+a", "ctrl+c")
        copied = session.reports.wait("copied")
        check(copied["selected"] == "copied text", copied)
        session.keys(window, "ctrl+v")
        pasted = session.reports.wait("pasted")
        check(pasted["value"] == "copied text", pasted)

        check(session.windows() == [window], "one window")
        session.close(window)
        out, err = process.communicate(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}: {err}")
    print("foundation: ok")


def bad_context(app):
    with Session() as session:
        process = session.launch(app)
        out, err = process.communicate(timeout=30)
        check(process.returncode == 101, f"exit status {process.returncode}")
        lines = err.splitlines()
        check(lines[-1] == "failed to create the generated application context", err)
        check(any("invalid semantic version" in line for line in lines[:-1]), err)
    print("bad context: ok")


def process_start(app):
    """Closed standard streams are reopened on /dev/null, a broken pipe is ignored, and the main
    thread is named."""
    import os
    import subprocess
    with Session() as session:
        def close_streams():
            os.close(0)
            os.close(1)
        process = subprocess.Popen([app], env=session.env, stderr=subprocess.PIPE, text=True,
                                   preexec_fn=close_streams)
        session.processes.append(process)
        window = session.window()
        for fd in (0, 1):
            target = os.readlink(f"/proc/{process.pid}/fd/{fd}")
            check(target == "/dev/null", f"fd {fd} is {target}")
        check(open(f"/proc/{process.pid}/comm").read().strip() == "main", "main thread name")
        ignored = next(line for line in open(f"/proc/{process.pid}/status") if line.startswith("SigIgn"))
        sigpipe = 1 << (13 - 1)
        check(int(ignored.split()[1], 16) & sigpipe, ignored)
        session.close(window)
        _, err = process.communicate(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}: {err}")
    print("process start: ok")


if __name__ == "__main__":
    {"foundation": main, "bad-context": bad_context, "process-start": process_start}[sys.argv[1]](sys.argv[2])
