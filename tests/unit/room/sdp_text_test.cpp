/*
 * Tests the SDP text helpers: rewriting the video section's msid to a given stream and track id,
 * mapping between media section indexes and their mids, and the round trip of ICE candidate init
 * JSON. Edits must touch only the video section and keep other lines as they are.
 */
#include "room/livekit/sdp_text.h"

#include <gtest/gtest.h>

namespace kovala_desktop_lib::room::livekit {
namespace {

// The video section carries an msid and an ssrc msid for "old-track"; the application section has
// its own msid line, which has to survive unchanged.
const std::string kOffer =
    "v=0\r\n"
    "o=- 1 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE video0 application1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
    "a=mid:video0\r\n"
    "a=sendonly\r\n"
    "a=msid:stream old-track\r\n"
    "a=ssrc:111 msid:stream old-track\r\n"
    "a=ssrc:111 cname:x\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=mid:application1\r\n"
    "a=msid:keep this\r\n";

TEST(SdpText, SetsTheVideoTrackIdAndLeavesOtherSectionsAlone) {
    const auto edited = with_video_track_id(kOffer, "kovala-screen", "TR_abc");
    EXPECT_NE(std::string::npos, edited.find("a=mid:video0\r\na=msid:kovala-screen TR_abc\r\n"));
    EXPECT_NE(std::string::npos, edited.find("a=ssrc:111 msid:kovala-screen TR_abc\r\n"));
    EXPECT_EQ(std::string::npos, edited.find("old-track"));
    EXPECT_NE(std::string::npos, edited.find("a=ssrc:111 cname:x\r\n"));
    EXPECT_NE(std::string::npos, edited.find("a=msid:keep this\r\n"));
    // Editing already edited text gives the same text, so the rewrite can be applied more than
    // once.
    EXPECT_EQ(edited, with_video_track_id(edited, "kovala-screen", "TR_abc"));
}

TEST(SdpText, AddsAnMsidWhereThereWasNone) {
    // Bare "\n" endings come back as "\r\n", and the missing msid line goes right after a=mid,
    // before a=sendonly.
    const std::string bare = "v=0\nm=video 9 RTP/AVP 96\na=mid:0\na=sendonly\n";
    EXPECT_EQ("v=0\r\nm=video 9 RTP/AVP 96\r\na=mid:0\r\na=msid:s t\r\na=sendonly\r\n",
              with_video_track_id(bare, "s", "t"));
}

TEST(SdpText, MapsMidsAndMlineIndexes) {
    EXPECT_EQ("video0", mid_of_mline(kOffer, 0));
    EXPECT_EQ("application1", mid_of_mline(kOffer, 1));
    // kOffer has only two m-lines, indexes 0 and 1, so index 2 has no mid.
    EXPECT_EQ(std::nullopt, mid_of_mline(kOffer, 2));
    EXPECT_EQ(1u, mline_of_mid(kOffer, "application1"));
    EXPECT_EQ(std::nullopt, mline_of_mid(kOffer, "nope"));
}

TEST(SdpText, CandidateInitRoundTrips) {
    const auto json =
        candidate_init_json("candidate:1 1 UDP 2 10.0.0.1 5000 typ host", 0, "video0");
    auto parsed = parse_candidate_init(json);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ("candidate:1 1 UDP 2 10.0.0.1 5000 typ host", parsed.value().candidate);
    EXPECT_EQ(0u, parsed.value().mline_index);
    EXPECT_EQ("video0", parsed.value().mid);

    // A candidate written without a mid reads back with no mid rather than an empty one.
    auto without_mid = parse_candidate_init(candidate_init_json("c", 1, std::nullopt));
    ASSERT_TRUE(without_mid.ok());
    EXPECT_EQ(std::nullopt, without_mid.value().mid);
}

TEST(SdpText, UnreadableCandidatesAreRefused) {
    // Empty text, non-JSON, an array, an object without a candidate and a non-string candidate all
    // get the one display text.
    for (const char* bad : {"", "not json", "[]", "{}", "{\"candidate\": 5}"}) {
        auto parsed = parse_candidate_init(bad);
        ASSERT_FALSE(parsed.ok()) << bad;
        EXPECT_EQ("the room server sent an unreadable ICE candidate", parsed.error());
    }
    // A negative index is not refused: the candidate is kept and its mline index is left empty.
    auto negative_index = parse_candidate_init("{\"candidate\":\"c\",\"sdpMLineIndex\":-1}");
    ASSERT_TRUE(negative_index.ok());
    EXPECT_EQ(std::nullopt, negative_index.value().mline_index);
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
