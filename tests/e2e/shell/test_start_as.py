"""The built app shows its main window and its page whoever starts it: as root with nothing in
its environment about the web sandbox (it turns the sandbox off and says so in one line), and as
an ordinary user (the sandbox stays on and nothing is said). The page's report shows the web
engine runs, not only that the window was mapped."""
import os
import shutil
import subprocess
import tempfile
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loaded_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
NOTICE = ("[kovala] running as root, so the web content sandbox is off; start Kovala as an "
          "ordinary user to keep it on")
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def without_sandbox_setting(env):
    return {k: v for k, v in env.items() if k != "QTWEBENGINE_DISABLE_SANDBOX"}


def chown_tree(top, user, group):
    shutil.chown(top, user, group)
    for folder, subfolders, files in os.walk(top):
        for name in subfolders + files:
            shutil.chown(os.path.join(folder, name), user, group)


class StartAsTest(unittest.TestCase):
    def setUp(self):
        self.assertEqual(os.geteuid(), 0, "these tests start the app as root and as nobody")

    def shows_window_and_page(self, env, command, server):
        """The app's stderr, once its window is up and its page has reported."""
        app = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            try:
                report = h.next_event(server.reports, timeout=90, process=app)
            except AssertionError as error:
                self.fail("the page did not report that it loaded: %s" % error)
            self.assertEqual(report, {"loaded": True})
            self.assertTrue(h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60),
                            "no main window")
            self.assertIsNone(app.poll())
        finally:
            status, _, err = h.stop_app(app)
        self.assertIn(status, (0, -15), err[-2000:])
        return err

    def test_as_root_without_a_sandbox_setting(self):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server:
            err = self.shows_window_and_page(without_sandbox_setting(env), [APP], server)
        self.assertEqual(err.splitlines().count(NOTICE), 1, err[-2000:])

    def test_as_an_ordinary_user(self):
        # nobody's own home (with the test CA trusted), runtime folder and session bus; the X
        # server lets every local user in.
        top = tempfile.mkdtemp(prefix="kovala-nobody-")
        try:
            os.chmod(top, 0o711)
            home, runtime = os.path.join(top, "home"), os.path.join(top, "runtime")
            os.makedirs(home)
            os.makedirs(runtime, mode=0o700)
            with h.xserver() as display, https_origin(home, PAGES, PORT) as server:
                chown_tree(home, "nobody", "nogroup")
                shutil.chown(runtime, "nobody", "nogroup")
                bus = subprocess.Popen(
                    AS_NOBODY + ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    address = h.read_line(bus.stdout, 20).strip()
                    env = without_sandbox_setting(h.app_environment(display, address, home, runtime))
                    err = self.shows_window_and_page(env, AS_NOBODY + [APP], server)
                finally:
                    bus.terminate()
                    bus.wait()
                    bus.stdout.close()
        finally:
            shutil.rmtree(top, ignore_errors=True)
        self.assertNotIn(NOTICE, err)


if __name__ == "__main__":
    unittest.main()
