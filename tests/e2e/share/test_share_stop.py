"""A stop that the page sends while its start is still running ends that start before it
answers, and a room lost in the middle of a share ends the share; both leave the app ready for
the next start."""
import os
import signal
import time
import unittest

import kovala_harness as h
from share_session import STOPPED_LINE, ShareSession
from room_fixture import RoomEmulator  # on the path once share_session is imported

OVERTAKEN = "the screen share was stopped before it started"


def settle(session, timeout=30):
    """The app's (threads, descriptors) once they have stayed the same for a second; fails
    loudly when they keep changing."""
    last, since = None, time.monotonic()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = session.resources()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1.0:
            return last
        time.sleep(0.1)
    raise AssertionError("threads and descriptors still changing after %s s: %s"
                         % (timeout, last))


def wait_for_idle(session, idle, timeout=30):
    """Waits until the app holds no more threads and descriptors than `idle`; fails loudly
    with what it holds when that does not happen."""
    seen = []
    if not h.wait_until(lambda: seen.append(session.resources()) or
                        (seen[-1][0] <= idle[0] and seen[-1][1] <= idle[1]), timeout=timeout):
        raise AssertionError("threads and descriptors %s did not return to %s within %s s"
                             % (seen[-1], idle, timeout))


class StopDuringStartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = ShareSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.s.__exit__(None, None, None)

    def test_stop_right_after_start_answers_once_nothing_is_published(self):
        for gap in (0.0, 0.1):
            with self.subTest(gap=gap):
                self.s.room.reset()
                start = self.s.send("start_screen_publish",
                                    {"url": self.s.room.url, "token": self.s.room.token()})
                if gap:
                    time.sleep(gap)  # the page's own pace between the two calls
                stop = self.s.send("stop_screen_publish", {})
                self.assertEqual((True, None), self.s.answer(stop))
                # Whatever the start got to, it has left the room before the stop answered.
                state = self.s.room.state()
                joined = [join["participant"] for join in state["joins"]]
                left = [leave["participant"] for leave in state["leaves"]]
                self.assertEqual(joined, left, state)
                self.assertEqual(0, state["open"], state)
                frames_at_stop = {p: self.s.receiver(p).get("framesDecoded", 0) for p in joined}

                ok, value = self.s.answer(start)
                # The start may answer only after the stop has; it lost either way.
                self.assertEqual((False, OVERTAKEN), (ok, value))
                # No frame reaches the receiver after the leave. The receiver's counts are
                # read from its page, so give them a second to move if they were going to.
                time.sleep(1)
                for participant, frames in frames_at_stop.items():
                    self.assertEqual(frames,
                                     self.s.receiver(participant).get("framesDecoded", 0))

        # The next start works.
        self.s.room.reset()
        self.assertEqual((True, None), self.s.start())
        participant = self.s.room.state()["joins"][0]["participant"]
        self.assertTrue(h.wait_until(
            lambda: self.s.receiver(participant).get("framesDecoded", 0) > 0, timeout=30),
            self.s.receiver(participant))
        self.assertEqual((True, None), self.s.stop())


class RoomLostTest(unittest.TestCase):
    def test_killed_room_server_ends_the_share_and_the_next_start_works(self):
        with ShareSession() as s:
            # One whole share first, so that what stays for the life of the app exists.
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())
            idle = settle(s)

            stopped_before = s.stderr.count(STOPPED_LINE)
            self.assertEqual((True, None), s.start())
            os.kill(s.room.proc.pid, signal.SIGKILL)
            s.room.proc.wait()
            self.assertTrue(h.wait_until(
                lambda: s.stderr.count(STOPPED_LINE) == stopped_before + 1, timeout=30),
                s.stderr.text()[-2000:])
            wait_for_idle(s, idle)

            # A new server; the page starts again, and a stop answers null.
            with RoomEmulator() as room:
                self.assertEqual((True, None),
                                 s.call("start_screen_publish",
                                        {"url": room.url, "token": room.token()}))
                self.assertEqual((True, None), s.stop())
                self.assertEqual(1, len(room.state()["leaves"]))


if __name__ == "__main__":
    unittest.main()
