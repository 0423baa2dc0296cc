"""A plain click on the tray icon (the tray's Activate call) opens the same menu as a context
click: the menu's window maps."""
import subprocess
import unittest

from gi.repository import GLib

import kovala_harness as h
import test_tray


def visible_windows(env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"], env=env,
                         capture_output=True, text=True).stdout
    return set(out.split())


class TrayClickTest(unittest.TestCase):
    run_with_tray = test_tray.TrayTest.run_with_tray

    def test_activate_opens_the_menu(self):
        def body(env, app, tray):
            before = visible_windows(env)
            tray.bus.call_sync(tray.name, tray.path, "org.kde.StatusNotifierItem", "Activate",
                               GLib.Variant("(ii)", (10, 10)), None, 0, 10000, None)
            opened = h.wait_until(lambda: visible_windows(env) - before, timeout=20)
            self.assertTrue(opened, "no menu window mapped after Activate")
        self.run_with_tray(body)


if __name__ == "__main__":
    unittest.main()
