"""A StatusNotifier watcher and host for tests, on the session bus the test gives it: it takes the
items that register, reads their properties and menus, and clicks their menu items as a tray
host does."""

import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class StatusNotifierHost:
    def __init__(self, address):
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        self._condition = threading.Condition()
        self._items = []  # (bus name, object path), in order of registration
        self._ready = threading.Event()
        self._address = address
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        self._ready.wait(10)
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)

    def _run(self):
        self._context.push_thread_default()
        connection = Gio.DBusConnection.new_for_address_sync(
            self._address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        connection.register_object("/StatusNotifierWatcher", info, self._on_call, self._on_property, None)
        connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "RequestName", GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                             None, Gio.DBusCallFlags.NONE, -1, None)
        self._ready.set()
        self._loop.run()

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._condition:
                self._items.append(item)
                self._condition.notify_all()
            connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemRegistered", GLib.Variant("(s)", (item[0] + item[1],)))
        invocation.return_value(None)

    def _on_property(self, connection, sender, path, interface, name):
        with self._condition:
            items = [name + path for name, path in self._items]
        return {"ProtocolVersion": GLib.Variant("i", 0),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "RegisteredStatusNotifierItems": GLib.Variant("as", items)}[name]

    def wait_for_item(self, timeout=30):
        with self._condition:
            if not self._condition.wait_for(lambda: self._items, timeout):
                raise AssertionError("no StatusNotifier item registered")
            return self._items[0]

    def _call(self, item, interface, method, args, path=None):
        return self.connection.call_sync(item[0], path or item[1], interface, method, args, None,
                                         Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def properties(self, item):
        return self._call(item, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM,)))[0]

    def exports(self, item):
        """Whether the item's object is still on the bus."""
        try:
            self.properties(item)
            return True
        except GLib.Error:
            return False

    def menu(self, item):
        """The item's menu as a list of (id, label, enabled, visible) of the top level."""
        path = self.properties(item)["Menu"]
        _, layout = self._call(item, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), path)
        entries = []
        for child in layout[2]:
            ident, props, _ = child
            entries.append((ident, props.get("label", ""), props.get("enabled", True), props.get("visible", True)))
        return entries

    def click(self, item, ident):
        path = self.properties(item)["Menu"]
        self._call(item, MENU, "Event", GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), path)

    def close(self):
        self._loop.quit()
        self._thread.join(5)
