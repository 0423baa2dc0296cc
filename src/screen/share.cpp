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

// The failure path once the capture thread runs: tell it to stop and leave the room.
void abandon(StopSender& stop_sender, room::Room& room) {
    static_cast<void>(stop_sender.send());
    static_cast<void>(room.close());
}

}  // namespace

Result<Active> start(std::optional<Active> previous, const std::string& url,
                     const std::string& token, SharedDisplay shared_display,
                     const ShareDeps& deps) {
    if (previous) {
        stop(std::move(*previous));
        previous.reset();
    }
    {
        std::lock_guard lock(shared_display->lock);
        shared_display->bounds.reset();
    }

    auto joined = deps.connector->connect(url, token, room::RoomOptions{});
    if (!joined) return fail(kConnectFailed + joined.error());
    std::shared_ptr<room::Room> room = joined.value().room;
    std::shared_ptr<room::RoomEvents> events = joined.value().events;  // held, never read

    auto source = std::make_shared<room::NativeVideoSource>(kSourceResolution, true);
    auto track = room::LocalVideoTrack::create_video_track(kTrackName, source);

    auto [stop_sender, stop_receiver] = make_stop_channel();
    std::promise<void> first_frame_sender;
    std::future<void> first_frame = first_frame_sender.get_future();

    try {
        std::thread(capture_loop, std::move(source), std::move(stop_receiver),
                    std::move(first_frame_sender), std::move(shared_display), deps.capture)
            .detach();
    } catch (const std::system_error& error) {
        static_cast<void>(room->close());
        return fail(std::string("Screen capture could not start: ") + error.what());
    }

    // A released sender makes the future ready at once, holding a broken-promise error.
    bool got_frame = false;
    if (first_frame.wait_for(deps.first_frame_wait) == std::future_status::ready) {
        try {
            first_frame.get();
            got_frame = true;
        } catch (const std::future_error&) {
        }
    }
    if (!got_frame) {
        abandon(stop_sender, *room);
        return fail(kNoFrames);
    }

    room::TrackPublishOptions options;
    options.video_codec = room::VideoCodec::VP8;
    options.source = room::TrackSource::ScreenShare;
    auto published = room->local_participant()->publish_track(track, options);
    if (!published) {
        abandon(stop_sender, *room);
        return fail(kPublishFailed + published.error());
    }
    return Active{std::move(stop_sender), std::move(room)};
}

void stop(Active active) {
    static_cast<void>(active.stop_sender.send());
    if (active.room) static_cast<void>(active.room->close());
    release(std::move(active));
}

void release(Active active) {
    { const StopSender gone = std::move(active.stop_sender); }
    active.room.reset();
}

}  // namespace kovala_desktop_lib::screen::share
