"""The whole program shares its X screen into the emulated room: the page calls
start_screen_publish with the emulator's address and token, the X11 capturer feeds the room
client, and the Chromium receiver decodes what it sends. Runs in a network namespace of its
own (in_netns.sh)."""
import json
import os
import queue
import shutil
import subprocess
import tempfile
import time
import unittest

import kovala_harness as h
from https_fixture import https_origin
from room_fixture import RoomEmulator

PORT = 47443  # the e2e build's web_app_origin is https://localhost:47443
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_page", "index.html")


def next_report(server, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            return server.reports.get(timeout=1)
        except queue.Empty:
            continue
    raise AssertionError("the page reported nothing within %ss" % timeout)


@unittest.skipUnless(os.path.exists(APP), "the e2e build of the program is not built")
class AppShareTest(unittest.TestCase):
    def test_page_shares_the_screen_into_the_room(self):
        with RoomEmulator() as room, h.desktop() as env, \
                tempfile.TemporaryDirectory(prefix="kovala-room-page-") as pages:
            shutil.copy(PAGE, pages)
            with open(os.path.join(pages, "config.json"), "w") as f:
                json.dump({"url": room.url, "token": room.token("desktop"), "seconds": 4}, f)
            # A known colour on the screen around the window.
            subprocess.run(["xsetroot", "-solid", "#2080e0"], env=env, check=False)
            with https_origin(env["HOME"], pages, PORT) as server:
                app = h.start_app(env, app=APP)
                try:
                    started = next_report(server, 90)
                    stats = {}
                    if started["ok"]:
                        deadline = time.monotonic() + 3
                        while time.monotonic() < deadline:
                            state = room.state()
                            stats = next(iter(state["receiver"].values()), None) or {}
                            if stats.get("framesDecoded", 0) >= 20:
                                break
                            time.sleep(0.1)
                    stopped = next_report(server, 30) if started["ok"] else None
                finally:
                    _, _, err = h.stop_app(app)
                state = room.state()

        self.assertEqual({"cmd": "start_screen_publish", "ok": True, "value": None}, started,
                         err[-3000:])
        self.assertEqual({"cmd": "stop_screen_publish", "ok": True, "value": None}, stopped)
        [track] = state["tracks"]
        self.assertEqual(("screen", "VIDEO", "SCREEN_SHARE"),
                         (track["name"], track["type"], track["source"]))
        self.assertEqual("VP8", state["offers"][0]["codecs"][0])
        self.assertGreaterEqual(stats.get("framesDecoded", 0), 20, stats)
        self.assertEqual([1920, 1080], [stats["width"], stats["height"]])
        self.assertEqual(1, len(state["leaves"]))
        self.assertEqual(0, state["open"])


if __name__ == "__main__":
    unittest.main()
