// Drives the room client from the command line for the end-to-end tests and benchmarks: joins
// with the product's connector, publishes "screen" fed with solid-colour frames at 30 fps, and
// reports each step as one JSON line on stdout. See kUsage below for the modes. Modes that
// hold a share open take their orders on stdin, one per line, so a test decides how long
// frames flow: "stop" (or the end of stdin) ends the share, "resize" applies --resize.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/core/json.h"
#include "room/connector.h"
#include "room/livekit/livekit_room.h"
#include "room/livekit/webrtc_peer.h"

using namespace kovala_desktop_lib::room;
using kovala_framework::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock milliseconds since the epoch, so a test can put `at_ms` beside times taken in other
// processes on the same machine.
std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Threads report at the same time in parallel mode. The mutex keeps lines whole, and endl flushes
// each one so a reading test sees it at once.
void report(Json line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line.dump() << std::endl;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Integer limited-range RGB to YUV. For red (255,0,0): y = (16958 >> 8) + 16 = 82, u = (-9562 >>
// 8) + 128 = 90, v = (28688 >> 8) + 128 = 240. Whole strides are filled, padding included. Chroma
// has (height + 1) / 2 rows, which is 540 for 1080.
std::shared_ptr<I420Buffer> solid_frame(int width, int height, Rgb c) {
    auto buffer = std::make_shared<I420Buffer>(width, height);
    const int y = ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16;
    const int u = ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128;
    const int v = ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128;
    std::fill_n(buffer->mutable_data_y(), buffer->stride_y() * height, y);
    const int chroma = buffer->stride_u() * ((height + 1) / 2);
    std::fill_n(buffer->mutable_data_u(), chroma, u);
    std::fill_n(buffer->mutable_data_v(), chroma, v);
    return buffer;
}

// Screen-like content: a static busy background (text-sized blocks of varied brightness)
// with a box that moves every frame, so each frame differs from the last in a small region.
class MovingBoxScreen {
  public:
    // Only luma varies; chroma is a neutral 128, so the screen is grey. Rows y % 18 < 12 form text
    // lines. The x % 6 and y % 12 tests leave a one-pixel gap around each 6x12 cell. The cell
    // hash's top three bits inking 3 of 8 values is the "about a third". next() >> 28 leaves out
    // about 1 pixel in 16. The fixed seed gives the same background every run.
    MovingBoxScreen(int width, int height) : background_(width, height) {
        std::uint32_t seed = 12345;
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Glyph-sized cells on text lines: 6x12 cells, about a third of them inked.
                const std::uint32_t cell = static_cast<std::uint32_t>((y / 12) * 977 + (x / 6));
                const bool ink = (y % 18 < 12) && (x % 6 != 5) && (y % 12 != 11) &&
                                 ((cell * 2654435761u) >> 29) < 3 && ((next() >> 28) != 0);
                background_.mutable_data_y()[y * background_.stride_y() + x] =
                    static_cast<std::uint8_t>(ink ? 40 : 235);
            }
        }
        const int chroma = background_.stride_u() * ((height + 1) / 2);
        std::fill_n(background_.mutable_data_u(), chroma, 128);
        std::fill_n(background_.mutable_data_v(), chroma, 128);
    }
    // Copies the background, then draws a 200x200 luma-120 box that steps 12 px right and 7 px
    // down per frame, wrapping modulo (size - 200). Width and height must exceed 200. At
    // 1920x1080, frame 10 puts it at (120, 70).
    std::shared_ptr<I420Buffer> frame(std::uint64_t index) const {
        auto out = std::make_shared<I420Buffer>(background_);
        const int w = out->width(), h = out->height();
        const int box = 200;
        const int x0 = static_cast<int>((index * 12) % static_cast<std::uint64_t>(w - box));
        const int y0 = static_cast<int>((index * 7) % static_cast<std::uint64_t>(h - box));
        for (int y = y0; y < y0 + box; ++y) {
            std::fill_n(out->mutable_data_y() + y * out->stride_y() + x0, box, 120);
        }
        return out;
    }

  private:
    I420Buffer background_;
};

