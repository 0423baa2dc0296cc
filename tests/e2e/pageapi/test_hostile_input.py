"""Hostile input to the page API from a page of the allowed origin: no call crashes, freezes or
exhausts the app, and what a page makes goes with it. Each case ends by checking that the app
still answers a call. Memory bounds are read from /proc/<pid>/status of the app."""
import json
import os
import signal
import subprocess
import tempfile
import threading
import unittest

import kovala_harness as h
import tray_client
from build_under_test import granted_keys
from pageapi_session import scenario
from png_bytes import TINY, png, png_header_only
from test_namespaces import click_popup_middle

MIB = 1024 * 1024


def status_bytes(pid, field="VmRSS"):
    """A memory figure of /proc/<pid>/status: VmRSS now, or VmHWM, the most since the last
    reset_peak."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no %s for %d" % (field, pid))


def reset_peak(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # VmHWM starts again from VmRSS


def sleeping_call(pid):
    """The system call the process sleeps in, or None while it is not asleep (running, just
    woken, or ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rpartition(")")[2].split()[0]
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return None
    return call if state == "S" else None


def one_colour_png(width, height):
    return png(width, height, [b"\x20\x80\xc0\xff" * width] * height)


def fake_openers(env):
    """Desktop openers that note in HOME/opened what they were asked to open."""
    return h.fake_opener(env, record=os.path.join(env["HOME"], "opened"))


def granted_keys_but_process():
    """The keys the configuration grants, but those that end or restart the app."""
    return {key for key in granted_keys() if not key.startswith("plugin:process|")}


class ArgumentTableTest(unittest.TestCase):
    def test_every_key_answers_arguments_of_every_kind(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tiny.png")
            with open(path, "wb") as f:
                f.write(TINY)
            files = {"tiny.png": TINY, "files.json": ('{"png": "%s"}' % path).encode()}
            with scenario("hostile_args", files=files, env_extra=fake_openers) as session:
                h.StderrTail(session.app.stderr)  # its log must never fill the pipe
                # One report for the null template, one per key, then "done".
                reports = session.until("done", timeout=300,
                                        most=len(granted_keys_but_process()) + 2)
                self.assertIsNone(session.app.poll(), "the app is still running")
        self.assertEqual(reports[-1]["answer"], "Kovala")
        self.assertEqual(reports[0], {"name": "null-template", "value": None})
        answered = {r["key"]: r for r in reports if r.get("name") == "key"}
        print("%d keys, %d calls" % (len(answered), sum(a["calls"] for a in answered.values())))
        self.assertEqual(set(answered), granted_keys_but_process())
        for key, answer in answered.items():
            self.assertGreaterEqual(answer["calls"], 8, key)
            for text in answer["texts"]:
                self.assertNotRegex(text, r"^Command \S+ (not found|not allowed by ACL)$", key)
                self.assertNotEqual(text, "the command ended without an answer", key)
                # Handlers check their arguments themselves: nothing reached the bridge's net.
                self.assertNotIn(" failed: ", text, key)
                self.assertGreater(len(text), 10, key)
        template = answered["plugin:tray|set_icon_with_as_template"]["texts"]
        self.assertIn("invalid args `asTemplate` for command `set_icon_with_as_template`: "
                      "expected true or false", template)


class FilesTest(unittest.TestCase):
    def test_from_path_reads_only_regular_files(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo, large, tiny = (os.path.join(folder, n) for n in ("pipe", "large.bin", "tiny.png"))
            os.mkfifo(fifo)
            with open(large, "wb") as f:
                f.truncate(64 * MIB + 1)
            with open(tiny, "wb") as f:
                f.write(TINY)
            files = {"files.json": ('{"fifo": "%s", "large": "%s", "png": "%s"}'
                                    % (fifo, large, tiny)).encode()}
            # A writer waits in open() for a reader of the FIFO: whoever opens the FIFO, even
            # only to close it, lets it go on.
            writer = subprocess.Popen(["/bin/sh", "-c", 'exec 3>"$0"', fifo])
            self.addCleanup(writer.wait)
            self.addCleanup(writer.kill)
            self.assertTrue(h.wait_until(lambda: sleeping_call(writer.pid), timeout=60),
                            "the writer never began to wait for a reader of the FIFO")
            waiting_in = sleeping_call(writer.pid)
            with scenario("hostile_files", files=files) as session:
                report = session.until("done")[0]
                self.assertIsNone(session.app.poll(), "the app is still running")
            self.assertEqual(sleeping_call(writer.pid), waiting_in,
                             "the writer was let go: the app opened the FIFO")
        # SIGTERM still ends the app: nothing holds its main thread.
        self.assertNotEqual(session.result[0], -signal.SIGKILL)
        not_regular = "invalid args `path` for command `from_path`: not a regular file"
        # What the app's descriptors lead to (pipes, sockets, event counters) is judged before
        # anything is opened.
        for fd, answer in report["fds"].items():
            self.assertIn(answer.get("error"), (not_regular, "no image at /proc/self/fd/%s" % fd),
                          fd)
        # The app's own stdout and stderr are pipes.
        self.assertEqual(report["fds"]["1"]["error"], not_regular)
        self.assertEqual(report["fds"]["2"]["error"], not_regular)
        self.assertEqual(report["fifo"]["error"], not_regular)
        self.assertEqual(report["device"]["error"], not_regular)
        self.assertEqual(report["folder"]["error"], not_regular)
        self.assertEqual(report["large"]["error"],
                         "invalid args `path` for command `from_path`: the file is larger than 64 MiB")
        self.assertEqual(report["png"], {"value": "an image"})
        self.assertEqual(report["name_after"], "Kovala")


class IconsTest(unittest.TestCase):
    def test_large_icons_do_not_grow_the_app_by_their_size(self):
        # 8192 x 4096 RGBA is 128 MiB of pixels; twenty full-size copies would be 2.5 GiB.
        files = {"large.png": one_colour_png(8192, 4096),
                 # 16384 x 2048 is 128 MiB of pixels decoded in full; the file is 0.1 MiB.
                 "huge.png": one_colour_png(16384, 2048),
                 # Only its header: what it states decides, before any decoding.
                 "interlaced.png": png_header_only(16384, 2048, interlaced=True)}
        with scenario("hostile_icons", files=files) as session:
            pid = session.app.pid
            self.assertEqual(session.until("decoded")[-1]["size"], {"width": 8192, "height": 4096})
            before = status_bytes(pid)
            session.signal("go-icons")
            icons = session.until("icons")[-1]
            after = status_bytes(pid)

            # Encoded icons, as bytes and as paths, for the tray and for menu items.
            reset_peak(pid)
            before_encoded = status_bytes(pid)
            session.signal("go-encoded", json.dumps({
                name: os.path.join(session.folder, name + ".png") for name in ("huge", "interlaced")}))
            encoded = session.until("encoded")[-1]
            peak = status_bytes(pid, "VmHWM")
            self.assertIsNone(session.app.poll(), "the app is still running")
        print("RSS with the image: %d MiB; after 20 icons: %d MiB" % (before // MIB, after // MIB))
        print("RSS before 16384 x 2048 icons: %d MiB; most while they were made: %d MiB"
              % (before_encoded // MIB, peak // MIB))
        print("\n".join("%s: %.0f ms" % (a["what"], a["ms"]) for a in encoded["answers"]))
        self.assertEqual(icons["count"], 20)
        self.assertEqual(icons["name_after"], "Kovala")
        self.assertLess(after - before, 256 * MIB)

        # One full-size decode alone would take 128 MiB.
        self.assertLess(peak - before_encoded, 64 * MIB)
        answers = {a["what"]: a.get("error") for a in encoded["answers"]}
        self.assertEqual(answers, {
            "tray, path": None, "tray, bytes": None, "menu item, path": None,
            "menu item, bytes": None,
            "tray, interlaced": "invalid args `icon` for command `set_icon`: the icon is 16384 x "
                                "2048 pixels; icons other than PNG without interlacing or "
                                "sequential JPEG may have at most 4194304 pixels"})
        self.assertEqual(encoded["name_after"], "Kovala")


class EventNamesTest(unittest.TestCase):
    def test_long_event_names_and_labels_are_refused_and_keep_nothing(self):
        too_long = "invalid args `%s` for command `%s`: longer than 256 bytes"
        # 256 MiB if the names were kept: twice the bound below.
        names = 32
        with scenario("hostile_events") as session:
            bounds = session.until("bounds")[-1]
            before = status_bytes(session.app.pid)
            session.signal("go-huge", str(names))
            # An 8 MiB name crosses the page channel in seconds; each has its own deadline.
            answers = [session.until("huge-answer", timeout=120)[-1] for _ in range(names)]
            huge = session.until("huge")[-1]
            after = status_bytes(session.app.pid)
            self.assertIsNone(session.app.poll(), "the app is still running")
        print("RSS before %d listens of 8 MiB names: %d MiB; after: %d MiB"
              % (names, before // MIB, after // MIB))
        self.assertIsInstance(bounds["longest"]["value"], int)
        self.assertEqual(bounds["tooLong"]["error"], too_long % ("event", "listen"))
        self.assertEqual(bounds["emitTooLong"]["error"], too_long % ("event", "emit"))
        self.assertEqual(bounds["longestLabel"], {"value": None})
        self.assertEqual(bounds["closed"], {"value": None})
        self.assertEqual(bounds["labelTooLong"],
                         {"error": too_long % ("label", "create_webview_window")})
        self.assertLess(after - before, 128 * MIB)
        self.assertEqual([(a["index"], a.get("error")) for a in answers],
                         [(i, too_long % ("event", "listen")) for i in range(names)])
        self.assertEqual(huge["name_after"], "Kovala")


class NavigationTest(unittest.TestCase):
    def test_a_mailto_click_or_a_204_keeps_the_pages_listeners(self):
        with scenario("hostile_navigation", env_extra=fake_openers) as session:
            self.assertEqual(session.until("before")[-1]["heard"], 1)
            session.until("link-ready")
            main = h.wait_until(lambda: h.find_windows(session.env, "Kovala"), timeout=60)
            self.assertTrue(main)
            x, y, _, _ = h.window_rect(session.env, main[0])
            subprocess.run(["xdotool", "mousemove", str(x + 200), str(y + 200)], env=session.env,
                           check=True)
            subprocess.run(["xdotool", "click", "1"], env=session.env, check=True)
            opened = os.path.join(session.env["HOME"], "opened")
            # The navigation was handed to the desktop's mail program: it has run its course.
            self.assertTrue(h.wait_until(lambda: os.path.exists(opened), timeout=60),
                            "the mailto: link was never handed on")
            session.signal("go-ping")
            self.assertEqual(session.until("after")[-1]["heard"], 2)
            session.signal("go-submit")
            # The form's post reaches the server, which answers 204: the navigation has ended.
            session.until(lambda report: "posted=by-the-form" in report.get("unparsed", ""),
                          what="the form's post")
            session.signal("go-ping-again")
            self.assertEqual(session.until("after-204")[-1]["heard"], 3)
            with open(opened) as f:
                self.assertIn("mailto:someone@example.com", f.read())
            self.assertIsNone(session.app.poll(), "the app is still running")


class ReleasedWithThePageTest(unittest.TestCase):
    def test_a_reload_or_a_closed_window_releases_what_its_page_made(self):
        files = {"large.png": one_colour_png(4096, 4096)}  # 64 MiB: four fill the image budget
        with scenario("hostile_reload", files=files, tray_watcher=True) as session:
            bus = tray_client.TrayBus(session.env)
            # The watcher prints every icon that registers.
            items = []

            def collect():
                while True:
                    try:
                        items.append(tray_client.next_item(session.watcher, timeout=3600))
                    except (AssertionError, OSError, ValueError):
                        return  # the watcher ended or its pipe was closed

            threading.Thread(target=collect, daemon=True).start()

            def tooltips():
                return sorted(t for t in (bus.tooltip(*item) for item in list(items)) if t)

            for load in range(1, 7):
                made = session.until("load")[-1]
                self.assertEqual(made, {"name": "load", "load": load, "tray": "status",
                                        "large": "made"})
                # Only this load's icon is on the bus (besides the app's own).
                self.assertTrue(h.wait_until(
                    lambda: [t for t in tooltips() if t.startswith("Status")] == ["Status %d" % load],
                    timeout=60), tooltips())
                if load < 6:
                    session.signal("go-reload-%d" % load)
            gone = session.until("first-gone")[-1]
            self.assertRegex(gone["menu"]["error"], r"^Menu id \d+ is invalid$")
            self.assertRegex(gone["image"]["error"], r"^image id \d+ is invalid$")
            session.until("child-made")
            self.assertTrue(h.wait_until(lambda: "Child tray" in tooltips(), timeout=60))
            session.signal("go-close-child")
            self.assertEqual(session.until("child-gone")[-1]["again"], "child-tray")
            self.assertTrue(h.wait_until(
                lambda: "Child tray" not in tooltips() and "Main tray" in tooltips(), timeout=60),
                tooltips())
            self.assertIsNone(session.app.poll(), "the app is still running")


class MenuOfAnotherWindowTest(unittest.TestCase):
    def test_close_window_in_a_menu_bar_or_popup_closes_its_own_window(self):
        with scenario("hostile_menubar") as session:
            env = session.env
            session.until("child-ready")
            session.signal("go-bar")
            session.until("other-bar")
            other = h.wait_until(lambda: h.find_windows(env, "Bar window"), timeout=60)
            self.assertTrue(other)
            x, y, _, _ = h.window_rect(env, other[0])
            # The main page's item, first in the bar: its click reaches that page alone, not
            # the window's own page, which has an item with the same id.
            subprocess.run(["xdotool", "mousemove", str(x + 20), str(y + 8)], env=env, check=True)
            subprocess.run(["xdotool", "click", "1"], env=env, check=True)
            self.assertEqual(session.until("main-heard")[-1]["id"], "other")
            session.signal("go-child-heard")
            self.assertEqual(session.until("child-heard")[-1]["heard"], [])
            session.signal("go-close-bar")
            bar = session.until("bar-set")[-1]
            view, inner = bar["view"], bar["inner"]
            # The view sits below the bar: as wide as the window, shorter by the bar's height.
            self.assertEqual(view["width"], inner["width"])
            self.assertEqual(view["x"], inner["x"])
            self.assertGreater(view["y"], inner["y"])
            self.assertEqual(view["y"] - inner["y"], inner["height"] - view["height"])
            # The bar's first entry, Close Window, sits at the window's top left.
            subprocess.run(["xdotool", "mousemove", str(x + 20), str(y + 8)], env=env, check=True)
            subprocess.run(["xdotool", "click", "1"], env=env, check=True)
            closed = session.until("closed")[-1]
            self.assertEqual(closed["labels"], ["main"])
            self.assertEqual(closed["name_after"], "Kovala")

            session.until("child-ready")
            before = h.visible_windows(env)
            session.signal("go-popup")
            session.until("popped")
            click_popup_middle(env, before, h.find_windows(env, "Popup window"))
            closed = session.until("popup-closed")[-1]
            self.assertEqual(closed["labels"], ["main"])
            self.assertEqual(closed["name_after"], "Kovala")
            self.assertIsNone(session.app.poll(), "the app is still running")

    def test_a_ladder_of_shared_submenus_is_refused_and_its_accelerator_answers(self):
        in_another_menu = r"^submenu \d+ is already in menu \d+; a submenu sits in one menu at a time$"
        with scenario("hostile_ladder") as session:
            env = session.env
            built = session.until("built")[-1]
            # Items may sit in several menus, submenus in one: the first of each level takes
            # the one below, the other three are refused.
            self.assertEqual([level["made"] for level in built["levels"]], [4] + [1] * 19)
            for level in built["levels"][1:]:
                self.assertEqual(len(level["refused"]), 3)
                for text in level["refused"]:
                    self.assertRegex(text, in_another_menu)
            self.assertEqual(built["found"], "leaf")
            main = h.wait_until(lambda: h.find_windows(env, "Kovala"), timeout=60)
            self.assertTrue(main)
            xdo = lambda *args: subprocess.run(["xdotool", *map(str, args)], env=env, check=True)
            xdo("windowfocus", "--sync", main[0])
            # Twenty-one menus down from the bar, the leaf's accelerator clicks it.
            xdo("key", "ctrl+k")
            self.assertEqual(session.until("clicked")[-1]["id"], "leaf")
            session.signal("go-unbar")
            session.until("unbarred")
            # In no bar, the accelerator matches nothing once every menu above the leaf has been
            # looked at, and the key goes on to the page.
            xdo("key", "ctrl+k")
            session.until("key")
            session.signal("go-ping")
            self.assertEqual(session.until("answered")[-1]["name_after"], "Kovala")
            self.assertIsNone(session.app.poll(), "the app is still running")


if __name__ == "__main__":
    unittest.main()
