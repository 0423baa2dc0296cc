#pragma once
// The room client as the rest of the program sees it: blocking calls with time limits over a
// session that lives on a loop thread of the client's own.
#include <atomic>
#include <memory>
#include <mutex>

#include "room/livekit/event_loop_thread.h"
#include "room/livekit/room_session.h"
#include "room/room.h"

namespace kovala_desktop_lib::room::livekit {

class LiveKitRoom : public Room,
                    public LocalParticipant,
                    public std::enable_shared_from_this<LiveKitRoom> {
  public:
    static Result<std::shared_ptr<LiveKitRoom>> join(const std::string& url,
                                                     const std::string& token,
                                                     SessionLimits limits = {},
                                                     JoinCancel* cancel = nullptr);
    explicit LiveKitRoom(SessionLimits limits);
    ~LiveKitRoom() override;

    std::shared_ptr<LocalParticipant> local_participant() override;
    Result<TrackPublication> publish_track(std::shared_ptr<LocalVideoTrack> track,
                                           TrackPublishOptions options) override;
    Result<void> close() override;
    void on_lost(std::function<void()> lost) override;

  private:
    SessionLimits limits_;
    std::unique_ptr<EventLoopThread> loop_;
    std::shared_ptr<RoomSession> session_;  // touched only on the loop thread after start
    std::mutex close_mutex_;
    std::atomic<bool> closed_{false};
};

class LiveKitConnector : public RoomConnector {
  public:
    explicit LiveKitConnector(SessionLimits limits = {}) : limits_(limits) {}
    Result<Connection> connect(const std::string& url, const std::string& token,
                               const RoomOptions& options) override;
    Result<Connection> connect(const std::string& url, const std::string& token,
                               const RoomOptions& options, JoinCancel& cancel) override;

  private:
    SessionLimits limits_;
};

}  // namespace kovala_desktop_lib::room::livekit
