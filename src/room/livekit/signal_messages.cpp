/*
 * Converts between the client's own types and the signaling protobuf messages: each builder fills
 * one field of a fresh SignalRequest, and encode_request and decode_response turn messages to and
 * from the bytes of one binary WebSocket frame.
 */
#include "room/livekit/signal_messages.h"

namespace kovala_desktop_lib::room::livekit {

std::string encode_request(const ::livekit::SignalRequest& request) {
    return request.SerializeAsString();
}

Result<::livekit::SignalResponse> decode_response(std::string_view bytes) {
    ::livekit::SignalResponse response;
    // A parse failure becomes a display text rather than a partly filled message.
    if (!response.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return kovala_framework::fail("the room server sent a malformed signaling message");
    }
    return response;
}

::livekit::TrackSource wire_track_source(TrackSource source) {
    // Unknown breaks out to the shared return, so it and any value outside the listed cases end as
    // the wire UNKNOWN.
    switch (source) {
        case TrackSource::Camera:
            return ::livekit::CAMERA;
        case TrackSource::Microphone:
            return ::livekit::MICROPHONE;
        case TrackSource::ScreenShare:
            return ::livekit::SCREEN_SHARE;
        case TrackSource::ScreenShareAudio:
            return ::livekit::SCREEN_SHARE_AUDIO;
        case TrackSource::Unknown:
            break;
    }
    return ::livekit::UNKNOWN;
}

::livekit::SignalRequest add_track_request(const std::string& cid, const std::string& name,
                                           std::uint32_t width, std::uint32_t height,
                                           ::livekit::TrackSource source) {
    ::livekit::SignalRequest request;
    auto* add = request.mutable_add_track();
    add->set_cid(cid);
    add->set_name(name);
    // The type is fixed to VIDEO whatever source is given, so an audio source value still
    // announces a video track with the given width and height.
    add->set_type(::livekit::VIDEO);
    add->set_source(source);
    add->set_width(width);
    add->set_height(height);
    return request;
}

::livekit::SignalRequest offer_request(const std::string& sdp) {
    ::livekit::SignalRequest request;
    // offer_request and answer_request differ only in the field they fill and its type string; the
    // SDP goes out as given.
    request.mutable_offer()->set_type("offer");
    request.mutable_offer()->set_sdp(sdp);
    return request;
}

::livekit::SignalRequest answer_request(const std::string& sdp) {
    ::livekit::SignalRequest request;
    request.mutable_answer()->set_type("answer");
    request.mutable_answer()->set_sdp(sdp);
    return request;
}

::livekit::SignalRequest trickle_request(const std::string& candidate_init,
                                         ::livekit::SignalTarget target) {
    ::livekit::SignalRequest request;
    // candidate_init is JSON text as built by candidate_init_json, sent unchanged; target names
    // which of the two peer connections the candidate belongs to.
    request.mutable_trickle()->set_candidateinit(candidate_init);
    request.mutable_trickle()->set_target(target);
    return request;
}

::livekit::SignalRequest leave_request() {
    ::livekit::SignalRequest request;
    auto* leave = request.mutable_leave();
    // A client-initiated leave with can_reconnect false and the DISCONNECT action asks for a full
    // disconnect rather than one the client will return from.
    leave->set_can_reconnect(false);
    leave->set_reason(::livekit::CLIENT_INITIATED);
    leave->set_action(::livekit::LeaveRequest::DISCONNECT);
    return request;
}

::livekit::SignalRequest ping_request(std::int64_t now_ms) {
    ::livekit::SignalRequest request;
    // The plain ping carries only the send time in milliseconds; ping_req_request below also
    // reports the last measured round trip.
    request.set_ping(now_ms);
    return request;
}

::livekit::SignalRequest ping_req_request(std::int64_t now_ms, std::int64_t rtt_ms) {
    ::livekit::SignalRequest request;
    request.mutable_ping_req()->set_timestamp(now_ms);
    request.mutable_ping_req()->set_rtt(rtt_ms);
    return request;
}

}  // namespace kovala_desktop_lib::room::livekit
