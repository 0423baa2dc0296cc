"""The real program under Xvfb with a page of the trusted origin that runs the commands a test
hands it, next to the room emulator and its Chromium receiver. Used by the screen-share
end-to-end test and its benchmark; both run inside a network namespace of their own.

    with ShareSession(root_rgb=(40, 200, 90)) as s:
        ok, value = s.call("start_screen_publish", {"url": s.room.url, "token": s.room.token()})
"""
import contextlib
import http.server
import json
import os
import queue
import re
import subprocess
import sys
import time

import kovala_harness as h
from https_fixture import serving_over_tls

sys.path.insert(0, os.path.join(os.environ.get("KOVALA_SOURCE_DIR", ""), "tests", "e2e",
                                "fixtures"))
from room_fixture import RoomEmulator  # noqa: E402

PORT = 47443  # the test build's web_app_origin is https://localhost:47443
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
APP = os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e")
STOPPED_LINE = "[kovala] screen capture stopped"
# Workers of shared pools, which start and end on their pool's own schedule whatever a share
# does: GLib's (pool-...), the web engine's (ThreadPool...), and the media library's streaming
# threads, which go back to GLib's pool when their pipeline stops, still named after the
# element and pad they served (queue0:src).
POOL_THREAD = re.compile(r"pool-|ThreadPool|[^:]+:(src|sink)")


def runtime_workers():
    """How many tasks the app's shared runtime runs at once, as the build sizes it."""
    out = subprocess.run([os.path.join(h.BUILD_DIR, "bin", "runtime_workers")],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    return int(out)


def add_host_link():
    """ICE skips loopback, so both peers need an address on a link of the namespace's own.
    Touches only a namespace that holds nothing but loopback (and this pair), so never the
    machine's own network."""
    out = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, check=True).stdout
    links = {line.split(":")[1].strip().split("@")[0] for line in out.splitlines()}
    if not links <= {"lo", "kvl0", "kvl1"}:
        raise RuntimeError("run inside a network namespace of its own (ctest does: unshare -n)")
    if "kvl0" in links:
        return
    for command in (["ip", "link", "add", "kvl0", "type", "veth", "peer", "name", "kvl1"],
                    ["ip", "addr", "add", "10.213.0.1/24", "dev", "kvl0"],
                    ["ip", "addr", "add", "10.213.0.2/24", "dev", "kvl1"],
                    ["ip", "link", "set", "kvl0", "up"],
                    ["ip", "link", "set", "kvl1", "up"]):
        subprocess.run(command, check=True)


