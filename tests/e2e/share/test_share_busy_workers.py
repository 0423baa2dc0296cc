"""A stop never waits behind unrelated work. While a share runs, the page starts more update
checks than the runtime has workers, against an update server that takes every connection and
never answers (the build lets a check wait a week); the stop still answers, the capture ends and
the room hears the leave. Were the checks on the workers that screen tasks use, the stop would
wait until the test's deadline."""
import os
import socket
import threading
import unittest

import kovala_harness as h
import share_session
from share_session import STOPPED_LINE, ShareSession

UPDATE_PORT = 47445  # the endpoint this build checks: https://localhost:47445/latest.json
CHECKS = 12  # more than the runtime's 8 workers


class SilentServer:
    """Accepts every connection on localhost (IPv4 and IPv6), keeps it open, says nothing."""

    def __enter__(self):
        self.listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("::", UPDATE_PORT))
        self.listener.listen(64)
        self.accepted = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.accepted.append(connection)

    def connections(self):
        with self.lock:
            return len(self.accepted)

    def __exit__(self, *exc):
        self.listener.close()
        with self.lock:
            for connection in self.accepted:
                connection.close()


class BusyWorkersTest(unittest.TestCase):
    def test_stop_answers_while_update_checks_hang(self):
        share_session.APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e_silent_updates")
        with SilentServer() as server, ShareSession() as s:
            self.assertEqual(s.start(), (True, None))
            self.assertTrue(h.wait_until(lambda: s.room.state()["joins"], timeout=60))
            for _ in range(CHECKS):
                s.send("plugin:updater|check", {})
            self.assertTrue(h.wait_until(lambda: server.connections() >= 8, timeout=90),
                            "only %d update checks reached the server" % server.connections())

            self.assertEqual(s.stop(), (True, None))
            s.wait_for_stderr_count(STOPPED_LINE, 1)
            self.assertTrue(h.wait_until(lambda: s.room.state()["leaves"], timeout=60),
                            "the room heard no leave")


if __name__ == "__main__":
    unittest.main()