// Pushes frames at 30 fps into the source until stopped, like the capture thread does.
class FramePump {
  public:
    using Generator = std::function<std::shared_ptr<I420Buffer>(std::uint64_t)>;
    // set_color runs before the thread starts, so run() never sees a null frame_. With a
    // generator, the solid frame is built but never pushed.
    FramePump(std::shared_ptr<NativeVideoSource> source, int width, int height, Rgb color,
              Generator generator = {})
        : source_(std::move(source)),
          width_(width),
          height_(height),
          generator_(std::move(generator)) {
        set_color(color);
        thread_ = std::thread([this] { run(); });
    }
    // Stops the loop and waits for it, which can take up to one 33 ms sleep. The source gets no
    // frames once this returns.
    ~FramePump() {
        running_ = false;
        thread_.join();
    }
    // The frame is built outside the lock. Bumping the generation makes new_frame_pushed_ms return
    // nothing until run() has pushed this frame.
    void set_color(Rgb color) {
        auto frame = solid_frame(width_, height_, color);
        std::lock_guard lock(mutex_);
        frame_ = frame;
        ++color_generation_;
    }
    // Wall-clock time at which the first frame of the latest colour was pushed, once it was.
    std::optional<std::int64_t> new_frame_pushed_ms() {
        std::lock_guard lock(mutex_);
        if (pushed_generation_ != color_generation_) return std::nullopt;
        return new_frame_pushed_ms_;
    }
    // run() reads only frame_, never width_ or height_, so the new size starts with the next frame
    // it picks up.
    void resize(int width, int height, Rgb color) {
        width_ = width;
        height_ = height;
        set_color(color);
    }
    std::uint64_t pushed() const { return pushed_; }

  private:
    // Frames follow an absolute schedule of 33,333 µs steps, about 30 fps. Time spent in
    // capture_frame does not add drift, and after a stall, late frames are pushed back to back
    // until the schedule is met.
    void run() {
        auto next = Clock::now();
        while (running_) {
            VideoFrame frame;
            std::uint64_t generation = 0;
            if (generator_) {
                // A generator gets the running push count as its frame index, and its frames carry
                // no colour generation.
                frame.buffer = generator_(pushed_);
            } else {
                std::lock_guard lock(mutex_);
                frame.buffer = frame_;
                generation = color_generation_;
            }
            // The time is taken just before the frame enters the source.
            const auto pushed_at = wall_ms();
            source_->capture_frame(frame);
            if (!generator_) {
                std::lock_guard lock(mutex_);
                // Only the first push of each generation records a time, so repeats of the same
                // colour do not move it.
                if (generation != pushed_generation_) {
                    pushed_generation_ = generation;
                    new_frame_pushed_ms_ = pushed_at;
                }
            }
            ++pushed_;
            next += std::chrono::microseconds(33'333);
            std::this_thread::sleep_until(next);
        }
    }

    std::shared_ptr<NativeVideoSource> source_;
    int width_, height_;
    std::mutex mutex_;
    std::shared_ptr<I420Buffer> frame_;
    std::uint64_t color_generation_ = 0;
    std::uint64_t pushed_generation_ = 0;
    std::int64_t new_frame_pushed_ms_ = 0;
    Generator generator_;
    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> pushed_{0};
    std::thread thread_;
};

// argv[1] is the mode. The rest are "--key value" pairs with the two leading characters dropped,
// so "--count 5" gives count = 5. An unpaired last argument is ignored, and a repeated key keeps
// its last value.
std::map<std::string, std::string> parse_options(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 2; i + 1 < argc; i += 2) options[std::string(argv[i]).substr(2)] = argv[i + 1];
    return options;
}

