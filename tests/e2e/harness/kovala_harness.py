"""Shared pieces of the end-to-end tests: a private X server, a private D-Bus session and an
environment in which the real binary runs. Every test starts what it needs and stops it."""
import contextlib
import json
import os
import pathlib
import queue
import random
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

BUILD_DIR = os.environ.get("KOVALA_BUILD_DIR", "")
APP = os.environ.get("KOVALA_APP", os.path.join(BUILD_DIR, "bin", "kovala_desktop"))


def project_version():
    """The version the build gave the program: project(VERSION) of the top CMakeLists.txt."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no CMAKE_PROJECT_VERSION in the build's CMakeCache.txt")


def read_line(stream, timeout, what="the pipe"):
    """One line from a pipe within the time limit; TimeoutError, naming `what`, when none came
    (in time, or before the pipe closed)."""
    deadline = time.monotonic() + timeout
    data = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                raise TimeoutError("%s closed before a whole line (got %r)" % (what, data))
            if chunk == b"\n":
                return data.decode()
            data += chunk
    raise TimeoutError("no line from %s within %ss" % (what, timeout))


def stderr_line(proc, text, timeout):
    """The first line of a process's stderr that holds `text`, within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        try:
            line = read_line(proc.stderr, max(0.1, left), "the program's stderr")
        except TimeoutError as e:
            raise AssertionError("no line holding %r on the program's stderr within %ss (%s)"
                                 % (text, timeout, e)) from None
        if text in line:
            return line


def _stderr_tail(proc, size=3000):
    if proc.stderr is None or proc.poll() is None:
        return ""
    try:
        data = proc.stderr.read()
    except (OSError, ValueError):
        return ""
    if isinstance(data, bytes):
        data = data.decode(errors="replace")
    return data[-size:]


def _next_line_object(proc, deadline):
    """The next JSON object a process prints on stdout; lines that are not objects are skipped.
    Reads the pipe's descriptor directly (never through its file object), so a part line read
    before a deadline stays buffered for the next call."""
    buffered = getattr(proc, "_kovala_line_buffer", b"")
    while True:
        while b"\n" in buffered:
            line, buffered = buffered.split(b"\n", 1)
            proc._kovala_line_buffer = buffered
            text = line.decode(errors="replace").strip()
            if text.startswith("{"):
                return json.loads(text)
        proc._kovala_line_buffer = buffered
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([proc.stdout], [], [], min(left, 0.5))
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            proc.wait()
            raise AssertionError("the process ended (status %s) before the event; stderr: %s"
                                 % (proc.returncode, _stderr_tail(proc)))
        buffered += chunk


def next_event(source, name=None, timeout=60, key="event", fail_on=None, process=None,
               what=None):
    """The next JSON event from `source` within `timeout` seconds.

    source is a subprocess.Popen whose stdout carries one JSON object per line, or a queue.Queue
    of parsed objects (what a page posted to the test server). With `name`, events before the
    first one whose `key` equals `name` are passed over. An event whose `key` equals `fail_on`
    fails at once. For a queue, `process` is the program that feeds it: its end fails at once.
    Running out of time fails with `what` (or the name) and the last event seen."""
    deadline = time.monotonic() + timeout
    awaited = what or name
    last = None
    while True:
        if isinstance(source, queue.Queue):
            event = None
            while event is None and time.monotonic() < deadline:
                try:
                    event = source.get(timeout=max(0.01, min(0.5, deadline - time.monotonic())))
                except queue.Empty:
                    if process is not None and process.poll() is not None:
                        raise AssertionError(
                            "the program ended (status %s) before %s; stderr: %s"
                            % (process.returncode, awaited or "an event", _stderr_tail(process)))
        else:
            event = _next_line_object(source, deadline)
        if event is None:
            raise AssertionError("no %s within %ss (last event: %s)"
                                 % (awaited or "event", round(timeout, 1), last))
        last = event
        if fail_on is not None and event.get(key) == fail_on:
            raise AssertionError("failed while waiting for %s: %s" % (awaited or "an event", event))
        if name is None or event.get(key) == name:
            return event


