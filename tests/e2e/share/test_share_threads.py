"""A page that calls start_screen_publish a thousand times against a room server that never
answers keeps the app's thread count under a fixed bound, and a stop sent after them all is
still answered, with every start answered too.

How fast the page gets its calls out does not change what is expected. A start that a worker
takes before the stop arrives joins the silent server; its join ends either by the stop (the
start is overtaken) or by the client's own join limit (the start fails with the limit's text,
and the worker takes the next start). Either answer is right for it, and each such start opened
one connection to the server. A start taken once the stop has arrived touches nothing. So at
any pace: every answer is one of the two texts, and the server saw no more connections than
there are limit answers plus the joins that can run at once (one per runtime worker)."""
import os
import socket
import threading
import unittest

import kovala_harness as h
from share_session import ShareSession

STARTS = 1000
RUNTIME_WORKERS = 8
# The runtime's workers with one room client thread each for the starts that wait, on top of
# what the idle app holds; far below one thread per call.
MOST_EXTRA_THREADS = 40
OVERTAKEN = "the screen share was stopped before it started"
JOIN_LIMIT = "LiveKit connect failed: could not reach the room server within "


def threads(session):
    return len(os.listdir("/proc/%d/task" % session.app.pid))


class SilentServer:
    """Takes connections (the kernel does) and never says a word."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4096)
        self.url = "ws://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.taken = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for connection in self.taken:
            connection.close()
        self.listener.close()

    def connections(self):
        """How many connections reached it so far (it takes the waiting ones now)."""
        self.listener.setblocking(False)
        while True:
            try:
                self.taken.append(self.listener.accept()[0])
            except BlockingIOError:
                return len(self.taken)


class ThreadBoundTest(unittest.TestCase):
    def test_thousand_starts_against_a_silent_server_keep_threads_bounded(self):
        with ShareSession() as s, SilentServer() as silent:
            idle_threads, _ = s.settled_resources()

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
                calls = [s.send("start_screen_publish", {"url": silent.url, "token": "t"})
                         for _ in range(STARTS)]
                stop = s.send("stop_screen_publish", {})
                self.assertEqual((True, None), s.answer(stop, timeout=120))
                answers = [s.answer(call, timeout=60) for call in calls]
            finally:
                done.set()
                sampler.join()
            most = max(samples)
            print("threads: idle %d, most %d" % (idle_threads, most))
            self.assertLess(most, idle_threads + MOST_EXTRA_THREADS)

            overtaken = answers.count((False, OVERTAKEN))
            limited = [text for ok, text in answers if not ok and text.startswith(JOIN_LIMIT)]
            self.assertEqual(STARTS, overtaken + len(limited),
                             [a for a in answers if a != (False, OVERTAKEN)][:5])
            joins = silent.connections()
            print("starts overtaken %d, ended by the join limit %d; joins %d"
                  % (overtaken, len(limited), joins))
            self.assertLessEqual(joins, len(limited) + RUNTIME_WORKERS)

            # Still answering: a start against the real room works afterwards.
            self.assertTrue(h.wait_until(
                lambda: s.settled_resources()[0] <= idle_threads + 8, timeout=60))
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())


if __name__ == "__main__":
    unittest.main()
