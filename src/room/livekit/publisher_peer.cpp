/*
 * Builds the two WebRtcPeer pipelines a room session uses. PublisherPeer::start joins
 * screen_encoder_chain to a webrtcbin, fixes the send-only video transceiver's feedback and codec,
 * adds the zero playout-delay extension to the payloader, and wraps the appsrc in an EncoderFeed.
 * SubscriberPeer::start builds a lone webrtcbin and links each incoming stream into a fakesink.
 * Both rely on WebRtcPeer::build to create pipeline() and webrtc(), and finish with
 * WebRtcPeer::start once everything is configured.
 */
#include "room/livekit/publisher_peer.h"

#include <string>

#include "room/livekit/playout_delay_extension.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

// Matches extmap-6 in kRtpCaps, so the extension the payloader writes is the one the caps
// announce.
constexpr guint kPlayoutDelayId = 6;
// Used twice: as the caps filter ending the launch line, and as the transceiver's
// codec-preferences. This keeps what is produced and what is negotiated the same.
constexpr const char* kRtpCaps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
    "rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true,"
    "extmap-6=(string)\"http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\"";

}  // namespace

// With the default settings, the line holds target-bitrate=2500000 (bits/s) and
// keyframe-max-dist=3000. lag-in-frames=0 makes the encoder emit each frame without waiting on
// later ones.
std::string screen_encoder_chain(const EncoderSettings& settings) {
    // The appsrc drops the oldest frame rather than queueing when the encoder falls behind.
    return "appsrc name=frames is-live=true format=time do-timestamp=false max-buffers=2 "
           "leaky-type=downstream ! "
           "vp8enc name=encoder deadline=1 threads=1 cpu-used=16 static-threshold=1000 "
           "min-quantizer=4 max-quantizer=56 end-usage=cbr "
           "target-bitrate=" +
           std::to_string(settings.target_bitrate) +
           " lag-in-frames=0 error-resilient=default "
           "keyframe-max-dist=" +
           std::to_string(settings.keyframe_max_distance) +
           " buffer-initial-size=100 buffer-optimal-size=120 buffer-size=150 undershoot=95 ! "
           "rtpvp8pay name=payloader picture-id-mode=15-bit mtu=1200 pt=96 ! " +
           std::string(kRtpCaps);
}

Result<void> PublisherPeer::start(const std::vector<IceServer>& ice_servers,
                                  const EncoderSettings& settings) {
    const std::string launch =
        screen_encoder_chain(settings) + " ! webrtcbin name=webrtc bundle-policy=max-bundle";
    if (auto built = build(launch, ice_servers); !built) return built;

    // sink_0 is the request pad the launch line's link made on webrtcbin, and its transceiver is
    // read through the pad property. g_object_get hands back a new reference, which GObjectPtr
    // releases.
    GstPtr<GstPad> sink(gst_element_get_static_pad(webrtc(), "sink_0"));
    if (!sink) return kovala_framework::fail("the media pipeline has no video input");
    GstWebRTCRTPTransceiver* raw = nullptr;
    g_object_get(sink.get(), "transceiver", &raw, nullptr);
    GObjectPtr<GstWebRTCRTPTransceiver> transceiver(raw);
    if (!transceiver) return kovala_framework::fail("the media pipeline has no video transceiver");
    CapsPtr caps(gst_caps_from_string(kRtpCaps));
    g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                 "do-nack", TRUE, "codec-preferences", caps.get(), nullptr);

    // The launch name finds the payloader; the lookup returns a reference that GstPtr drops at
    // scope end.
    GstPtr<GstElement> payloader(gst_bin_get_by_name(GST_BIN(pipeline()), "payloader"));
    g_signal_emit_by_name(payloader.get(), "add-extension",
                          make_zero_playout_delay_extension(kPlayoutDelayId));

    GstPtr<GstElement> appsrc(gst_bin_get_by_name(GST_BIN(pipeline()), "frames"));
    feed_ = std::make_shared<EncoderFeed>(appsrc.get(), pipeline());
    // Frames carry their capture time; any latency the elements report would only hold them
    // back at the network sink. Send each frame as soon as it is encoded.
    gst_pipeline_set_latency(GST_PIPELINE(pipeline()), 0);
    // Runs last, so the transceiver, extension and latency are set before the pipeline starts.
    return WebRtcPeer::start();
}

// The feed is shut here because the video source's sink may still hold it after this peer is gone.
PublisherPeer::~PublisherPeer() {
    if (feed_) feed_->shut();
}

Result<void> SubscriberPeer::start(const std::vector<IceServer>& ice_servers) {
    if (auto built = build("webrtcbin name=webrtc bundle-policy=max-bundle", ice_servers); !built) {
        return built;
    }
    // pipeline() is passed as user data, so the static handler can add sinks to the same bin.
    g_signal_connect(webrtc(), "pad-added", G_CALLBACK(&SubscriberPeer::on_pad_added), pipeline());
    return WebRtcPeer::start();
}

// Only source pads carry received media. Each one gets its own fakesink, with sync and async off
// so it neither waits on the clock nor holds up state changes.
void SubscriberPeer::on_pad_added(GstElement*, GstPad* pad, gpointer pipeline) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return;
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    GstPtr<GstPad> sink_pad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sink_pad.get());
    // The sink is added to a pipeline that is already running. Without syncing, it would stay in
    // the NULL state and refuse data from the linked pad.
    gst_element_sync_state_with_parent(sink);
}

}  // namespace kovala_desktop_lib::room::livekit
