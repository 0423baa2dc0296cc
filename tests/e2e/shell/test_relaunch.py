"""A relaunch after an update starts the new version. In the installed layout
(<root>/kovala-desktop-<version>/, <root>/current -> one of them) the app is started through
`current`; the new version is put in place the way an install does it (a fresh link renamed over
`current`), the page relaunches, and the new process's executable must be the new version's."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loaded_page")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
NAME = os.path.basename(APP)


def running_from(root):
    """pid -> executable of the processes whose executable lies under `root`."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            if exe.startswith(root + os.sep):
                found[int(entry)] = exe
    return found


def switch_current(root, folder):
    """What an install does last: a new link under a private name, renamed over `current`."""
    link = os.path.join(root, ".current-test")
    os.symlink(folder, link)
    os.replace(link, os.path.join(root, "current"))


class RelaunchTest(unittest.TestCase):
    def test_relaunch_after_an_install_runs_the_new_version(self):
        with tempfile.TemporaryDirectory(prefix="kovala-relaunch-") as work, h.desktop() as env:
            pages = os.path.join(work, "pages")
            shutil.copytree(PAGES, pages)
            root = os.path.join(work, "root")
            for version in ("0.1.0", "0.2.0"):
                os.makedirs(os.path.join(root, "kovala-desktop-" + version))
                shutil.copy2(APP, os.path.join(root, "kovala-desktop-" + version, NAME))
            old = os.path.join(root, "kovala-desktop-0.1.0", NAME)
            new = os.path.join(root, "kovala-desktop-0.2.0", NAME)
            switch_current(root, "kovala-desktop-0.1.0")
            with open(os.path.join(pages, "order.json"), "w") as f:
                json.dump({"relaunch": True}, f)

            relaunched = {}
            with https_origin(env["HOME"], pages, PORT) as server, \
                    tempfile.TemporaryFile() as log:
                # The relaunched copy inherits the output, so it goes to a file, not a pipe.
                app = subprocess.Popen([os.path.join(root, "current", NAME)], env=env,
                                       stdout=subprocess.DEVNULL, stderr=log)
                try:
                    self.assertEqual(server.reports.get(timeout=90), {"relaunch": "ready"})
                    self.assertEqual(os.readlink("/proc/%d/exe" % app.pid), old)

                    switch_current(root, "kovala-desktop-0.2.0")
                    os.remove(os.path.join(pages, "order.json"))
                    with open(os.path.join(pages, "go.json"), "w") as f:
                        json.dump({}, f)
                    self.assertEqual(app.wait(timeout=60), 0)
                    self.assertEqual(server.reports.get(timeout=90), {"loaded": True})
                    relaunched = running_from(root)
                    self.assertEqual(list(relaunched.values()), [new],
                                     "the relaunched copy runs %s" % relaunched)
                finally:
                    if app.poll() is None:
                        app.terminate()
                    app.wait(timeout=60)
                    for pid in relaunched:
                        os.kill(pid, signal.SIGTERM)
                    h.wait_until(lambda: not running_from(root), timeout=60)
                    if running_from(root):
                        log.seek(0)
                        self.fail("a copy did not end: " + log.read().decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
