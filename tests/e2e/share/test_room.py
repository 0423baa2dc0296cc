"""The room client against the signaling emulator, with headless Chromium as the receiver.
The whole file runs inside a network namespace of its own (in_netns.sh)."""
import collections
import os
import subprocess
import tempfile
import unittest

from kovala_harness import next_event, wait_until
from room_fixture import RoomTestCase, run_driver

DRIVER = os.path.join(os.environ.get("KOVALA_BUILD_DIR", ""), "bin", "room_driver")
# Generous: the receiver and the publisher share the machine with other tests.
FRAMES_LIMIT = 60


def thread_names(pid):
    """How many threads of the process carry each name."""
    names = collections.Counter()
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                names[comm.read().strip()] += 1
        except OSError:
            pass  # ended meanwhile
    return dict(names)


class Driver:
    """The room driver in one mode; frames flow until stop() (or the end of the block)."""

    def __init__(self, *args):
        # stderr goes to a file: a pipe nobody reads could fill and stall the driver.
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([DRIVER, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.stderr)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.stderr):
            stream.close()

    def stderr_tail(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")[-2000:]

    def event(self, name, timeout=60):
        try:
            return next_event(self.proc, name, timeout=timeout, fail_on="error")
        except AssertionError as error:
            raise AssertionError("%s; driver stderr: %s" % (error, self.stderr_tail()))

    def order(self, text):
        try:
            self.proc.stdin.write(text.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass  # the driver has ended; waiting for its next event says how

    def stop(self):
        """Ends the share; returns (closed event, done event or None)."""
        self.order("stop")
        closed = self.event("closed")
        done = self.event("done") if self.proc.args[1] == "publish" else None
        self.assert_exit(0)
        return closed, done

    def assert_exit(self, status):
        self.proc.stdin.close()
        if self.proc.wait(60) != status:
            raise AssertionError("driver ended with %s: %s"
                                 % (self.proc.returncode, self.stderr_tail()))


class PublishTest(RoomTestCase):
    ROOM_CONFIG = dict(pong=True, answer=True, subscriberOffer=False, junk=False, badAnswer=None)

    def publish_and_watch(self, color):
        """Publishes; returns the receiver's stats once 20 frames are decoded."""
        with Driver("publish", "--url", self.room.url, "--token", self.room.token(),
                    "--color", color) as driver:
            published = driver.event("published")
            stats = self.room.wait_for_frames()
            closed, _ = driver.stop()
        self.assertEqual("screen", published["name"])
        self.assertTrue(closed["ok"], closed)
        return stats

    def test_screen_track_is_published_as_vp8_screen_share_and_decoded(self):
        stats = self.publish_and_watch("40,200,90")
        state = self.room.state()

        self.assertEqual("video/VP8", stats["codec"])
        self.assertEqual([1920, 1080], [stats["width"], stats["height"]])
        for got, want in zip(stats["color"], (40, 200, 90)):
            self.assertLess(abs(got - want), 20, stats["color"])

        join = state["joins"][0]
        self.assertEqual(("cpp", "12", "1"), (join["sdk"], join["protocol"], join["autoSubscribe"]))
        [track] = state["tracks"]
        self.assertEqual(("screen", "VIDEO", "SCREEN_SHARE", 1920, 1080),
                         (track["name"], track["type"], track["source"], track["width"],
                          track["height"]))
        [offer] = state["offers"]
        self.assertEqual("VP8", offer["codecs"][0])
        self.assertEqual(track["cid"], offer["trackId"])
        self.assertEqual("sendonly", offer["direction"])
        self.assertIn("96 nack pli", offer["feedback"])
        # The receiver is asked not to hold frames back (its jitter buffer is a benchmark figure).
        self.assertIn("http://www.webrtc.org/experiments/rtp-hdrext/playout-delay",
                      offer["extensions"])
        self.assertGreater(state["candidates"]["publisher"], 0)

        [leave] = state["leaves"]
        self.assertEqual("CLIENT_INITIATED", leave["reason"])
        self.assertEqual(0, state["open"])

    def test_subscriber_offer_is_answered_and_publishing_goes_on(self):
        self.room.configure(subscriberOffer=True)
        stats = self.publish_and_watch("255,255,255")
        state = self.room.state()
        self.assertEqual(1, len(state["answers"]))
        self.assertEqual("connected", stats["subscriberState"])

    def test_unreadable_server_messages_are_ignored(self):
        self.room.configure(junk=True)
        self.publish_and_watch("255,0,0")

    def test_display_size_change_reaches_the_receiver(self):
        with Driver("publish", "--url", self.room.url, "--token", self.room.token(),
                    "--size", "1280x720", "--resize", "1600x900") as driver:
            driver.event("published")
            first = self.room.wait_for_frames(frames=1)
            self.assertEqual([1280, 720], [first["width"], first["height"]])
            driver.order("resize")
            driver.event("resized")
            resized = wait_until(lambda: (lambda s: s if [s.get("width"), s.get("height")]
                                          == [1600, 900] else None)(self.room.receiver()),
                                 timeout=FRAMES_LIMIT)
            self.assertTrue(resized, self.room.receiver())
            # Frames keep coming after the size change.
            self.room.wait_for_frames(frames=10, since=resized["framesDecoded"])
            closed, _ = driver.stop()
        self.assertTrue(closed["ok"], closed)

    def test_server_vanishing_mid_share_leaves_a_clean_close(self):
        with Driver("publish", "--url", self.room.url, "--token", self.room.token()) as driver:
            driver.event("published")
            self.room.drop_connections()
            closed, done = driver.stop()
        self.assertTrue(closed["ok"], closed)
        self.assertEqual(0, done["resources"]["peers"])
        self.assertEqual([], self.room.state()["leaves"])

    def test_refused_token_and_unreachable_server_give_display_texts(self):
        bad_token = self.room.token().rsplit(".", 1)[0] + ".c2lnbmF0dXJl"
        cases = [
            (self.room.url, bad_token, "the room server refused the connection: HTTP 401 Unauthorized"),
            ("ws://127.0.0.1:9", "x", "could not reach the room server"),
            ("ftp://127.0.0.1", "x", 'invalid room server address "ftp://127.0.0.1"'),
        ]
        for url, token, text in cases:
            with self.subTest(url=url):
                status, lines, _ = run_driver("join", "--url", url, "--token", token)
                self.assertEqual(2, status)
                self.assertEqual("connect", lines[-1]["stage"])
                self.assertIn(text, lines[-1]["text"])
        self.assertEqual(1, len(self.room.state()["refused"]))

    def test_unusable_answers_fail_the_publish_with_a_text(self):
        cases = [
            ("not an sdp at all", "applying the remote description failed: "),
            ("v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n",
             "applying the remote description failed: "),
        ]
        for answer, text in cases:
            with self.subTest(answer=answer):
                self.room.reset()
                self.room.configure(badAnswer=answer)
                status, lines, _ = run_driver("publish", "--url", self.room.url, "--token",
                                              self.room.token())
                self.assertEqual(2, status, lines)
                self.assertEqual("publish", lines[-1]["stage"])
                self.assertIn(text, lines[-1]["text"])
                self.assertEqual(1, len(self.room.state()["leaves"]))

    def test_publish_fails_with_a_text_when_the_server_never_answers(self):
        self.room.configure(answer=False)
        status, lines, _ = run_driver("publish", "--url", self.room.url, "--token",
                                      self.room.token(), "--answer-limit-ms", "1500")
        self.assertEqual(2, status)
        self.assertEqual(("publish", "the room server did not answer the publish offer within 2 s"),
                         (lines[-1]["stage"], lines[-1]["text"]))
        state = self.room.state()
        self.assertEqual(1, len(state["leaves"]))
        self.assertEqual(0, state["open"])

    def test_connection_is_dropped_when_pongs_stop(self):
        self.room.configure(pong=False)
        with Driver("join", "--url", self.room.url, "--token", self.room.token()) as driver:
            driver.event("joined")
            # The client gives up on the silent server by itself while the driver still holds
            # the room open, so the server sees the socket close without a leave.
            self.assertTrue(wait_until(lambda: self.room.state()["closed"], timeout=60),
                            "the client kept the silent connection")
            self.assertEqual([], self.room.state()["leaves"])
            closed, _ = driver.stop()
        self.assertTrue(closed["ok"], closed)
        self.assertEqual([], self.room.state()["leaves"])

    def test_several_rooms_at_once_publish_independently(self):
        with Driver("parallel", "--url", self.room.url, "--token", self.room.token(),
                    "--count", "3", "--size", "640x360") as driver:
            self.assertEqual(0, driver.event("started")["failures"])
            participants = [join["participant"] for join in self.room.state()["joins"]]
            self.assertEqual(3, len(participants))
            for participant in participants:
                self.room.wait_for_frames(participant)
            driver.order("stop")
            done = driver.event("done")
            driver.assert_exit(0)
        state = self.room.state()
        self.assertEqual(3, len(state["tracks"]))
        self.assertEqual(3, len(state["leaves"]))
        self.assertEqual(0, done["resources"]["peers"])

    def test_repeated_cycles_leave_nothing_behind(self):
        with Driver("cycles", "--url", self.room.url, "--token", self.room.token(),
                    "--count", "20") as driver:
            cycles = [driver.event("cycle", timeout=120)["resources"] for _ in range(20)]
            driver.event("cycles_done")
            # The media library's and GLib's shared worker pools start with the first cycles;
            # from then on every cycle must give back all it took.
            first, last = cycles[1], cycles[-1]
            self.assertEqual(0, last["peers"])
            self.assertEqual(0, last["sockets"], cycles)
            self.assertLessEqual(last["fds"], first["fds"], cycles)
            # A pipeline's streaming threads go back to GLib's shared pool when it stops and
            # end there once idle, so how many a snapshot holds depends on the machine's pace.
            # They all end; a leaked thread never does.
            held = []
            self.assertTrue(wait_until(lambda: held.append(thread_names(driver.proc.pid)) or
                                       sum(held[-1].values()) <= first["threads"], timeout=60),
                            "threads stayed above %d: %s; after each cycle: %s"
                            % (first["threads"], held[-1], [c["threads"] for c in cycles]))
            driver.order("stop")
            driver.assert_exit(0)
        state = self.room.state()
        self.assertEqual(20, len(state["leaves"]))
        self.assertEqual(0, state["open"])

if __name__ == "__main__":
    unittest.main()
