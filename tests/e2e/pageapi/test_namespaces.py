"""The page API's namespaces in the real app: paths against a private XDG environment, images
from PNG bytes, a menu popped up as an X window and clicked through X, and a page tray icon on
the session bus."""
import os
import subprocess
import time
import unittest

import kovala_harness as h
import tray_client
from pageapi_session import scenario
from png_bytes import TINY, TINY_RGBA, png_header_only

IDENTIFIER = "com.kovala.desktop"


def invalid(key, command, why):
    return "invalid args `%s` for command `%s`: %s" % (key, command, why)


class PathsTest(unittest.TestCase):
    def test_base_folders_follow_the_xdg_environment(self):
        def environment(env):
            home = env["HOME"]
            xdg = {name: os.path.join(home, "xdg", name.lower())
                   for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")}
            for folder in xdg.values():
                os.makedirs(folder)
            with open(os.path.join(xdg["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\nXDG_MUSIC_DIR="$HOME/Tunes"\n')
            return dict(xdg, TMPDIR=os.path.join(home, "tmp"), XDG_BIN_HOME="")

        with scenario("paths", env_extra=environment) as session:
            home = session.env["HOME"]
            report = session.until("done")[0]
        config, data, cache = (os.path.join(home, "xdg", n) for n in
                               ("xdg_config_home", "xdg_data_home", "xdg_cache_home"))
        dirs = report["dirs"]
        expected = {
            "Home": home, "Config": config, "Data": data, "LocalData": data, "Cache": cache,
            "AppConfig": os.path.join(config, IDENTIFIER), "AppData": os.path.join(data, IDENTIFIER),
            "AppLocalData": os.path.join(data, IDENTIFIER), "AppCache": os.path.join(cache, IDENTIFIER),
            "AppLog": os.path.join(data, IDENTIFIER, "logs"), "Download": os.path.join(home, "Fetched"),
            "Audio": os.path.join(home, "Tunes"), "Font": os.path.join(data, "fonts"),
            "Executable": os.path.join(home, ".local/bin"), "Runtime": session.env["XDG_RUNTIME_DIR"],
        }
        for name, path in expected.items():
            self.assertEqual(dirs[name], path, name)
        self.assertEqual(len(dirs), 23)
        self.assertEqual(report["inConfig"], os.path.join(config, IDENTIFIER, "settings.json"))
        self.assertEqual(report["escape"]["error"], invalid(
            "path", "resolve_directory", "expected a path relative to the base folder"))
        self.assertEqual(report["badDirectory"]["error"], invalid(
            "directory", "resolve_directory", "expected a base directory number from 1 to 23"))
        self.assertEqual([report[k] for k in ("join", "resolve", "normalize", "dirname", "basename",
                                              "extname", "isAbsolute")],
                         ["a/c", "/x/z", "/a/c/", "/a/b", "c", ".gz", [True, False]])
        self.assertEqual(report["nul"]["error"], invalid("path", "normalize", "holds a NUL character"))
        self.assertEqual(report["tooMany"]["error"], invalid("paths", "join", "more than 256 entries"))


class ImagesTest(unittest.TestCase):
    def test_png_bytes_give_size_and_pixels_and_huge_images_are_refused(self):
        files = {"tiny.png": TINY, "huge.png": png_header_only(100000, 100000)}
        with scenario("images", files=files) as session:
            report = session.until("done")[0]
            self.assertIsNone(session.app.poll(), "the app is still running")
        self.assertEqual(report["size"], {"width": 2, "height": 2})
        self.assertEqual(report["rgba"], TINY_RGBA)
        self.assertEqual(report["madeSize"], {"width": 2, "height": 1})
        self.assertEqual(report["madeRgba"], [1, 2, 3, 4, 5, 6, 7, 8])
        too_big = invalid("width", "new", "expected 1 to 16384 pixels")
        self.assertEqual(report["huge"]["error"], too_big)
        self.assertEqual(report["hugePng"]["error"],
                         invalid("width", "from_bytes", "expected 1 to 16384 pixels"))
        self.assertEqual(report["shortPixels"]["error"],
                         invalid("rgba", "new", "expected 8 bytes for a 2 x 1 image"))
        self.assertTrue(report["notAnImage"]["error"].startswith("the image could not be decoded"))
        self.assertEqual(report["noFile"]["error"], "no image at /no/such/image.png")
        self.assertRegex(report["afterClose"]["error"], r"^image id \d+ is invalid$")


def click_popup_middle(env, before, others=()):
    """Clicks the middle of the popup menu: the tallest window shown since `before`, but
    `others`."""
    popups = h.wait_until(lambda: h.visible_windows(env) - before - set(others), timeout=30)
    assert popups, "no popup window appeared"
    x, y, width, height = h.window_rect(env, max(popups, key=lambda w: h.window_rect(env, w)[3]))
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2)], env=env,
                   check=True)
    subprocess.run(["xdotool", "click", "1"], env=env, check=True)


class MenuTest(unittest.TestCase):
    def test_popup_is_an_x_window_and_a_click_reaches_the_page(self):
        with scenario("menus") as session:
            env = session.env
            built = session.until("built")[-1]
            self.assertEqual(built["ids"], ["first", "second", "third"])
            self.assertEqual(built["kinds"], ["MenuItem", "Check", "MenuItem"])
            refused = session.until("refused")[-1]
            self.assertEqual(refused["accelerator"]["error"],
                             invalid("accelerator", "set_accelerator", "not a key combination"))
            self.assertEqual(refused["goodAccelerator"], {"value": None})
            self.assertEqual(refused["cycle"]["error"], "a submenu cannot hold itself")
            self.assertEqual(refused["menuAsItem"]["error"], "a menu cannot be an item of another menu")
            self.assertEqual(refused["removeAt"]["error"],
                             invalid("position", "remove_at", "position 99 is past the end (3)"))
            self.assertEqual(refused["insert"]["error"],
                             invalid("position", "insert", "position 7 is past the end (4)"))
            self.assertRegex(refused["wrongKind"]["error"], r"^Check id \d+ is invalid$")
            main = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60)
            self.assertTrue(main)
            before = h.visible_windows(env)
            session.signal("go-popup")
            session.until("popped")
            # Three items of equal height: the middle of the menu is the second item.
            click_popup_middle(env, before)
            clicked = session.until("clicked")[-1]
            self.assertEqual(clicked["id"], "second")
            session.signal("go-check")
            self.assertEqual(session.until("checked")[-1]["checked"], True)
            session.until("bar")
            # The bar's first entry sits at the window's top left.
            x, y, _, _ = h.window_rect(env, main[0])
            subprocess.run(["xdotool", "mousemove", str(x + 12), str(y + 8)], env=env, check=True)
            subprocess.run(["xdotool", "click", "1"], env=env, check=True)
            self.assertEqual(session.until("clicked")[-1]["id"], "first")


