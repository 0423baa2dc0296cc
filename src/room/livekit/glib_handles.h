#pragma once
// Owning handles for the GLib and GStreamer objects the room client creates.
#include <glib-object.h>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

namespace kovala_desktop_lib::room::livekit {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
struct SourceDestroy {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct PromiseUnref {
    void operator()(GstPromise* promise) const { gst_promise_unref(promise); }
};
struct SessionDescriptionFree {
    void operator()(GstWebRTCSessionDescription* description) const {
        gst_webrtc_session_description_free(description);
    }
};
struct SdpMessageFree {
    void operator()(GstSDPMessage* message) const { gst_sdp_message_free(message); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
template <class T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;
using MainContextPtr = std::unique_ptr<GMainContext, MainContextUnref>;
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using PromisePtr = std::unique_ptr<GstPromise, PromiseUnref>;
using SessionDescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, SessionDescriptionFree>;
using SdpMessagePtr = std::unique_ptr<GstSDPMessage, SdpMessageFree>;

// C callback APIs own the user data they are given and hand it back once, to a destroy notify
// or to the one callback that ends it: ownership passes out with hand_over and comes back with
// taken_back.
template <class T>
gpointer hand_over(std::unique_ptr<T> object) {
    return object.release();
}
template <class T>
std::unique_ptr<T> taken_back(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}
template <class T>
void destroy_handed_over(gpointer data) {
    taken_back<T>(data);
}

}  // namespace kovala_desktop_lib::room::livekit
