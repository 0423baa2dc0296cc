/*
 * Fakes for the platform display list, the desktop capturer and the room client, all recording
 * into shared state that tests read back. FakeScreen holds the picture, a script of capture
 * outcomes and counters. Every FakeCapturer made by capturer_maker reads that screen on each
 * request and calls its callback synchronously. FakeConnector hands out a FakeRoom and
 * FakeParticipant per join, and all three append to the connector's EventLog. That gives tests one
 * ordered trace of joins, publishes, closes and losses across threads.
 */
#pragma once
// Stand-ins for the room client and the platform parts, with a log of what happened in order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop_capturer.h"
#include "platform/displays.h"
#include "room/room.h"
#include "screen/display_bounds.h"
#include "support/wait_until.h"

namespace kovala_test {

namespace platform = kovala_desktop_lib::platform;
namespace room = kovala_desktop_lib::room;
namespace screen = kovala_desktop_lib::screen;

// Appends and reads under one mutex, so capture and share threads can log while a test reads.
// events() returns a copy taken under the lock.
class EventLog {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    // Mutable so the const events() can lock.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Returns the list given at construction on every call. The atomic reads counter lets tests check
// how often the list was asked for from other threads.
class FakeDisplays final : public platform::Displays {
  public:
    explicit FakeDisplays(std::optional<std::vector<platform::DisplayInfo>> list)
        : list_(std::move(list)) {}
    std::optional<std::vector<platform::DisplayInfo>> active_displays() const override {
        ++reads;
        return list_;
    }
    // Absent both when the list cannot be read and when it is empty. Otherwise the first entry's
    // rectangle.
    std::optional<platform::DisplayRect> main_display() const override {
        if (!list_ || list_->empty()) return std::nullopt;
        return list_->front().bounds;
    }
    mutable std::atomic<int> reads{0};

  private:
    std::optional<std::vector<platform::DisplayInfo>> list_;
};

// The rectangle and the pixel size carry the same numbers: display(1920, 0, 640, 480) has rect
// {1920, 0, 640, 480} and a 640x480 mode.
inline platform::DisplayInfo display(double x, double y, int width, int height) {
    return platform::DisplayInfo{platform::DisplayRect{x, y, double(width), double(height)},
                                 platform::PixelSize{width, height}, false};
}

// A screen of one colour. Frame requests first play the scripted results, then succeed.
struct FakeScreen {
    enum class Step { Ok, Temporary, Permanent, Empty };

    std::mutex mutex;
    int width = 64;
    int height = 48;
    std::uint32_t bgra = 0xff3366cc;  // #3366cc, opaque
    // Each capturer keeps its own position, so a newly made capturer plays the script from its
    // start.
    std::vector<Step> script;
    // When false, capturer_maker records the options and then returns nullptr.
    bool can_make_capturer = true;
    std::vector<platform::CaptureOptions> options_seen;
    // Raised in the capturer constructor and lowered in its destructor; tests wait for zero to
    // know every capture has been torn down.
    std::atomic<int> capturers_alive{0};
    std::atomic<int> requests{0};
};

class FakeCapturer final : public platform::DesktopCapturer {
  public:
    explicit FakeCapturer(std::shared_ptr<FakeScreen> screen) : screen_(std::move(screen)) {
        ++screen_->capturers_alive;
    }
    ~FakeCapturer() override {
        // Cleared before the count drops, so when a test sees zero the callback and what it
        // captured are already released.
        callback_ = nullptr;  // the frame callback's state goes with the capturer
        --screen_->capturers_alive;
    }
    // capture_frame calls the stored callback directly, so start must come first.
    void start(Callback callback) override { callback_ = std::move(callback); }
    void capture_frame() override {
        // Counted before the script is read, so failed and empty grabs count as requests too.
        ++screen_->requests;
        FakeScreen::Step step = FakeScreen::Step::Ok;
        int width = 0;
        int height = 0;
        std::uint32_t bgra = 0;
        {
            // Step and picture are copied under the lock, so tests may change the screen between
            // requests. The callback then runs without the lock held.
            std::lock_guard lock(screen_->mutex);
            // Past the end of the script the step stays Ok.
            if (next_ < screen_->script.size()) step = screen_->script[next_++];
            width = screen_->width;
            height = screen_->height;
            bgra = screen_->bgra;
        }
        if (step == FakeScreen::Step::Temporary) {
            callback_(platform::CaptureResult::TemporaryError, nullptr);
            return;
        }
        if (step == FakeScreen::Step::Permanent) {
            callback_(platform::CaptureResult::PermanentError, nullptr);
            return;
        }
        // Empty still reports Ok, with width 0 and therefore stride 0.
        if (step == FakeScreen::Step::Empty) width = 0;
        // At least one pixel per side: an Empty grab at height 48 allocates 1 * 48 pixels, so
        // data() is never null.
        pixels_.assign(static_cast<std::size_t>(std::max(width, 1) * std::max(height, 1)), bgra);
        // The frame points into pixels_, which the next capture_frame reassigns, so it is only
        // good during the callback.
        const platform::DesktopFrame frame{width, height, width * 4,
                                           reinterpret_cast<const std::uint8_t*>(pixels_.data())};
        callback_(platform::CaptureResult::Ok, &frame);
    }

