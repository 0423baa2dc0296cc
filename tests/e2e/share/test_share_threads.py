"""A page that calls start_screen_publish a thousand times against a room server that never
answers keeps the app's thread count under a fixed bound, and a stop sent after them all is
still answered, with every start answered too."""
import socket
import unittest

import kovala_harness as h
from share_session import ShareSession
from test_share_stop import settle

STARTS = 1000
# Runtime workers (8) with one room client thread each for the starts that wait, on top of
# what the idle app holds; far below one thread per call.
MOST_EXTRA_THREADS = 40
OVERTAKEN = "the screen share was stopped before it started"


class ThreadBoundTest(unittest.TestCase):
    def test_thousand_starts_against_a_silent_server_keep_threads_bounded(self):
        with ShareSession() as s, socket.socket() as silent:
            # Accepts connections (the kernel does) and never says a word.
            silent.bind(("127.0.0.1", 0))
            silent.listen(4096)
            url = "ws://127.0.0.1:%d" % silent.getsockname()[1]
            idle_threads, _ = settle(s)

            most = idle_threads
            calls = []
            for _ in range(STARTS):
                calls.append(s.send("start_screen_publish", {"url": url, "token": "t"}))
                most = max(most, s.resources()[0])
            stop = s.send("stop_screen_publish", {})
            # The stop overtakes every start; only those already joining wait out their join.
            ok_stop = s.answer(stop, timeout=90)
            for _ in range(100):
                most = max(most, s.resources()[0])
            self.assertEqual((True, None), ok_stop)
            answers = [s.answer(call, timeout=90) for call in calls]
            most = max(most, s.resources()[0])
            print("threads: idle %d, most %d" % (idle_threads, most))
            self.assertLess(most, idle_threads + MOST_EXTRA_THREADS)
            self.assertEqual([(False, OVERTAKEN)] * STARTS, answers)

            # Still answering: a start against the real room works afterwards.
            self.assertTrue(h.wait_until(lambda: settle(s)[0] <= idle_threads + 8, timeout=60))
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())


if __name__ == "__main__":
    unittest.main()
