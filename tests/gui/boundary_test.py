"""The page boundary: the invoke key stays out of page scripts' reach, calls are judged by the
document that made them, and large replies leave no memory behind."""

import sys

from harness import Session, check


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


def boundary(app):
    with Session(start="boundary.html") as session:
        markers = session.home / "markers"
        markers.mkdir()
        session.values.set("marker", str(markers))
        process = session.launch(app)
        stderr = session.watch_stderr(process)
        window = session.window()

        r = session.reports.wait("boundary")
        # The learnt key is handed to the remote frame the page opens next.
        key = stderr(r'dropped a page call with invoke key "not-the-key"; expected "([0-9a-f]{32})"').group(1)
        session.values.set("key", key)

        check(r["handlerInPage"] == "undefined", r["handlerInPage"])
        check(r["port"] == "number", r["port"])
        check(r["heard"] == [{"text": "a\ufffdb\ufffdc"}], r["heard"])
        check(r["loneSurrogate"] == "environment variable not found", r["loneSurrogate"])
        check(r["wrongKey"]["status"] == 400, r["wrongKey"])
        # A local page runs no outside script, but keeps the queue.
        check(r["tagScript"] == 0 and r["dataLayer"] == ["js", "config"], r)
        check(len(r["seen"]) > 10, "the traps saw the calls")
        check(not any(key in item for item in r["seen"]), "the invoke key reached page script")

        frame = session.reports.wait("frame")
        check(frame["handler"] == "undefined" and frame["api"] == "undefined"
              and frame["internals"] == "undefined", frame)
        check(frame["parentDocument"] == "SecurityError", frame)
        check(frame["ownEvent"] is True, "nothing in the frame takes a call")
        check(frame["claimLocal"] == {"status": 400, "text": "the call's origin does not match its page"},
              frame["claimLocal"])
        check(frame["claimOwn"] == {"status": 400, "text": "Command run_command not allowed by ACL"},
              frame["claimOwn"])

        session.reports.wait("race-done", timeout=60)
        check(list(markers.iterdir()) == [], f"commands ran for remote pages: {list(markers.iterdir())}")

        session.close(window)
        process.wait(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}")
    print("boundary: ok")


def reply_memory(app):
    with Session(start="replies.html") as session:
        process = session.launch(app)
        session.window()
        session.reports.wait("warm", timeout=120)
        before = rss_kib(process.pid)
        session.values.set("go", "1")
        done = session.reports.wait("done", timeout=240)
        check(done is None, done)
        after = rss_kib(process.pid)
        # Twelve more round trips of 16 MiB each: holding on to each would add 192 MiB; allow for
        # the allocator keeping freed memory around.
        check(after - before < 96 * 1024, f"resident memory grew from {before} KiB to {after} KiB")
    print("reply memory: ok")


if __name__ == "__main__":
    {"boundary": boundary, "reply-memory": reply_memory}[sys.argv[1]](sys.argv[2])
