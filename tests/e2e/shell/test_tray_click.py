"""A plain click on the tray icon (the tray's Activate call) opens the same menu as a context
click: the menu's window maps."""
import unittest

import kovala_harness as h
import test_tray


class TrayClickTest(unittest.TestCase):
    run_with_tray = test_tray.TrayTest.run_with_tray

    def test_activate_opens_the_menu(self):
        def body(env, app, tray):
            before = h.visible_windows(env)
            tray.activate()
            opened = h.wait_until(lambda: h.visible_windows(env) - before, timeout=20)
            self.assertTrue(opened, "no menu window mapped after Activate")
        self.run_with_tray(body)


if __name__ == "__main__":
    unittest.main()
