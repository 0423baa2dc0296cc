"""A stop that the page sends while its start is still running ends that start, which answers
before the stop does, and frames that were flowing end at the leave; a room lost in the middle
of a share ends the share. Both leave the app ready for the next start."""
import os
import signal
import time
import unittest

import kovala_harness as h
from share_session import STOPPED_LINE, ShareSession
from room_fixture import RoomEmulator  # on the path once share_session is imported

OVERTAKEN = "the screen share was stopped before it started"


class StopDuringStartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = ShareSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.s.__exit__(None, None, None)

    def test_stop_during_a_start_leaves_before_it_answers_and_ends_the_frames(self):
        # The stop comes at once, after the page's own pace between two calls, or once the
        # receiver has decoded the start's first frames.
        for when in ("at once", "0.1 s later", "after the first frames"):
            with self.subTest(stop=when):
                self.s.room.reset()
                start = self.s.send("start_screen_publish",
                                    {"url": self.s.room.url, "token": self.s.room.token()})
                if when == "0.1 s later":
                    time.sleep(0.1)
                if when == "after the first frames":
                    self.s.room.wait_for_frames(frames=1)  # of the one participant that joined
                stop = self.s.send("stop_screen_publish", {})
                self.assertEqual((True, None), self.s.answer(stop))
                # Whatever the start got to, it has left the room before the stop answered.
                state = self.s.room.state()
                joined = [join["participant"] for join in state["joins"]]
                left = [leave["participant"] for leave in state["leaves"]]
                self.assertEqual(joined, left, state)
                self.assertEqual(0, state["open"], state)

                # The start answered before the stop: it lost, unless it had already answered
                # (a stop sent at once always finds it under way; later, how far it got depends
                # on the machine).
                ok, value = self.s.answer(start)
                self.assertLess(self.s.order(start), self.s.order(stop))
                if when == "at once":
                    self.assertEqual((False, OVERTAKEN), (ok, value))
                else:
                    self.assertIn((ok, value), [(True, None), (False, OVERTAKEN)])
                self.assert_nothing_reaches_the_receiver_from(joined)

    def assert_nothing_reaches_the_receiver_from(self, stopped):
        """Shown across a share started afterwards, which also shows the next start works:
        once the receiver decodes that share, it has long decoded whatever the stopped
        participants sent before their leave; while it decodes more of it, none of theirs may
        follow (frames that were flowing end at the leave)."""
        self.assertEqual((True, None), self.s.start("next"))
        following = self.s.room.state()["joins"][-1]["participant"]
        decoded = self.s.room.wait_for_frames(following)["framesDecoded"]
        frames = lambda: {p: self.s.room.receiver(p).get("framesDecoded", 0) for p in stopped}
        before = frames()
        self.s.room.wait_for_frames(following, since=decoded)
        self.assertEqual(before, frames())
        self.assertEqual((True, None), self.s.stop())


class RoomLostTest(unittest.TestCase):
    def test_killed_room_server_ends_the_share_and_the_next_start_works(self):
        with ShareSession() as s:
            # One whole share first, so that what stays for the life of the app exists.
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())
            threads_before = s.threads()
            descriptors_before = s.settled_descriptors()

            stopped_before = s.stderr.count(STOPPED_LINE)
            self.assertEqual((True, None), s.start())
            os.kill(s.room.proc.pid, signal.SIGKILL)
            s.room.proc.wait()
            self.assertTrue(h.wait_until(
                lambda: s.stderr.count(STOPPED_LINE) == stopped_before + 1, timeout=30),
                s.stderr.text()[-2000:])
            s.wait_for_release(threads_before, descriptors_before)

            # A new server; the page starts again, and a stop answers null.
            with RoomEmulator() as room:
                self.assertEqual((True, None),
                                 s.call("start_screen_publish",
                                        {"url": room.url, "token": room.token()}))
                self.assertEqual((True, None), s.stop())
                self.assertEqual(1, len(room.state()["leaves"]))


if __name__ == "__main__":
    unittest.main()
