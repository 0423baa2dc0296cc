"""The second-start hand-over with hostile neighbours: a client that trickles bytes into the
running copy's socket, and another local user who listens where this user's copy would."""
import os
import socket
import subprocess
import tempfile
import threading
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443  # the test build's web_app_origin
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidden_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
BUNDLE = "com.kovala.desktop"
NOBODY = 65534


class Trickler:
    """Connects to the socket and sends one byte every 1.5 s, connecting again when dropped."""

    def __init__(self, path):
        self.path = path
        self.connections = 0
        self.stopped = threading.Event()
        self.sock = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped.is_set():
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(self.path)
                self.connections += 1
                while not self.stopped.wait(1.5):
                    self.sock.send(b"{")
            except OSError:
                pass
            finally:
                self.sock.close()

    def stop(self):
        self.stopped.set()
        self.thread.join()


class HandOverGuardsTest(unittest.TestCase):
    def test_a_trickling_client_does_not_hold_up_a_second_start(self):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server:
            first = h.start_app(env, app=APP)
            trickler = None
            try:
                self.assertEqual(h.next_event(server.reports, timeout=60, process=first,
                                              what="report from the page that it hid its window"),
                                 {"hidden": True})
                path = os.path.join(env["XDG_RUNTIME_DIR"], BUNDLE + ".instance")
                self.assertTrue(h.wait_until(lambda: os.path.exists(path), timeout=30),
                                "no instance socket at %s" % path)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                trickler = Trickler(path)
                self.assertTrue(h.wait_until(lambda: trickler.connections, timeout=30),
                                "the trickling client could not connect")

                second = subprocess.run([APP, "--again"], env=env, capture_output=True, timeout=60)
                self.assertEqual(second.returncode, 0)
                self.assertEqual(second.stderr, b"")
                # The running copy acts on the start although the trickler keeps its socket busy.
                self.assertTrue(h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=20),
                                "the hand-over waited behind the trickling client")
                self.assertIsNone(first.poll())
            finally:
                if trickler:
                    trickler.stop()
                h.stop_app(first)

    def test_another_users_directory_is_refused_and_gets_nothing(self):
        with h.desktop() as env, tempfile.TemporaryDirectory(prefix="kovala-shared-") as shared:
            os.chmod(shared, 0o1777)  # a shared temporary directory, like /tmp
            env = dict(env)
            env.pop("XDG_RUNTIME_DIR")
            env["TMPDIR"] = shared
            directory = os.path.join(shared, "%s-%d" % (BUNDLE, os.getuid()))
            path = os.path.join(directory, BUNDLE + ".instance")
            # Another user makes the place first and listens there, reporting what it receives.
            squatter = subprocess.Popen(
                ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                 "/usr/bin/python3", "-c",
                 "import os, socket, sys\n"
                 "os.mkdir(sys.argv[1], 0o700)\n"
                 "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[2]); s.listen(8)\n"
                 "print('ready', flush=True)\n"
                 "while True:\n"
                 "    c, _ = s.accept()\n"
                 "    print('received', len(c.recv(1 << 20)), flush=True)\n",
                 directory, path],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            app = None
            try:
                self.assertEqual(h.read_line(squatter.stdout, 30, "the other user's listener"),
                                 "ready")
                app = h.start_app(env, app=APP)
                line = h.stderr_line(app, "[kovala] no hand-over", 60)
                self.assertEqual(line, "[kovala] no hand-over to a running copy: %s belongs to "
                                       "user %d" % (directory, NOBODY))
                self.assertIsNone(app.poll(), "the start ended instead of running on its own")
            finally:
                if app:
                    h.stop_app(app)
                squatter.terminate()
                out, _ = squatter.communicate(timeout=10)
            self.assertEqual(out, b"", "the other user received a connection")


if __name__ == "__main__":
    unittest.main()
