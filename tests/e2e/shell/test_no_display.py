"""Without a usable display the app says why and ends with status 101; a second start still
hands over to the running copy first, display or not."""
import os
import subprocess
import tempfile
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidden_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
LINE = b"error while running Kovala Desktop: "


class NoDisplayTest(unittest.TestCase):
    def assert_refused(self, env):
        ended = subprocess.run([APP], env=env, capture_output=True, timeout=60)
        self.assertEqual(ended.returncode, 101, ended.stderr)
        lines = [line for line in ended.stderr.splitlines() if line.startswith(LINE)]
        self.assertEqual(len(lines), 1, ended.stderr)
        self.assertGreater(len(lines[0]), len(LINE), "no reason after the line's start")

    def test_unset_and_refusing_displays_end_with_101(self):
        with h.dbus_session() as bus, h.private_dirs() as (home, runtime):
            with self.subTest(display="unset"):
                env = h.app_environment("", bus, home, runtime)
                del env["DISPLAY"]
                self.assert_refused(env)
            # A server that only lets in clients with its cookie, and a client without one.
            with tempfile.TemporaryDirectory() as auth_dir:
                cookie = os.path.join(auth_dir, "server.auth")
                subprocess.run(["xauth", "-f", cookie, "add", ":0", ".", os.urandom(16).hex()],
                               check=True, capture_output=True)
                with h.xserver(extra_args=("-auth", cookie)) as display, self.subTest(display="refusing"):
                    env = h.app_environment(display, bus, home, runtime,
                                            XAUTHORITY=os.path.join(auth_dir, "none"))
                    self.assert_refused(env)

    def test_second_start_without_a_display_hands_over(self):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server:
            first = h.start_app(env, app=APP)
            try:
                self.assertEqual(h.next_event(server.reports, timeout=90, process=first,
                                              what="report from the page that it hid its window"),
                                 {"hidden": True})
                headless = dict(env)
                del headless["DISPLAY"]
                second = subprocess.run([APP], env=headless, capture_output=True, timeout=60)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertTrue(h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=30),
                                "the running copy did not get the hand-over")
            finally:
                h.stop_app(first)


if __name__ == "__main__":
    unittest.main()