// Components that fail to parse keep 0.
Rgb parse_rgb(const std::string& text) {
    Rgb c;
    std::sscanf(text.c_str(), "%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
}

// User plus system CPU of the whole process, all threads included.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Threads come from /proc/self/task. Sockets are the open descriptors whose link target starts
// with "socket:". Peers is the WebRtcPeer live count, which shows whether closed shares left peers
// behind.
Json resources() {
    int threads = 0, fds = 0, sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++fds;
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) ++sockets;
    }
    return {{"threads", threads},
            {"fds", fds},
            {"sockets", sockets},
            {"peers", kovala_desktop_lib::room::livekit::WebRtcPeer::live_count()}};
}

// The pump is declared last, so it is destroyed first and stops pushing before the connection and
// source go.
struct Share {
    Connection connection;
    std::shared_ptr<NativeVideoSource> source;
    std::unique_ptr<FramePump> pump;
};

// Joins and publishes; prints the failure and returns nothing if a step fails.
RoomConnector* connector = &default_connector();

// The source is always 1920x1080, whatever size the pump's frames are. The pump starts before
// publishing, so frames already flow when the track is published, and publish_ms covers only
// publish_track.
std::optional<Share> start_share(const std::string& url, const std::string& token, int width,
                                 int height, Rgb color, FramePump::Generator generator = {}) {
    auto joined = connector->connect(url, token, RoomOptions{});
    if (!joined) {
        report({{"event", "error"}, {"stage", "connect"}, {"text", joined.error()}});
        return std::nullopt;
    }
    report({{"event", "joined"}, {"at_ms", wall_ms()}});
    Share share{joined.value(),
                std::make_shared<NativeVideoSource>(VideoResolution{1920, 1080}, true), nullptr};
    share.pump =
        std::make_unique<FramePump>(share.source, width, height, color, std::move(generator));
    auto track = LocalVideoTrack::create_video_track("screen", share.source);
    const auto started = Clock::now();
    auto published = share.connection.room->local_participant()->publish_track(
        track, TrackPublishOptions{VideoCodec::VP8, TrackSource::ScreenShare});
    if (!published) {
        report({{"event", "error"}, {"stage", "publish"}, {"text", published.error()}});
        // The pump is stopped before the room is closed, as in stop_share.
        share.pump.reset();
        (void)share.connection.room->close();
        return std::nullopt;
    }
    report({{"event", "published"},
            {"sid", published.value().sid},
            {"name", published.value().name},
            {"publish_ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()},
            {"at_ms", wall_ms()}});
    return share;
}

// Frames stop first, then the room closes. close_ms times only the close.
void stop_share(Share& share) {
    share.pump.reset();
    const auto started = Clock::now();
    auto closed = share.connection.room->close();
    report(
        {{"event", "closed"},
         {"ok", closed.ok()},
         {"text", closed.ok() ? "" : closed.error()},
         {"close_ms",
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()}});
}

// Parts that fail to parse keep the 1080p defaults, so "1280" gives 1280x1080.
std::pair<int, int> parse_size(const std::string& text) {
    int w = 1920, h = 1080;
    std::sscanf(text.c_str(), "%dx%d", &w, &h);
    return {w, h};
}

constexpr std::string_view kUsage = R"(usage: room_driver MODE --url U --token T [options]
modes:
  publish   [--color R,G,B] [--size WxH] [--resize WxH]
            join and publish until stdin says "stop" (or ends); "resize" switches the
            frame size to --resize, as when the display's mode changes
  join      join and hold the connection until stdin says "stop" (or ends)
  parallel  [--count N] [--size WxH]
            N shares at once, each on its own client thread, until stdin says "stop"
  cycles    [--count N]
            N rounds of join, publish 300 ms, close; resources after each; then
            "cycles_done", and the process stays until stdin says "stop" (or ends)
  latency   [--changes N]
            colour flips every 400 ms; each flip reports when its first frame was pushed
  cpu       [--seconds S] [--size WxH]
            screen-like frames at 1080p30; the process's CPU over S seconds
every mode: --answer-limit-ms N shortens the wait for the publish answer
)";

