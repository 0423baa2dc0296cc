"""A page that calls start_screen_publish a thousand times against a room server that never
answers keeps the app's thread count under a fixed bound, and a stop sent after them all is
still answered, with every start answered too."""
import os
import socket
import threading
import unittest

import kovala_harness as h
from share_session import ShareSession
from test_share_stop import settle

STARTS = 1000
# Runtime workers (8) with one room client thread each for the starts that wait, on top of
# what the idle app holds; far below one thread per call.
MOST_EXTRA_THREADS = 40
OVERTAKEN = "the screen share was stopped before it started"


def threads(session):
    return len(os.listdir("/proc/%d/task" % session.app.pid))


class ThreadBoundTest(unittest.TestCase):
    def test_thousand_starts_against_a_silent_server_keep_threads_bounded(self):
        with ShareSession() as s, socket.socket() as silent:
            # Accepts connections (the kernel does) and never says a word.
            silent.bind(("127.0.0.1", 0))
            silent.listen(4096)
            url = "ws://127.0.0.1:%d" % silent.getsockname()[1]
            idle_threads, _ = settle(s)

            # Sampled all along, while the page makes its calls and the app answers them.
            samples = []
            done = threading.Event()

            def sample():
                while not done.is_set():
                    samples.append(threads(s))
                    done.wait(0.02)

            sampler = threading.Thread(target=sample)
            sampler.start()
            try:
                calls = [s.send("start_screen_publish", {"url": url, "token": "t"})
                         for _ in range(STARTS)]
                stop = s.send("stop_screen_publish", {})
                # The stop overtakes every start and gives up the joins in progress; the rest
                # answer as soon as a worker takes them.
                self.assertEqual((True, None), s.answer(stop, timeout=120))
                answers = [s.answer(call, timeout=60) for call in calls]
            finally:
                done.set()
                sampler.join()
            most = max(samples)
            print("threads: idle %d, most %d" % (idle_threads, most))
            self.assertLess(most, idle_threads + MOST_EXTRA_THREADS)
            self.assertEqual([(False, OVERTAKEN)] * STARTS, answers)

            # Still answering: a start against the real room works afterwards.
            self.assertTrue(h.wait_until(lambda: settle(s)[0] <= idle_threads + 8, timeout=60))
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())


if __name__ == "__main__":
    unittest.main()
