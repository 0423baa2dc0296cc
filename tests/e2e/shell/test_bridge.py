"""Pages of a trusted HTTPS origin call commands through the page-global object; the answers,
refusals and dropped requests are what a page relies on."""
import os
import time
import unittest

import kovala_harness as h
from https_fixture import https_origin

PORT = 47443  # the test build's web_app_origin is https://localhost:47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
ACL = "Command {} not allowed by ACL"
VARIANTS = "expected one of `move`, `down`, `up`, `click`, `scroll`, `key`, `langtoggle`"

EXPECTED = [
    ("list_monitors", True, []),
    ("list_monitors", True, []),
    ("set_shared_monitor", True, None),
    ("set_shared_monitor", True, None),
    ("set_shared_monitor", False,
     "invalid args `x` for command `set_shared_monitor`: invalid type: null, expected f64"),
    ("set_shared_monitor", False, "invalid args `y` for command `set_shared_monitor`: "
                                  "command set_shared_monitor missing required key y"),
    ("set_shared_monitor", False, "invalid args `x` for command `set_shared_monitor`: command "
                                  "set_shared_monitor expected a value for key x but the IPC call "
                                  "used a bytes payload"),
    ("inject_input", False,
     "invalid args `event` for command `inject_input`: unknown variant `Move`, " + VARIANTS),
    ("inject_input", False, "invalid args `event` for command `inject_input`: "
                            "command inject_input missing required key event"),
    ("start_screen_publish", False, "invalid args `token` for command `start_screen_publish`: "
                                    "command start_screen_publish missing required key token"),
    ("no_such_command", False, ACL.format("no_such_command")),
    ("plugin:window|close", False, ACL.format("plugin:window|close")),
    ("plugin:window|show|extra", False, ACL.format("plugin:window|show|extra")),
    ("plugin:opener|reveal_item_in_dir", False, ACL.format("plugin:opener|reveal_item_in_dir")),
    ("plugin:opener|open_url", True, None),
    ("plugin:opener|open_url", False, "Not allowed to open url http://example.com/"),
    ("plugin:opener|open_url", False, "Not allowed to open url mailto:someone@example.com"),
    ("plugin:app|name", True, "Kovala"),
    ("plugin:app|version", True, h.project_version()),
    ("plugin:menu|new", False,
     "invalid args `kind` for command `new`: command new missing required key kind"),
    ("plugin:resources|close", False, "resource id 12345 is invalid"),
    ("list_monitors", True, []),
    ("set_shared_monitor", False, "the arguments of set_shared_monitor nest more than 512 levels deep"),
]


WRONG_KEY = "[kovala] dropped a command request: the invoke key does not match"
CHILDREN = ("meeting-1", "other-1", "foreign")  # the windows the page opens; each reports once


class BridgeTest(unittest.TestCase):
    def test_page_calls_through_the_bridge(self):
        with h.desktop() as env, https_origin(env["HOME"], PAGES, PORT) as server:
            # The desktop's opener is a stand-in that records what it was asked to open.
            opened = os.path.join(env["HOME"], "opened.txt")
            env.update(h.fake_opener(env, record=opened))
            env.pop("BROWSER", None)
            env["QTWEBENGINE_CHROMIUM_FLAGS"] += " --use-fake-device-for-media-stream"
            app = h.start_app(env, app=APP)
            stderr = h.StderrTail(app.stderr)
            reports = []
            children = {}
            try:
                deadline = time.monotonic() + 90
                done = False
                while not done or len(children) < len(CHILDREN):
                    waiting_for = [] if done else ["'done' report from the main page"]
                    waiting_for += ["report from window " + label
                                    for label in CHILDREN if label not in children]
                    item = h.next_event(server.reports, process=app, what=", ".join(waiting_for),
                                        timeout=max(0.1, deadline - time.monotonic()))
                    if "window" in item:
                        children[item["window"]] = item
                    else:
                        reports.append(item)
                    done = done or item.get("name") == "done"
                    if item.get("name") == "failed":
                        self.fail(item)
                # the wrong-key line is written when the request arrives, just after "done"
                self.assertTrue(h.wait_until(lambda: stderr.count(WRONG_KEY), timeout=30),
                                "no %r line on the app's stderr within 30s" % WRONG_KEY)
            finally:
                h.stop_app(app)
            with open(opened) as f:
                self.assertEqual(f.read(), "https://example.com/opened?x=1\n")

        globals_report = reports[0]
        self.assertEqual(globals_report["namespaces"],
                         ["app", "core", "dpi", "event", "image", "menu", "mocks", "opener", "path",
                          "process", "tray", "updater", "webview", "webviewWindow", "window"])
        self.assertFalse(globals_report["hasQtBridge"])
        outcomes = [(r["cmd"], r["ok"], r["value"]) for r in reports if "cmd" in r]
        self.assertIn({"name": "camera", "ok": True}, reports)
        self.assertEqual(outcomes, EXPECTED)
        # Windows of the application's origin get the camera, whatever their label; another
        # origin does not, and neither gets commands it is not granted.
        self.assertEqual(children["meeting-1"],
                         {"window": "meeting-1", "ok": True, "value": [], "camera": "granted"})
        self.assertEqual(children["other-1"], {"window": "other-1", "ok": False,
                                               "value": ACL.format("list_monitors"), "camera": "granted"})
        self.assertEqual(children["foreign"], {"window": "foreign", "ok": False,
                                               "value": ACL.format("list_monitors"),
                                               "camera": "NotAllowedError"})
        self.assertEqual(1, stderr.count(WRONG_KEY), stderr.text()[-3000:])


if __name__ == "__main__":
    unittest.main()
