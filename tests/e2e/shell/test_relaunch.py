"""A relaunch starts the program's file as it stands now, and a relaunch that cannot start
answers the page instead of ending the app.

In the installed layout (<root>/kovala-desktop-<version>/, <root>/current -> one of them) the
app is started through `current`; an install puts the new version in place (a fresh link renamed
over `current`) and the relaunch must run the new version. A copy running from a plain folder
whose file a package manager or a rebuild replaced (a new file renamed over it) must start the
new file; while the path holds nothing, or a file that cannot run, the page hears why and the
app stays up to answer the next relaunch."""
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


def running_from(folder):
    """pid -> executable of the processes whose executable lies under `folder`."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            if exe.startswith(folder + os.sep):
                found[int(entry)] = exe
    return found


def switch_current(root, folder):
    """What an install does last: a new link under a private name, renamed over `current`."""
    link = os.path.join(root, ".current-test")
    os.symlink(folder, link)
    os.replace(link, os.path.join(root, "current"))


def replace_by_rename(path, content=None, mode=0o755):
    """What a package manager or a rebuild does: a new file (a copy of the app, or `content`)
    written beside `path`, then renamed over it."""
    fresh = path + ".new"
    if content is None:
        shutil.copyfile(APP, fresh)
    else:
        with open(fresh, "wb") as f:
            f.write(content)
    os.chmod(fresh, mode)
    os.replace(fresh, path)


def write_json(folder, name, value):
    with open(os.path.join(folder, name), "w") as f:
        json.dump(value, f)


class RelaunchTest(unittest.TestCase):
    def next_report(self, server, what, app=None, log_text=lambda: ""):
        """The page's next report; fails naming `what` did not come, or that `app` ended first,
        with the end of the app's output."""
        try:
            return h.next_event(server.reports, timeout=90, process=app)
        except AssertionError as error:
            self.fail("%s: %s\n%s" % (what, error, log_text()))

    def relaunch_in(self, folder, program, steps):
        """Starts `program` (which lies under `folder`) on the relaunching page, then for each
        (change, reason) of `steps` makes the change and has the page relaunch: a reason is the
        text the refusal must hold, with the app still running; None is the last step, a
        relaunch that works. Returns the executables of the first copy as started and just
        before that last relaunch, and the relaunched copy's."""
        with tempfile.TemporaryDirectory(prefix="kovala-relaunch-") as work, h.desktop() as env:
            pages = os.path.join(work, "pages")
            shutil.copytree(PAGES, pages)
            write_json(pages, "order.json", {"relaunch": True})
            relaunched = {}
            with https_origin(env["HOME"], pages, PORT) as server, \
                    tempfile.TemporaryFile() as log:
                def log_text():
                    log.seek(0)
                    return log.read().decode(errors="replace")[-3000:]

                # The relaunched copy inherits the output, so it goes to a file, not a pipe.
                app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=log)
                started_as = os.readlink("/proc/%d/exe" % app.pid)
                try:
                    self.assertEqual(self.next_report(server, "the page never got ready", app,
                                                     log_text),
                                     {"relaunch": "ready"})
                    for attempt, (change, reason) in enumerate(steps, start=1):
                        change()
                        if reason is None:
                            os.remove(os.path.join(pages, "order.json"))
                            last_ran = os.readlink("/proc/%d/exe" % app.pid)
                        write_json(pages, "go-%d.json" % attempt, {})
                        if reason is not None:
                            report = self.next_report(
                                server, "no answer to relaunch %d" % attempt, app, log_text)
                            self.assertEqual(report.get("attempt"), attempt, report)
                            self.assertIn(reason, report.get("refused", ""), report)
                            self.assertIsNone(app.poll(), "the app ended after a refused relaunch")
                    try:
                        status = app.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        self.fail("the app still runs 60 s after the relaunch: " + log_text())
                    self.assertEqual(status, 0, log_text())
                    self.assertEqual(
                        self.next_report(server, "the relaunched copy's page did not load",
                                         log_text=log_text),
                        {"loaded": True})
                    relaunched = running_from(folder)
                    self.assertEqual(len(relaunched), 1, "copies running from %s: %s\n%s"
                                     % (folder, relaunched, log_text()))
                    pid, exe = next(iter(relaunched.items()))
                    self.assertNotEqual(pid, app.pid)
                    # The very file now at the path, not the one the first copy ran.
                    self.assertEqual(os.stat("/proc/%d/exe" % pid).st_ino, os.stat(exe).st_ino)
                    return started_as, last_ran, exe
                finally:
                    if app.poll() is None:
                        app.terminate()
                    app.wait(timeout=60)
                    for pid in relaunched:
                        os.kill(pid, signal.SIGTERM)
                    if not h.wait_until(lambda: not running_from(folder), timeout=60):
                        self.fail("a copy did not end: " + log_text())

    def test_relaunch_after_an_install_runs_the_new_version(self):
        with tempfile.TemporaryDirectory(prefix="kovala-root-") as root:
            for version in ("0.1.0", "0.2.0"):
                os.makedirs(os.path.join(root, "kovala-desktop-" + version))
                shutil.copy2(APP, os.path.join(root, "kovala-desktop-" + version, NAME))
            switch_current(root, "kovala-desktop-0.1.0")
            ran = self.relaunch_in(root, os.path.join(root, "current", NAME),
                                   [(lambda: switch_current(root, "kovala-desktop-0.2.0"), None)])
        old, new = (os.path.join(root, "kovala-desktop-%s" % v, NAME) for v in ("0.1.0", "0.2.0"))
        self.assertEqual(ran, (old, old, new))

    def test_relaunch_after_the_program_file_was_replaced_starts_the_new_file(self):
        with tempfile.TemporaryDirectory(prefix="kovala-folder-") as folder:
            program = os.path.join(folder, NAME)
            shutil.copy2(APP, program)
            refused = "cannot relaunch: %s: " % program

            def folder_instead():
                os.mkdir(program)

            def not_executable():
                os.rmdir(program)
                replace_by_rename(program, mode=0o644)

            steps = [
                (lambda: os.remove(program), refused + "No such file or directory"),
                (folder_instead, "cannot relaunch: %s is not a regular file" % program),
                (not_executable, refused + "Permission denied"),
                (lambda: replace_by_rename(program, b"not a program\n"), refused + "Exec format error"),
                (lambda: replace_by_rename(program), None),
            ]
            ran = self.relaunch_in(folder, program, steps)
        # The first copy's file went at the first step; the relaunch starts the one now there.
        self.assertEqual(ran, (program, program + " (deleted)", program))


if __name__ == "__main__":
    unittest.main()
