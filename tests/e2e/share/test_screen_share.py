"""The two screen-sharing commands as the application runs them: X11 capture of a private Xvfb,
the room client against the signaling emulator, and headless Chromium decoding the track.
The whole file runs inside a network namespace of its own (tests/e2e/room/in_netns.sh)."""
import json
import os
import subprocess
import time
import unittest

from kovala_harness import xserver
from room_fixture import RoomTestCase

DRIVER = os.path.join(os.environ.get("KOVALA_BUILD_DIR", ""), "bin", "screen_share_driver")
NO_FRAMES = ("No screen frames \u2014 enable Screen Recording for Kovala in System Settings "
             "\u2192 Privacy & Security, then restart the app.")


def start_driver(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.Popen([DRIVER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)


def read_event(proc, name, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            raise AssertionError("driver ended before %s: %s" % (name, proc.stderr.read()[-2000:]))
        event = json.loads(line)
        if event["event"] == name:
            return event
    raise AssertionError("no %s within %ss" % (name, timeout))


class ScreenShareTest(RoomTestCase):
    ROOM_CONFIG = dict(pong=True, answer=True, subscriberOffer=False)

    def finish(self, proc):
        stdout, stderr = proc.communicate(timeout=60)
        events = [json.loads(line) for line in stdout.splitlines() if line.startswith("{")]
        return events, stderr

    def test_screen_is_published_and_decoded_then_stopped(self):
        with xserver() as display:
            env = dict(os.environ, DISPLAY=display)
            subprocess.run(["xsetroot", "-solid", "#3366cc"], env=env, check=True)
            # Keep the pointer, which is drawn into the frames, off the middle the receiver samples.
            subprocess.run(["xdotool", "mousemove", "5", "5"], env=env, check=True)

            proc = start_driver(display, "--url", self.room.url, "--token", self.room.token(),
                                "--seconds", "6")
            try:
                started = read_event(proc, "started")
                self.assertTrue(started["ok"], started)
                self.assertIsNone(started["value"])
                self.assertEqual([0, 0, 1920, 1080], started["rectangle"])

                def receiver():
                    state = self.room.state()
                    return state["receiver"].get(state["joins"][-1]["participant"]) or {}

                stats = {}
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    stats = receiver()
                    if stats.get("framesDecoded", 0) >= 20:
                        break
                    time.sleep(0.1)
                # Frames arriving per second over two seconds of the running share.
                first, first_at = stats.get("framesDecoded", 0), time.monotonic()
                time.sleep(2)
                fps = (receiver().get("framesDecoded", 0) - first) / (time.monotonic() - first_at)
                events, stderr = self.finish(proc)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

        self.assertGreaterEqual(stats.get("framesDecoded", 0), 20, stats)
        self.assertEqual("video/VP8", stats["codec"])
        self.assertEqual([1920, 1080], [stats["width"], stats["height"]])
        for got, want in zip(stats["color"], (0x33, 0x66, 0xcc)):
            self.assertLess(abs(got - want), 20, stats["color"])

        state = self.room.state()
        [track] = state["tracks"]
        self.assertEqual(("screen", "VIDEO", "SCREEN_SHARE"),
                         (track["name"], track["type"], track["source"]))
        self.assertEqual("VP8", state["offers"][0]["codecs"][0])
        self.assertEqual(1, len(state["leaves"]))
        self.assertEqual(0, state["open"])
        self.assertEqual({"event": "stopped", "ok": True, "value": None}, events[-1])
        running = [e for e in events if e["event"] == "running"]
        if running:
            print("\nstatic 1080p share: %.2f cores in the sharing process, %.1f frames/s decoded"
                  % (running[0]["cpu_cores"], fps))
        self.assertEqual("[kovala] screen capture stopped\n", stderr)

    def test_without_a_capturer_the_start_fails_at_once_and_leaves_the_room(self):
        proc = start_driver(":32767", "--url", self.room.url, "--token", self.room.token())
        try:
            started = read_event(proc, "started")
            events, stderr = self.finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertFalse(started["ok"])
        self.assertEqual(NO_FRAMES, started["value"])
        self.assertLess(started["seconds"], 10)
        self.assertNotIn("rectangle", started)
        self.assertEqual("[kovala] failed to create desktop capturer\n", stderr)
        state = self.room.state()
        self.assertEqual(1, len(state["joins"]))
        self.assertEqual([], state["tracks"])
        self.assertEqual(0, state["open"])


if __name__ == "__main__":
    unittest.main()
