/*
 * Runs one room connection on the loop thread as a state machine driven by signal messages and
 * timers. connect opens the SignalConnection and finishes on the join response. publish moves one
 * track through AwaitingTrack, AwaitingAnswer, AwaitingMedia and Done, and publish_timer_ guards
 * each waiting stage. Server offers feed a receive-only SubscriberPeer, and trickle messages route
 * candidates to the matching peer. Callbacks hold weak_ptrs, so anything arriving after the
 * session is gone does nothing. broken_ records the first ending reason, and pending done
 * callbacks are taken with std::exchange so each runs at most once.
 */
#include "room/livekit/room_session.h"

#include <random>
#include <utility>

#include "room/livekit/signal_messages.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rounds up to whole seconds: 1500 ms becomes (1500 + 999) / 1000 = 2, giving "2 s".
std::string seconds_text(std::chrono::milliseconds limit) {
    return std::to_string((limit.count() + 999) / 1000) + " s";
}

// "TR_" plus 12 hex digits. The same cid travels in the AddTrack request, is matched in
// track_published, and is written into the offer SDP.
std::string new_track_cid() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string cid = "TR_";
    for (int i = 0; i < 12; ++i) cid.push_back(kHex[random() % 16]);
    return cid;
}

}  // namespace

RoomSession::RoomSession(const EventLoopThread& loop, SessionLimits limits)
    : loop_(loop), limits_(limits) {}

// Stops the video source from pushing frames through a sink that belongs to a session being
// destroyed.
RoomSession::~RoomSession() {
    if (source_) source_->clear_sink();
}

void RoomSession::send(const ::livekit::SignalRequest& request) {
    if (signal_) signal_->send(encode_request(request));
}

// done is settled once: by on_join on success, or by fail_connect (from the timer, a failed open
// or a lost connection), or by leave.
void RoomSession::connect(const std::string& signal_url, std::function<void(Result<void>)> done) {
    connect_done_ = std::move(done);
    std::weak_ptr<RoomSession> weak = weak_from_this();
    signal_ = std::make_unique<SignalConnection>(
        [weak](std::string bytes) {
            if (auto self = weak.lock()) self->on_message(bytes);
        },
        [weak](std::string reason) {
            if (auto self = weak.lock()) self->on_socket_closed(reason);
        });
    // When the socket opened but no join arrived, the server is said not to have answered. When
    // the socket never opened, the server is said to be unreachable.
    connect_timer_ = loop_.schedule(limits_.join, [weak, limit = limits_.join] {
        if (auto self = weak.lock()) {
            self->fail_connect(
                self->signal_ && self->signal_->is_open()
                    ? "the room server did not answer the join within " + seconds_text(limit)
                    : "could not reach the room server within " + seconds_text(limit));
        }
    });
    signal_->open(signal_url, [weak](Result<void> opened) {
        auto self = weak.lock();
        if (!self) return;
        // leave_done_ set here means leave() ran during the handshake and left the closing to this
        // callback.
        if (self->leave_done_) {
            // A leave came during the handshake (see leave()): it goes out now, if it can.
            if (opened) self->send(leave_request());
            self->close_signal();
            return;
        }
        if (opened) return;  // the join response finishes a successful connect
        self->fail_connect(opened.error());
    });
}

void RoomSession::fail_connect(const std::string& text) {
    connect_timer_.reset();
    // broken_ makes later publish calls fail at once with the same text.
    broken_ = text;
    if (signal_) signal_->close();
    if (auto done = std::exchange(connect_done_, nullptr)) done(kovala_framework::fail(text));
}

void RoomSession::on_message(const std::string& bytes) {
    if (leave_done_) return;  // leaving: nothing the server says changes that
    auto decoded = decode_response(bytes);
    if (!decoded) return;  // a message we can't read changes nothing
    const auto& response = decoded.value();
    using Kind = ::livekit::SignalResponse::MessageCase;
    switch (response.message_case()) {
        case Kind::kJoin:
            on_join(response);
            break;
        case Kind::kTrackPublished:
            on_track_published(response);
            break;
        case Kind::kAnswer:
            on_answer(response.answer().sdp());
            break;
        case Kind::kOffer:
            on_server_offer(response.offer().sdp());
            break;
        case Kind::kTrickle:
            on_trickle(response);
            break;
        // Both pong kinds refresh last_pong_. Only pong_resp carries the ping's timestamp: sent at
        // 1000 ms and read at 1080 ms gives rtt_ms_ = 80.
        case Kind::kPong:
        case Kind::kPongResp:
            if (response.has_pong_resp()) {
                rtt_ms_ = now_ms() - response.pong_resp().last_ping_timestamp();
            }
            last_pong_ = std::chrono::steady_clock::now();
            break;
        // A server leave is handled like a lost connection: pending connect and publish fail, and
        // the lost hook fires for a joined session.
        case Kind::kLeave:
            connection_lost("the room server ended the session");
            break;
        default:
            break;
    }
}

