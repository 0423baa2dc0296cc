/*
 * Turns the asynchronous RoomSession, which runs on the room's own EventLoopThread, into blocking
 * calls for the rest of the program. Each public call posts work to the loop, gives the session a
 * callback that fulfils a shared std::promise, and waits on its future for the session's own limit
 * plus kCallerMargin. join creates the session on the loop and connects it. publish_track drives
 * the session's publish. close runs the session's leave and then stops the loop. session_ is made
 * and used on the loop thread, and closed_ stops new work once closing has begun.
 */
#include "room/livekit/livekit_room.h"

#include <future>

#include "room/connector.h"
#include "room/livekit/signal_url.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

// Margin over the session's own limits before a blocked caller gives up on the loop thread.
constexpr auto kCallerMargin = 5s;

// The static initialiser runs gst_init_check once per process. An empty string means success. A
// failure text is kept and returned on every later call, so a failed start is not retried.
Result<void> init_media() {
    static const std::string failure = [] {
        GError* raw = nullptr;
        if (gst_init_check(nullptr, nullptr, &raw)) return std::string();
        ErrorPtr error(raw);
        // gst_init_check can fail without filling in a GError, which leaves error null and the
        // text "unknown error".
        return std::string("could not start the media library: ") +
               (error ? error->message : "unknown error");
    }();
    if (!failure.empty()) return kovala_framework::fail(failure);
    return {};
}

// A future that is not ready within limit yields timeout_text. The promise stays alive through the
// shared_ptr held by the posted work, so a late set_value still has a state to fill, though nobody
// reads it.
template <class T>
Result<T> wait_for_result(std::future<Result<T>>& future, std::chrono::milliseconds limit,
                          const std::string& timeout_text) {
    if (future.wait_for(limit) != std::future_status::ready) {
        return kovala_framework::fail(timeout_text);
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return kovala_framework::fail("the room was closed");
    }
}

// An empty RoomEvents subclass handed out with every Connection; it adds nothing to RoomEvents.
class NoRoomEvents : public RoomEvents {};

}  // namespace

LiveKitRoom::LiveKitRoom(SessionLimits limits)
    : limits_(limits), loop_(std::make_unique<EventLoopThread>()) {}

// close() is idempotent through closed_, so after an explicit close this does nothing. Its result
// is dropped because a destructor has no way to report it.
LiveKitRoom::~LiveKitRoom() {
    (void)close();
}

// Media start-up and URL building fail fast, before any room or loop work is created.
Result<std::shared_ptr<LiveKitRoom>> LiveKitRoom::join(const std::string& url,
                                                       const std::string& token,
                                                       SessionLimits limits, JoinCancel* cancel) {
    if (auto media = init_media(); !media) return kovala_framework::fail(media.error());
    auto signal_url = build_signal_url(url, token);
    if (!signal_url) return kovala_framework::fail(signal_url.error());

    auto room = std::make_shared<LiveKitRoom>(limits);
    // Settled once: by the session's answer, or by a cancel, whichever comes first.
    auto joined = std::make_shared<std::promise<Result<void>>>();
    // settle runs the promise's set_value at most once; a second call would throw
    // promise_already_satisfied. Example: a cancel settles with a failure, then the session
    // answers success; exchange now returns true, so the success is dropped and join reports "the
    // join was given up".
    auto settled = std::make_shared<std::atomic<bool>>(false);
    const auto settle = [joined, settled](Result<void> result) {
        if (!settled->exchange(true)) joined->set_value(std::move(result));
    };
    auto future = joined->get_future();
    if (cancel) {
        cancel->on_cancel([settle] { settle(kovala_framework::fail("the join was given up")); });
    }
    // A join given up already opens no connection, so it has nothing to leave.
    if (!*settled) {
        // The session is constructed on the loop thread, which keeps session_ a loop-only member.
        // It gets settle as its connect callback.
        room->loop_->post([room_ptr = room.get(), url = signal_url.value(), settle] {
            room_ptr->session_ = std::make_shared<RoomSession>(*room_ptr->loop_, room_ptr->limits_);
            room_ptr->session_->connect(url, settle);
        });
    }
    // The caller waits limits.join plus 5 s, while the session's own connect timer fires at
    // limits.join. With join = 10 s, for example, the session reports its more precise reason at
    // 10 s, before the 15 s caller limit.
    auto result = wait_for_result(future, limits.join + kCallerMargin,
                                  "the room server did not answer the join in time");
    // Clearing the hook after the wait stops a later cancel from calling settle on a join that has
    // already finished.
    if (cancel) cancel->clear();
    // A failed, cancelled or timed-out join still closes the room, so any half-made connection is
    // left and the loop stopped before the error returns.
    if (!result) {
        (void)room->close();
        return kovala_framework::fail(result.error());
    }
    return room;
}

