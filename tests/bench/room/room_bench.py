"""Room publishing benchmarks, printed in one run: whole-process CPU of the publishing client
at 1080p / 30 fps with the frame rate that arrives at the receiver, and glass-to-glass latency
of a colour change (frame pushed -> Chromium receiver shows it). Runs in a network namespace
of its own: in_netns.sh /usr/bin/python3 room_bench.py"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e",
                                "fixtures"))
from room_fixture import RoomEmulator  # noqa: E402

DRIVER = os.path.join(os.environ.get("KOVALA_BUILD_DIR", "build/release"), "bin", "room_driver")

# Measured on these machines for a browser's own screen share of the same screen.
REFERENCE_CORES = 0.64
REFERENCE_LATENCY_MEDIAN_MS = 84
REFERENCE_LATENCY_P90_MS = 133


def events(proc):
    for line in proc.stdout:
        if line.startswith("{"):
            event = json.loads(line)
            if event["event"] == "error":
                raise RuntimeError("driver failed: %s" % event)
            yield event


def frames_seen(room):
    receiver = room.state()["receiver"]
    stats = [s for s in receiver.values() if s]
    return stats[-1]["framesDecoded"] if stats else 0


def bench_cpu(room, seconds):
    room.reset()
    proc = subprocess.Popen([DRIVER, "cpu", "--url", room.url, "--token", room.token(),
                             "--seconds", str(seconds)], stdout=subprocess.PIPE, text=True)
    start_frames = start_time = None
    result = None
    for event in events(proc):
        if event["event"] == "window_start":
            start_frames, start_time = frames_seen(room), time.monotonic()
        elif event["event"] == "cpu":
            received = (frames_seen(room) - start_frames) / (time.monotonic() - start_time)
            result = dict(event, received_fps=received)
    proc.wait(60)
    return result


def bench_latency(room, changes):
    room.reset()
    proc = subprocess.Popen([DRIVER, "latency", "--url", room.url, "--token", room.token(),
                             "--changes", str(changes)], stdout=subprocess.PIPE, text=True)
    pushed = [e for e in events(proc) if e["event"] == "color"]
    proc.wait(60)
    receiver = [s for s in room.state()["receiver"].values() if s][-1]
    seen = receiver["colorChanges"]
    latencies = []
    for change in pushed:
        white = change["rgb"][0] > 128
        match = next((s for s in seen if s["at_ms"] >= change["at_ms"]
                      and (s["rgb"][0] > 128) == white), None)
        if match:
            latencies.append(match["at_ms"] - change["at_ms"])
    return latencies, len(pushed), receiver


def main():
    seconds = float(os.environ.get("KOVALA_BENCH_SECONDS", "10"))
    with RoomEmulator() as room:
        cpu = bench_cpu(room, seconds)
        latencies, pushed, receiver = bench_latency(room, 20)
    print("room publish 1080p30: %.3f cores (reference browser share %.2f, ratio %.2f, "
          "target <= %.2f); pushed %.1f fps, received %.1f fps (target >= 29)"
          % (cpu["cores"], REFERENCE_CORES, cpu["cores"] / REFERENCE_CORES, REFERENCE_CORES / 2,
             cpu["pushed_fps"], cpu["received_fps"]))
    if latencies:
        latencies.sort()
        median = statistics.median(latencies)
        p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
        print("room glass-to-glass colour change: median %.1f ms, p90 %.1f ms over %d/%d changes "
              "(reference %d / %d ms, ratio %.2f; target median <= 60, p90 <= 100)"
              % (median, p90, len(latencies), pushed, REFERENCE_LATENCY_MEDIAN_MS,
                 REFERENCE_LATENCY_P90_MS, median / REFERENCE_LATENCY_MEDIAN_MS))
        print("  receiver: jitter buffer %.1f ms, decode %.1f ms per frame"
              % (receiver.get("jitterBufferMs") or 0, receiver.get("decodeMs") or 0))
    else:
        print("room glass-to-glass colour change: no change was seen by the receiver")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
