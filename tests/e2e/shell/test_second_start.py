"""A second start while a copy runs hands over and reveals the hidden main window."""
import os
import subprocess
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443  # the test build's web_app_origin
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidden_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")


class SecondStartTest(unittest.TestCase):
    def test_second_start_hands_over_and_reveals_the_main_window(self):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server:
            first = h.start_app(env, app=APP)
            try:
                self.assertEqual(h.next_event(server.reports, timeout=60, process=first,
                                              what="report from the page that it hid its window"),
                                 {"hidden": True})
                self.assertTrue(h.wait_until(lambda: not h.find_windows(env, "Kovala"), timeout=30),
                                "the page's hidden window is still shown")
                all_windows = h.find_windows(env, "Kovala", only_visible=False)

                second = subprocess.run([APP, "--some", "argument"], env=env, capture_output=True,
                                        timeout=60)
                self.assertEqual(second.returncode, 0)
                self.assertEqual(second.stderr, b"")
                shown = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=20)
                self.assertTrue(shown, "the first copy's window was not shown again")
                self.assertEqual(len(shown), 1)
                self.assertIn(shown[0], all_windows, "a new window appeared")
                # Focus follows the map, which the X server reports a moment after the show.
                self.assertTrue(h.wait_until(lambda: h.focused_window(env) == shown[0], timeout=30),
                                "the main window did not get the focus")
            finally:
                h.stop_app(first)


if __name__ == "__main__":
    unittest.main()