// The room is its own local participant. shared_from_this needs the room to be owned by a
// shared_ptr, which join provides.
std::shared_ptr<LocalParticipant> LiveKitRoom::local_participant() {
    return shared_from_this();
}

Result<TrackPublication> LiveKitRoom::publish_track(std::shared_ptr<LocalVideoTrack> track,
                                                    TrackPublishOptions options) {
    if (!track || !track->source()) return kovala_framework::fail("no video track to publish");
    if (options.video_codec != VideoCodec::VP8) {
        return kovala_framework::fail("only VP8 video can be published");
    }
    // After closing has started, nothing new is posted. Work already posted sees session_ null if
    // the leave has reset it.
    if (closed_) return kovala_framework::fail("the room was closed");
    auto published = std::make_shared<std::promise<Result<TrackPublication>>>();
    auto future = published->get_future();
    loop_->post([this, track, source = options.source, published] {
        if (!session_) {
            published->set_value(kovala_framework::fail("the room was closed"));
            return;
        }
        session_->publish(track->source(), track->name(), source,
                          [published](Result<TrackPublication> result) {
                              published->set_value(std::move(result));
                          });
    });
    // A publish passes through three session stages, each with its own timer: track confirmed,
    // answer received, media connected. The caller waits for their sum. With example limits of 5
    // s, 5 s and 10 s, it waits 25 s.
    const auto limit = limits_.track_published + limits_.answer + limits_.ice + kCallerMargin;
    return wait_for_result(future, limit, "publishing the track did not finish in time");
}

// close_mutex_ makes a concurrent second caller wait until the first close has finished.
// closed_.exchange then returns success at once for every later call.
Result<void> LiveKitRoom::close() {
    std::lock_guard lock(close_mutex_);
    if (closed_.exchange(true)) return {};
    auto left = std::make_shared<std::promise<Result<void>>>();
    auto future = left->get_future();
    loop_->post([this, left] {
        if (!session_) {
            left->set_value({});
            return;
        }
        // The session is released inside the leave callback, so its teardown happens on the loop
        // thread.
        session_->leave([this, left] {
            session_.reset();  // peers and socket are down; drop the rest on this thread
            left->set_value({});
        });
    });
    auto result = wait_for_result(future, limits_.close + kCallerMargin,
                                  "leaving the room did not finish in time");
    // Whatever happened above, the session goes with the loop thread.
    loop_->stop();
    session_.reset();
    return result;
}

// The hook is handed to the session on the loop thread. The session runs it once if a joined
// connection is lost, or at once if it was lost already.
void LiveKitRoom::on_lost(std::function<void()> lost) {
    if (closed_) return;
    // Posted work never runs once close() has stopped the loop, and close() runs before this
    // object goes.
    loop_->post([this, lost = std::move(lost)]() mutable {
        if (session_ && !closed_) session_->on_lost(std::move(lost));
    });
}

// RoomOptions is not used; the connector's own limits are passed to join.
Result<Connection> LiveKitConnector::connect(const std::string& url, const std::string& token,
                                             const RoomOptions&) {
    auto room = LiveKitRoom::join(url, token, limits_);
    if (!room) return kovala_framework::fail(room.error());
    return Connection{room.value(), std::make_shared<NoRoomEvents>()};
}

// Same as the other overload, with the caller's cancel able to give the join up while it waits.
Result<Connection> LiveKitConnector::connect(const std::string& url, const std::string& token,
                                             const RoomOptions&, JoinCancel& cancel) {
    auto room = LiveKitRoom::join(url, token, limits_, &cancel);
    if (!room) return kovala_framework::fail(room.error());
    return Connection{room.value(), std::make_shared<NoRoomEvents>()};
}

}  // namespace kovala_desktop_lib::room::livekit

namespace kovala_desktop_lib::room {

// One process-wide connector with default SessionLimits, created on first use under the language's
// thread-safe static initialisation.
RoomConnector& default_connector() {
    static livekit::LiveKitConnector connector;
    return connector;
}

}  // namespace kovala_desktop_lib::room
