"""A page that calls start_screen_publish a thousand times against a room server that never
answers keeps the app's thread count under a fixed bound, and a stop sent after them all
overtakes every one of them: each start answers before the stop does.

How fast the page gets its calls out does not change what is expected. A start that a worker
takes before the stop arrives joins the silent server; its join ends either by the stop (the
start is overtaken) or by the client's own join limit (the start fails with the limit's text,
and the worker takes the next start). Either answer is right for it, and each such start opened
one connection to the server. A start taken once the stop has arrived touches nothing. So at
any pace: every answer is one of the two texts and comes before the stop's, and the server saw
no more connections than there are limit answers plus the joins that can run at once (one per
runtime worker). A start that slipped past the stop would answer after it."""
import threading
import unittest

from share_session import STOPPED_LINE, ShareSession, runtime_workers
from silent_server import SilentServer

STARTS = 1000
OVERTAKEN = "the screen share was stopped before it started"
JOIN_LIMIT = "LiveKit connect failed: could not reach the room server within "


class ThreadBoundTest(unittest.TestCase):
    def test_thousand_starts_against_a_silent_server_keep_threads_bounded(self):
        workers = runtime_workers()
        # Each running start holds a runtime worker and a room client thread; the libraries
        # add a few of their own. Far below one thread per call.
        most_extra_threads = 2 * workers + 24
        with ShareSession() as s, SilentServer() as silent:
            # One whole share first, so that what stays for the life of the app exists.
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())
            s.wait_for_stderr_count(STOPPED_LINE, 1)
            threads_before = s.threads()
            descriptors_before = s.settled_descriptors()

            # Sampled all along, while the page makes its calls and the app answers them.
            samples = []
            done = threading.Event()

            def sample():
                while not done.is_set():
                    samples.append(len(s.threads()))
                    done.wait(0.02)

            sampler = threading.Thread(target=sample)
            sampler.start()
            try:
                calls = [s.send("start_screen_publish", {"url": silent.url, "token": "t"})
                         for _ in range(STARTS)]
                stop = s.send("stop_screen_publish", {})
                # The page takes its calls one at a time; the stop's limit runs from its turn.
                s.wait_until_taken(stop)
                self.assertEqual((True, None), s.answer(stop, timeout=120))
                answers = [s.answer(call, timeout=60) for call in calls]
            finally:
                done.set()
                sampler.join()
            most = max(samples)
            print("threads: idle %d, most %d" % (len(threads_before), most))
            self.assertLess(most, len(threads_before) + most_extra_threads)

            late = [(call, answer) for call, answer in zip(calls, answers)
                    if s.order(call) > s.order(stop)]
            self.assertEqual([], late[:5], "%d starts answered after the stop" % len(late))
            overtaken = answers.count((False, OVERTAKEN))
            limited = [text for ok, text in answers if not ok and text.startswith(JOIN_LIMIT)]
            self.assertEqual(STARTS, overtaken + len(limited),
                             [a for a in answers if a != (False, OVERTAKEN)][:5])
            joins = silent.connections()
            print("starts overtaken %d, ended by the join limit %d; joins %d"
                  % (overtaken, len(limited), joins))
            self.assertLessEqual(joins, len(limited) + workers)

            # Everything the starts made is gone, and a start against the real room works.
            s.wait_for_release(threads_before, descriptors_before)
            self.assertEqual((True, None), s.start())
            self.assertEqual((True, None), s.stop())


if __name__ == "__main__":
    unittest.main()
