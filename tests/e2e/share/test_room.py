"""The room client against the signaling emulator, with headless Chromium as the receiver.
The whole file runs inside a network namespace of its own (in_netns.sh)."""
import json
import os
import subprocess
import time
import unittest

from room_fixture import RoomTestCase, run_driver

DRIVER = os.path.join(os.environ.get("KOVALA_BUILD_DIR", ""), "bin", "room_driver")


def start_driver(*args):
    return subprocess.Popen([DRIVER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def read_event(proc, name, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            raise AssertionError("driver ended before %s: %s" % (name, proc.stderr.read()[-2000:]))
        if not line.startswith("{"):
            continue
        event = json.loads(line)
        if event["event"] == "error":
            raise AssertionError("driver failed: %s" % event)
        if event["event"] == name:
            return event
    raise AssertionError("no %s within %ss" % (name, timeout))


def receiver_of(state, participant=None):
    stats = state["receiver"]
    if participant is None:
        participant = state["joins"][-1]["participant"]
    return stats.get(participant) or {}


class PublishTest(RoomTestCase):
    ROOM_CONFIG = dict(pong=True, answer=True, subscriberOffer=False, junk=False, badAnswer=None)

    def publish_and_watch(self, color, seconds="5"):
        """Publishes; returns (receiver stats once 20 frames are decoded, seconds it took)."""
        proc = start_driver("publish", "--url", self.room.url, "--token", self.room.token(),
                            "--seconds", seconds, "--color", color)
        try:
            published = read_event(proc, "published")
            started = time.monotonic()
            stats = {}
            while time.monotonic() - started < 10:
                stats = receiver_of(self.room.state())
                if stats.get("framesDecoded", 0) >= 20:
                    break
                time.sleep(0.1)
            took = time.monotonic() - started
            closed = read_event(proc, "closed")
            proc.wait(30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual("screen", published["name"])
        self.assertTrue(closed["ok"], closed)
        return stats, took

    def test_screen_track_is_published_as_vp8_screen_share_and_decoded(self):
        stats, took = self.publish_and_watch("40,200,90")
        state = self.room.state()

        self.assertGreaterEqual(stats["framesDecoded"], 20, stats)
        self.assertLess(took, 3.0, "20 frames took %.2fs" % took)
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
        self.assertIn("http://www.webrtc.org/experiments/rtp-hdrext/playout-delay",
                      offer["extensions"])
        self.assertLess(stats["jitterBufferMs"], 5, "the receiver should not hold frames back")
        self.assertGreater(state["candidates"]["publisher"], 0)

        [leave] = state["leaves"]
        self.assertEqual("CLIENT_INITIATED", leave["reason"])
        self.assertEqual(0, state["open"])

    def test_subscriber_offer_is_answered_and_publishing_goes_on(self):
        self.room.configure(subscriberOffer=True)
        stats, _ = self.publish_and_watch("255,255,255", seconds="3")
        state = self.room.state()
        self.assertEqual(1, len(state["answers"]))
        self.assertEqual("connected", stats["subscriberState"])
        self.assertGreaterEqual(stats["framesDecoded"], 20)

    def test_display_size_change_reaches_the_receiver(self):
        proc = start_driver("publish", "--url", self.room.url, "--token", self.room.token(),
                            "--seconds", "4", "--size", "1280x720", "--resize", "1600x900")
        try:
            read_event(proc, "published")
            read_event(proc, "resized")
            stats = {}
            for _ in range(40):
                stats = receiver_of(self.room.state())
                if [stats.get("width"), stats.get("height")] == [1600, 900]:
                    break
                time.sleep(0.1)
            before = stats.get("framesDecoded", 0)
            time.sleep(0.5)
            after = receiver_of(self.room.state()).get("framesDecoded", 0)
            self.assertTrue(read_event(proc, "closed")["ok"])
            proc.wait(30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual([1600, 900], [stats["width"], stats["height"]])
        self.assertGreater(after - before, 5, "frames must keep coming after the size change")

    def test_server_vanishing_mid_share_leaves_a_clean_close(self):
        proc = start_driver("publish", "--url", self.room.url, "--token", self.room.token(),
                            "--seconds", "3")
        try:
            read_event(proc, "published")
            self.room.drop_connections()
            closed = read_event(proc, "closed")
            done = read_event(proc, "done")
            self.assertEqual(0, proc.wait(30))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertTrue(closed["ok"], closed)
        self.assertLess(closed["close_ms"], 1000)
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

    def test_unreadable_server_messages_are_ignored(self):
        self.room.configure(junk=True)
        stats, _ = self.publish_and_watch("255,0,0", seconds="3")
        self.assertGreaterEqual(stats["framesDecoded"], 20)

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
        status, lines, _ = run_driver("join", "--url", self.room.url, "--token", self.room.token(),
                                      "--seconds", "10")
        self.assertEqual(0, status)
        state = self.room.state()
        # The client gave up on the silent server by itself (ping timeout 6 s), well before
        # its own close at 10 s, so that close had no socket left to send a leave on.
        [closed] = state["closed"]
        self.assertLess(closed["at_ms"] - state["joins"][0]["at_ms"], 9500)
        self.assertEqual([], state["leaves"])
        self.assertTrue(lines[-1]["ok"])

    def test_several_rooms_at_once_publish_independently(self):
        status, lines, err = run_driver("parallel", "--url", self.room.url, "--token",
                                        self.room.token(), "--count", "3", "--size", "640x360")
        self.assertEqual(0, status, err[-2000:])
        state = self.room.state()
        self.assertEqual(3, len(state["joins"]))
        self.assertEqual(3, len(state["tracks"]))
        self.assertEqual(3, len(state["leaves"]))
        decoded = [receiver_of(state, join["participant"]).get("framesDecoded", 0)
                   for join in state["joins"]]
        self.assertTrue(all(count >= 20 for count in decoded), decoded)
        self.assertEqual(0, lines[-1]["resources"]["peers"])

    def test_repeated_cycles_leave_nothing_behind(self):
        status, lines, err = run_driver("cycles", "--url", self.room.url, "--token",
                                        self.room.token(), "--count", "20", timeout=240)
        self.assertEqual(0, status, err[-2000:])
        cycles = [line["resources"] for line in lines if line["event"] == "cycle"]
        self.assertEqual(20, len(cycles))
        # The media library's and GLib's shared worker pools start with the first cycles and
        # stay; from then on every cycle must give back all it took.
        first, last = cycles[1], cycles[-1]
        self.assertEqual(0, last["peers"])
        self.assertEqual(0, last["sockets"], cycles)
        self.assertLessEqual(last["fds"], first["fds"], cycles)
        # Those shared pools are bounded but may add a worker under load; a leak grows with
        # every cycle, so a small fixed margin tells the two apart.
        self.assertLessEqual(last["threads"], first["threads"] + 2, cycles)
        state = self.room.state()
        self.assertEqual(20, len(state["leaves"]))
        self.assertEqual(0, state["open"])


if __name__ == "__main__":
    unittest.main()
