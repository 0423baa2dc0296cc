"""One page of the allowed origin calls every granted command key: each is handled (no
"not found"), none is refused by the access check, and each answers a value or a clear text."""
import json
import os
import signal
import subprocess
import unittest

import kovala_harness as h
from build_under_test import debug_code_compiled_out, granted_keys
from pageapi_session import scenario
from png_bytes import TINY

# Commands that mean nothing on this platform, or are off in this build, answer these texts.
PLATFORM_TEXTS = {
    "plugin:menu|set_as_app_menu":
        "this platform has no application-wide menu bar; pop the menu up in a window instead",
    "plugin:menu|set_as_help_menu_for_nsapp": "only macOS has a Window or Help menu of the application",
    "plugin:menu|set_as_windows_menu_for_nsapp": "only macOS has a Window or Help menu of the application",
    "plugin:tray|set_icon_as_template": "template icons exist only on macOS",
    "plugin:tray|set_temp_dir_path":
        "tray icons on this platform travel over D-Bus and need no temporary folder",
    "plugin:tray|set_title": "tray icons on this platform show no title next to the icon; use the tooltip",
    "plugin:window|activity_name": "activity names exist only on Android; this platform has none",
    "plugin:window|scene_identifier": "scene identifiers exist only on iOS; this platform has none",
}
DEVTOOLS_IN_RELEASE = "the developer tools are available only in debug builds"


PROCESS_KEYS = {"plugin:process|restart", "plugin:process|exit"}
EXIT_STATUS = 7  # what the restarted copy's page passes to exit
APP_PROGRAM = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")


class AllCommandsTest(unittest.TestCase):
    def test_every_granted_key_answers(self):
        def environment(env):
            with open(os.path.join(env["HOME"], "tiny.png"), "wb") as f:
                f.write(TINY)
            return h.fake_opener(env)  # the desktop's opener opens nothing

        # The restarted copy is started detached by the first; as its adopter the test reads
        # its exit status.
        h.adopt_orphans()
        try:
            with scenario("all_commands", files={"tiny.png": TINY}, env_extra=environment) as session:
                with open(os.path.join(session.folder, "files.json"), "w") as f:
                    json.dump({"png": os.path.join(session.env["HOME"], "tiny.png")}, f)
                # One report per key called, then "done".
                reports = session.until("done", timeout=180, most=len(granted_keys()) + 1)
                session.signal("second-run")
                session.signal("go-restart")
                reports += session.until("restarted", timeout=120, app_may_end=True)
                # The first copy ends on its own after the restart; its status is its answer.
                try:
                    status = session.app.wait(timeout=120)
                except subprocess.TimeoutExpired:
                    self.fail("the first copy still runs 120 s after the restart")
                self.assertEqual(status, 0, "the restart ends the first copy with status 0")
                copies = h.adopted_copies(APP_PROGRAM)
                self.assertEqual(len(copies), 1, "copies of the app started by the restart")
                session.signal("go-exit")
                status = h.wait_pid(copies[0], 120)
                self.assertIsNotNone(status, "the restarted copy still runs 120 s after its exit")
                self.assertEqual(status, EXIT_STATUS, "exit ends the restarted copy with its code")
        finally:
            # A copy left by a failure above (the first copy is stopped by now).
            for pid in h.adopted_copies(APP_PROGRAM):
                os.kill(pid, signal.SIGKILL)
                h.wait_pid(pid, 30)

        answers = {r["cmd"]: r for r in reports if "cmd" in r}
        if os.environ.get("KOVALA_SHOW_ANSWERS"):
            print(json.dumps(answers))
        # The process commands answered by what they did, above.
        self.assertEqual(answers.keys() | PROCESS_KEYS, granted_keys(),
                         "the page calls every key the configuration grants, and only those")
        for cmd, answer in answers.items():
            text = answer["value"] if not answer["ok"] else None
            self.assertNotRegex(str(text), r"^Command \S+ (not found|not allowed by ACL)$", cmd)
            if text is not None:
                self.assertIsInstance(text, str, cmd)
                self.assertNotEqual(text, "the command ended without an answer", cmd)
                self.assertGreater(len(text), 10, cmd)
        for cmd, text in PLATFORM_TEXTS.items():
            self.assertEqual((answers[cmd]["ok"], answers[cmd]["value"]), (False, text), cmd)

        # Debug builds open the developer tools; the others say why they do not.
        devtools = answers["plugin:webview|internal_toggle_devtools"]
        expected = (False, DEVTOOLS_IN_RELEASE) if debug_code_compiled_out() else (True, None)
        self.assertEqual((devtools["ok"], devtools["value"]), expected)

        value = {cmd: a["value"] for cmd, a in answers.items() if a["ok"]}
        self.assertEqual(value["plugin:image|size"], {"width": 2, "height": 2})
        self.assertEqual(value["plugin:image|rgba"], [255, 0, 0, 255])
        self.assertEqual([kind for _, kind, _ in value["plugin:menu|items"]],
                         ["Icon", "Predefined", "MenuItem", "Check"])
        self.assertEqual(value["plugin:menu|get"][1:], ["Check", "all-check"])
        self.assertEqual(value["plugin:menu|remove_at"][1], "Predefined")
        self.assertEqual(value["plugin:menu|text"], "One")
        self.assertEqual(value["plugin:path|resolve"], "/a/c")
        self.assertEqual(value["plugin:path|normalize"], "/a/c/")
        self.assertEqual(value["plugin:path|basename"], "b")
        self.assertEqual(value["plugin:path|is_absolute"], False)
        self.assertEqual(value["plugin:window|monitor_from_point"]["size"],
                         {"width": 1920, "height": 1080})
        self.assertEqual(value["plugin:tray|get_by_id"], value["plugin:tray|new"][0])
        self.assertEqual(value["plugin:app|remove_listener"], None)


if __name__ == "__main__":
    unittest.main()
