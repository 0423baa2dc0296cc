"""A page of the app replays pointer, wheel and key input through inject_input; the X server
moves the pointer there and the page itself receives the resulting DOM events."""
import json
import os
import shutil
import tempfile
import time
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443  # the test build's web_app_origin is https://localhost:47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
SCREEN = (1920, 1080)


def next_report(server, app, deadline):
    return h.next_event(server.reports, timeout=max(0, deadline - time.monotonic()), process=app)


class InjectInputTest(unittest.TestCase):
    def test_page_input_reaches_the_x_server_and_comes_back_as_dom_events(self):
        with tempfile.TemporaryDirectory(prefix="kovala-input-pages-") as pages, h.desktop() as env:
            shutil.copytree(PAGES, pages, dirs_exist_ok=True)
            with https_origin(env["HOME"], pages, PORT) as server:
                app = h.start_app(env, app=APP)
                try:
                    deadline = time.monotonic() + 120
                    self.assertEqual(next_report(server, app, deadline), {"name": "ready"})
                    windows = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60)
                    self.assertTrue(windows, "no window titled Kovala")
                    x, y, width, height = h.window_rect(env, windows[0])
                    centre = ((x + width // 2) / SCREEN[0], (y + height // 2) / SCREEN[1])
                    with open(os.path.join(pages, "target.json"), "w") as f:
                        json.dump({"x": centre[0], "y": centre[1]}, f)

                    answers, dom = [], []
                    while True:
                        item = next_report(server, app, deadline)
                        if item.get("name") in ("failed", "missing"):
                            self.fail(item)
                        if item.get("name") == "done":
                            break
                        (dom if "dom" in item else answers).append(item)
                    dom.sort(key=lambda event: event["order"])
                    where = h.pointer(env)
                finally:
                    h.stop_app(app)

        self.assertEqual([(a["cmd"], a["ok"], a["value"]) for a in answers],
                         [("inject_input", True, None)] * 8 + [("request_permissions", True, None)])
        expected_point = (round(centre[0] * SCREEN[0]), round(centre[1] * SCREEN[1]))
        self.assertEqual(where, expected_point)

        buttons = [(e["dom"], e["button"], e["x"], e["y"]) for e in dom
                   if e["dom"] in ("mousedown", "mouseup", "click")]
        self.assertEqual(buttons, [(kind, 0) + expected_point for kind in ("mousedown", "mouseup", "click")],
                         dom)
        keys = [(e["dom"], e["code"], e["key"]) for e in dom if e["dom"] in ("keydown", "keyup")]
        self.assertEqual(keys, [("keydown", "ShiftLeft", "Shift"), ("keydown", "KeyA", "A"),
                                ("keyup", "KeyA", "A"), ("keyup", "ShiftLeft", "Shift")], dom)
        wheel = [e["deltaY"] for e in dom if e["dom"] == "wheel"]
        self.assertTrue(wheel and all(delta > 0 for delta in wheel), wheel)


if __name__ == "__main__":
    unittest.main()