void RoomSession::on_join(const ::livekit::SignalResponse& response) {
    // Repeated join responses are ignored, so ICE servers are not appended twice and done runs
    // only once.
    if (joined_) return;
    joined_ = true;
    connect_timer_.reset();
    const auto& join = response.join();
    for (const auto& server : join.ice_servers()) {
        ice_servers_.push_back(IceServer{
            {server.urls().begin(), server.urls().end()}, server.username(), server.credential()});
    }
    start_pings(join.ping_interval(), join.ping_timeout());
    if (auto done = std::exchange(connect_done_, nullptr)) done({});
}

void RoomSession::start_pings(int interval_s, int timeout_s) {
    if (interval_s <= 0) return;
    // A missing timeout defaults to twice the interval: interval 10, timeout 0 gives 20 s. An
    // interval of zero or less turns pings off entirely.
    const auto timeout = std::chrono::seconds(timeout_s > 0 ? timeout_s : 2 * interval_s);
    last_pong_ = std::chrono::steady_clock::now();
    std::weak_ptr<RoomSession> weak = weak_from_this();
    ping_timer_ = loop_.repeat(std::chrono::seconds(interval_s), [weak, timeout] {
        auto self = weak.lock();
        if (!self || self->broken_) return;
        // Silence is checked before each ping is sent, so a server that stops answering ends the
        // session at the first tick past the timeout.
        if (std::chrono::steady_clock::now() - self->last_pong_ > timeout) {
            self->connection_lost("the room server stopped answering pings");
            return;
        }
        const auto now = now_ms();
        self->send(ping_request(now));
        self->send(ping_req_request(now, self->rtt_ms_));
    });
}

void RoomSession::publish(std::shared_ptr<NativeVideoSource> source, const std::string& name,
                          TrackSource track_source,
                          std::function<void(Result<TrackPublication>)> done) {
    // publish_step_ never returns to None. After one publish finishes or fails, it stays Done, so
    // any later publish in this session gets the next failure too.
    if (broken_) {
        done(kovala_framework::fail(*broken_));
        return;
    }
    if (publish_step_ != PublishStep::None) {
        done(kovala_framework::fail("a track is already being published in this room"));
        return;
    }
    publish_done_ = std::move(done);
    source_ = std::move(source);
    track_name_ = name;
    cid_ = new_track_cid();
    const auto resolution = source_->resolution();
    publish_step_ = PublishStep::AwaitingTrack;
    // The timer is armed before the request goes out, so an AddTrack request that gets no answer
    // still ends in failure.
    arm_publish_timer(limits_.track_published, "the room server did not confirm the track within " +
                                                   seconds_text(limits_.track_published));
    send(add_track_request(cid_, name, resolution.width, resolution.height,
                           wire_track_source(track_source)));
}

void RoomSession::arm_publish_timer(std::chrono::milliseconds limit, std::string text) {
    std::weak_ptr<RoomSession> weak = weak_from_this();
    publish_timer_ = loop_.schedule(limit, [weak, text] {
        if (auto self = weak.lock()) {
            self->fail_publish(text);
        }
    });
}

void RoomSession::fail_publish(const std::string& text) {
    publish_timer_.reset();
    // Ignored when nothing is pending or it has already ended, so a late timer or a second error
    // reports nothing more. The timer is dropped first in every case.
    if (publish_step_ == PublishStep::Done || publish_step_ == PublishStep::None) return;
    publish_step_ = PublishStep::Done;
    if (source_) source_->clear_sink();
    publisher_.reset();
    if (auto done = std::exchange(publish_done_, nullptr)) done(kovala_framework::fail(text));
}

