#pragma once
// One joined room as the loop thread sees it: the signaling socket, the publisher and
// subscriber peer connections, pings, and every step's time limit. All of it runs on the
// client's loop thread; completions are reported through the callbacks given.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/result.h"
#include "room/livekit/event_loop_thread.h"
#include "room/livekit/publisher_peer.h"
#include "room/livekit/signal_connection.h"
#include "room/room.h"

namespace livekit {
class SignalResponse;
class SignalRequest;
}  // namespace livekit

namespace kovala_desktop_lib::room::livekit {

using kovala_framework::Result;
using namespace std::chrono_literals;

struct SessionLimits {
    std::chrono::milliseconds join = 15s;             // socket up and join response in
    std::chrono::milliseconds track_published = 10s;  // AddTrackRequest confirmed
    std::chrono::milliseconds answer = 10s;           // the publisher offer answered
    std::chrono::milliseconds ice = 15s;              // publisher media connected
    std::chrono::milliseconds close = 5s;             // the socket's closing handshake
};

class RoomSession : public std::enable_shared_from_this<RoomSession> {
  public:
    RoomSession(const EventLoopThread& loop, SessionLimits limits);
    ~RoomSession();

    void connect(const std::string& signal_url, std::function<void(Result<void>)> done);
    void publish(std::shared_ptr<NativeVideoSource> source, const std::string& name,
                 TrackSource track_source, std::function<void(Result<TrackPublication>)> done);
    // Leave request, both peers and the socket closed; `done` once everything is down. A
    // handshake whose request has reached the server is let finish first, so the leave reaches
    // it; one whose request has not gone out yet is dropped at once.
    void leave(std::function<void()> done);
    // `lost` runs once when the joined session is lost without a leave: at once if it already
    // is, never after a leave has begun.
    void on_lost(std::function<void()> lost);

  private:
    enum class PublishStep { None, AwaitingTrack, AwaitingAnswer, AwaitingMedia, Done };

    void on_message(const std::string& bytes);
    void on_socket_closed(const std::string& reason);
    void on_join(const ::livekit::SignalResponse& response);
    void on_track_published(const ::livekit::SignalResponse& response);
    void on_answer(const std::string& sdp);
    void on_server_offer(const std::string& sdp);
    void on_trickle(const ::livekit::SignalResponse& response);
    void on_publisher_state(GstWebRTCPeerConnectionState state);
    void send(const ::livekit::SignalRequest& request);
    void start_pings(int interval_s, int timeout_s);
    void fail_connect(const std::string& text);
    void fail_publish(const std::string& text);
    void connection_lost(const std::string& text);
    void arm_publish_timer(std::chrono::milliseconds limit, std::string text);
    void close_signal();
    void finish_leave();

    const EventLoopThread& loop_;
    SessionLimits limits_;
    std::unique_ptr<SignalConnection> signal_;
    std::vector<IceServer> ice_servers_;
    std::unique_ptr<PublisherPeer> publisher_;
    std::unique_ptr<SubscriberPeer> subscriber_;

    std::function<void(Result<void>)> connect_done_;
    SourcePtr connect_timer_;
    bool joined_ = false;
    std::optional<std::string> broken_;  // why the session can no longer be used

    std::function<void(Result<TrackPublication>)> publish_done_;
    PublishStep publish_step_ = PublishStep::None;
    SourcePtr publish_timer_;
    std::string cid_;
    std::string track_name_;
    TrackPublication publication_;
    std::shared_ptr<NativeVideoSource> source_;

    SourcePtr ping_timer_;
    std::chrono::steady_clock::time_point last_pong_;
    std::int64_t rtt_ms_ = 0;

    std::function<void()> lost_hook_;
    bool lost_ = false;

    std::function<void()> leave_done_;
    SourcePtr close_timer_;
};

}  // namespace kovala_desktop_lib::room::livekit
