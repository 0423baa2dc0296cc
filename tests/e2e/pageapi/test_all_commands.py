"""One page of the allowed origin calls every granted command key: each is handled (no
"not found"), none is refused by the access check, and each answers a value or a clear text."""
import json
import os
import unittest

import kovala_harness as h
from pageapi_session import scenario
from png_bytes import TINY

GRANTED_KEYS = 110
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


class AllCommandsTest(unittest.TestCase):
    def test_every_granted_key_answers(self):
        def environment(env):
            # The desktop's opener is a stand-in that opens nothing.
            fake_bin = os.path.join(env["HOME"], "bin")
            os.makedirs(fake_bin)
            with open(os.path.join(fake_bin, "xdg-open"), "w") as script:
                script.write("#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)
            with open(os.path.join(env["HOME"], "tiny.png"), "wb") as f:
                f.write(TINY)
            return {"PATH": fake_bin + os.pathsep + env["PATH"]}

        with scenario("all_commands", files={"tiny.png": TINY}, env_extra=environment) as session:
            with open(os.path.join(session.folder, "files.json"), "w") as f:
                json.dump({"png": os.path.join(session.env["HOME"], "tiny.png")}, f)
            reports = session.until("done", timeout=180)
            session.signal("second-run")
            session.signal("go-restart")
            reports += session.until("restarted", timeout=120, app_may_end=True)
            status, _, _ = h.stop_app(session.app)
            self.assertEqual(status, 0, "the restart ends the first copy with status 0")

        answers = {r["cmd"]: r for r in reports if "cmd" in r}
        if os.environ.get("KOVALA_SHOW_ANSWERS"):
            print(json.dumps(answers))
        answers["plugin:process|exit"] = {"ok": True, "value": None}  # the restarted copy exited
        self.assertEqual(len(answers), GRANTED_KEYS, sorted(answers))
        for cmd, answer in answers.items():
            text = answer["value"] if not answer["ok"] else None
            self.assertNotRegex(str(text), r"^Command \S+ (not found|not allowed by ACL)$", cmd)
            if text is not None:
                self.assertIsInstance(text, str, cmd)
                self.assertNotEqual(text, "the command ended without an answer", cmd)
                self.assertGreater(len(text), 10, cmd)
        for cmd, text in PLATFORM_TEXTS.items():
            self.assertEqual((answers[cmd]["ok"], answers[cmd]["value"]), (False, text), cmd)

        # Debug builds open the developer tools; release builds say why they do not.
        devtools = answers["plugin:webview|internal_toggle_devtools"]
        self.assertIn((devtools["ok"], devtools["value"]), [(True, None), (False, DEVTOOLS_IN_RELEASE)])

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