void RoomSession::on_track_published(const ::livekit::SignalResponse& response) {
    const auto& published = response.track_published();
    // Confirmations for another cid, or ones arriving outside AwaitingTrack, are ignored.
    if (publish_step_ != PublishStep::AwaitingTrack || published.cid() != cid_) return;
    publication_ = TrackPublication{published.track().sid(), published.track().name()};
    // When the server returns no name, the requested name is used.
    if (publication_.name.empty()) publication_.name = track_name_;

    std::weak_ptr<RoomSession> weak = weak_from_this();
    WebRtcPeer::Callbacks callbacks;
    callbacks.on_local_candidate = [weak](std::string candidate) {
        if (auto self = weak.lock()) self->send(trickle_request(candidate, ::livekit::PUBLISHER));
    };
    callbacks.on_connection_state = [weak](GstWebRTCPeerConnectionState state) {
        if (auto self = weak.lock()) self->on_publisher_state(state);
    };
    callbacks.on_error = [weak](std::string text) {
        if (auto self = weak.lock()) self->fail_publish(text);
    };
    publisher_ = std::make_unique<PublisherPeer>(loop_, std::move(callbacks));
    if (auto started = publisher_->start(ice_servers_); !started) {
        fail_publish(started.error());
        return;
    }
    publish_step_ = PublishStep::AwaitingAnswer;
    arm_publish_timer(limits_.answer, "the room server did not answer the publish offer within " +
                                          seconds_text(limits_.answer));
    publisher_->create_offer([weak](Result<std::string> offer) {
        auto self = weak.lock();
        // An offer finishing after a failure, a leave or a stage change is dropped.
        if (!self || !self->publisher_ || self->publish_step_ != PublishStep::AwaitingAnswer)
            return;
        if (!offer) {
            self->fail_publish(offer.error());
            return;
        }
        // The server pairs the media with the AddTrackRequest through the track id.
        const std::string sdp = with_video_track_id(offer.value(), "kovala-screen", self->cid_);
        // The local description uses the rewritten SDP, so what the server receives matches what
        // the peer holds.
        self->publisher_->set_local_description(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        self->send(offer_request(sdp));
    });
}

void RoomSession::on_answer(const std::string& sdp) {
    // Answers arriving outside AwaitingAnswer, or with no publisher, are ignored.
    if (!publisher_ || publish_step_ != PublishStep::AwaitingAnswer) return;
    publish_step_ = PublishStep::AwaitingMedia;
    arm_publish_timer(limits_.ice,
                      "the media connection to the room server was not established "
                      "within " +
                          seconds_text(limits_.ice));
    std::weak_ptr<RoomSession> weak = weak_from_this();
    publisher_->set_remote_description(GST_WEBRTC_SDP_TYPE_ANSWER, sdp, [weak](Result<void> set) {
        auto self = weak.lock();
        if (!self) return;
        if (!set) {
            self->fail_publish(set.error());
            return;
        }
        // The connection may have reached a state before this callback ran, so the current state
        // is checked here as well as in later state reports.
        if (self->publisher_) self->on_publisher_state(self->publisher_->connection_state());
    });
}

// Once publishing is Done, a FAILED state means the live media connection is gone and the whole
// session is lost. Before that, only the AwaitingMedia stage reacts.
void RoomSession::on_publisher_state(GstWebRTCPeerConnectionState state) {
    if (publish_step_ == PublishStep::Done && publisher_ &&
        state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
        connection_lost("the media connection to the room server failed");
        return;
    }
    if (publish_step_ != PublishStep::AwaitingMedia) return;
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
        fail_publish("the media connection to the room server failed");
        return;
    }
    if (state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) return;
    publish_timer_.reset();
    publish_step_ = PublishStep::Done;
    // Frames flow only after the media connection is up. The feed is captured by shared_ptr, so
    // the sink keeps it alive on its own.
    source_->set_sink([feed = publisher_->feed()](const VideoFrame& frame) { feed->push(frame); });
    if (auto done = std::exchange(publish_done_, nullptr)) done(publication_);
}

void RoomSession::on_server_offer(const std::string& sdp) {
    std::weak_ptr<RoomSession> weak = weak_from_this();
    // The subscriber is created on the first server offer and reused for every later one.
    if (!subscriber_) {
        WebRtcPeer::Callbacks callbacks;
        callbacks.on_local_candidate = [weak](std::string candidate) {
            if (auto self = weak.lock()) {
                self->send(trickle_request(candidate, ::livekit::SUBSCRIBER));
            }
        };
        subscriber_ = std::make_unique<SubscriberPeer>(loop_, std::move(callbacks));
        if (!subscriber_->start(ice_servers_)) {
            subscriber_.reset();
            return;  // nothing is consumed from it; publishing goes on without it
        }
    }
    subscriber_->set_remote_description(GST_WEBRTC_SDP_TYPE_OFFER, sdp, [weak](Result<void> set) {
        auto self = weak.lock();
        // Failures on the receive side are dropped silently, since nothing is read from it.
        if (!self || !set || !self->subscriber_) return;
        self->subscriber_->create_answer([weak](Result<std::string> answer) {
            auto self = weak.lock();
            if (!self || !answer || !self->subscriber_) return;
            self->subscriber_->set_local_description(GST_WEBRTC_SDP_TYPE_ANSWER, answer.value());
            self->send(answer_request(answer.value()));
        });
    });
}

