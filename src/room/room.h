#pragma once
// The room client as screen publishing uses it. A LiveKit implementation lives beside this
// file; tests of the share logic use fakes.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/core/result.h"
#include "room/video_source.h"

namespace kovala_desktop_lib::room {

using kovala_framework::Result;

enum class VideoCodec { VP8, H264, VP9, AV1 };
enum class TrackSource { Unknown, Camera, Microphone, ScreenShare, ScreenShareAudio };

struct RoomOptions {};  // the client's defaults

struct TrackPublishOptions {
    VideoCodec video_codec = VideoCodec::VP8;
    TrackSource source = TrackSource::Unknown;
};

class LocalVideoTrack {
  public:
    static std::shared_ptr<LocalVideoTrack> create_video_track(
        std::string name, std::shared_ptr<NativeVideoSource> source) {
        return std::make_shared<LocalVideoTrack>(std::move(name), std::move(source));
    }
    LocalVideoTrack(std::string name, std::shared_ptr<NativeVideoSource> source)
        : name_(std::move(name)), source_(std::move(source)) {}
    const std::string& name() const { return name_; }
    const std::shared_ptr<NativeVideoSource>& source() const { return source_; }

  private:
    std::string name_;
    std::shared_ptr<NativeVideoSource> source_;
};

struct TrackPublication {
    std::string sid;
    std::string name;
};

class LocalParticipant {
  public:
    virtual ~LocalParticipant() = default;
    // Every wait inside has a time limit; failures carry a display text.
    virtual Result<TrackPublication> publish_track(std::shared_ptr<LocalVideoTrack> track,
                                                   TrackPublishOptions options) = 0;
};

class Room {
  public:
    virtual ~Room() = default;
    virtual std::shared_ptr<LocalParticipant> local_participant() = 0;
    // Leaves the room and closes its connections; returns when that is done.
    virtual Result<void> close() = 0;
    // Calls `lost` once when the room is lost for good without a close (the server went away,
    // or the published media's connection failed), on a thread of the client's own, or at once
    // when it already is. `lost` must not block.
    virtual void on_lost(std::function<void()> lost) = 0;
};

// The room's event stream; screen publishing holds it and never reads it.
class RoomEvents {
  public:
    virtual ~RoomEvents() = default;
};

struct Connection {
    std::shared_ptr<Room> room;
    std::shared_ptr<RoomEvents> events;
};

// Lets another thread give up a join in progress.
class JoinCancel {
  public:
    // The join in progress, if any, fails soon after; a join begun later fails at once.
    void cancel() {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            hook = std::exchange(hook_, nullptr);
        }
        if (hook) hook();
    }
    // By the connector while it joins: `hook` runs once on cancel(), at once if that already
    // happened. It must not block.
    void on_cancel(std::function<void()> hook) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                hook_ = std::move(hook);
                return;
            }
        }
        hook();
    }
    // By the connector once the join is over.
    void clear() {
        std::function<void()> dropped;
        std::lock_guard lock(mutex_);
        dropped = std::exchange(hook_, nullptr);
    }

  private:
    std::mutex mutex_;
    std::function<void()> hook_;
    bool cancelled_ = false;
};

// Joins a room; blocking, with its own time limits.
class RoomConnector {
  public:
    virtual ~RoomConnector() = default;
    virtual Result<Connection> connect(const std::string& url, const std::string& token,
                                       const RoomOptions& options) = 0;
    // The same join, given up when `cancel` is cancelled.
    virtual Result<Connection> connect(const std::string& url, const std::string& token,
                                       const RoomOptions& options, JoinCancel& cancel) {
        static_cast<void>(cancel);
        return connect(url, token, options);
    }
};

}  // namespace kovala_desktop_lib::room
