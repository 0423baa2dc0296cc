"""Start-up, memory and command-bridge benchmarks of the shell, each printed beside a reference
measured in the same run. Nothing here asserts a time: the machines are noisy, the ratio is the
figure to read.

1. Exec to the main window mapped and to the page's first frame, and RSS/PSS of the whole process
   tree once the page has loaded: the app's test build against a bare Qt WebEngine window that
   loads the same page from the same HTTPS origin (medians of several alternating runs).
2. Round trips of `list_monitors` and of `inject_input` with a key outside the key table, timed
   by the page with performance.now() (median and p99 in microseconds), beside a MessageChannel
   echo in the same page and a raw web-channel echo in the bare window.

Needs its own network namespace (the app's test origin is https://localhost:47443)."""
import array
import http.server
import json
import os
import queue
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager

import kovala_harness as h
from https_fixture import serving_over_tls

PORT = 47443
ORIGIN = "https://localhost:%d/" % PORT
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
APP = os.environ.get("KOVALA_APP", os.path.join(h.BUILD_DIR, "bin", "kovala_desktop_e2e"))
BARE = os.environ.get("KOVALA_BARE_WINDOW",
                      os.path.join(h.BUILD_DIR, "bin", "bare_webengine_window"))
WAITER = os.environ.get("KOVALA_MAP_WAITER", os.path.join(h.BUILD_DIR, "bin", "window_map_waiter"))
RUNS = int(os.environ.get("KOVALA_BENCH_RUNS", "7"))
START_TIMEOUT = 60.0
SETTLE_SECONDS = 3.0  # after the first frame, so late allocations of the renderer are counted


class BenchError(Exception):
    pass


class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.split("?")[0] != "/":
            self.send_error(404)
            return
        body = self.server.root_page
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        # Cross-origin isolation gives performance.now() a fine resolution.
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        arrived = time.monotonic()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/report":
            try:
                self.server.reports.put((arrived, json.loads(body)))
            except ValueError:
                self.server.reports.put((arrived, {"unparsed": body.decode(errors="replace")}))
        self.send_response(204)
        self.end_headers()


def line_or_none(stream, timeout):
    try:
        return h.read_line(stream, timeout)
    except TimeoutError:
        return None


@contextmanager
def origin(home):
    """The app's test origin: server.root_page is what "/" answers, server.reports holds
    (arrival time, body) of what pages POSTed to /report."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), _Handler)
    server.daemon_threads = True
    server.root_page = b""
    server.reports = queue.Queue()
    with serving_over_tls(server, home):
        yield server


def process_tree(root):
    """root and all its descendants, found through the parent ids in /proc/<pid>/stat."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def tree_memory(root):
    """(RSS, PSS, process count) of the tree, in MiB, from smaps_rollup."""
    rss = pss = count = 0
    for pid in process_tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line and line[0].isupper())
        except OSError:
            continue
        rss += int(fields["Rss"].split()[0])
        pss += int(fields["Pss"].split()[0])
        count += 1
    return rss / 1024, pss / 1024, count


PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


