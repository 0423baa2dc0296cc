"""Screen-share benchmark of the real program, printed from one run: the app process's CPU
(utime + stime over a window while a page shares the 1080p screen) and the frame rate that
arrives at the Chromium receiver over the same window. Runs in a network namespace of its own
(the run_share_bench target starts it with unshare -n)."""
import os
import sys
import time

from share_session import ShareSession

# Measured on these machines for a browser's own screen share of the same screen.
REFERENCE_CORES = 0.64
WARM_UP_SECONDS = 2.0


def main():
    seconds = float(os.environ.get("KOVALA_BENCH_SECONDS", "10"))
    with ShareSession() as s:
        s.room.reset()
        ok, value = s.start()
        if not ok:
            print("share bench: the start failed: %s" % value)
            return 1
        time.sleep(WARM_UP_SECONDS)
        frames_before = s.receiver().get("framesDecoded", 0)
        cpu_before, wall_before = s.cpu_seconds(), time.monotonic()
        time.sleep(seconds)
        cpu_after, wall_after = s.cpu_seconds(), time.monotonic()
        frames_after = s.receiver().get("framesDecoded", 0)
        s.stop()
    elapsed = wall_after - wall_before
    cores = (cpu_after - cpu_before) / elapsed
    fps = (frames_after - frames_before) / elapsed
    print("share from the page, 1080p screen, %.1f s: app process %.3f cores (reference browser "
          "share %.2f, ratio %.2f, target <= %.2f); received %.1f fps (target >= 29)"
          % (elapsed, cores, REFERENCE_CORES, cores / REFERENCE_CORES, REFERENCE_CORES / 2, fps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