class StderrTail:
    """Keeps reading a process's stderr so it never blocks, and keeps every line; a test can
    wait for a line with wait_until(lambda: tail.count(line))."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self._lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def count(self, line):
        with self._lock:
            return sum(1 for seen in self.lines if seen == line)

    def text(self):
        with self._lock:
            return "\n".join(self.lines)


def _stop(proc, timeout=5):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _start_xvfb(number, width, height, extra_args):
    """(process, display) of an Xvfb that is up, or (None, its stderr) if it ended first."""
    read_fd, write_fd = os.pipe()
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(
        ["Xvfb", ":%d" % number, "-displayfd", str(write_fd), "-noreset", "-nolisten", "tcp",
         "-screen", "0", "%dx%dx24" % (width, height), *extra_args],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_fd)
    try:
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            display = ":" + read_line(pipe, 60).strip()
        return proc, display
    except TimeoutError:
        _stop(proc)
        log.seek(0)
        return None, log.read().decode(errors="replace")[-2000:]
    finally:
        log.close()


@contextlib.contextmanager
def xserver(width=1920, height=1080, extra_args=()):
    """Xvfb on a free display number; -noreset keeps pointer and keyboard state between clients.
    The number is drawn at random from a wide range rather than left to Xvfb: servers in
    separate network namespaces each find the lowest number free and then clash over files
    named after it (the compiled keymap). A number in use ends the server at once; the next
    attempt draws another."""
    for _ in range(10):
        proc, display = _start_xvfb(random.randrange(1000, 30000), width, height, extra_args)
        if proc is not None:
            break
    else:
        raise RuntimeError("Xvfb did not start: %s" % display)
    try:
        yield display
    finally:
        _stop(proc)


@contextlib.contextmanager
def dbus_session():
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        try:
            address = read_line(proc.stdout, 20, "dbus-daemon").strip()
        except TimeoutError as e:
            raise AssertionError("no bus address: %s" % e) from None
        yield address
    finally:
        _stop(proc)
        proc.stdout.close()


@contextlib.contextmanager
def private_dirs():
    """A throwaway HOME and a 0700 XDG_RUNTIME_DIR."""
    root = tempfile.mkdtemp(prefix="kovala-e2e-")
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    try:
        yield home, runtime
    finally:
        shutil.rmtree(root, ignore_errors=True)


def app_environment(display, dbus_address, home, runtime_dir, **extra):
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "DBUS_SESSION_BUS_ADDRESS": dbus_address,
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime_dir,
        "QT_QPA_PLATFORM": "xcb",
        # Qt WebEngine refuses to start as root with its sandbox; tests only.
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-background-networking",
        "LIBGL_ALWAYS_SOFTWARE": "1",
    })
    env.update(extra)
    return env


@contextlib.contextmanager
def desktop():
    """X server, D-Bus session and private directories; yields the environment for the app."""
    with xserver() as display, dbus_session() as bus, private_dirs() as (home, runtime):
        yield app_environment(display, bus, home, runtime)


def start_app(env, args=(), app=None):
    return subprocess.Popen([app or APP, *args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def wait_until(predicate, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None


def x_client(env, *args, nothing_found_ok=False):
    """What an X client program (xdotool, xprop) prints. A failing call fails the test with the
    call, its status and its stderr: a display that cannot be reached is never "no window".
    xdotool search ends with status 1 and says nothing when no window matches; with
    `nothing_found_ok` that is an empty answer. A window that goes while the program walks the
    window tree ends it with BadWindow; the tree moved, so the call is made again."""
    command = [str(arg) for arg in args]
    for _ in range(10):
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        if result.returncode == 0:
            return result.stdout
        if (nothing_found_ok and result.returncode == 1 and not result.stdout.strip()
                and not result.stderr.strip()):
            return ""
        if "BadWindow" not in result.stderr:
            break
    raise AssertionError("`%s` failed on display %s (status %d): %s"
                         % (" ".join(command), env.get("DISPLAY"), result.returncode,
                            result.stderr.strip() or "nothing on stderr"))


def find_windows(env, name, only_visible=True):
    """X window ids of the (visible) windows whose title is exactly `name`."""
    shown = ["--onlyvisible"] if only_visible else []
    out = x_client(env, "xdotool", "search", *shown, "--name", "^%s$" % name,
                   nothing_found_ok=True)
    return [int(w) for w in out.split()]


def visible_windows(env):
    """X window ids of every visible window."""
    out = x_client(env, "xdotool", "search", "--onlyvisible", "--name", ".*",
                   nothing_found_ok=True)
    return {int(w) for w in out.split()}


def _xdotool_values(env, command, *args):
    """The NAME=number lines an xdotool query prints with --shell."""
    out = x_client(env, "xdotool", command, "--shell", *args)
    return {name: int(value) for name, value in (line.split("=", 1) for line in out.split())}


def window_rect(env, window):
    """(x, y, width, height) of an X window on the screen."""
    values = _xdotool_values(env, "getwindowgeometry", window)
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


def override_redirect(env, window):
    """Whether a window bypasses the window manager, as popup menus and tooltips do."""
    out = x_client(env, "xwininfo", "-id", window)
    return re.search(r"Override Redirect State: *yes", out) is not None


def pointer(env):
    """(x, y) of the X pointer."""
    values = _xdotool_values(env, "getmouselocation")
    return values["X"], values["Y"]


def click_at(env, x, y):
    """Moves the X pointer to (x, y) and clicks the first button there."""
    x_client(env, "xdotool", "mousemove", x, y)
    x_client(env, "xdotool", "click", "1")


def fake_opener(env, record=None):
    """Puts stand-ins for the desktop's openers (xdg-open, and xdg-email for mailto: links)
    first on the PATH, in HOME/bin: they open nothing and, with `record`, append the arguments
    of each run as a line to that file. Returns the variables to set."""
    fake_bin = os.path.join(env["HOME"], "bin")
    os.makedirs(fake_bin, exist_ok=True)
    for name in ("xdg-open", "xdg-email"):
        script = os.path.join(fake_bin, name)
        with open(script, "w") as f:
            if record:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % record)
            else:
                f.write("#!/bin/sh\nexit 0\n")
        os.chmod(script, 0o755)
    return {"PATH": fake_bin + os.pathsep + env["PATH"]}


def adopt_orphans():
    """Makes this process the reaper of orphans among its descendants: a copy of the app that
    another copy started detached becomes this process's child once its starter ends, so its
    exit status can be read (adopted_copies, wait_pid)."""
    import ctypes
    PR_SET_CHILD_SUBREAPER = 36
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER) failed")


def adopted_copies(app):
    """Pids of this process's running children whose program is `app`."""
    me, program = os.getpid(), os.path.realpath(app)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == me and os.readlink("/proc/%s/exe" % entry) == program:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue  # ended meanwhile, or a kernel thread
    return found