// `extra` keeps every option as given, including url and token. get() reads from it with a
// fallback.
struct Options {
    std::string url;
    std::string token;
    int width = 1920;
    int height = 1080;
    Rgb color{255, 0, 0};
    std::map<std::string, std::string> extra;

    std::string get(const std::string& key, const std::string& fallback) const {
        const auto found = extra.find(key);
        return found == extra.end() ? fallback : found->second;
    }
};

enum class Order { Stop, Resize };

// The next order on stdin; the end of stdin counts as "stop".
Order next_order() {
    // Unknown lines are reported on stderr and skipped.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "stop") return Order::Stop;
        if (line == "resize") return Order::Resize;
        std::cerr << "room_driver: unknown order \"" << line << "\"\n";
    }
    return Order::Stop;
}

// Joins without publishing. A failed connect exits with 2 after an error line.
int run_join(const Options& options) {
    auto joined = connector->connect(options.url, options.token, RoomOptions{});
    if (!joined) {
        report({{"event", "error"}, {"stage", "connect"}, {"text", joined.error()}});
        return 2;
    }
    report({{"event", "joined"}, {"at_ms", wall_ms()}});
    // Any "resize" is ignored here; only "stop" or the end of stdin ends the wait.
    while (next_order() != Order::Stop) {
    }
    auto closed = joined.value().room->close();
    report({{"event", "closed"}, {"ok", closed.ok()}, {"at_ms", wall_ms()}});
    return 0;
}

int run_publish(const Options& options) {
    auto share =
        start_share(options.url, options.token, options.width, options.height, options.color);
    if (!share) return 2;
    // Every "resize" applies the same --resize size (default 1280x720) and keeps the starting
    // colour.
    while (next_order() == Order::Resize) {
        const auto [width, height] = parse_size(options.get("resize", "1280x720"));
        share->pump->resize(width, height, options.color);
        report({{"event", "resized"}, {"at_ms", wall_ms()}});
    }
    stop_share(*share);
    report({{"event", "done"}, {"resources", resources()}});
    return 0;
}

