"""A stop never waits behind unrelated work. While a share runs, the page starts more update
checks than the runtime has workers, against an update server that takes every connection and
never answers (the build lets a check wait a week); the stop still answers, the capture ends and
the room hears the leave. Were the checks on the workers that screen tasks use, the stop would
wait until the test's deadline."""
import os
import unittest

import kovala_harness as h
import share_session
from share_session import STOPPED_LINE, ShareSession, runtime_workers
from silent_server import SilentServer

UPDATE_PORT = 47445  # the endpoint this build checks: https://localhost:47445/latest.json


class BusyWorkersTest(unittest.TestCase):
    def test_stop_answers_while_update_checks_hang(self):
        share_session.APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e_silent_updates")
        workers = runtime_workers()
        with SilentServer(UPDATE_PORT) as server, ShareSession() as s:
            self.assertEqual(s.start(), (True, None))
            self.assertTrue(h.wait_until(lambda: s.room.state()["joins"], timeout=60))
            # More checks than the runtime has workers; as many as it has hang on the server.
            for _ in range(workers + 4):
                s.send("plugin:updater|check", {})
            self.assertTrue(h.wait_until(lambda: server.connections() >= workers, timeout=90),
                            "only %d update checks reached the server" % server.connections())

            self.assertEqual(s.stop(), (True, None))
            s.wait_for_stderr_count(STOPPED_LINE, 1)
            self.assertTrue(h.wait_until(lambda: s.room.state()["leaves"], timeout=60),
                            "the room heard no leave")


if __name__ == "__main__":
    unittest.main()