def resident_regions(pid):
    """(start, end) of the mappings of pid that have resident pages, from /proc/<pid>/smaps."""
    regions, current = [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if line[0] in "0123456789abcdef" and "-" in line.split(" ", 1)[0]:
                start, end = line.split(" ", 1)[0].split("-")
                current = (int(start, 16), int(end, 16))
            elif line.startswith("Rss:") and current and int(line.split()[1]) > 0:
                regions.append(current)
    return regions


def tree_footprint(root):
    """MiB of distinct physical pages resident in the tree. Unlike PSS it does not shrink when
    other programs on the machine map the same libraries, so it compares runs made at different
    moments of a shared machine."""
    frames = set()
    for pid in process_tree(root):
        try:
            regions = resident_regions(pid)
            with open("/proc/%d/pagemap" % pid, "rb") as pagemap:
                for start, end in regions:
                    for chunk in range(start, end, 1 << 26):
                        pagemap.seek(chunk // PAGE * 8)
                        entries = array.array("Q")
                        chunk_end = min(end, chunk + (1 << 26))
                        entries.frombytes(pagemap.read((chunk_end - chunk) // PAGE * 8))
                        frames.update(e & FRAME_MASK for e in entries if e & PRESENT)
        except OSError:
            continue
    frames.discard(0)  # frame numbers read as 0 without the right to see them
    return len(frames) * PAGE / 2**20


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


@contextmanager
def launched(argv, env):
    """Runs argv in a process group of its own and ends the whole group afterwards, so no
    web-engine helper outlives the run (the next start of the app would hand over to it)."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                start_new_session=True)
        proc.stderr_file = err
        try:
            yield proc
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    pass
            if group_alive(proc.pid):
                os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            h.wait_until(lambda: not group_alive(proc.pid), timeout=10, interval=0.05)


def stderr_tail(proc, size=2000):
    proc.stderr_file.seek(0)
    return proc.stderr_file.read()[-size:].decode(errors="replace")


def next_report(server, name, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            arrived, report = server.reports.get(timeout=0.2)
        except queue.Empty:
            continue
        if report.get("name") == "failed":
            raise BenchError("the page failed: %s" % report)
        if report.get("name") == name:
            return arrived, report
    raise BenchError("no %r report within %ss" % (name, timeout))


def drain(server):
    while not server.reports.empty():
        server.reports.get_nowait()


def start_once(argv, title, env, server):
    """One start: seconds to the window mapped and to the page's first frame, and the memory."""
    drain(server)
    waiter = subprocess.Popen([WAITER, title, str(START_TIMEOUT)], env=env, stdout=subprocess.PIPE)
    try:
        if line_or_none(waiter.stdout, 10) != "ready":
            raise BenchError("the window waiter did not start")
        started = time.monotonic()
        with launched(argv, env) as proc:
            line = line_or_none(waiter.stdout, START_TIMEOUT)
            if not line or not line.startswith("mapped "):
                raise BenchError("no window %r mapped within %ss (exit status %s)\n%s"
                                 % (title, START_TIMEOUT, proc.poll(), stderr_tail(proc)))
            mapped = float(line.split()[1]) - started
            try:
                loaded_at, _ = next_report(server, "loaded", START_TIMEOUT)
            except BenchError as error:
                raise BenchError("%s\n%s" % (error, stderr_tail(proc))) from None
            time.sleep(SETTLE_SECONDS)
            memory = (*tree_memory(proc.pid), tree_footprint(proc.pid))
        return mapped, loaded_at - started, memory
    finally:
        if waiter.poll() is None:
            waiter.kill()
        waiter.wait()


def startup_and_memory(env, server):
    with open(os.path.join(PAGES, "placeholder.html"), "rb") as f:
        server.root_page = f.read()
    subjects = {"app": ([APP], "Kovala"), "bare": ([BARE, ORIGIN], "Bare")}
    samples = {name: [] for name in subjects}
    # One unmeasured start each fills the page cache and the profiles; then the two alternate,
    # so drift in the machine's load touches both alike.
    for name, (argv, title) in subjects.items():
        start_once(argv, title, env, server)
    for _ in range(RUNS):
        for name, (argv, title) in subjects.items():
            samples[name].append(start_once(argv, title, env, server))

    def median(name, index, field=None):
        values = [run[index] if field is None else run[index][field] for run in samples[name]]
        return statistics.median(values)

    print("start-up and memory, medians of %d runs (1920x1080 Xvfb)" % RUNS)
    for label, index in (("exec -> main window mapped", 0), ("exec -> page's first frame", 1)):
        app, bare = median("app", index), median("bare", index)
        print("  %-28s app %7.3f s   bare %7.3f s   ratio %.2fx (target <= 1.10x)"
              % (label, app, bare, app / bare))
    for name in subjects:
        spread = ", ".join("%.3f" % run[0] for run in samples[name])
        print("  %-4s map times: %s s" % (name, spread))
    processes = (samples["app"][0][2][2], samples["bare"][0][2][2])
    print("  memory after load, process tree (app %d processes, bare %d):" % processes)
    for label, field, target in (("RSS summed", 0, ""), ("PSS", 1, " (target <= +30 MiB)"),
                                 ("distinct pages", 3, "")):
        app, bare = median("app", 2, field), median("bare", 2, field)
        print("    %-15s app %7.1f MiB   bare %7.1f MiB   difference %+6.1f MiB%s"
              % (label, app, bare, app - bare, target))
    # PSS splits library pages with every other process mapping them, so it moves with what
    # else runs on the machine; the runs show how much.
    for name in subjects:
        per_run = ", ".join("%.0f" % run[2][1] for run in samples[name])
        print("    %-4s PSS per run: %s MiB" % (name, per_run))


def bridge(env, server):
    with open(os.path.join(PAGES, "bridge.html"), "rb") as f:
        server.root_page = f.read()
    results = {}
    for name, argv in (("app", [APP]), ("bare", [BARE, ORIGIN, "--echo-channel"])):
        drain(server)
        with launched(argv, env) as proc:
            try:
                _, report = next_report(server, "bridge", 300)
            except BenchError as error:
                raise BenchError("%s\n%s" % (error, stderr_tail(proc))) from None
        if not report.get("isolated"):
            print("  (%s page not cross-origin isolated: performance.now() is coarse)" % name)
        for r in report["results"]:
            results["%s: %s" % (name, r["name"])] = r

    print("command bridge round trips, timed in the page with performance.now()")
    for label, r in results.items():
        print("  %-33s median %7.1f us   p99 %8.1f us   min %6.1f   max %8.1f   %5.0f calls/s"
              "   (%d calls, %d failed)"
              % (label, r["median_us"], r["p99_us"], r["min_us"], r["max_us"], r["calls_per_s"],
                 r["n"], r["failures"]))
    floor = results["bare: reference: raw web channel"]["median_us"]
    for label in ("app: list_monitors", "app: inject_input unknown key"):
        r = results[label]
        print("  %-33s %.2fx the raw web channel's median; first answer %s"
              % (label, r["median_us"] / floor, json.dumps(r["first"])))


def main():
    for path in (APP, BARE, WAITER):
        if not os.access(path, os.X_OK):
            print("missing program: %s" % path, file=sys.stderr)
            return 2
    try:
        with h.desktop() as env, origin(env["HOME"]) as server:
            startup_and_memory(env, server)
            sys.stdout.flush()
            bridge(env, server)
    except BenchError as error:
        print("bench failed: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
