"""Runs one page scenario in the real app: the main window loads a page of the allowed origin
whose script is pages/<name>.js; the page reports with report({...}) and ends with
report({name: 'done'}). The test may drop files into the served folder while it runs."""
import contextlib
import os
import queue
import shutil
import tempfile
import time

import kovala_harness as h
import tray_client
from https_fixture import https_origin

PORT = 47443  # the test build's web_app_origin is https://localhost:47443
HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")

INDEX = """<!doctype html>
<meta charset="utf-8">
<title>Kovala</title>
<body style="margin:0"><div id="drop" style="width:400px;height:300px">drop here</div>
<script>
const report = (body) => fetch('/report', { method: 'POST', body: JSON.stringify(body) });
// Waits for the test to drop the named file into the served folder.
const signal = async (name) => {
  for (;;) {
    const answer = await fetch('/' + name, { cache: 'no-store' });
    if (answer.ok) return answer.text();
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};
const errorText = (error) => (typeof error === 'string' ? error : String(error));
</script>
<script src="/scenario.js"></script>
"""


class Session:
    def __init__(self, env, server, folder, app):
        self.env, self.server, self.folder, self.app = env, server, folder, app

    def next_report(self, timeout=90, app_may_end=False, awaited="a report"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                item = self.server.reports.get(timeout=1)
            except queue.Empty:
                if not app_may_end and self.app.poll() is not None:
                    raise AssertionError("the app ended with %s while the test waited for %s"
                                         % (self.app.returncode, awaited))
                continue
            if item.get("name") == "failed":
                raise AssertionError("the page failed: %s" % item)
            return item
        raise AssertionError("no report from the page within %ss while the test waited for %s"
                             % (timeout, awaited))

    def until(self, name, timeout=90, app_may_end=False, most=50, what=None):
        """Reports up to and including the one with this name (or the first for which `name`, a
        function, is true; `what` then says what it waits for). Each report has `timeout` seconds
        to come, and at most `most` may come before it: a page that reports on and on cannot hold
        the test. A page of a copy the app started anew may report after the first copy ended,
        with app_may_end."""
        wanted = name if callable(name) else (lambda item: item.get("name") == name)
        awaited = what or "the report %r" % name
        seen = []
        while len(seen) < most:
            item = self.next_report(timeout, app_may_end, awaited)
            seen.append(item)
            if wanted(item):
                return seen
        raise AssertionError("%d reports from the page, but not %s; the last: %.500s"
                             % (most, awaited, seen[-1]))

    def signal(self, name, text=""):
        with open(os.path.join(self.folder, name), "w") as f:
            f.write(text)


@contextlib.contextmanager
def scenario(name, files=None, env_extra=None, tray_watcher=False):
    """Yields a Session with the app running the scenario, and the SNI watcher's output when
    asked for."""
    with h.desktop() as env, tempfile.TemporaryDirectory(prefix="kovala-pages-") as folder:
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(INDEX)
        shutil.copy(os.path.join(HERE, "pages", name + ".js"), os.path.join(folder, "scenario.js"))
        for file_name, data in (files or {}).items():
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
        env.update(env_extra(env) if callable(env_extra) else (env_extra or {}))
        with https_origin(env["HOME"], folder, PORT) as server:
            watcher = tray_client.start_watcher(env) if tray_watcher else None
            app = h.start_app(env, app=APP)
            session = Session(env, server, folder, app)
            session.watcher = watcher
            try:
                yield session
            finally:
                session.result = h.stop_app(app)
                if watcher:
                    tray_client.stop_watcher(watcher)
