"""The build-time generators refuse inconsistent configuration instead of emitting it."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE_DIR = os.environ["KOVALA_SOURCE_DIR"]
TOOLS = os.path.join(SOURCE_DIR, "tools")
PUBKEY = open(os.path.join(SOURCE_DIR, "config", "update-key.pub.b64")).read().strip()


def edit_json(path, change):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    change(data)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f)


class GenContextTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.config = os.path.join(self.tmp, "config")
        shutil.copytree(os.path.join(SOURCE_DIR, "config"), self.config)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_generator(self, pubkey=PUBKEY, bundle="com.kovala.desktop"):
        return subprocess.run(
            [sys.executable, os.path.join(TOOLS, "gen_context.py"), "--config-dir", self.config,
             "--web-app-origin", "https://app.kovala.example",
             "--update-endpoint", "https://download.kovala.example/desktop/latest.json",
             "--bundle-identifier", bundle, "--update-pubkey", pubkey, "--version", "0.2.12",
             "--output", os.path.join(self.tmp, "out.h")],
            capture_output=True, text=True)

    def test_the_shipped_configuration_generates(self):
        result = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_inconsistent_data_fails_the_build(self):
        perms = lambda name: os.path.join(self.config, "permissions", name)
        capability = os.path.join(self.config, "capabilities", "default.json")
        app = os.path.join(self.config, "app.json")
        cases = [
            ("unknown set member", perms("core-menu.json"),
             lambda d: d["default"].append("allow-fly"), "set member allow-fly is not a permission"),
            ("deny in a set", perms("process.json"),
             lambda d: d["default"].append("deny-exit"), "set member deny-exit denies commands"),
            ("set of a missing table", perms("core.json"),
             lambda d: d["default"].append("core:nothing:default"), "no table core:nothing"),
            ("unsorted commands", perms("updater.json"),
             lambda d: d["commands"].reverse(), "ascending order"),
            ("duplicate permission", perms("opener.json"),
             lambda d: d["permissions"].append({"identifier": "allow-open-url"}),
             "defined twice"),
            ("granted permission that does not exist", capability,
             lambda d: d["permissions"].append("core:window:allow-fly"),
             "core:window:allow-fly: no such permission or set"),
            ("granted table that does not exist", capability,
             lambda d: d["permissions"].append("shell:default"), "no table shell"),
            ("capability without windows", capability,
             lambda d: d.update(windows=[]), "no window or web-view patterns"),
            ("unknown build setting", app,
             lambda d: d.update(identifier="${KOVALA_NOTHING}"), "unknown build setting"),
            ("capability not in the security list", app,
             lambda d: d["app"]["security"].update(capabilities=["other"]),
             "is not in the security list"),
            ("unknown window field", app,
             lambda d: d["app"]["windows"][0].update(colour="red"), "unknown field colour"),
        ]
        for what, path, change, message in cases:
            with self.subTest(what):
                backup = open(path, encoding="utf-8").read()
                edit_json(path, change)
                result = self.run_generator()
                with open(path, "w", encoding="utf-8") as f:
                    f.write(backup)
                self.assertEqual(result.returncode, 1, what)
                self.assertIn(message, result.stderr)

    def test_bad_build_settings_fail(self):
        for what, kwargs, message in [
            ("key", {"pubkey": "not base64!"}, "KOVALA_UPDATE_PUBKEY"),
            ("identifier", {"bundle": "kovala desktop"}, "KOVALA_BUNDLE_IDENTIFIER"),
        ]:
            with self.subTest(what):
                result = self.run_generator(**kwargs)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)


def png(width, height, color_type, pixel):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + pixel * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class GenAssetsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.tmp, "config"))
        os.makedirs(os.path.join(self.tmp, "dist"))
        os.makedirs(os.path.join(self.tmp, "icons"))
        with open(os.path.join(self.tmp, "config", "app.json"), "w") as f:
            json.dump({"build": {"frontendDist": "../dist"},
                       "bundle": {"icon": ["icons/i.png"]}}, f)
        with open(os.path.join(self.tmp, "dist", "index.html"), "w") as f:
            f.write("<p>hi</p>\n")
        self.script = os.path.join(self.tmp, "s.js")
        with open(self.script, "wb") as f:
            f.write(b'const a = ")" + R"(";\n')

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_generator(self):
        return subprocess.run(
            [sys.executable, os.path.join(TOOLS, "gen_assets.py"),
             "--config-dir", os.path.join(self.tmp, "config"), "--project-dir", self.tmp,
             "--output", os.path.join(self.tmp, "out.cpp"), self.script],
            capture_output=True, text=True)

    def test_decodes_rgba_and_refuses_other_pngs(self):
        icon = os.path.join(self.tmp, "icons", "i.png")
        with open(icon, "wb") as f:
            f.write(png(2, 2, 6, b"\x01\x02\x03\x04"))
        result = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)
        out = open(os.path.join(self.tmp, "out.cpp")).read()
        self.assertIn("1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4,", out)
        self.assertIn("kIcon, kIconSize), 2, 2}", out)

        with open(icon, "wb") as f:
            f.write(png(2, 2, 2, b"\x01\x02\x03"))  # RGB without alpha
        result = self.run_generator()
        self.assertEqual(result.returncode, 1)
        self.assertIn("must be an 8-bit RGBA PNG", result.stderr)


if __name__ == "__main__":
    unittest.main()