  private:
    std::shared_ptr<FakeScreen> screen_;
    Callback callback_;
    std::size_t next_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// Every option set is recorded, even when making is refused. The lock is dropped before the
// capturer is made; the capturer takes a shared reference to the screen.
inline platform::DesktopCapturerMaker capturer_maker(std::shared_ptr<FakeScreen> screen) {
    return
        [screen](
            const platform::CaptureOptions& options) -> std::unique_ptr<platform::DesktopCapturer> {
            {
                std::lock_guard lock(screen->mutex);
                screen->options_seen.push_back(options);
                if (!screen->can_make_capturer) return nullptr;
            }
            return std::make_unique<FakeCapturer>(screen);
        };
}

struct PublishRecord {
    std::string track_name;
    room::VideoResolution resolution;
    bool screencast = false;
    room::TrackPublishOptions options;
};

// Logs the publish and calls the hook before choosing the result, so the hook runs even when the
// publish fails. A non-empty error turns the result into a failure.
class FakeParticipant final : public room::LocalParticipant {
  public:
    FakeParticipant(
        std::string room_name, EventLog& log, std::string error,
        std::function<void(const PublishRecord&, std::shared_ptr<room::LocalVideoTrack>)>
            on_publish)
        : room_name_(std::move(room_name)),
          log_(log),
          error_(std::move(error)),
          on_publish_(std::move(on_publish)) {}
    kovala_framework::Result<room::TrackPublication> publish_track(
        std::shared_ptr<room::LocalVideoTrack> track, room::TrackPublishOptions options) override {
        log_.add("publish " + room_name_);
        const PublishRecord record{track->name(), track->source()->resolution(),
                                   track->source()->is_screencast(), options};
        if (on_publish_) on_publish_(record, track);
        if (!error_.empty()) return kovala_framework::fail(error_);
        return room::TrackPublication{"TR_1", track->name()};
    }

  private:
    std::string room_name_;
    // A reference: the EventLog belongs to the connector, which must outlive every participant it
    // makes.
    EventLog& log_;
    std::string error_;
    std::function<void(const PublishRecord&, std::shared_ptr<room::LocalVideoTrack>)> on_publish_;
};

class FakeRoom final : public room::Room {
  public:
    FakeRoom(std::string name, EventLog& log, std::shared_ptr<room::LocalParticipant> participant)
        : name_(std::move(name)), log_(log), participant_(std::move(participant)) {}
    std::shared_ptr<room::LocalParticipant> local_participant() override { return participant_; }
    // Logged once, as the leave a real client sends once.
    kovala_framework::Result<void> close() override {
        {
            std::lock_guard lock(mutex_);
            // A repeated close returns success without logging, so the log shows one close per
            // room.
            if (closed_) return {};
            closed_ = true;
            // Dropping the hook here makes a later lose() log only.
            lost_ = nullptr;
        }
        log_.add("close " + name_);
        return {};
    }
    void on_lost(std::function<void()> lost) override {
        std::lock_guard lock(mutex_);
        // A hook registered after close is ignored.
        if (!closed_) lost_ = std::move(lost);
    }
    // What the client does when the server goes away: the hook runs once.
    void lose() {
        std::function<void()> lost;
        {
            std::lock_guard lock(mutex_);
            // Taking the hook out under the lock makes it run at most once. Running it after
            // unlocking lets it call close, which takes the same mutex.
            lost = std::exchange(lost_, nullptr);
        }
        log_.add("lost " + name_);
        if (lost) lost();
    }
    // True while a hook is registered and not yet taken by lose().
    bool watched() {
        std::lock_guard lock(mutex_);
        return lost_ != nullptr;
    }

