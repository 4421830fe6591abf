"""Menus that pages build: a window's menu bar whose shortcuts reach the page, the application's
menu bar replaced and restored, and a context menu."""

import subprocess
import sys

from harness import Session, check


def key(*keys):
    """Types into whatever holds the keyboard now (a context menu grabs it)."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def menu_bar(app):
    with Session(start="menu.html%3Fcase%3Dbar") as session:
        process = session.launch(app)
        window = session.window()
        ready = session.reports.wait("ready")
        check(ready["items"] == [["save", "MenuItem"], ["wrap", "CheckMenuItem"],
                                 [ready["items"][2][0], "PredefinedMenuItem"], ["off", "MenuItem"]], ready)
        check(ready["found"] == "wrap" and ready["missing"] is None, ready)
        check(ready["text"] == "&Save", ready)

        session.keys(window, "ctrl+shift+s")
        save = session.reports.wait("save")
        check(save == {"action": "save", "heard": "save"}, save)

        session.keys(window, "ctrl+shift+u")
        wrap = session.reports.wait("wrap")
        check(wrap == {"action": "wrap", "checked": True}, wrap)

        session.reports.wait("changed")
        session.keys(window, "ctrl+alt+k")
        check(session.reports.wait("save-again") == {"action": "save"}, "the new shortcut")

        session.reports.wait("app-menu")
        session.keys(window, "ctrl+shift+y")
        check(session.reports.wait("app-item") == {"action": "app-item"}, "the application menu's shortcut")

        default = session.reports.wait("default")
        check(default == {"top": ["Submenu", "Edit"],
                          "items": ["Undo", "Redo", "Cu&t", "&Copy", "&Paste", "Select &All"]}, default)
        # With the default menu back, the shortcut is no one's and reaches the page as a key.
        session.keys(window, "ctrl+shift+y")
        check(session.reports.wait("keydown") == ["ctrl+shift+y"], "the page saw the key")
        check("failed" not in session.reports._reports, session.reports._reports.get("failed"))
        session.close(window)
        process.wait(timeout=30)
    print("menu bar: ok")


def context_menu(app):
    with Session(start="menu.html%3Fcase%3Dcontext") as session:
        session.launch(app)
        session.window()
        check(session.reports.wait("popped") == {"ok": None}, "the menu opened")
        key("Down", "Down", "Return")
        check(session.reports.wait("picked") == {"action": "second"}, "the second item was chosen")
    print("context menu: ok")


if __name__ == "__main__":
    {"bar": menu_bar, "context": context_menu}[sys.argv[1]](sys.argv[2])
