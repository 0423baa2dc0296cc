#pragma once
// One peer connection: a pipeline around a webrtcbin. Calls and callbacks happen on the
// client's loop thread; what webrtcbin reports from its own threads is posted there first.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/result.h"
#include "room/livekit/event_loop_thread.h"
#include "room/livekit/glib_handles.h"
#include "room/livekit/sdp_text.h"

namespace kovala_desktop_lib::room::livekit {

using kovala_framework::Result;

struct IceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
};

class WebRtcPeer {
  public:
    struct Callbacks {
        std::function<void(std::string candidate_init)> on_local_candidate;
        std::function<void(GstWebRTCPeerConnectionState)> on_connection_state;
        std::function<void(std::string text)> on_error;
    };
    using SdpDone = std::function<void(Result<std::string>)>;
    using Done = std::function<void(Result<void>)>;

    WebRtcPeer(const EventLoopThread& loop, Callbacks callbacks);
    virtual ~WebRtcPeer();  // stops the pipeline: no streaming thread survives it
    WebRtcPeer(const WebRtcPeer&) = delete;
    WebRtcPeer& operator=(const WebRtcPeer&) = delete;

    void add_remote_candidate(const RemoteCandidate& candidate);
    void set_remote_description(GstWebRTCSDPType type, const std::string& sdp, Done done);
    void set_local_description(GstWebRTCSDPType type, const std::string& sdp);
    void create_offer(SdpDone done);
    void create_answer(SdpDone done);
    GstWebRTCPeerConnectionState connection_state() const;
    // Peers (and so pipelines) alive in this process; leak checks read it.
    static int live_count();

  protected:
    // Builds the pipeline from a launch description holding a webrtcbin named "webrtc", applies
    // the ICE servers; the subclass finishes it and calls start().
    Result<void> build(const std::string& launch, const std::vector<IceServer>& ice_servers);
    Result<void> start();
    GstElement* pipeline() const { return pipeline_.get(); }
    GstElement* webrtc() const { return webrtc_.get(); }
    // Runs `task` on the loop thread if this peer still exists then. Safe from any thread.
    void post_if_alive(std::function<void()> task);
    // The same as a value that outlives this peer safely.
    using Poster = std::function<void(std::function<void()>)>;
    Poster poster() const;

  private:
    void create_description(const char* signal, SdpDone done);
    static void on_ice_candidate(GstElement*, guint mline, gchar* candidate, gpointer self);
    static void on_state_notify(GstElement*, GParamSpec*, gpointer self);
    static gboolean on_bus_message(GstBus*, GstMessage* message, gpointer self);
    void apply_ice_servers(const std::vector<IceServer>& servers);

    const EventLoopThread& loop_;
    Callbacks callbacks_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> webrtc_;
    SourcePtr bus_watch_;
    std::string local_sdp_;
    std::string remote_sdp_;
    bool remote_set_ = false;
    std::vector<RemoteCandidate> pending_candidates_;
};

}  // namespace kovala_desktop_lib::room::livekit
