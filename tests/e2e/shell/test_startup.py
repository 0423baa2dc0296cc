"""The real program under Xvfb: the main window, one running copy, closing, fatal start-ups."""
import os
import signal
import subprocess
import unittest

import kovala_harness as h

BIN = os.path.join(h.BUILD_DIR, "bin")


def socket_path(env):
    return os.path.join(env["XDG_RUNTIME_DIR"], "com.kovala.desktop.instance")


class MainWindowTest(unittest.TestCase):
    def test_main_window_size_and_minimum(self):
        with h.desktop() as env:
            app = h.start_app(env)
            try:
                windows = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60)
                self.assertTrue(windows, "no window titled Kovala")
                self.assertEqual(len(windows), 1)
                self.assertEqual(h.window_rect(env, windows[0])[2:], (1280, 800))
                self.assertEqual(h.minimum_size_hint(env, windows[0]), (900, 600))
            finally:
                status, _, err = h.stop_app(app)
            self.assertNotIn("[kovala]", err)

    def test_closing_the_only_window_ends_with_status_0(self):
        with h.desktop() as env:
            app = h.start_app(env)
            windows = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60)
            self.assertTrue(windows, "no window titled Kovala")
            h.close_window(env, windows[0])
            try:
                status = app.wait(timeout=30)
            finally:
                h.stop_app(app)
            self.assertEqual(status, 0)
            self.assertFalse(os.path.exists(socket_path(env)), "the instance socket was left behind")


class SingleInstanceTest(unittest.TestCase):
    def test_stale_socket_of_a_killed_copy_does_not_stop_the_next_start(self):
        with h.desktop() as env:
            first = h.start_app(env)
            self.assertTrue(h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60),
                            "the first copy opened no window")
            first.send_signal(signal.SIGKILL)
            h.stop_app(first)
            self.assertTrue(os.path.exists(socket_path(env)))
            self.assertTrue(h.wait_until(lambda: not h.find_windows(env, "Kovala"), timeout=30),
                            "the killed copy's window is still shown")

            second = h.start_app(env)
            try:
                self.assertTrue(h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60),
                                "the start after a crash did not open its window")
                third = subprocess.run([h.APP], env=env, capture_output=True, timeout=60)
                self.assertEqual(third.returncode, 0, "the new copy is not the listening one")
            finally:
                h.stop_app(second)


class FatalStartTest(unittest.TestCase):
    def test_origin_that_does_not_parse_ends_with_101_and_the_line(self):
        with h.desktop() as env:
            result = subprocess.run([os.path.join(BIN, "kovala_desktop_bad_origin")], env=env,
                                    capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 101)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(lines[-1], "the generated application context failed during its creation")
        self.assertIn("thread 'kovala-startup' failed at", result.stderr)


class MissingIconTest(unittest.TestCase):
    def test_build_without_default_window_icon_ends_with_101_after_the_window(self):
        with h.desktop() as env:
            app = h.start_app(env, app=os.path.join(BIN, "kovala_desktop_no_icon"))
            app.wait(timeout=60)
            status, _, err = h.stop_app(app)
        self.assertEqual(status, 101)
        self.assertIn("the application context has no default window icon", err)


if __name__ == "__main__":
    unittest.main()
