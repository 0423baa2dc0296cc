/*
 * Checks the protobuf bytes of the signaling requests and the decoding of server responses against
 * bytes assembled by hand, so a changed field number or enum value shows up as a byte mismatch.
 * tag and length_delimited build those bytes for the expected values and for the server messages
 * fed to decode_response.
 */
#include "room/livekit/signal_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace kovala_desktop_lib::room::livekit {
namespace {

// Hand-assembled wire bytes pin the field numbers the server relies on.
std::string tag(int field, int wire_type) {
    // The key is field << 3 | wire type, written as a base-128 varint, low group first: field 16
    // with wire type 2 gives 130, written as 0x82 0x01.
    std::string out;
    for (unsigned value = static_cast<unsigned>((field << 3) | wire_type);; value >>= 7) {
        const auto low = static_cast<char>(value & 0x7f);
        if (value < 0x80) return out + low;
        out += static_cast<char>(low | 0x80);
    }
}
std::string length_delimited(int field, const std::string& body) {
    // The length is one byte, so this is only right for bodies under 128 bytes, which holds for
    // every body here.
    return tag(field, 2) + std::string(1, static_cast<char>(body.size())) + body;
}

TEST(SignalMessages, AddTrackRequestUsesTheServerFieldNumbers) {
    const auto bytes =
        encode_request(add_track_request("TR_1", "screen", 1920, 1080, ::livekit::SCREEN_SHARE));
    // SignalRequest.add_track = 4 { cid = 1, name = 2, type = 3 (VIDEO = 1),
    //   width = 4 (1920 = 0x80 0x0f), height = 5 (1080 = 0xb8 0x08), source = 8 (SCREEN_SHARE = 3)
    //   }
    const std::string body = length_delimited(1, "TR_1") + length_delimited(2, "screen") +
                             tag(3, 0) + "\x01" + tag(4, 0) + "\x80\x0f" + tag(5, 0) + "\xb8\x08" +
                             tag(8, 0) + "\x03";
    // The whole AddTrackRequest is wrapped as field 4 of SignalRequest, its length in one byte.
    EXPECT_EQ(length_delimited(4, body), bytes);
}

TEST(SignalMessages, TrackSourcesMapToTheWireValues) {
    EXPECT_EQ(::livekit::UNKNOWN, wire_track_source(TrackSource::Unknown));
    EXPECT_EQ(::livekit::CAMERA, wire_track_source(TrackSource::Camera));
    EXPECT_EQ(::livekit::MICROPHONE, wire_track_source(TrackSource::Microphone));
    EXPECT_EQ(::livekit::SCREEN_SHARE, wire_track_source(TrackSource::ScreenShare));
    EXPECT_EQ(::livekit::SCREEN_SHARE_AUDIO, wire_track_source(TrackSource::ScreenShareAudio));
}

TEST(SignalMessages, TrickleOfferAnswerLeaveAndPingFrames) {
    // Trickle is field 3 with the candidate JSON at 1 and the target at 2, where SUBSCRIBER is
    // written as 1.
    EXPECT_EQ(length_delimited(3, length_delimited(1, "{}") + tag(2, 0) + "\x01"),
              encode_request(trickle_request("{}", ::livekit::SUBSCRIBER)));
    // Offer is field 1 and answer field 2, each carrying the type string at 1 and the SDP at 2.
    EXPECT_EQ(length_delimited(1, length_delimited(1, "offer") + length_delimited(2, "v=0")),
              encode_request(offer_request("v=0")));
    EXPECT_EQ(length_delimited(2, length_delimited(1, "answer") + length_delimited(2, "v=0")),
              encode_request(answer_request("v=0")));
    // LeaveRequest { reason = 2 (CLIENT_INITIATED = 1) }: can_reconnect and action are defaults.
    EXPECT_EQ(length_delimited(8, tag(2, 0) + "\x01"), encode_request(leave_request()));
    // Ping is a bare varint at field 14; ping_req is a length-delimited field 16 holding two
    // varints, 7 and 3.
    EXPECT_EQ(tag(14, 0) + "\x05", encode_request(ping_request(5)));
    EXPECT_EQ(tag(16, 2) + "\x04" + tag(1, 0) + "\x07" + tag(2, 0) + "\x03",
              encode_request(ping_req_request(7, 3)));
}

TEST(SignalMessages, DecodesServerMessagesAndSkipsUnknownFields) {
    // JoinResponse with ice_servers = 5 {urls = 1}, ping_timeout = 10, ping_interval = 11, and an
    // unknown field 99 that a newer server might send.
    const std::string ice = length_delimited(1, "stun:h:3478");
    // The trailing bytes are field 99 as a varint key (99 << 3 = 792, written 0x98 0x06) with
    // value 1, which the decoder has to skip.
    const std::string join = length_delimited(5, ice) + tag(10, 0) + "\x0f" + tag(11, 0) + "\x05" +
                             std::string("\x98\x06\x01", 3);
    auto decoded = decode_response(length_delimited(1, join));
    ASSERT_TRUE(decoded.ok());
    ASSERT_TRUE(decoded.value().has_join());
    EXPECT_EQ(15, decoded.value().join().ping_timeout());
    EXPECT_EQ(5, decoded.value().join().ping_interval());
    EXPECT_EQ("stun:h:3478", decoded.value().join().ice_servers(0).urls(0));

    // Field 6 carries the client id at 1 and the published track's info at 2, with its sid at 1.
    auto published = decode_response(length_delimited(
        6, length_delimited(1, "TR_1") +
               length_delimited(2, length_delimited(1, "TR_sid") + length_delimited(3, "screen"))));
    ASSERT_TRUE(published.ok());
    EXPECT_EQ("TR_1", published.value().track_published().cid());
    EXPECT_EQ("TR_sid", published.value().track_published().track().sid());

    // Pong is a bare varint at field 18.
    auto pong = decode_response(tag(18, 0) + "\x09");
    ASSERT_TRUE(pong.ok());
    EXPECT_EQ(9, pong.value().pong());
}

TEST(SignalMessages, MalformedBytesGiveADisplayText) {
    for (const std::string& bad :
         {std::string("\x0a\x10short", 7), std::string("\xff\xff\xff", 3)}) {
        auto decoded = decode_response(bad);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ("the room server sent a malformed signaling message", decoded.error());
    }
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
