#pragma once
// The playout-delay RTP header extension with a zero delay: tells the receiver to show each
// frame as soon as it is decoded instead of holding it in a smoothing buffer. A shared screen
// favours showing changes quickly over smooth motion.
#include <gst/gst.h>

namespace kovala_desktop_lib::room::livekit {

inline constexpr const char* kPlayoutDelayUri =
    "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";

// A new extension element (floating reference), for a payloader's "add-extension".
GstElement* make_zero_playout_delay_extension(guint id);

}  // namespace kovala_desktop_lib::room::livekit
