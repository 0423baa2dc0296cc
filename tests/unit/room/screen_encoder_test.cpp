/*
 * Runs the publisher's screen encoding chain in a real GStreamer pipeline and checks what leaves
 * the encoder: a keyframe first, a keyframe after an upstream force-key-unit request, a keyframe
 * and new caps after a size change, and no stall when a clocked sink sees timestamps jump by
 * hours. EncoderChain builds the pipeline and feeds frames through EncoderFeed. A probe on the
 * encoder's src pad records each output buffer's keyframe flag and caps size. push returns only
 * once its frame has come out, so each test sees one output per input in order.
 */
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "room/livekit/encoder_feed.h"
#include "room/livekit/publisher_peer.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

using namespace std::chrono_literals;

// The publisher's encoding chain up to the RTP caps, ending in a fakesink instead of the peer
// connection, fed through the same EncoderFeed the video source's sink uses.
class EncoderChain {
  public:
    // sync_sink makes the fakesink wait for each buffer's running time; only the wall-clock test
    // turns it on.
    explicit EncoderChain(bool sync_sink = false) {
        gst_init(nullptr, nullptr);
        GError* raw = nullptr;
        // The chain text has to name its appsrc "frames" and its encoder "encoder", since both are
        // looked up by name below; the sink is named "out" here for request_keyframe.
        pipeline_.reset(gst_parse_launch((screen_encoder_chain({}) + " ! fakesink name=out sync=" +
                                          (sync_sink ? "true" : "false"))
                                             .c_str(),
                                         &raw));
        ErrorPtr error(raw);
        EXPECT_FALSE(error) << error->message;
        // Sinks the floating reference gst_parse_launch returns, so pipeline_ holds an ordinary
        // one.
        gst_object_ref_sink(pipeline_.get());
        GstPtr<GstElement> encoder(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "encoder"));
        GstPtr<GstPad> encoded(gst_element_get_static_pad(encoder.get(), "src"));
        // The probe runs on the streaming thread, which is why on_encoded records under mutex_ and
        // signals changed_.
        gst_pad_add_probe(encoded.get(), GST_PAD_PROBE_TYPE_BUFFER, &EncoderChain::on_encoded, this,
                          nullptr);
        GstPtr<GstElement> appsrc(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "frames"));
        feed_ = std::make_unique<EncoderFeed>(appsrc.get(), pipeline_.get());
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    }
    ~EncoderChain() {
        // The feed is shut before the pipeline goes to NULL, so it stops pushing before the
        // elements are torn down.
        feed_->shut();
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    // Pushes one frame and waits for it to be encoded (the appsrc drops frames that pile up).
    void push(int width, int height, std::int64_t timestamp_us) {
        // keyframes(0) returns at once with a snapshot; one more output than that means this frame
        // got through.
        const std::size_t expected = keyframes(0).size() + 1;
        auto buffer = std::make_shared<I420Buffer>(width, height);
        // Luma is filled from the timestamp's milliseconds modulo 200, so successive frames
        // differ: 1'033'333 µs gives 1033 ms, which fills with 33.
        std::fill_n(buffer->mutable_data_y(), buffer->stride_y() * height,
                    static_cast<std::uint8_t>(timestamp_us / 1000 % 200));
        feed_->push(VideoFrame{VideoRotation::Rotation0, timestamp_us, buffer});
        // The wait ends after 5 s even if nothing came out; callers then catch the shortfall
        // through the size checks on keyframes().
        keyframes(expected);
    }
    // Waits until `count` frames have come out of the encoder; true for each keyframe.
    std::vector<bool> keyframes(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate stops the wait as soon as enough outputs exist; on the 5 s timeout the
        // shorter list is returned as it stands.
        changed_.wait_for(lock, 5s, [&] { return keyframes_.size() >= count; });
        return keyframes_;
    }
    std::vector<std::pair<int, int>> sizes() {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    void request_keyframe() {
        GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
        GstPtr<GstPad> pad(gst_element_get_static_pad(sink.get(), "sink"));
        // What the RTP session sends upstream when a receiver asks with PLI or FIR.
        gst_pad_push_event(
            pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1));
    }

  private:
    // Width and height come from the pad's current caps and stay 0 if none are set yet; a buffer
    // counts as a keyframe when it lacks the delta-unit flag.
    static GstPadProbeReturn on_encoded(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<EncoderChain*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        CapsPtr caps(gst_pad_get_current_caps(pad));
        int width = 0, height = 0;
        if (caps) {
            const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
            gst_structure_get_int(s, "width", &width);
            gst_structure_get_int(s, "height", &height);
        }
        std::lock_guard lock(self->mutex_);
        self->keyframes_.push_back(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
        self->sizes_.emplace_back(width, height);
        self->changed_.notify_all();
        return GST_PAD_PROBE_OK;
    }

    GstPtr<GstElement> pipeline_;
    std::unique_ptr<EncoderFeed> feed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> keyframes_;
    std::vector<std::pair<int, int>> sizes_;
};

TEST(ScreenEncoder, AKeyframeRequestFromTheNetworkSideReachesTheEncoder) {
    EncoderChain chain;
    std::int64_t now_us = 1'000'000;
    // 33'333 µs between timestamps paces frames at about 30 per second; only the first of these
    // five may be a keyframe.
    for (int i = 0; i < 5; ++i, now_us += 33'333) chain.push(320, 240, now_us);
    auto before = chain.keyframes(5);
    ASSERT_EQ(5u, before.size());
    EXPECT_EQ((std::vector<bool>{true, false, false, false, false}), before);

    chain.request_keyframe();
    // At least one of the five frames pushed after the request has to come out as a keyframe.
    for (int i = 0; i < 5; ++i, now_us += 33'333) chain.push(320, 240, now_us);
    auto after = chain.keyframes(10);
    ASSERT_EQ(10u, after.size());
    EXPECT_NE(after.end(), std::find(after.begin() + 5, after.end(), true))
        << "no keyframe after the request";
}

TEST(ScreenEncoder, ASizeChangeRenegotiatesAndStartsWithAKeyframe) {
    EncoderChain chain;
    std::int64_t now_us = 1'000'000;
    for (int i = 0; i < 3; ++i, now_us += 33'333) chain.push(320, 240, now_us);
    ASSERT_EQ(3u, chain.keyframes(3).size());
    // The fourth output is the first at the new size, so it has to be a keyframe, and the last
    // caps seen report 322x182.
    for (int i = 0; i < 3; ++i, now_us += 33'333) chain.push(322, 182, now_us);
    auto keyframes = chain.keyframes(6);
    ASSERT_EQ(6u, keyframes.size());
    EXPECT_TRUE(keyframes[3]);
    EXPECT_EQ((std::pair<int, int>{322, 182}), chain.sizes().back());
}

TEST(ScreenEncoder, AWallClockStepDoesNotStallAClockedSink) {
    // The network sink waits for each frame's time; frames stamped an hour ahead (or behind)
    // must not hold the stream back.
    EncoderChain chain(true);
    // Current wall-clock time in microseconds since the epoch, the time base the frames are
    // stamped with here.
    const auto wall_us = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Three frames at wall time, three an hour ahead, then three two hours behind wall time, a
    // jump back of three hours from the group before.
    for (const std::int64_t step_us :
         {std::int64_t{0}, std::int64_t{3'600'000'000}, std::int64_t{-7'200'000'000}}) {
        for (int i = 0; i < 3; ++i) {
            chain.push(160, 120, wall_us() + step_us);
            // Pacing by real time lets the synced sink actually wait on each frame's time.
            std::this_thread::sleep_for(33ms);
        }
    }
    // All nine frames have to come out despite the jumps.
    EXPECT_EQ(9u, chain.keyframes(9).size());
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