  private:
    std::string name_;
    EventLog& log_;
    std::shared_ptr<room::LocalParticipant> participant_;
    std::mutex mutex_;
    bool closed_ = false;
    std::function<void()> lost_;
};

// Joins "rooms" named after their address. A join whose address is in hold_joins waits until
// release() is called.
class FakeConnector final : public room::RoomConnector {
  public:
    explicit FakeConnector(screen::SharedDisplay watched = nullptr)
        : watched_(std::move(watched)) {}

    // Without a cancel argument, a local JoinCancel that nothing cancels is used.
    kovala_framework::Result<room::Connection> connect(const std::string& url,
                                                       const std::string& token,
                                                       const room::RoomOptions& options) override {
        room::JoinCancel never;
        return connect(url, token, options, never);
    }

    // A held join ends at once, failing, when it is cancelled.
    kovala_framework::Result<room::Connection> connect(const std::string& url,
                                                       const std::string& /*token*/,
                                                       const room::RoomOptions&,
                                                       room::JoinCancel& cancel) override {
        // The note records whether the shared rectangle was already set when the join began, so
        // tests can check clearing against join order.
        std::string entry = "join " + url;
        if (watched_) {
            std::lock_guard lock(watched_->lock);
            if (watched_->bounds) entry += " (rectangle set)";
        }
        log.add(entry);
        // The flag is shared with the cancel callback and only touched under mutex_.
        auto cancelled = std::make_shared<bool>(false);
        cancel.on_cancel([this, cancelled] {
            std::lock_guard lock(mutex_);
            *cancelled = true;
            changed_.notify_all();
        });
        {
            std::unique_lock lock(mutex_);
            ++joins_waiting_;
            changed_.notify_all();
            // With no hold in force this passes at once. A held join waits for release() or its
            // own cancellation. joins_waiting_ lets tests see it parked.
            changed_.wait(lock, [&] { return released_ || !holding_ || *cancelled; });
            --joins_waiting_;
        }
        cancel.clear();
        {
            std::lock_guard lock(mutex_);
            // A cancellation wins over join_error, even when the join was also released.
            if (*cancelled) return kovala_framework::fail("join cancelled");
        }
        if (!join_error.empty()) return kovala_framework::fail(join_error);
        // Participant and room log into the connector's EventLog.
        auto participant = std::make_shared<FakeParticipant>(url, log, publish_error, on_publish);
        auto joined = std::make_shared<FakeRoom>(url, log, participant);
        {
            std::lock_guard lock(mutex_);
            // Kept as a weak_ptr, so the connector does not keep a room alive; a later join at the
            // same address replaces the entry.
            rooms_[url] = joined;
        }
        return room::Connection{joined, std::make_shared<room::RoomEvents>()};
    }

    // Resets released_, so each hold needs its own release().
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
        released_ = false;
    }
    // Gives up after ten seconds and returns false.
    bool wait_for_waiting_joins(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return joins_waiting_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The last room joined at this address, while anything still holds it.
    std::shared_ptr<FakeRoom> room(const std::string& url) {
        std::lock_guard lock(mutex_);
        auto found = rooms_.find(url);
        return found == rooms_.end() ? nullptr : found->second.lock();
    }

    EventLog log;
    std::string join_error;     // set before use
    std::string publish_error;  // set before use
    std::function<void(const PublishRecord&, std::shared_ptr<room::LocalVideoTrack>)> on_publish;

  private:
    screen::SharedDisplay watched_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
    int joins_waiting_ = 0;
    std::map<std::string, std::weak_ptr<FakeRoom>> rooms_;
};

}  // namespace kovala_test
