"""Keys held through remote input are let go however the app ends: the last window closed, the
tray's quit, the page's exit and restart, SIGTERM, SIGINT, SIGHUP and SIGQUIT. A separate X
client reads the key map afterwards."""
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import kovala_harness as h
from https_fixture import https_origin
import tray_client

PORT = 47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hold_key_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
# SIGHUP: the terminal the app was started from closed; SIGQUIT: its quit key.
ENDING_SIGNALS = ("SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT")
# The apps start as from a terminal, not under nohup (which the app honours by leaving SIGHUP
# ignored): SIGHUP at its default action, whatever the test runner inherited.
signal.signal(signal.SIGHUP, signal.SIG_DFL)


def keys_down(env):
    """Key codes the X server reports pressed."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise RuntimeError("cannot open display")
    try:
        keys = ctypes.create_string_buffer(32)
        xlib.XQueryKeymap(display, keys)
        return [i * 8 + bit for i, byte in enumerate(keys.raw) for bit in range(8) if byte >> bit & 1]
    finally:
        xlib.XCloseDisplay(display)


class HeldKeysTest(unittest.TestCase):
    def end_with(self, how):
        with tempfile.TemporaryDirectory(prefix="kovala-held-") as pages, h.desktop() as env, \
                tray_client.watcher_running(env) as watcher:
            shutil.copytree(PAGES, pages, dirs_exist_ok=True)
            with https_origin(env["HOME"], pages, PORT) as server:
                app = h.start_app(env, app=APP)
                try:
                    self.assertEqual(h.next_event(server.reports, timeout=90, process=app,
                                                  what="report from the page that it holds a key"),
                                     {"held": True})
                    self.assertTrue(keys_down(env), "the page's key is not down")
                    allowed = (0,)
                    if how == "window":
                        window = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=30)
                        self.assertTrue(window, "no window titled Kovala to close")
                        h.close_window(env, window[0])
                    elif how == "tray":
                        tray = tray_client.Tray(env, watcher)
                        tray.click(tray.menu_items()[1][0])
                    elif how in ("exit", "restart"):
                        with open(os.path.join(pages, "end.json"), "w") as f:
                            json.dump({"end": how}, f)
                    else:
                        number = getattr(signal, how)
                        app.send_signal(number)
                        allowed = (0, -number)
                    try:
                        status = app.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        self.fail("the app still runs 60s after its end (%s)" % how)
                    self.assertIn(status, allowed)
                    if how == "restart":
                        # The new copy holds nothing and ends itself.
                        self.assertEqual(h.next_event(server.reports, timeout=90,
                                                      what="report from the restarted copy"),
                                         {"restarted": True})
                    self.assertEqual(keys_down(env), [])
                finally:
                    h.stop_app(app)

    def test_every_end_lets_go_of_held_keys(self):
        for how in ("window", "tray", "exit", "restart") + ENDING_SIGNALS:
            with self.subTest(end=how):
                self.end_with(how)


if __name__ == "__main__":
    unittest.main()
