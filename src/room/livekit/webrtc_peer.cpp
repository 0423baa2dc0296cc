/*
 * Wraps a GStreamer webrtcbin inside a pipeline and drives the offer, answer and ICE exchange for
 * one peer connection. Signals from webrtcbin fire on its own threads, and promise replies run
 * there too, so their results are posted to the event loop, and only if the peer still lives. The
 * bus watch is attached to the loop's context, so pipeline errors arrive on the loop thread
 * directly. A subclass calls build() and then start(). Remote candidates that come before the
 * remote description are held back and added once it is applied.
 */
#include "room/livekit/webrtc_peer.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

// Incremented by each constructor and decremented by each destructor, so it counts the peers not
// yet destroyed.
std::atomic<int> live_peers{0};

std::string sdp_text_of(const GstWebRTCSessionDescription* description) {
    // The wrapper takes ownership of the string gst_sdp_message_as_text allocates; a null text
    // gives an empty string.
    GCharPtr text(gst_sdp_message_as_text(description->sdp));
    return text ? std::string(text.get()) : std::string();
}

// Returns an empty string on success, or a display text built from `what`, for example "creating
// the offer failed: <GError message>".
std::string promise_error(GstPromise* promise, const char* what) {
    // Inside a change callback the promise has already changed, so the wait returns at once; any
    // outcome other than a reply counts as interrupted.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return std::string(what) + " was interrupted";
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* raw = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
        ErrorPtr error(raw);
        return std::string(what) + " failed: " + (error ? error->message : "unknown error");
    }
    return {};
}

using OnReply = std::function<void(GstPromise*)>;

// A promise whose reply runs `on_reply` on webrtcbin's own thread.
PromisePtr promise_calling(OnReply on_reply) {
    // The callable moves to the heap, and the promise's destroy notify frees it, so it lives
    // exactly as long as the promise.
    return PromisePtr(gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) { (*static_cast<OnReply*>(data))(promise); },
        hand_over(std::make_unique<OnReply>(std::move(on_reply))), destroy_handed_over<OnReply>));
}

}  // namespace

WebRtcPeer::WebRtcPeer(const EventLoopThread& loop, Callbacks callbacks)
    : loop_(loop), callbacks_(std::move(callbacks)) {
    ++live_peers;
}

int WebRtcPeer::live_count() {
    return live_peers.load();
}

WebRtcPeer::~WebRtcPeer() {
    // Posted tasks check a weak handle to alive_ when they run, so resetting it first drops every
    // task still queued or posted while the pipeline winds down.
    alive_.reset();  // nothing posted from here on runs
    // Setting the pipeline to NULL stops its streaming threads before the signal handlers and bus
    // watch that point at this object go away.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (webrtc_) g_signal_handlers_disconnect_by_data(webrtc_.get(), this);
    bus_watch_.reset();
    --live_peers;
}

WebRtcPeer::Poster WebRtcPeer::poster() const {
    // Holds only the loop's address and a weak handle, so a copy stored in a promise callback can
    // outlive the peer; once the peer is gone its tasks do nothing.
    return [loop = &loop_, alive = std::weak_ptr<int>(alive_)](std::function<void()> task) {
        loop->post([alive, task = std::move(task)] {
            // The liveness check happens on the loop thread when the task runs, not when it is
            // posted.
            if (alive.lock()) task();
        });
    };
}

void WebRtcPeer::post_if_alive(std::function<void()> task) {
    poster()(std::move(task));
}

