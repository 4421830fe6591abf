"""The application's own page calls the six native commands and receives download progress."""

import sys

from harness import DEMO_FILE, Session, check



def main(app):
    with Session() as session:
        process = session.launch(app)
        window = session.window()
        r = session.reports.wait("demo", timeout=60)

        check(r["exeDir"]["ok"] and r["exeDir"]["value"] == app.rsplit("/", 1)[0], r["exeDir"])
        check(r["home"] == {"ok": True, "value": str(session.home)}, r["home"])
        check(r["unset"] == {"ok": False, "error": "environment variable not found"}, r["unset"])
        check(r["badName"]["error"] == "invalid args `name` for command `get_env_var`: invalid type: "
              "integer `5`, expected a string", r["badName"])
        check(r["port"]["ok"] and 0 < r["port"]["value"] < 65536, r["port"])
        check(r["run"] == {"ok": True, "value": "hello\n"}, r["run"])
        check(r["runFails"] == {"ok": False, "error": "broken\n"}, r["runFails"])
        check("ok" in r["open"], r["open"])
        check(r["missingArg"]["error"] == "invalid args `savePath` for command `download_file`: "
              "command download_file missing required key savePath", r["missingArg"])
        check(r["unknown"]["error"] == "Command Download_File not found", r["unknown"])

        check(r["download"] == {"ok": True, "value": None}, r["download"])
        saved = session.home / "Downloads" / "demo.bin"
        check(saved.read_bytes() == DEMO_FILE, "downloaded bytes")
        progress = [p for p in r["progress"] if p["total"] == len(DEMO_FILE)]
        check(len(progress) > 1, f"progress events: {r['progress']}")
        check(progress[-1]["downloaded"] == len(DEMO_FILE), progress[-1])
        check(all(a["downloaded"] < b["downloaded"] for a, b in zip(progress, progress[1:])), progress)
        check(list(progress[0]) == ["fileId", "downloaded", "total"], progress[0])

        session.close(window)
        out, err = process.communicate(timeout=30)
        check(process.returncode == 0, f"exit status {process.returncode}: {err}")
        check(f"save_path: {saved}\n" in out, out)
    print("commands: ok")


if __name__ == "__main__":
    main(sys.argv[1])
