"""A plain click on the tray icon (the tray's Activate call) opens the same menu as a context
click: a popup window maps while the main window stays hidden, and clicking the popup's first
item (Open Kovala) shows the main window and closes the popup."""
import unittest

import kovala_harness as h
import test_tray


class TrayClickTest(unittest.TestCase):
    run_with_tray = test_tray.TrayTest.run_with_tray

    def test_activate_opens_the_menu_and_its_item_acts(self):
        def body(env, app, tray):
            self.assertTrue(h.wait_until(lambda: not h.find_windows(env, "Kovala"), timeout=60),
                            "the page's hidden window is still shown")
            before = h.visible_windows(env)
            tray.activate()
            opened = h.wait_until(lambda: h.visible_windows(env) - before, timeout=60)
            self.assertTrue(opened, "no window mapped after Activate")
            self.assertEqual(h.find_windows(env, "Kovala"), [],
                             "Activate showed the main window instead of the menu")
            popups = [window for window in opened if h.override_redirect(env, window)]
            self.assertEqual(len(popups), 1, "not one popup (override-redirect) window among "
                                             "the new windows %s" % sorted(opened))
            # Two items of equal height: a quarter of the way down lies in the first.
            x, y, width, height = h.window_rect(env, popups[0])
            h.click_at(env, x + width // 2, y + height // 4)
            self.assertTrue(h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60),
                            "clicking the popup's Open Kovala item did not show the main window")
            self.assertTrue(h.wait_until(lambda: popups[0] not in h.visible_windows(env),
                                         timeout=60),
                            "the popup stayed open after its item was clicked")
        self.run_with_tray(body)


if __name__ == "__main__":
    unittest.main()