Result<void> WebRtcPeer::build(const std::string& launch,
                               const std::vector<IceServer>& ice_servers) {
    GError* raw = nullptr;
    // gst_parse_launch can return an element and also set a recoverable error; both cases are
    // treated as failure here.
    GstElement* element = gst_parse_launch(launch.c_str(), &raw);
    ErrorPtr error(raw);
    if (!element || error) {
        if (element) gst_object_unref(element);
        return kovala_framework::fail(std::string("could not build the media pipeline: ") +
                                      (error ? error->message : "unknown error"));
    }
    if (!GST_IS_PIPELINE(element)) {
        // A one-element description parses to the bare element; give it a pipeline.
        GstElement* pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), element);
        element = pipeline;
    }
    // ref_sink claims the floating reference, so pipeline_ becomes the sole owner.
    pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(element)));
    // The lookup returns a new reference, which webrtc_ owns; the launch text must name the
    // webrtcbin "webrtc".
    webrtc_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "webrtc"));
    if (!webrtc_) return kovala_framework::fail("the media pipeline has no peer connection");
    apply_ice_servers(ice_servers);

    g_signal_connect(webrtc_.get(), "on-ice-candidate", G_CALLBACK(&WebRtcPeer::on_ice_candidate),
                     this);
    g_signal_connect(webrtc_.get(), "notify::connection-state",
                     G_CALLBACK(&WebRtcPeer::on_state_notify), this);
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
    bus_watch_.reset(gst_bus_create_watch(bus.get()));
    g_source_set_callback(bus_watch_.get(), G_SOURCE_FUNC(&WebRtcPeer::on_bus_message), this,
                          nullptr);
    // Attaching the watch to the loop's context makes on_bus_message run on the loop thread, so it
    // calls the callbacks without posting.
    g_source_attach(bus_watch_.get(), loop_.context());
    return {};
}

Result<void> WebRtcPeer::start() {
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return kovala_framework::fail("could not start the media pipeline");
    }
    return {};
}

void WebRtcPeer::apply_ice_servers(const std::vector<IceServer>& servers) {
    // webrtcbin has a single stun-server property, so only the first STUN URL across all servers
    // is used; TURN URLs are all added.
    bool stun_set = false;
    for (const auto& server : servers) {
        for (const auto& url : server.urls) {
            const auto colon = url.find(':');
            // URLs without a scheme are skipped, and so are schemes other than stun, stuns, turn
            // and turns.
            if (colon == std::string::npos) continue;
            const std::string scheme = url.substr(0, colon);
            std::string address = url.substr(colon + 1);
            while (!address.empty() && address.front() == '/') address.erase(0, 1);
            if ((scheme == "stun" || scheme == "stuns") && !stun_set) {
                g_object_set(webrtc_.get(), "stun-server", (scheme + "://" + address).c_str(),
                             nullptr);
                stun_set = true;
            } else if (scheme == "turn" || scheme == "turns") {
                // The credentials are percent-escaped so that a ':' or '@' in them cannot split
                // the URI; for example "a:b" becomes "a%3Ab".
                GCharPtr user(g_uri_escape_string(server.username.c_str(), nullptr, FALSE));
                GCharPtr pass(g_uri_escape_string(server.credential.c_str(), nullptr, FALSE));
                const std::string turn =
                    scheme + "://" + user.get() + ":" + pass.get() + "@" + address;
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc_.get(), "add-turn-server", turn.c_str(), &added);
            }
        }
    }
}

void WebRtcPeer::on_ice_candidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<WebRtcPeer*>(data);
    // The candidate is copied now because the signal's string is only valid during the call.
    std::string text = candidate ? candidate : "";
    self->post_if_alive([self, mline, text] {
        // An empty candidate is dropped here, on the loop thread, rather than forwarded.
        if (text.empty()) return;
        // local_sdp_ is read on the loop thread, where set_local_description writes it; the m-line
        // index is mapped to the mid the remote side expects.
        const auto mid = mid_of_mline(self->local_sdp_, mline);
        if (self->callbacks_.on_local_candidate) {
            self->callbacks_.on_local_candidate(candidate_init_json(text, mline, mid));
        }
    });
}

void WebRtcPeer::on_state_notify(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebRtcPeer*>(data);
    GstWebRTCPeerConnectionState state{};
    // The state is read on the notifying thread, and its value is what gets posted, not the
    // object.
    g_object_get(webrtc, "connection-state", &state, nullptr);
    self->post_if_alive([self, state] {
        if (self->callbacks_.on_connection_state) self->callbacks_.on_connection_state(state);
    });
}

gboolean WebRtcPeer::on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<WebRtcPeer*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        ErrorPtr error(raw);
        if (self->callbacks_.on_error) {
            self->callbacks_.on_error(std::string("media pipeline error: ") +
                                      (error ? error->message : "unknown error"));
        }
    }
    // Returning CONTINUE keeps the watch installed for later messages.
    return G_SOURCE_CONTINUE;
}

GstWebRTCPeerConnectionState WebRtcPeer::connection_state() const {
    // With no webrtcbin yet (before build), the state reads as NEW.
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    if (webrtc_) g_object_get(webrtc_.get(), "connection-state", &state, nullptr);
    return state;
}

void WebRtcPeer::create_offer(SdpDone done) {
    create_description("create-offer", std::move(done));
}

