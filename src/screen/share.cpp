#include "screen/share.h"

#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "screen/capture_loop.h"

namespace kovala_desktop_lib::screen::share {

using kovala_framework::fail;
using kovala_framework::Result;

namespace {

// The failure path once the capture thread runs: tell it to stop and leave the room. The
// thread is joined when its owner goes.
void abandon(StopSender& stop_sender, room::Room& room) {
    static_cast<void>(stop_sender.send());
    static_cast<void>(room.close());
}

bool wait_for_first_frame(std::future<void>& first_frame, std::chrono::milliseconds limit) {
    // A released sender makes the future ready at once, holding a broken-promise error.
    if (first_frame.wait_for(limit) != std::future_status::ready) return false;
    try {
        first_frame.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

}  // namespace

Result<Active> start(std::optional<Active> previous, const std::string& url,
                     const std::string& token, SharedDisplay shared_display, const ShareDeps& deps,
                     StartInProgress& progress) {
    if (previous) {
        stop(std::move(*previous));
        previous.reset();
    }
    {
        std::lock_guard lock(shared_display->lock);
        shared_display->bounds.reset();
    }
    // A stop may give up the join for this start.
    auto join_cancel = std::make_shared<room::JoinCancel>();
    if (!progress.set_hurry([join_cancel] { join_cancel->cancel(); })) return fail(kOvertaken);

    auto joined = deps.connector->connect(url, token, room::RoomOptions{}, *join_cancel);
    if (!joined) {
        return fail(progress.overtaken() ? std::string(kOvertaken)
                                         : kConnectFailed + joined.error());
    }
    std::shared_ptr<room::Room> room = joined.value().room;
    std::shared_ptr<room::RoomEvents> events = joined.value().events;  // held, never read
    if (!progress.set_hurry([room] { static_cast<void>(room->close()); })) {
        static_cast<void>(room->close());
        return fail(kOvertaken);
    }

    auto source = std::make_shared<room::NativeVideoSource>(kSourceResolution, true);
    auto track = room::LocalVideoTrack::create_video_track(kTrackName, source);

    auto [stop_sender, stop_receiver] = make_stop_channel();
    std::promise<void> first_frame_sender;
    std::future<void> first_frame = first_frame_sender.get_future();

    CaptureThread capture;
    try {
        capture = CaptureThread(std::thread(capture_loop, std::move(source),
                                            std::move(stop_receiver), std::move(first_frame_sender),
                                            std::move(shared_display), deps.capture));
    } catch (const std::system_error& error) {
        static_cast<void>(room->close());
        return fail(std::string("Screen capture could not start: ") + error.what());
    }
    const auto hurry = [room, notifier = stop_sender.notifier()] {
        static_cast<void>(notifier.send());
        static_cast<void>(room->close());
    };
    if (!progress.set_hurry(hurry)) {
        abandon(stop_sender, *room);
        return fail(kOvertaken);
    }

    const bool got_frame = wait_for_first_frame(first_frame, deps.first_frame_wait);
    if (progress.overtaken() || !got_frame) {
        abandon(stop_sender, *room);
        return fail(progress.overtaken() ? kOvertaken : kNoFrames);
    }

    room::TrackPublishOptions options;
    options.video_codec = room::VideoCodec::VP8;
    options.source = room::TrackSource::ScreenShare;
    auto published = room->local_participant()->publish_track(track, options);
    if (progress.overtaken() || !published) {
        abandon(stop_sender, *room);
        return fail(progress.overtaken() ? std::string(kOvertaken)
                                         : kPublishFailed + published.error());
    }
    return Active(std::move(stop_sender), std::move(capture), std::move(room));
}

void stop(Active active) {
    static_cast<void>(active.stop_sender.send());
    if (active.room) static_cast<void>(active.room->close());
    release(std::move(active));
}

void release(Active active) {
    // Active's own release order: the stop sender, the capture thread, the room.
    const Active gone = std::move(active);
}

}  // namespace kovala_desktop_lib::screen::share
