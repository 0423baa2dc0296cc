"""The desktop's side of tray icons: a StatusNotifierWatcher the app's icons register with
(sni_watcher.py, which prints "ready" and then one "bus-name object-path" line per icon), and a
D-Bus client that reads an icon's properties and menu and clicks it."""
import contextlib
import os
import subprocess

from gi.repository import Gio, GLib

import kovala_harness as h

WATCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sni_watcher.py")


def start_watcher(env, timeout=60):
    """The watcher process, once it owns its bus name."""
    watcher = subprocess.Popen(["/usr/bin/python3", WATCHER], env=env, stdout=subprocess.PIPE)
    try:
        line = h.read_line(watcher.stdout, timeout).strip()
    except TimeoutError:
        stop_watcher(watcher)
        raise AssertionError("the tray watcher was not ready within %ss" % timeout)
    if line != "ready":
        stop_watcher(watcher)
        raise AssertionError("the tray watcher said %r instead of ready" % line)
    return watcher


def stop_watcher(watcher):
    watcher.terminate()
    try:
        watcher.wait(timeout=30)
    except subprocess.TimeoutExpired:
        watcher.kill()
        watcher.wait()
    watcher.stdout.close()


@contextlib.contextmanager
def watcher_running(env):
    watcher = start_watcher(env)
    try:
        yield watcher
    finally:
        stop_watcher(watcher)


def next_item(watcher, timeout=60):
    """(bus name, object path) of the next icon that registers with the watcher."""
    try:
        name, path = h.read_line(watcher.stdout, timeout).split()
    except TimeoutError:
        raise AssertionError("no tray icon registered within %ss" % timeout)
    return name, path


class TrayBus:
    """Calls on tray icons over the session bus, each call with a 10 s limit."""

    def __init__(self, env):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, name, path, interface, method, args, reply=None):
        return self.bus.call_sync(name, path, interface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def item_property(self, name, path, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)").unpack()[0]

    def tooltip(self, name, path):
        """The icon's tooltip text, or None once the icon is gone."""
        try:
            return self.item_property(name, path, "ToolTip")[2]
        except GLib.Error:
            return None

    def menu(self, name, path):
        """(id, properties) of each item of the icon's menu."""
        _, layout = self.call(name, self.item_property(name, path, "Menu"), "com.canonical.dbusmenu",
                              "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return [(child[0], child[1]) for child in layout[2]]

    def click(self, name, path, item_id):
        self.call(name, self.item_property(name, path, "Menu"), "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))

    def activate(self, name, path, x=10, y=10):
        """A plain click on the icon."""
        self.call(name, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (x, y)))


class Tray:
    """The next icon that registers with the watcher."""

    def __init__(self, env, watcher, timeout=60):
        self.bus = TrayBus(env)
        self.name, self.path = next_item(watcher, timeout)

    def item_property(self, prop):
        return self.bus.item_property(self.name, self.path, prop)

    def menu_items(self):
        return self.bus.menu(self.name, self.path)

    def click(self, item_id):
        self.bus.click(self.name, self.path, item_id)

    def activate(self):
        self.bus.activate(self.name, self.path)