void WebRtcPeer::create_answer(SdpDone done) {
    create_description("create-answer", std::move(done));
}

void WebRtcPeer::create_description(const char* signal, SdpDone done) {
    // The flag picks both the error wording and the reply field to read, "offer" or "answer".
    const bool offer = std::string(signal) == "create-offer";
    const PromisePtr promise =
        promise_calling([post = poster(), offer, done = std::move(done)](GstPromise* promise) {
            Result<std::string> result = kovala_framework::fail("");
            if (auto error =
                    promise_error(promise, offer ? "creating the offer" : "creating the answer");
                !error.empty()) {
                result = kovala_framework::fail(error);
            } else {
                GstWebRTCSessionDescription* raw = nullptr;
                gst_structure_get(gst_promise_get_reply(promise), offer ? "offer" : "answer",
                                  GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw, nullptr);
                SessionDescriptionPtr description(raw);
                if (description)
                    result = sdp_text_of(description.get());
                else
                    result = kovala_framework::fail("the peer connection made no description");
            }
            // `done` runs on the loop thread, and only if the peer still exists.
            post([done, result] { done(result); });
        });
    g_signal_emit_by_name(webrtc_.get(), signal, nullptr, promise.get());
}

void WebRtcPeer::set_local_description(GstWebRTCSDPType type, const std::string& sdp) {
    GstSDPMessage* raw = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &raw);
    // Kept so that later local candidates can be mapped from m-line index to mid.
    local_sdp_ = sdp;
    const SessionDescriptionPtr description(gst_webrtc_session_description_new(type, raw));
    // No promise is passed, so the outcome of applying the description is not reported.
    g_signal_emit_by_name(webrtc_.get(), "set-local-description", description.get(), nullptr);
}

void WebRtcPeer::set_remote_description(GstWebRTCSDPType type, const std::string& sdp, Done done) {
    GstSDPMessage* raw = nullptr;
    // A parse failure is reported through `done` at once, on the calling thread, and no signal is
    // emitted.
    const bool readable = gst_sdp_message_new_from_text(sdp.c_str(), &raw) == GST_SDP_OK;
    SdpMessagePtr message(raw);
    if (!readable || !message) {
        done(kovala_framework::fail("the room server sent an unreadable session description"));
        return;
    }
    remote_sdp_ = sdp;
    const SessionDescriptionPtr description(
        gst_webrtc_session_description_new(type, message.release()));
    const PromisePtr promise =
        promise_calling([this, post = poster(), done = std::move(done)](GstPromise* promise) {
            auto error = promise_error(promise, "applying the remote description");
            post([this, done, error] {
                if (!error.empty()) {
                    done(kovala_framework::fail(error));
                    return;
                }
                // The flag is set before the buffered candidates are replayed, so
                // add_remote_candidate passes them straight to webrtcbin instead of queueing them
                // again.
                remote_set_ = true;
                // Candidates are added in the order they arrived, before `done` reports success.
                for (const auto& candidate : pending_candidates_) add_remote_candidate(candidate);
                pending_candidates_.clear();
                done({});
            });
        });
    g_signal_emit_by_name(webrtc_.get(), "set-remote-description", description.get(),
                          promise.get());
}

void WebRtcPeer::add_remote_candidate(const RemoteCandidate& candidate) {
    if (candidate.candidate.empty()) return;  // end of candidates: nothing to add
    // Before the remote description is applied, candidates are buffered and replayed by
    // set_remote_description's completion.
    if (!remote_set_) {
        pending_candidates_.push_back(candidate);
        return;
    }
    std::optional<unsigned> mline = candidate.mline_index;
    // When only a mid is given, it is looked up among the m-lines of the stored remote SDP.
    if (!mline && candidate.mid) mline = mline_of_mid(remote_sdp_, *candidate.mid);
    if (!mline) mline = 0;  // bundled: everything travels on the first transport
    std::string text = candidate.candidate;
    // rfind with position 0 tests for a prefix; a bare "1 1 udp ..." becomes "candidate:1 1 udp
    // ...", while lines starting with "candidate:" or "a=" are passed unchanged.
    if (text.rfind("candidate:", 0) != 0 && text.rfind("a=", 0) != 0) text = "candidate:" + text;
    g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", *mline, text.c_str());
}

}  // namespace kovala_desktop_lib::room::livekit
