#pragma once
// Small edits and look-ups on SDP text that the peer-connection stack doesn't offer.
#include <optional>
#include <string>

#include "framework/core/result.h"

namespace kovala_desktop_lib::room::livekit {

using kovala_framework::Result;

// Sets the media stream and track ids of every video section: one "a=msid:<stream> <track>"
// line replaces any there, and "a=ssrc:<n> msid:" attributes are rewritten to match. The server
// ties a published track to its AddTrackRequest through this track id.
std::string with_video_track_id(const std::string& sdp, const std::string& stream_id,
                                const std::string& track_id);

// The "a=mid:" value of the m-line at `index`, if it has one.
std::optional<std::string> mid_of_mline(const std::string& sdp, unsigned index);
// The index of the m-line whose "a=mid:" is `mid`.
std::optional<unsigned> mline_of_mid(const std::string& sdp, const std::string& mid);

// The trickle form of a candidate: JSON of an RTCIceCandidateInit.
std::string candidate_init_json(const std::string& candidate, unsigned mline_index,
                                const std::optional<std::string>& mid);

struct RemoteCandidate {
    std::string candidate;  // empty: the end-of-candidates marker
    std::optional<unsigned> mline_index;
    std::optional<std::string> mid;
};
Result<RemoteCandidate> parse_candidate_init(const std::string& json);

}  // namespace kovala_desktop_lib::room::livekit
