// CPU per 1080p frame: our grab + BGRA->I420 conversion, beside ffmpeg's x11grab to yuv420p on
// the same private Xvfb screen. Prints both and their ratio; asserts nothing.
#include <libyuv/convert.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/x11_desktop_capturer.h"
#include "platform/x11/x11_displays.h"
#include "screen/frame_feed.h"
#include "support/xvfb_server.h"

namespace {

namespace platform = kovala_desktop_lib::platform;
namespace x11 = kovala_desktop_lib::platform::x11;
namespace room = kovala_desktop_lib::room;
using kovala_desktop_lib::screen::SharedDisplaySlot;
using kovala_desktop_lib::screen::share::FrameFeed;

// Number of timed frames in every measurement: our grab loop, the conversion loop, and the extra
// frames of ffmpeg's long run over its short one. With 600, the median is the sample at index 300.
constexpr int kFrames = 600;

// Counts only CPU spent by the calling thread, so work this process does on other threads is not
// included in our figures.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// User plus system CPU of another process so far, in milliseconds.
double process_cpu_ms(pid_t pid) {
    // The command name in field 2 is in parentheses and may itself hold spaces or ')', so parsing
    // starts two characters past the last ')', where field 3 begins. Fields 14 and 15 are user and
    // system time in clock ticks, and reading stops after 15.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    // Ticks to milliseconds: for example, 250 ticks at 100 ticks per second gives 2500 ms.
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Per-frame figures for one contender. The last one is the X server's CPU, since the server does
// part of the grab's work in its own process.
struct Figures {
    double cpu_ms_per_frame = 0;
    double median_cpu_ms = 0;
    double server_ms_per_frame = 0;
};

// Grabs frames from the given server through the X11 capturer and hands each one to a FrameFeed
// writing into a 1920x1080 source. It times each capture_frame call on this thread, and the
// server's CPU over the whole loop.
Figures measure_ours(const kovala_test::XvfbServer& server) {
    auto source =
        std::make_shared<room::NativeVideoSource>(room::VideoResolution{1920, 1080}, true);
    std::promise<void> first_frame;
    auto feed = std::make_shared<FrameFeed>(std::move(first_frame), source,
                                            std::make_shared<SharedDisplaySlot>(),
                                            std::make_shared<x11::X11Displays>(server.display()));
    auto capturer = x11::make_x11_desktop_capturer({}, server.display());
    if (!capturer) {
        std::fprintf(stderr, "no capturer\n");
        std::exit(1);
    }
    int frames = 0;
    // Only successful full-width frames are counted, but every result, failed or not, goes on to
    // the feed, just as in real capture.
    capturer->start([&](platform::CaptureResult result, const platform::DesktopFrame* frame) {
        if (result == platform::CaptureResult::Ok && frame->width == 1920) ++frames;
        feed->on_frame(result, frame);
    });
    // Untimed warm-up calls, so first-use costs stay out of the figures. Their count is discarded
    // when `frames` is reset below.
    for (int i = 0; i < 20; ++i) capturer->capture_frame();  // warm-up

    std::vector<double> per_frame;
    per_frame.reserve(kFrames);
    frames = 0;
    // The server's CPU is read only around the loop, so it is one total and has no per-frame
    // samples.
    const double server_before = process_cpu_ms(server.pid());
    const double start = thread_cpu_ms();
    for (int i = 0; i < kFrames; ++i) {
        const double before = thread_cpu_ms();
        capturer->capture_frame();
        per_frame.push_back(thread_cpu_ms() - before);
    }
    const double total = thread_cpu_ms() - start;
    const double server_total = process_cpu_ms(server.pid()) - server_before;
    // A shortfall is only reported; the figures are still returned, averaged over kFrames.
    if (frames != kFrames) std::fprintf(stderr, "only %d of %d frames\n", frames, kFrames);
    // A partial sort is enough to place the middle element. With an even count this is the upper
    // of the two middle samples, not their average.
    std::nth_element(per_frame.begin(), per_frame.begin() + kFrames / 2, per_frame.end());
    return Figures{total / kFrames, per_frame[kFrames / 2], server_total / kFrames};
}

// The conversion alone, from an ordinary buffer: the floor under our figure on this machine.
double measure_conversion_only() {
    const int width = 1920;
    const int height = 1080;
    // Every byte is 0x80. libyuv's ARGB is B, G, R, A in memory, which is the BGRA layout the grab
    // produces.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4, 0x80);
    room::I420Buffer buffer(width, height);
    const auto convert = [&] {
        libyuv::ARGBToI420(bgra.data(), width * 4, buffer.mutable_data_y(), buffer.stride_y(),
                           buffer.mutable_data_u(), buffer.stride_u(), buffer.mutable_data_v(),
                           buffer.stride_v(), width, height);
    };
    // Warm-up, as in measure_ours.
    for (int i = 0; i < 20; ++i) convert();
    const double start = thread_cpu_ms();
    for (int i = 0; i < kFrames; ++i) convert();
    return (thread_cpu_ms() - start) / kFrames;
}

// ffmpeg's own CPU and the server's for one run of the given number of frames.
std::pair<double, double> run_ffmpeg(const kovala_test::XvfbServer& server, int frames) {
    const std::string count = std::to_string(frames);
    // x11grab at 120 fps on our server, converted to yuv420p. "-fps_mode passthrough" keeps frames
    // from being duplicated or dropped, so exactly `frames` frames are grabbed. The null muxer
    // discards the output, so no encoding or writing is counted.
    std::vector<std::string> args{
        "ffmpeg",  "-nostdin",       "-loglevel", "error",       "-f",
        "x11grab", "-framerate",     "120",       "-video_size", "1920x1080",
        "-i",      server.display(), "-fps_mode", "passthrough", "-pix_fmt",
        "yuv420p", "-frames:v",      count,       "-f",          "null",
        "-"};
    std::vector<char*> argv;
    // The pointers point into `args`, which must outlive the spawn. The list ends with the null
    // that posix_spawnp requires.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const double server_before = process_cpu_ms(server.pid());
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start ffmpeg\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    // wait4 blocks until ffmpeg exits and fills `usage` for that child alone, so `cpu` covers all
    // of its threads.
    wait4(pid, &status, 0, &usage);
    // Seconds go to milliseconds by times 1e3, and microseconds by divided by 1e3; user and system
    // time are added.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return {cpu, process_cpu_ms(server.pid()) - server_before};
}

Figures measure_ffmpeg(const kovala_test::XvfbServer& server) {
    // The difference of two run lengths cancels ffmpeg's start-up cost.
    const int short_run = 60;
    // Example: 300 ms for 60 frames and 900 ms for 660 frames gives (900 - 300) / 600 = 1.0 ms per
    // frame. The constant cost in both runs drops out.
    const auto [short_cpu, short_server] = run_ffmpeg(server, short_run);
    const auto [long_cpu, long_server] = run_ffmpeg(server, short_run + kFrames);
    const double per_frame = (long_cpu - short_cpu) / kFrames;
    // There are no per-frame samples for ffmpeg, so its median is reported as its mean.
    return Figures{per_frame, per_frame, (long_server - short_server) / kFrames};
}

}  // namespace

int main() {
    // The 1920x1080 size matches the width that measure_ours counts and ffmpeg's -video_size.
    kovala_test::XvfbServer server(1920, 1080);
    // Paints the root window a solid colour so there is something to grab. If this fails, the
    // program exits with 1.
    if (!server.run({"xsetroot", "-solid", "#3366cc"})) return 1;

    const Figures ours = measure_ours(server);
    const Figures ffmpeg = measure_ffmpeg(server);
    const double conversion_only = measure_conversion_only();

    std::printf("capture + BGRA->I420, 1920x1080, %d frames, CPU per frame:\n", kFrames);
    std::printf("  ours (XShm + cursor + libyuv): %.3f ms mean, %.3f ms median; X server %.3f ms\n",
                ours.cpu_ms_per_frame, ours.median_cpu_ms, ours.server_ms_per_frame);
    std::printf("  of which libyuv ARGBToI420 alone: %.3f ms\n", conversion_only);
    std::printf("  ffmpeg x11grab -> yuv420p:     %.3f ms; X server %.3f ms\n",
                ffmpeg.cpu_ms_per_frame, ffmpeg.server_ms_per_frame);
    // The second ratio adds each side's X server CPU, so it compares total work, not only work
    // inside the grabbing process.
    std::printf("  ratio ours / ffmpeg: %.3f (with the X server's share: %.3f)\n",
                ours.cpu_ms_per_frame / ffmpeg.cpu_ms_per_frame,
                (ours.cpu_ms_per_frame + ours.server_ms_per_frame) /
                    (ffmpeg.cpu_ms_per_frame + ffmpeg.server_ms_per_frame));
    // The target is printed only; nothing compares against it.
    std::printf("  target: <= 1.0 ms per frame in our process\n");
    return 0;
}