class TrayTest(unittest.TestCase):
    def test_page_tray_icon_on_the_bus_with_tooltip_and_menu_until_removed(self):
        with scenario("tray", tray_watcher=True) as session:
            bus = tray_client.TrayBus(session.env)
            made = session.until("made")[-1]
            self.assertEqual((made["id"], made["found"]), ("page-tray", True))
            # The app's own icon registers too; the page's is the one with its tooltip.
            item = None
            while item is None:
                name, path = tray_client.next_item(session.watcher)
                if h.wait_until(lambda: bus.tooltip(name, path) is not None, timeout=20) and \
                        bus.tooltip(name, path) == "Page tray":
                    item = (name, path)
            items = bus.menu(*item)
            self.assertEqual([props["label"] for _, props in items], ["Alpha", "Beta"])
            self.assertEqual([props.get("enabled", True) for _, props in items], [True, False])
            bus.click(*item, items[0][0])
            self.assertEqual(session.until("clicked")[-1]["id"], "alpha")
            session.signal("go-tooltip")
            session.until("changed")
            self.assertTrue(h.wait_until(lambda: bus.tooltip(*item) == "Changed tray", timeout=20))
            session.signal("go-remove")
            self.assertIsNone(session.until("removed")[-1]["after"])
            self.assertTrue(h.wait_until(lambda: bus.tooltip(*item) is None, timeout=20),
                            "the page's tray icon is still on the bus")


class DragAndDropTest(unittest.TestCase):
    def test_html_drag_and_drop_reaches_the_page_with_file_drops_off(self):
        # The main window turns the framework's own file-drop handling off.
        with scenario("drag") as session:
            env = session.env
            session.until("ready")
            main = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60)
            self.assertTrue(main)
            x, y, _, _ = h.window_rect(env, main[0])
            xdo = lambda *args: subprocess.run(["xdotool", *map(str, args)], env=env, check=True)
            xdo("mousemove", x + 70, y + 70)
            xdo("mousedown", 1)
            # The drag starts after the pointer has moved a few pixels, then follows it.
            for step in range(1, 21):
                xdo("mousemove", x + 70 + step * 16, y + 70 + step)
                if step == 3:
                    session.until("dragstart")
            # The drag loop starts a moment after the page's dragstart, and a busy machine may
            # lose the first moves: keep moving over the target until the page sees the drag
            # there, and only then let go.
            deadline = time.monotonic() + 60
            step = 0
            while True:
                self.assertLess(time.monotonic(), deadline, "the drag never reached the target")
                step += 1
                xdo("mousemove", x + 400 + step % 5, y + 120 + step % 3)
                try:
                    if session.next_report(timeout=1)["name"] == "dragover":
                        break
                except AssertionError as error:
                    if "no report" not in str(error):
                        raise
            xdo("mouseup", 1)
            self.assertEqual(session.until("dropped")[-1]["text"], "moved")


if __name__ == "__main__":
    unittest.main()
