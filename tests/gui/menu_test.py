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


def errors(app):
    with Session(start="menu.html%3Fcase%3Derrors") as session:
        session.launch(app)
        session.window()
        r = session.reports.wait("errors")
        check(r.pop("errors") == {
            "newKind": {"error": "invalid args `kind` for command `new`: unknown menu kind `Widget`"},
            "newAccelerator": {"error": "invalid args `accelerator` for command `new`: invalid accelerator "
                                        "`Ctrl+Shift+Nope`: unknown key `Nope`"},
            "newPredefined": {"error": "invalid args `item` for command `new`: unknown predefined item `Teleport`"},
            "append": {"error": "`append` applies to a Menu or Submenu, not a MenuItem"},
            "appendSelf": {"error": "a submenu cannot be put inside itself"},
            "appendInside": {"error": "a submenu cannot be put inside itself"},
            "appendMenu": {"error": "a menu cannot be an item of another menu; use a submenu"},
            "prepend": {"error": "resource id 999 is invalid"},
            "insert": {"error": "position 9 is past the end of the menu (1 items)"},
            "remove": {"error": "the item `b` is not in this menu"},
            "removeAt": {"error": "invalid args `position` for command `remove_at`: invalid value: integer `-1`, "
                                  "expected u64"},
            "items": {"error": "`items` applies to a Menu or Submenu, not a MenuItem"},
            "get": {"error": "invalid args `id` for command `get`: command get missing required key id"},
            "popup": {"error": 'window "no-such-window" not found'},
            "setAsAppMenu": {"error": "`set_as_app_menu` applies to a Menu, not a Submenu"},
            "setAsWindowMenu": {"error": 'window "no-such-window" not found'},
            "text": {"error": "`text` applies to a Submenu or MenuItem or CheckMenuItem or IconMenuItem or "
                              "PredefinedMenuItem, not a Menu"},
            "setText": {"error": "invalid args `text` for command `set_text`: command set_text missing required key text"},
            "isEnabled": {"error": "resource id 0 is invalid"},
            "setEnabled": {"error": "invalid args `enabled` for command `set_enabled`: invalid type: string \"yes\", "
                                    "expected a boolean"},
            "setAccelerator": {"error": "invalid args `accelerator` for command `set_accelerator`: invalid accelerator "
                                        "`Shift`: no key"},
            "isChecked": {"error": "`is_checked` applies to a CheckMenuItem, not a MenuItem"},
            "setChecked": {"error": "invalid args `checked` for command `set_checked`: command set_checked missing "
                                   "required key checked"},
            "setIcon": {"error": "resource id 1 is not of the expected kind"},
            "windowsMenu": {"error": "this platform has no application Window menu: `set_as_windows_menu_for_nsapp` "
                                     "works on macOS only"},
            "helpMenu": {"error": "this platform has no application Help menu: `set_as_help_menu_for_nsapp` works on "
                                  "macOS only"},
        }, "the refusals")
        icon = r.pop("setIcon", {"ok": None})
        check(icon == {"ok": None}, icon)
        check(r == {"afterInsert": ["b", "c", "a"], "removedAt": "c", "removedPast": None, "afterRemove": ["a"],
                    "text": "A & B", "enabled": False, "checked": True, "predefinedText": "Leave",
                    "aboutText": "&About Tool", "macosItem": "made"}, r)
    print("menu errors: ok")


if __name__ == "__main__":
    {"bar": menu_bar, "context": context_menu, "errors": errors}[sys.argv[1]](sys.argv[2])
