"""Pages that send hostile numbers, listen where they may not, or take over a window while an
answer is on its way: the app answers with clear texts, keeps running, and tells no page what
belongs to another."""
import collections
import contextlib
import http.server
import json
import os
import queue
import socket
import time
import unittest

import kovala_harness as h
import https_fixture

PORT = 47443  # the test build's web_app_origin is https://localhost:47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_pages")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
ACL = "Command {} not allowed by ACL"
NOT_FINITE = "invalid args `{}` for command `create_webview_window`: expected a finite number"


class _Handler(https_fixture._Handler):
    """Also GET /mailbox/<name>: waits for the test's next word to that page."""

    def do_GET(self):
        if not self.path.startswith("/mailbox/"):
            return super().do_GET()
        try:
            word = self.server.mailboxes[self.path[len("/mailbox/"):]].get(timeout=20)
        except queue.Empty:
            self.send_response(204)
            self.end_headers()
            return
        body = json.dumps(word).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


@contextlib.contextmanager
def pages_origin(home):
    handler = lambda *a, **kw: _Handler(*a, directory=PAGES, **kw)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), handler)
    server.daemon_threads = True
    server.reports = queue.Queue()
    server.mailboxes = collections.defaultdict(queue.Queue)
    with https_fixture.serving_over_tls(server, home):
        yield server


def next_report(server, key, timeout=60):
    """The next report that holds `key`, failing on a page's failure report."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            item = server.reports.get(timeout=max(0.1, deadline - time.monotonic()))
        except queue.Empty:
            break
        if "failed" in item:
            raise AssertionError("a page failed: %s" % item)
        if key in item:
            return item
        server.reports.put(item)  # somebody else's; keep it for later
        time.sleep(0.01)
    raise AssertionError("no report with %r within %ss" % (key, timeout))


class HostilePagesTest(unittest.TestCase):
    def run_app(self, scenario):
        stack = contextlib.ExitStack()
        env = stack.enter_context(h.desktop())
        server = stack.enter_context(pages_origin(env["HOME"]))
        app = h.start_app(env, app=APP)
        stack.callback(h.stop_app, app)
        self.addCleanup(stack.close)
        server.mailboxes["main"].put({"scenario": scenario["name"], **scenario})
        return server, app

    def test_window_geometry_is_checked_and_fitted_to_the_screens(self):
        server, app = self.run_app({"name": "geometry"})
        created = {}
        for _ in range(5):
            item = next_report(server, "label", timeout=90)
            created[item["label"]] = item
        monitors = next_report(server, "monitors")["monitors"]
        self.assertEqual(next_report(server, "done")["done"], "Kovala")
        self.assertIsNone(app.poll(), "the app ended")

        self.assertEqual(created["not-a-number"],
                         {"label": "not-a-number", "ok": False, "value": NOT_FINITE.format("width")})
        self.assertEqual(created["infinite"],
                         {"label": "infinite", "ok": False, "value": NOT_FINITE.format("x")})
        screen = monitors[0]["size"]
        for label in ("big-min", "huge", "far"):
            item = created[label]
            self.assertTrue(item["ok"], item)
            self.assertLessEqual(item["size"]["width"], screen["width"], item)
            self.assertLessEqual(item["size"]["height"], screen["height"], item)
        far = created["far"]["position"]
        self.assertLess(far["x"], screen["width"])
        self.assertGreater(far["y"], -created["far"]["size"]["height"] - 100)

    def test_a_foreign_page_hears_no_event_of_a_meeting(self):
        server, app = self.run_app({"name": "events"})
        self.assertTrue(next_report(server, "listening", timeout=90)["listening"])
        server.mailboxes["main"].put({})
        ready = next_report(server, "foreign")
        self.assertEqual(ready["listen"],
                         {"ok": False, "value": ACL.format("plugin:event|listen")})
        server.mailboxes["meeting"].put({})
        self.assertTrue(next_report(server, "emitted")["emitted"])
        # The listener of the application's origin hears it: the event was really sent.
        self.assertEqual(next_report(server, "heard")["heard"], {"secret": "meeting-secret-42"})
        server.mailboxes["foreign"].put({})
        seen = next_report(server, "seen")
        self.assertEqual(seen["ping"], {"ok": False, "value": ACL.format("plugin:app|name")})
        self.assertNotIn("meeting-secret", json.dumps(seen["seen"]))

    def test_an_answer_for_a_page_that_left_is_dropped(self):
        with socket.socket() as room:
            room.bind(("127.0.0.1", 0))
            room.listen(4)
            room.settimeout(60)
            url = "ws://127.0.0.1:%d" % room.getsockname()[1]
            server, app = self.run_app({"name": "late-answer", "url": url})

            def answer_the_next_join():
                try:
                    connection, _ = room.accept()
                except socket.timeout:
                    raise AssertionError("no join reached the room within 60s") from None
                return connection

            # Control: the page that asked is still there and gets its answer.
            next_report(server, "called", timeout=90)
            connection = answer_the_next_join()
            connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            connection.close()
            control = next_report(server, "control")["control"]
            self.assertFalse(control["ok"], control)
            late_text = control["value"]

            self.assertEqual(next_report(server, "called")["called"], 2)
            connection = answer_the_next_join()
            server.mailboxes["main"].put({})
            next_report(server, "foreign")  # the main window now shows the foreign page
            connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            connection.close()
            line = h.stderr_line(app, "dropped an answer", 60)
            self.assertEqual(line, "[kovala] dropped an answer: the page that asked is no "
                                   "longer loaded in window main")
            server.mailboxes["foreign"].put({})
            seen = next_report(server, "seen")
            self.assertEqual(seen["ping"], {"ok": False, "value": ACL.format("plugin:app|name")})
            self.assertNotIn(json.dumps(late_text)[1:-1], json.dumps(seen["seen"]))


if __name__ == "__main__":
    unittest.main()