def _page_server_sockets():
    """Inodes of the TCP sockets that talk to the test's page server."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                if fields[2].endswith(":%04X" % PORT) or fields[1].endswith(":%04X" % PORT):
                    inodes.add(fields[9])
    return inodes


class _PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, pages):
        super().__init__(address, lambda *a, **kw: _Handler(*a, directory=pages, **kw))
        self.jobs = queue.Queue()
        self.taken = queue.Queue()  # ids of the jobs handed to the page, in order
        self.reports = queue.Queue()

    def handle_error(self, request, client_address):
        pass  # the page's long poll is cut off when the app ends


class _Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _json(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if not self.path.startswith("/next"):
            return super().do_GET()
        try:
            job = self.server.jobs.get(timeout=1)
        except queue.Empty:
            job = {}
        self._json(job)
        if job:
            self.server.taken.put(job["id"])

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.startswith("/report"):
            self.server.reports.put(json.loads(body))
        self.send_response(204)
        self.end_headers()


@contextlib.contextmanager
def _page_origin(home):
    server = _PageServer(("127.0.0.1", PORT), PAGES)
    with serving_over_tls(server, home):
        yield server


class ShareSession:
    def __init__(self, root_rgb=(40, 200, 90)):
        self.root_rgb = root_rgb
        self._stack = contextlib.ExitStack()
        self._next_id = 0
        self._last_taken = 0
        self._commands = {}
        self._answers = {}
        self._orders = {}
        self.captures = 0  # starts answered with success: each ran a capture thread

    def __enter__(self):
        add_host_link()
        try:
            self.room = self._stack.enter_context(RoomEmulator())
            self.env = self._stack.enter_context(h.desktop())
            subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % self.root_rgb], env=self.env,
                           check=True)
            self.server = self._stack.enter_context(_page_origin(self.env["HOME"]))
            self.app = h.start_app(self.env, app=APP)
            self._stack.callback(h.stop_app, self.app)
            self.stderr = h.StderrTail(self.app.stderr)
            self._wait_for_page()
            self._move_window_aside()
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc):
        self._stack.close()

    def _wait_for_page(self):
        try:
            ready = h.next_event(self.server.reports, timeout=90, process=self.app)
        except AssertionError as error:
            raise RuntimeError("the page did not start (%s); app stderr:\n%s"
                               % (error, self.stderr.text()[-3000:]))
        if ready.get("name") != "ready":
            raise RuntimeError("page failed: %s" % ready)

    def _move_window_aside(self):
        """Moves the main window to the bottom-right corner so the middle of the captured screen
        shows the root window's colour."""
        [window] = h.wait_until(lambda: h.find_windows(self.env, "Kovala"), timeout=30)
        subprocess.run(["xdotool", "windowmove", str(window), "1700", "950"], env=self.env,
                       check=True)

    def send(self, cmd, args):
        """Hands one call to the page; returns its id for answer()."""
        self._next_id += 1
        self._commands[self._next_id] = cmd
        self.server.jobs.put({"id": self._next_id, "cmd": cmd, "args": args})
        return self._next_id

    def wait_until_taken(self, call_id, quiet=60):
        """Returns once the page has taken the call. The page takes calls one at a time, in the
        order they were sent, so this follows its progress: it fails only when the page takes
        none for `quiet` seconds."""
        while self._last_taken < call_id:
            try:
                self._last_taken = self.server.taken.get(timeout=quiet)
            except queue.Empty:
                raise AssertionError(
                    "the page took no call for %ss: the last it took was %d, waiting for %d (app %s)"
                    % (quiet, self._last_taken, call_id,
                       "running" if self.app.poll() is None else "ended"))

    def answer(self, call_id, timeout=60):
        """(ok, value) of a call; value "<missing>" if the page got undefined."""
        deadline = time.monotonic() + timeout
        while call_id not in self._answers:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("call %d (%s) unanswered after %ss"
                                   % (call_id, self._commands.get(call_id), timeout))
            try:
                item = h.next_event(self.server.reports, timeout=left)
            except AssertionError:
                continue  # the loop's own deadline reports it
            if "id" in item:
                self._answers[item["id"]] = (item["ok"], item.get("value", "<missing>"))
                self._orders[item["id"]] = item["order"]
                if item["ok"] and self._commands.get(item["id"]) == "start_screen_publish":
                    self.captures += 1
        return self._answers.pop(call_id)

    def order(self, call_id):
        """Where the call came in the order in which the page's calls settled (1 for the
        first); known once answer() has returned it."""
        return self._orders[call_id]

    def call(self, cmd, args, timeout=60):
        return self.answer(self.send(cmd, args), timeout)

    def start(self, identity="kovala"):
        return self.call("start_screen_publish",
                         {"url": self.room.url, "token": self.room.token(identity)})

    def stop(self):
        return self.call("stop_screen_publish", {})

    def threads(self):
        """The app's threads that belong to no worker pool, as {(thread id, start time): name}.
        Pool workers (POOL_THREAD) start and end on their pool's schedule, whatever a share
        does, so they are left out."""
        pid = self.app.pid
        threads = {}
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                    stat = f.read()
            except OSError:
                continue  # ended meanwhile
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            started = stat[stat.rindex(")") + 2:].split()[19]  # field 22, in clock ticks
            if not POOL_THREAD.match(name):
                threads[(int(task), started)] = name
        return threads

    def descriptors(self):
        """How many descriptors the app holds. Left out: the sockets of the page's own requests
        to the test server, which come and go with the polling, and the files of the web
        engine's profile storage, whose databases open them on the engine's own schedule (its
        history journal first opens about a minute in, share or no share)."""
        pid = self.app.pid
        page_sockets = _page_server_sockets()
        profile = os.path.join(self.env["HOME"], "")
        fds = 0
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue  # closed meanwhile
            if target.startswith("socket:[") and target[8:-1] in page_sockets:
                continue
            if target.startswith(profile) and "/QtWebEngine/" in target:
                continue
            fds += 1
        return fds

    def settled_descriptors(self, timeout=60):
        """descriptors() once it has stayed the same for a second: a share's sockets close a
        moment after its stop has answered. Fails if it never settles."""
        samples = []
        same_since = time.monotonic()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            now = self.descriptors()
            if not samples or now != samples[-1]:
                samples.append(now)
                same_since = time.monotonic()
            elif time.monotonic() - same_since >= 1.0:
                return now
            time.sleep(0.1)
        raise AssertionError("descriptors did not settle within %ss: %s" % (timeout, samples[-20:]))

    def wait_for_release(self, threads_before, descriptors_before, timeout=60):
        """Waits until every thread that was not in threads_before (a threads() result) has
        ended and the app holds no more descriptors than descriptors_before. A share's threads
        end, and what they hold goes, soon after its stop; a leak stays. Threads are told
        apart by identity, not counted: the runtime's idle workers carry the program's name,
        like a share's own threads, and end on their own schedule, so a count taken while one
        idles could hide a leaked thread once it has gone."""
        held = []

        def released():
            new = {key: name for key, name in self.threads().items() if key not in threads_before}
            held.append((new, self.descriptors()))
            return not new and held[-1][1] <= descriptors_before

        if not h.wait_until(released, timeout=timeout):
            new, fds = held[-1]
            raise AssertionError("still held after %ss: threads that came since %s, %d descriptors "
                                 "(%d before)"
                                 % (timeout, sorted(new.values()), fds, descriptors_before))

    def wait_for_stderr_count(self, line, count, timeout=60):
        if not h.wait_until(lambda: self.stderr.count(line) >= count, timeout=timeout):
            raise AssertionError("%r appeared %d times, not %d, within %ss; stderr:\n%s"
                                 % (line, self.stderr.count(line), count, timeout,
                                    self.stderr.text()[-2000:]))

    def cpu_seconds(self):
        """utime + stime of the app process, in seconds."""
        with open("/proc/%d/stat" % self.app.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def receiver(self, participant=None):
        """The receiver's stats for a participant (the latest to join by default)."""
        return self.room.receiver(participant)
