#pragma once
// The publishing peer connection: appsrc -> VP8 encoder tuned for screen content -> RTP
// payloader -> webrtcbin, one send-only video transceiver with NACK/RTX and PLI/FIR feedback.
#include <memory>
#include <string>

#include "room/livekit/encoder_feed.h"
#include "room/livekit/webrtc_peer.h"

namespace kovala_desktop_lib::room::livekit {

struct EncoderSettings {
    int target_bitrate = 2'500'000;    // bits/s: crisp 1080p screen content at 30 fps
    int keyframe_max_distance = 3000;  // frames; receivers ask for keyframes when they need them
};

// appsrc "frames" -> vp8enc "encoder" -> rtpvp8pay "payloader" -> RTP caps, as a launch line
// to which the peer connection is appended.
std::string screen_encoder_chain(const EncoderSettings& settings);

class PublisherPeer : public WebRtcPeer {
  public:
    using WebRtcPeer::WebRtcPeer;
    Result<void> start(const std::vector<IceServer>& ice_servers,
                       const EncoderSettings& settings = {});
    // Shared with the video source's sink, which may outlive this peer by one frame.
    std::shared_ptr<EncoderFeed> feed() const { return feed_; }
    ~PublisherPeer() override;

  private:
    std::shared_ptr<EncoderFeed> feed_;
};

class SubscriberPeer : public WebRtcPeer {
  public:
    using WebRtcPeer::WebRtcPeer;
    // Receive-only: whatever the server sends ends in a fakesink.
    Result<void> start(const std::vector<IceServer>& ice_servers);

  private:
    static void on_pad_added(GstElement* webrtc, GstPad* pad, gpointer pipeline);
};

}  // namespace kovala_desktop_lib::room::livekit