// Starts on black, then alternates white and black. Each "color" line carries the time the first
// frame of that colour was pushed, not when it was set. With 20 changes it ends on black.
int run_latency(const Options& options) {
    auto share =
        start_share(options.url, options.token, options.width, options.height, Rgb{0, 0, 0});
    if (!share) return 2;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past start-up costs
    const int changes = std::stoi(options.get("changes", "20"));
    const std::array<Rgb, 2> colors{Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    for (int i = 0; i < changes; ++i) {
        const Rgb next = colors[static_cast<std::size_t>(i % 2)];
        share->pump->set_color(next);
        std::optional<std::int64_t> pushed_at;
        // Polls every 1 ms until the pump has pushed a frame of the new colour.
        while (!(pushed_at = share->pump->new_frame_pushed_ms())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        report({{"event", "color"}, {"rgb", {next.r, next.g, next.b}}, {"at_ms", *pushed_at}});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    stop_share(*share);
    return 0;
}

// Frames come from MovingBoxScreen, so --color has no effect here. "cores" is CPU over wall time:
// 3 s of CPU in 10 s gives 0.3. pushed_fps shows whether the pump kept up with 30 fps.
int run_cpu(const Options& options) {
    auto screen = std::make_shared<MovingBoxScreen>(options.width, options.height);
    auto share =
        start_share(options.url, options.token, options.width, options.height, options.color,
                    [screen](std::uint64_t index) { return screen->frame(index); });
    if (!share) return 2;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past start-up costs
    const double seconds = std::stod(options.get("seconds", "10"));
    const auto cpu_before = cpu_seconds();
    const auto frames_before = share->pump->pushed();
    const auto started = Clock::now();
    report({{"event", "window_start"}, {"at_ms", wall_ms()}});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    report({{"event", "cpu"},
            {"cores", (cpu_seconds() - cpu_before) / elapsed},
            {"pushed_fps", static_cast<double>(share->pump->pushed() - frames_before) / elapsed},
            {"seconds", elapsed},
            {"at_ms", wall_ms()}});
    stop_share(*share);
    return 0;
}

// Several rooms at once in one process, each on its own client thread; all stop together.
int run_parallel(const Options& options) {
    // The vector is sized before the threads start, so each thread writes only its own element. It
    // is read only after all threads are joined.
    const int count = std::stoi(options.get("count", "3"));
    std::vector<std::optional<Share>> shares(static_cast<std::size_t>(count));
    std::vector<std::thread> starters;
    for (int i = 0; i < count; ++i) {
        starters.emplace_back([&, i] {
            shares[static_cast<std::size_t>(i)] =
                start_share(options.url, options.token, options.width, options.height,
                            Rgb{60 * i, 255 - 60 * i, 90});
        });
    }
    for (auto& starter : starters) starter.join();
    int failures = 0;
    for (const auto& share : shares) failures += share ? 0 : 1;
    report({{"event", "started"}, {"failures", failures}});
    while (next_order() != Order::Stop) {
    }
    std::vector<std::thread> stoppers;
    for (auto& share : shares) {
        // Shares are closed in parallel, each on its own thread.
        if (share) stoppers.emplace_back([&share] { stop_share(*share); });
    }
    for (auto& stopper : stoppers) stopper.join();
    // Destroys the shares before resources are counted, so the figures show what remains after
    // them.
    shares.clear();
    report({{"event", "done"}, {"failures", failures}, {"resources", resources()}});
    return failures == 0 ? 0 : 2;
}

// A failed round ends the run with 2 at once.
int run_cycles(const Options& options) {
    const int count = std::stoi(options.get("count", "20"));
    for (int i = 0; i < count; ++i) {
        auto share =
            start_share(options.url, options.token, options.width, options.height, options.color);
        if (!share) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop_share(*share);
        // Destroys the share before counting, so each cycle's resources show what a finished round
        // leaves behind.
        share.reset();
        report({{"event", "cycle"}, {"index", i}, {"resources", resources()}});
    }
    // Stays, so the test can watch what the process still holds once the rounds are over.
    report({{"event", "cycles_done"}});
    while (next_order() != Order::Stop) {
    }
    return 0;
}

using ModeFunction = int (*)(const Options&);

// Mode names for main's lookup.
constexpr std::pair<std::string_view, ModeFunction> kModes[] = {
    {"publish", run_publish}, {"join", run_join},       {"parallel", run_parallel},
    {"cycles", run_cycles},   {"latency", run_latency}, {"cpu", run_cpu},
};

}  // namespace

int main(int argc, char** argv) {
    // 64 is the sysexits usage error.
    if (argc < 2) {
        std::cerr << kUsage;
        return 64;
    }
    const std::string_view mode = argv[1];
    ModeFunction run = nullptr;
    for (const auto& [name, function] : kModes) {
        if (name == mode) run = function;
    }
    if (run == nullptr) {
        std::cerr << "room_driver: unknown mode \"" << mode << "\"\n" << kUsage;
        return 64;
    }

    Options options;
    options.extra = parse_options(argc, argv);
    options.url = options.get("url", "");
    options.token = options.get("token", "");
    // Unparsed --size parts keep 1920 or 1080; see parse_size.
    std::tie(options.width, options.height) = parse_size(options.get("size", "1920x1080"));
    options.color = parse_rgb(options.get("color", "255,0,0"));

    // Only with --answer-limit-ms: a connector with that answer limit and the other SessionLimits
    // at their defaults. It replaces the global connector for start_share and run_join, and lives
    // until main returns, after run() ends.
    std::unique_ptr<kovala_desktop_lib::room::livekit::LiveKitConnector> custom;
    if (options.extra.count("answer-limit-ms")) {
        kovala_desktop_lib::room::livekit::SessionLimits limits;
        limits.answer = std::chrono::milliseconds(std::stoi(options.extra["answer-limit-ms"]));
        custom = std::make_unique<kovala_desktop_lib::room::livekit::LiveKitConnector>(limits);
        connector = custom.get();
    }
    return run(options);
}
