"""The two screen-sharing commands as the application runs them: X11 capture of a private Xvfb,
the room client against the signaling emulator, and headless Chromium decoding the track.
The whole file runs inside a network namespace of its own (tests/e2e/share/in_netns.sh)."""
import os
import subprocess
import unittest

from kovala_harness import next_event, read_line, xserver
from room_fixture import RoomTestCase

DRIVER = os.path.join(os.environ.get("KOVALA_BUILD_DIR", ""), "bin", "screen_share_driver")
NO_FRAMES = ("No screen frames \u2014 enable Screen Recording for Kovala in System Settings "
             "\u2192 Privacy & Security, then restart the app.")


def start_driver(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.Popen([DRIVER, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def stderr_lines(proc, count, timeout=60):
    """The first `count` lines the driver writes to stderr, waiting for each."""
    return [read_line(proc.stderr, timeout) for _ in range(count)]


class ScreenShareTest(RoomTestCase):
    ROOM_CONFIG = dict(pong=True, answer=True, subscriberOffer=False)

    def end(self, proc):
        """Stops the share; returns the stopped event once the capture thread's line is out."""
        proc.stdin.write(b"stop\n")
        proc.stdin.flush()
        stopped = next_event(proc, "stopped")
        return stopped

    def finish(self, proc):
        proc.stdin.close()
        self.assertEqual(0, proc.wait(60))
        rest = proc.stderr.read().decode(errors="replace")
        for stream in (proc.stdout, proc.stderr):
            stream.close()
        return rest

    def test_screen_is_published_and_decoded_then_stopped(self):
        with xserver() as display:
            env = dict(os.environ, DISPLAY=display)
            subprocess.run(["xsetroot", "-solid", "#3366cc"], env=env, check=True)
            # Keep the pointer, which is drawn into the frames, off the middle the receiver samples.
            subprocess.run(["xdotool", "mousemove", "5", "5"], env=env, check=True)

            proc = start_driver(display, "--url", self.room.url, "--token", self.room.token())
            try:
                started = next_event(proc, "started")
                self.assertTrue(started["ok"], started)
                self.assertIsNone(started["value"])
                self.assertEqual([0, 0, 1920, 1080], started["rectangle"])

                stats = self.room.wait_for_frames()
                stopped = self.end(proc)
                # The capture thread ends after the stop has answered; its line says it did.
                last_lines = stderr_lines(proc, 1)
                rest = self.finish(proc)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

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
        self.assertEqual({"event": "stopped", "ok": True, "value": None}, stopped)
        self.assertEqual((["[kovala] screen capture stopped"], ""), (last_lines, rest))

    def test_without_a_capturer_the_start_fails_at_once_and_leaves_the_room(self):
        # A first-frame wait the test never sees end: a start that waited for frames would
        # hang into the wait for its answer below.
        proc = start_driver(":32767", "--url", self.room.url, "--token", self.room.token(),
                            "--first-frame-wait-s", "86400")
        try:
            started = next_event(proc, "started")
            self.end(proc)
            rest = self.finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertFalse(started["ok"])
        self.assertEqual(NO_FRAMES, started["value"])
        self.assertNotIn("rectangle", started)
        self.assertEqual("[kovala] failed to create desktop capturer\n", rest)
        state = self.room.state()
        self.assertEqual(1, len(state["joins"]))
        self.assertEqual([], state["tracks"])
        self.assertEqual(0, state["open"])


if __name__ == "__main__":
    unittest.main()
