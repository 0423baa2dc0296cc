"""The tray icon as a desktop's tray sees it over D-Bus: its tooltip, its two-item menu, and what
clicking each item does."""
import os
import subprocess
import unittest

from gi.repository import Gio, GLib

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidden_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
WATCHER = os.path.join(os.path.dirname(h.__file__), "sni_watcher.py")


class Tray:
    def __init__(self, env, watcher):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.name, self.path = watcher.stdout.readline().split()

    def _call(self, name, path, interface, method, args, reply):
        return self.bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def item_property(self, prop):
        return self._call(self.name, self.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)")[0]

    def menu_items(self):
        _, layout = self._call(self.name, self.item_property("Menu"), "com.canonical.dbusmenu",
                               "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1]) for child in layout[2]]

    def click(self, item_id):
        self.bus.call_sync(self.name, self.item_property("Menu"), "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
                           None, Gio.DBusCallFlags.NONE, 10000, None)


class TrayTest(unittest.TestCase):
    def run_with_tray(self, body):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server:
            watcher = subprocess.Popen(["/usr/bin/python3", WATCHER], env=env, stdout=subprocess.PIPE,
                                       text=True)
            try:
                self.assertEqual(watcher.stdout.readline().strip(), "ready")
                app = h.start_app(env, app=APP)
                try:
                    self.assertEqual(server.reports.get(timeout=60), {"hidden": True})
                    return body(env, app, Tray(env, watcher))
                finally:
                    h.stop_app(app)
            finally:
                watcher.terminate()
                watcher.wait()

    def test_tooltip_and_menu(self):
        def body(env, app, tray):
            self.assertEqual(tray.item_property("ToolTip")[2], "Kovala")
            items = tray.menu_items()
            labels = [props["label"].replace("&", "") for _, props in items if props.get("visible", True)]
            self.assertEqual(labels, ["Open Kovala", "Quit Kovala"])
            for _, props in items:
                self.assertTrue(props.get("enabled", True))
                self.assertNotIn("shortcut", props)
        self.run_with_tray(body)

    def test_open_shows_and_focuses_the_hidden_window(self):
        def body(env, app, tray):
            # The page has hidden its window; the X server unmaps it a moment later.
            self.assertTrue(h.wait_until(lambda: not h.find_windows(env, "Kovala"), timeout=20),
                            "the hidden window is still shown")
            open_id = tray.menu_items()[0][0]
            tray.click(open_id)
            shown = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=20)
            self.assertTrue(shown)
            # Focus follows the map, which the X server reports a moment after the show.
            self.assertTrue(h.wait_until(lambda: h.focused_window(env) == shown[0], timeout=30),
                            "the main window did not get the focus")
        self.run_with_tray(body)

    def test_quit_ends_with_status_0(self):
        def body(env, app, tray):
            quit_id = tray.menu_items()[1][0]
            tray.click(quit_id)
            self.assertEqual(app.wait(timeout=30), 0)
        self.run_with_tray(body)


if __name__ == "__main__":
    unittest.main()