def wait_pid(pid, timeout):
    """Exit status of a child (negative: the signal that ended it), or None if it is still
    running after `timeout` seconds."""
    def ended():
        done, status = os.waitpid(pid, os.WNOHANG)
        return (os.waitstatus_to_exitcode(status),) if done else None

    status = wait_until(ended, timeout)
    return status[0] if status else None


def stop_app(proc, timeout=30):
    """Ends the app if it still runs; returns (exit status, stdout, stderr)."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def close_window(env, window):
    """Asks a window to close the way a window manager does (WM_DELETE_WINDOW)."""
    import ctypes
    import ctypes.util

    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    display = xlib.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise RuntimeError("cannot open display")
    try:
        message = ClientMessage()
        message.type = 33  # ClientMessage
        message.window = window
        message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        message.format = 32
        message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        message.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, window, 0, 0, ctypes.byref(message))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def minimum_size_hint(env, window):
    """The (width, height) minimum size a window asks of the window manager, or None."""
    out = x_client(env, "xprop", "-id", window, "WM_NORMAL_HINTS")
    match = re.search(r"minimum size: (\d+) by (\d+)", out)
    return (int(match.group(1)), int(match.group(2))) if match else None


def focused_window(env):
    """The window that has the X input focus, or None when no window has it."""
    window = int(x_client(env, "xdotool", "getwindowfocus", "-f").strip())
    return window if window > 1 else None  # 0 and 1: no window, or the one under the pointer


def run_page_in_chromium(html, virtual_time_ms=5000):
    """Loads `html` in headless Chromium with no network and returns the JSON the page wrote
    into its <pre id="out"> element."""
    with tempfile.TemporaryDirectory() as home:
        path = pathlib.Path(home) / "page.html"
        path.write_text(html)
        result = subprocess.run(
            ["unshare", "-n", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
             "--user-data-dir=" + home + "/profile",
             "--virtual-time-budget=%d" % virtual_time_ms, "--dump-dom", path.as_uri()],
            capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=home))
        start = result.stdout.find('<pre id="out">')
        end = result.stdout.find("</pre>", start)
        if start < 0 or end < 0:
            raise AssertionError("no output from chromium: " + result.stderr[-2000:])
        text = result.stdout[start + len('<pre id="out">'):end]
        return json.loads(text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                          .replace("&quot;", '"'))
