#pragma once
// Framing of signaling messages: each WebSocket binary message is one serialised
// SignalRequest (to the server) or SignalResponse (from it).
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/result.h"
#include "proto/livekit_signal.pb.h"
#include "room/room.h"

namespace kovala_desktop_lib::room::livekit {

using kovala_framework::Result;

std::string encode_request(const ::livekit::SignalRequest& request);
Result<::livekit::SignalResponse> decode_response(std::string_view bytes);

// The requests this client sends.
::livekit::TrackSource wire_track_source(TrackSource source);
::livekit::SignalRequest add_track_request(const std::string& cid, const std::string& name,
                                           std::uint32_t width, std::uint32_t height,
                                           ::livekit::TrackSource source);
::livekit::SignalRequest offer_request(const std::string& sdp);
::livekit::SignalRequest answer_request(const std::string& sdp);
::livekit::SignalRequest trickle_request(const std::string& candidate_init,
                                         ::livekit::SignalTarget target);
::livekit::SignalRequest leave_request();
::livekit::SignalRequest ping_request(std::int64_t now_ms);
::livekit::SignalRequest ping_req_request(std::int64_t now_ms, std::int64_t rtt_ms);

}  // namespace kovala_desktop_lib::room::livekit
