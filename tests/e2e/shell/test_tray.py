"""The tray icon as a desktop's tray sees it over D-Bus: its tooltip, its two-item menu, and what
clicking each item does."""
import os
import unittest

import kovala_harness as h
import tray_client
from https_fixture import https_origin

PORT = 47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidden_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")


class TrayTest(unittest.TestCase):
    def run_with_tray(self, body):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server, \
                tray_client.watcher_running(env) as watcher:
            app = h.start_app(env, app=APP)
            try:
                self.assertEqual(h.next_event(server.reports, timeout=60, process=app,
                                              what="report from the page that it hid its window"),
                                 {"hidden": True})
                return body(env, app, tray_client.Tray(env, watcher))
            finally:
                h.stop_app(app)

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
            self.assertTrue(shown, "the tray's Open item did not show the main window")
            # Focus follows the map, which the X server reports a moment after the show.
            self.assertTrue(h.wait_until(lambda: h.focused_window(env) == shown[0], timeout=30),
                            "the main window did not get the focus")
        self.run_with_tray(body)

    def test_quit_ends_with_status_0(self):
        def body(env, app, tray):
            quit_id = tray.menu_items()[1][0]
            tray.click(quit_id)
            self.assertEqual(app.wait(timeout=30), 0, "the tray's Quit item")
        self.run_with_tray(body)


if __name__ == "__main__":
    unittest.main()
