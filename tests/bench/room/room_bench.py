"""Room publishing benchmarks, printed in one run: whole-process CPU of the publishing client
at 1080p / 30 fps with the frame rate that arrives at the receiver, the time from the publish
answer to the 20th decoded frame, glass-to-glass latency of a colour change (frame pushed ->
Chromium receiver shows it), the receiver's jitter buffer and the time a close takes. Runs in
a network namespace of its own: in_netns.sh /usr/bin/python3 room_bench.py"""
import json
import os
import statistics
import subprocess
import sys
import time

for _folder in ("fixtures", "harness"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e",
                                    _folder))
from room_fixture import RoomEmulator  # noqa: E402

DRIVER = os.path.join(os.environ.get("KOVALA_BUILD_DIR", "build/release"), "bin", "room_driver")

# Measured on these machines for a browser's own screen share of the same screen.
REFERENCE_CORES = 0.64
REFERENCE_LATENCY_MEDIAN_MS = 84
REFERENCE_LATENCY_P90_MS = 133
# What the tests once held these figures to, before they became benchmark figures.
TARGET_FIRST_FRAMES_S = 3.0
TARGET_JITTER_BUFFER_MS = 5
TARGET_CLOSE_MS = 1000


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
    first_frames_s = None
    for event in events(proc):
        if event["event"] == "published":
            published = time.monotonic()
            while time.monotonic() - published < 60 and frames_seen(room) < 20:
                time.sleep(0.02)
            if frames_seen(room) >= 20:
                first_frames_s = time.monotonic() - published
        elif event["event"] == "window_start":
            start_frames, start_time = frames_seen(room), time.monotonic()
        elif event["event"] == "cpu":
            received = (frames_seen(room) - start_frames) / (time.monotonic() - start_time)
            result = dict(event, received_fps=received)
    proc.wait(60)
    return dict(result, first_frames_s=first_frames_s)


def bench_latency(room, changes):
    room.reset()
    proc = subprocess.Popen([DRIVER, "latency", "--url", room.url, "--token", room.token(),
                             "--changes", str(changes)], stdout=subprocess.PIPE, text=True)
    seen_events = list(events(proc))
    pushed = [e for e in seen_events if e["event"] == "color"]
    closes = [e["close_ms"] for e in seen_events if e["event"] == "closed"]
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
    return latencies, len(pushed), receiver, closes


def main():
    seconds = float(os.environ.get("KOVALA_BENCH_SECONDS", "10"))
    with RoomEmulator() as room:
        cpu = bench_cpu(room, seconds)
        latencies, pushed, receiver, closes = bench_latency(room, 20)
    print("room publish 1080p30: %.3f cores (reference browser share %.2f, ratio %.2f, "
          "target <= %.2f); pushed %.1f fps, received %.1f fps (target >= 29)"
          % (cpu["cores"], REFERENCE_CORES, cpu["cores"] / REFERENCE_CORES, REFERENCE_CORES / 2,
             cpu["pushed_fps"], cpu["received_fps"]))
    if cpu["first_frames_s"] is None:
        print("room first 20 frames: not decoded within 60 s")
    else:
        print("room first 20 frames decoded %.2f s after the publish answer (target < %.1f s)"
              % (cpu["first_frames_s"], TARGET_FIRST_FRAMES_S))
    for close_ms in closes:
        print("room close after a share: %d ms (target < %d ms)" % (close_ms, TARGET_CLOSE_MS))
    if latencies:
        latencies.sort()
        median = statistics.median(latencies)
        p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
        print("room glass-to-glass colour change: median %.1f ms, p90 %.1f ms over %d/%d changes "
              "(reference %d / %d ms, ratio %.2f; target median <= 60, p90 <= 100)"
              % (median, p90, len(latencies), pushed, REFERENCE_LATENCY_MEDIAN_MS,
                 REFERENCE_LATENCY_P90_MS, median / REFERENCE_LATENCY_MEDIAN_MS))
        print("  receiver: jitter buffer %.1f ms (target < %d ms), decode %.1f ms per frame"
              % (receiver.get("jitterBufferMs") or 0, TARGET_JITTER_BUFFER_MS,
                 receiver.get("decodeMs") or 0))
    else:
        print("room glass-to-glass colour change: no change was seen by the receiver")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
