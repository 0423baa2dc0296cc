"""A page of the trusted origin shares the screen into the room emulator through the real
program: what the room and its Chromium receiver see, the stop, the connect failures, a start
that replaces a running share, and what repeated shares leave behind in the app process."""
import subprocess
import unittest

import kovala_harness as h
from share_session import STOPPED_LINE, ShareSession

ROOT_RGB = (40, 200, 90)
CONNECT_FAILED = "LiveKit connect failed: "


class ShareTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = ShareSession(root_rgb=ROOT_RGB).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.s.__exit__(None, None, None)

    def setUp(self):
        self.s.room.reset()

    def tearDown(self):
        self.assertEqual((True, None), self.s.stop())
        # Every capture the shares so far ran has said it stopped, so no late line of this
        # test's can count for the next one.
        self.s.wait_for_stderr_count(STOPPED_LINE, self.s.captures)

    def test_page_shares_the_screen_and_stops(self):
        stopped_before = self.s.stderr.count(STOPPED_LINE)
        self.assertEqual((True, None), self.s.start())
        participant = self.s.room.state()["joins"][0]["participant"]
        stats = self.s.room.wait_for_frames(participant)

        state = self.s.room.state()
        [track] = state["tracks"]
        self.assertEqual(("screen", "VIDEO", "SCREEN_SHARE"),
                         (track["name"], track["type"], track["source"]))
        [offer] = state["offers"]
        self.assertEqual("VP8", offer["codecs"][0])
        self.assertEqual("video/VP8", stats["codec"])
        self.assertEqual([1920, 1080], [stats["width"], stats["height"]])
        for got, want in zip(stats["color"], ROOT_RGB):
            self.assertLess(abs(got - want), 20, stats["color"])

        self.assertEqual((True, None), self.s.stop())
        state = self.s.room.state()
        self.assertEqual([(participant, "CLIENT_INITIATED")],
                         [(leave["participant"], leave["reason"]) for leave in state["leaves"]])
        self.assertEqual(0, state["open"])
        self.assertTrue(h.wait_until(lambda: self.s.stderr.count(STOPPED_LINE) == stopped_before + 1,
                                     timeout=30), self.s.stderr.text()[-2000:])

    def test_connect_failures_answer_with_the_room_clients_text(self):
        # Each failing start comes during a running share: that share ends all the same, and
        # none runs afterwards.
        bad_token = self.s.room.token().rsplit(".", 1)[0] + ".c2lnbmF0dXJl"
        cases = [
            (self.s.room.url, bad_token, "the room server refused the connection: HTTP 401"),
            ("ws://127.0.0.1:9", "x", "could not reach the room server"),
        ]
        for number, (url, token, reason) in enumerate(cases, 1):
            with self.subTest(url=url):
                self.assertEqual((True, None), self.s.start())
                ok, text = self.s.call("start_screen_publish", {"url": url, "token": token})
                self.assertFalse(ok)
                self.assertTrue(text.startswith(CONNECT_FAILED + reason), text)
                state = self.s.room.state()
                self.assertEqual((number, number, 0),
                                 (len(state["joins"]), len(state["leaves"]), state["open"]))
        self.assertEqual(1, len(self.s.room.state()["refused"]))

    def test_second_start_replaces_the_running_share(self):
        self.assertEqual((True, None), self.s.start("first"))
        stopped_before = self.s.stderr.count(STOPPED_LINE)
        self.assertEqual((True, None), self.s.start("second"))

        state = self.s.room.state()
        first, second = (join["participant"] for join in state["joins"])
        self.assertEqual([first, second], [track["participant"] for track in state["tracks"]])
        [leave] = state["leaves"]
        self.assertEqual(first, leave["participant"])
        # The old share is gone before the new one joins.
        self.assertLessEqual(leave["at_ms"], state["joins"][1]["at_ms"])
        self.assertTrue(h.wait_until(lambda: self.s.stderr.count(STOPPED_LINE) == stopped_before + 1,
                                     timeout=30))
        self.s.room.wait_for_frames(second)
        self.assertEqual(1, self.s.room.state()["open"])

    def xrandr(self, *args):
        subprocess.run(["xrandr", *args], env=self.s.env, check=True, capture_output=True)

    def pointer_after_move(self, x, y):
        self.assertEqual((True, None),
                         self.s.call("inject_input", {"event": {"kind": "move", "x": x, "y": y}}))
        return h.pointer(self.s.env)

    def test_moves_follow_the_shared_display_while_a_share_runs(self):
        # Two monitors side by side, the narrow right one the main one: the share captures it,
        # so moves land on it; without a share they land on the main display where it sits.
        self.xrandr("--setmonitor", "left", "1280/338x1080/285+0+0", "screen")
        self.xrandr("--setmonitor", "*right", "640/169x1080/285+1280+0", "none")
        self.addCleanup(self.xrandr, "--delmonitor", "left")
        self.addCleanup(self.xrandr, "--delmonitor", "right")
        self.assertEqual((True, None), self.s.start())
        self.assertEqual((1600, 540), self.pointer_after_move(0.5, 0.5))
        self.assertEqual((True, None), self.s.stop())
        self.assertEqual((1440, 540), self.pointer_after_move(0.25, 0.5))
        self.assertEqual((1280, 540), self.pointer_after_move(0.0, 0.5))

    def test_repeated_shares_give_back_threads_and_descriptors(self):
        # What the first share makes for the life of the app (the media library's clock, GLib's
        # worker and D-Bus threads) may stay; every thread a later share starts must end, and
        # every descriptor it opens must close.
        threads_before = descriptors_before = None
        for cycle in range(20):
            stopped_before = self.s.stderr.count(STOPPED_LINE)
            self.assertEqual((True, None), self.s.start())
            self.assertEqual((True, None), self.s.stop())
            self.s.wait_for_stderr_count(STOPPED_LINE, stopped_before + 1)
            if cycle == 0:
                threads_before = self.s.threads()
                descriptors_before = self.s.settled_descriptors()
        self.s.wait_for_release(threads_before, descriptors_before)
        state = self.s.room.state()
        self.assertEqual(20, len(state["leaves"]))
        self.assertEqual(0, state["open"])


class QuitDuringShareTest(unittest.TestCase):
    def test_exit_request_ends_with_status_0_while_a_share_runs(self):
        with ShareSession(root_rgb=ROOT_RGB) as session:
            self.assertEqual((True, None), session.start())
            participant = session.room.state()["joins"][0]["participant"]
            session.send("plugin:process|exit", {"code": 0})
            self.assertEqual(0, session.app.wait(timeout=30))
            # The share left its room on the way out instead of dropping the connection.
            state = session.room.state()
            self.assertEqual([(participant, "CLIENT_INITIATED")],
                             [(leave["participant"], leave["reason"]) for leave in state["leaves"]])
            self.assertTrue(h.wait_until(lambda: session.room.state()["open"] == 0, timeout=30),
                            session.room.state())


if __name__ == "__main__":
    unittest.main()
