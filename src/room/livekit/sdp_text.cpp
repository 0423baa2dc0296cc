/*
 * Rewrites and queries SDP text line by line: split_lines breaks the text into lines without their
 * CR, the edit or look-up walks them, and join_lines puts them back with CRLF endings. The mid
 * look-ups share one pass that records, for every m-line in order, the a=mid value found under it,
 * so an m-line index and a mid map to each other through their position in that list. The
 * candidate helpers convert between a trickle candidate and its RTCIceCandidateInit JSON text.
 */
#include "room/livekit/sdp_text.h"

#include <sstream>
#include <vector>

#include "framework/core/json.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

// Accepts LF or CRLF endings; a trailing CR is dropped so prefix tests and rebuilt lines don't
// carry it. A last line without a newline is still kept, blank lines in between are kept, and an
// empty string gives no lines.
std::vector<std::string> split_lines(const std::string& sdp) {
    std::vector<std::string> lines;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Every line, the last included, ends in CRLF, so text that came in without a final newline leaves
// with one.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test that doesn't
// search the rest of the text.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The mid of each m-line, in order.
std::vector<std::optional<std::string>> mids(const std::string& sdp) {
    std::vector<std::optional<std::string>> result;
    for (const auto& line : split_lines(sdp)) {
        if (starts_with(line, "m="))
            result.emplace_back();
        else if (!result.empty() && starts_with(line, "a=mid:"))
            result.back() = line.substr(6);
    }
    return result;
}

}  // namespace

// One pass that tracks whether the current section is video; lines before the first m-line and
// every non-video section pass through unchanged. In a video section old a=msid lines are dropped
// and a fresh one follows the first a=mid line, so a video section without an a=mid line ends with
// no a=msid line. Example: stream "s", track "t" turns "a=ssrc:5 msid:x y" into "a=ssrc:5 msid:s
// t".
std::string with_video_track_id(const std::string& sdp, const std::string& stream_id,
                                const std::string& track_id) {
    const std::string msid = stream_id + " " + track_id;
    std::vector<std::string> out;
    bool in_video = false;
    bool msid_written = false;
    for (const auto& line : split_lines(sdp)) {
        if (starts_with(line, "m=")) {
            in_video = starts_with(line, "m=video");
            // Reset on every m-line, so each video section gets exactly one a=msid line.
            msid_written = false;
            out.push_back(line);
            continue;
        }
        if (!in_video) {
            out.push_back(line);
            continue;
        }
        if (starts_with(line, "a=msid:")) continue;  // replaced after the mid line
        if (starts_with(line, "a=ssrc:")) {
            // Only ssrc lines with an msid attribute are rewritten, and everything after " msid:"
            // is replaced; ssrc lines with other attributes pass through as they are.
            if (const auto at = line.find(" msid:"); at != std::string::npos) {
                out.push_back(line.substr(0, at) + " msid:" + msid);
                continue;
            }
        }
        out.push_back(line);
        if (starts_with(line, "a=mid:") && !msid_written) {
            out.push_back("a=msid:" + msid);
            msid_written = true;
        }
    }
    return join_lines(out);
}

// Counts m-lines from zero in document order; an index past the last one, or an m-line with no
// a=mid, gives nullopt.
std::optional<std::string> mid_of_mline(const std::string& sdp, unsigned index) {
    const auto all = mids(sdp);
    if (index >= all.size()) return std::nullopt;
    return all[index];
}

// The first m-line with that mid wins; m-lines without a mid never match.
std::optional<unsigned> mline_of_mid(const std::string& sdp, const std::string& mid) {
    const auto all = mids(sdp);
    for (unsigned i = 0; i < all.size(); ++i) {
        if (all[i] && *all[i] == mid) return i;
    }
    return std::nullopt;
}

std::string candidate_init_json(const std::string& candidate, unsigned mline_index,
                                const std::optional<std::string>& mid) {
    kovala_framework::Json init = {{"candidate", candidate}, {"sdpMLineIndex", mline_index}};
    // sdpMid is written as JSON null when no mid is known, so the key is always present.
    init["sdpMid"] = mid ? kovala_framework::Json(*mid) : kovala_framework::Json(nullptr);
    return init.dump();
}

// With exceptions turned off, a parse failure comes back as a discarded value instead of throwing.
// Only a string "candidate" is required; sdpMLineIndex and sdpMid are taken when they have the
// expected type and otherwise left unset, so a negative or text index is ignored rather than
// rejected.
Result<RemoteCandidate> parse_candidate_init(const std::string& json) {
    const auto parsed = kovala_framework::Json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("candidate") ||
        !parsed["candidate"].is_string()) {
        return kovala_framework::fail("the room server sent an unreadable ICE candidate");
    }
    RemoteCandidate result;
    result.candidate = parsed["candidate"].get<std::string>();
    if (const auto it = parsed.find("sdpMLineIndex");
        it != parsed.end() && it->is_number_unsigned()) {
        result.mline_index = it->get<unsigned>();
    }
    if (const auto it = parsed.find("sdpMid"); it != parsed.end() && it->is_string()) {
        result.mid = it->get<std::string>();
    }
    return result;
}

}  // namespace kovala_desktop_lib::room::livekit