void RoomSession::on_trickle(const ::livekit::SignalResponse& response) {
    const auto& trickle = response.trickle();
    auto candidate = parse_candidate_init(trickle.candidateinit());
    if (!candidate) return;
    // Any target other than SUBSCRIBER goes to the publisher. The candidate is dropped when that
    // peer does not exist.
    WebRtcPeer* peer = trickle.target() == ::livekit::SUBSCRIBER
                           ? static_cast<WebRtcPeer*>(subscriber_.get())
                           : static_cast<WebRtcPeer*>(publisher_.get());
    if (peer) peer->add_remote_candidate(candidate.value());
}

void RoomSession::connection_lost(const std::string& text) {
    // Only the first loss acts. The connect fails before the publish, so each caller gets this
    // text.
    if (broken_) return;
    broken_ = text;
    ping_timer_.reset();
    if (signal_) signal_->close();
    if (connect_done_) fail_connect(text);
    fail_publish(text);
    if (source_) source_->clear_sink();
    // lost_ remembers the loss, so a hook registered later runs at once. A session that never
    // joined, or is leaving, fires no hook.
    if (joined_ && !leave_done_) {
        lost_ = true;
        if (auto lost = std::exchange(lost_hook_, nullptr)) lost();
    }
}

void RoomSession::on_lost(std::function<void()> lost) {
    if (leave_done_) return;
    // A new hook replaces any earlier one that has not yet run.
    if (lost_) {
        lost();
        return;
    }
    lost_hook_ = std::move(lost);
}

// During a leave, the socket closing completes it; at any other time, it means the connection was
// lost.
void RoomSession::on_socket_closed(const std::string& reason) {
    if (leave_done_) {
        finish_leave();
        return;
    }
    connection_lost(reason);
}

void RoomSession::leave(std::function<void()> done) {
    leave_done_ = std::move(done);
    lost_hook_ = nullptr;
    if (signal_ && signal_->is_open()) send(leave_request());
    const std::string closed = "the room was closed";
    // An earlier reason, such as a lost connection, is kept.
    if (!broken_) broken_ = closed;
    ping_timer_.reset();
    connect_timer_.reset();
    if (auto connect = std::exchange(connect_done_, nullptr))
        connect(kovala_framework::fail(closed));
    fail_publish(closed);
    if (source_) source_->clear_sink();
    publisher_.reset();
    subscriber_.reset();
    // Once the handshake request is out, the server may have taken the join while its answer
    // is still on the way; cutting the handshake short would leave it a participant that never
    // says goodbye. The handshake's end sends the leave (see connect()), or the close limit
    // gives up on it. Before the request is out (name lookup, TCP, TLS) nothing can have
    // joined, so the attempt is dropped at once.
    const bool handshake_answer_due = signal_ && signal_->awaits_handshake_answer();
    // close_timer_ bounds the wait for the socket to close or the attempt to return; when it
    // fires, finish_leave runs.
    if (signal_ && (signal_->is_open() || signal_->attempt_in_flight())) {
        std::weak_ptr<RoomSession> weak = weak_from_this();
        close_timer_ = loop_.schedule(limits_.close, [weak] {
            if (auto self = weak.lock()) {
                self->finish_leave();
            }
        });
    }
    if (handshake_answer_due) return;
    close_signal();
}

void RoomSession::close_signal() {
    // With no open socket, there is nothing to wait for, so the leave ends now.
    if (!signal_ || !signal_->is_open()) {
        finish_leave();
        return;
    }
    signal_->close();  // on_socket_closed finishes the leave, or the close limit does
}

// Ends the leave by dropping the signal connection and running done once. Later calls find done
// already taken.
void RoomSession::finish_leave() {
    // An attempt still in flight, even a given-up one, holds its socket until it comes back on
    // this loop: the leave ends then (on_socket_closed), not with the loop stopped under it.
    if (signal_ && signal_->attempt_in_flight()) {
        signal_->close();
        return;
    }
    close_timer_.reset();
    signal_.reset();
    if (auto done = std::exchange(leave_done_, nullptr)) done();
}

}  // namespace kovala_desktop_lib::room::livekit
