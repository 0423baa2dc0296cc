/*
 * Wraps a libsoup WebSocket client for signaling. open() builds a session and a GET handshake,
 * watches for the request being written, and starts an async connect whose callback gets a heap
 * Attempt rather than this pointer; the destructor clears that Attempt's back pointer so a late
 * callback finds nothing to touch. A successful connect adopts the socket and routes its message
 * and closed signals to the owner's callbacks. close() either starts the closing handshake or
 * cancels an attempt under way, and the end comes back through on_closed.
 */
#include "room/livekit/signal_connection.h"

#include <utility>

#include "room/livekit/signal_url.h"

namespace kovala_desktop_lib::room::livekit {

// The cancellable exists from construction, so close() and the destructor can cancel even before
// open() has run.
SignalConnection::SignalConnection(OnMessage on_message, OnClosed on_closed)
    : on_message_(std::move(on_message)),
      on_closed_(std::move(on_closed)),
      cancellable_(g_cancellable_new()) {}

// Order matters: the attempt loses its back pointer before the cancel, so any callback that still
// arrives returns at once, and handlers bound to this object are cut before the socket is closed,
// so its closed signal can't reach a destroyed object.
SignalConnection::~SignalConnection() {
    if (attempt_) attempt_->connection = nullptr;
    g_cancellable_cancel(cancellable_.get());
    if (handshake_) g_signal_handlers_disconnect_by_data(handshake_.get(), this);
    if (socket_) {
        g_signal_handlers_disconnect_by_data(socket_.get(), this);
        // Only an open socket gets a normal close frame; one already closing or closed is left
        // alone.
        if (soup_websocket_connection_get_state(socket_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
            soup_websocket_connection_close(socket_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        }
    }
}

void SignalConnection::open(const std::string& signal_url, OnOpen on_open) {
    on_open_ = std::move(on_open);
    url_ = signal_url;
    // Created here, on the loop thread, so the session belongs to the loop's context.
    session_.reset(soup_session_new());
    // A timeout of 0 turns off the session's own I/O timeout; how long joining may take is left to
    // the owner's limits.
    soup_session_set_timeout(session_.get(), 0);
    handshake_.reset(soup_message_new("GET", handshake_url(signal_url).c_str()));
    // soup_message_new gives null for an address it can't parse; that failure is reported before
    // open() returns, and the connection counts as closed.
    if (!handshake_) {
        closed_ = true;
        auto done = std::exchange(on_open_, nullptr);
        done(kovala_framework::fail("invalid room server address"));
        return;
    }
    // wrote-headers marks the point after which the server may already have taken the join, which
    // awaits_handshake_answer() reports.
    g_signal_connect(handshake_.get(), "wrote-headers",
                     G_CALLBACK(&SignalConnection::on_request_written), this);
    // attempt_ is only a non-owning view of the Attempt handed to the callback, kept so the
    // destructor can clear its pointer.
    auto attempt = std::make_unique<Attempt>(Attempt{this});
    attempt_ = attempt.get();
    soup_session_websocket_connect_async(
        session_.get(), handshake_.get(), nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable_.get(),
        &SignalConnection::on_connected, hand_over(std::move(attempt)));
}

void SignalConnection::on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    // GIO calls back exactly once per attempt, given up or not.
    const auto attempt = taken_back<Attempt>(data);
    GError* raw_error = nullptr;
    GObjectPtr<SoupWebsocketConnection> socket(
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &raw_error));
    ErrorPtr error(raw_error);
    auto* self = attempt->connection;
    if (!self) return;  // the connection object is gone; the socket goes with `socket`
    // Cleared first so attempt_in_flight() turns false and the destructor no longer reaches the
    // Attempt.
    self->attempt_ = nullptr;
    if (self->closed_) {
        // Given up while under way (close()): nothing opens; a socket that made it anyway is
        // closed politely, and on_closed reports the end either way.
        self->on_open_ = nullptr;
        // The adopted socket's closed signal later reaches report_closed, so the owner hears of
        // the end only once.
        if (socket) {
            self->adopt(socket.release());
            soup_websocket_connection_close(self->socket_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL,
                                            nullptr);
            return;
        }
        self->report_closed("the connection attempt was given up");
        return;
    }
    // on_open_ is taken out before it is called, so it runs only once and
    // awaits_handshake_answer() already reads false inside it.
    auto done = std::exchange(self->on_open_, nullptr);
    if (!socket) {
        // Marked closed without calling on_closed: a failed open is reported only through on_open.
        self->closed_ = true;
        const guint status = soup_message_get_status(self->handshake_.get());
        std::string text;
        // A status of 100 or more means an HTTP answer came back, so the text names it, as in
        // "HTTP 404 Not Found"; below that no answer arrived and the GIO error message is used.
        if (status >= 100) {
            const char* reason = soup_message_get_reason_phrase(self->handshake_.get());
            text = "the room server refused the connection: HTTP " + std::to_string(status) +
                   (reason && *reason ? std::string(" ") + reason : std::string());
        } else {
            text = "could not reach the room server: " +
                   std::string(error ? error->message : "unknown error");
        }
        done(kovala_framework::fail(text));
        return;
    }
    self->adopt(socket.release());
    done({});
}

// Payload limit raised to 4 MiB; a keepalive interval of 0 turns off libsoup's own pings.
void SignalConnection::adopt(SoupWebsocketConnection* socket) {
    socket_.reset(socket);
    // Signaling carries whole SDPs; allow well beyond them.
    soup_websocket_connection_set_max_incoming_payload_size(socket, 4 * 1024 * 1024);
    soup_websocket_connection_set_keepalive_interval(socket, 0);
    g_signal_connect(socket, "message", G_CALLBACK(&SignalConnection::on_message_signal), this);
    g_signal_connect(socket, "closed", G_CALLBACK(&SignalConnection::on_closed_signal), this);
}

// closed_ is set before calling out, so the owner already sees is_closed() true inside the
// callback.
void SignalConnection::report_closed(const std::string& reason) {
    closed_ = true;
    // The owner may drop this object from inside the callback: call a copy.
    const OnClosed closed = on_closed_;
    closed(reason);
}

void SignalConnection::on_request_written(SoupMessage*, gpointer data) {
    static_cast<SignalConnection*>(data)->request_written_ = true;
}

// Text frames are ignored. The payload is copied with its length, so zero bytes inside survive,
// and a null data pointer for an empty payload becomes an empty string.
void SignalConnection::on_message_signal(SoupWebsocketConnection*, gint type, GBytes* message,
                                         gpointer data) {
    if (type != SOUP_WEBSOCKET_DATA_BINARY) return;  // the protocol is binary only
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    static_cast<SignalConnection*>(data)->on_message_(std::string(bytes ? bytes : "", size));
}

// The reason gains the close code and text when present, as in "the room server closed the
// connection (code 1000): bye"; a code of 0 is left out.
void SignalConnection::on_closed_signal(SoupWebsocketConnection* socket, gpointer data) {
    const gushort code = soup_websocket_connection_get_close_code(socket);
    const char* text = soup_websocket_connection_get_close_data(socket);
    std::string reason = "the room server closed the connection";
    if (code != 0) reason += " (code " + std::to_string(code) + ")";
    if (text && *text) reason += std::string(": ") + text;
    static_cast<SignalConnection*>(data)->report_closed(reason);
}

bool SignalConnection::is_open() const {
    return socket_ &&
           soup_websocket_connection_get_state(socket_.get()) == SOUP_WEBSOCKET_STATE_OPEN;
}

// All four must hold: request out, no socket yet, not given up, and the open callback not yet run.
bool SignalConnection::awaits_handshake_answer() const {
    return request_written_ && !socket_ && !closed_ && on_open_ != nullptr;
}

// Returns false instead of queuing when the socket isn't open, so anything sent before open or
// after close is dropped and the caller decides what that means.
bool SignalConnection::send(const std::string& bytes) {
    if (!is_open()) return false;
    soup_websocket_connection_send_binary(socket_.get(), bytes.data(), bytes.size());
    return true;
}

// With an open socket this starts the closing handshake and on_closed follows from its signal.
// With no socket it cancels any attempt and marks the connection closed; a pending attempt's
// callback then reports the end. A socket that exists but is already closing is left as is.
void SignalConnection::close() {
    if (socket_ && is_open()) {
        soup_websocket_connection_close(socket_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    } else if (!socket_) {
        g_cancellable_cancel(cancellable_.get());
        closed_ = true;
    }
}

bool SignalConnection::is_closed() const {
    return closed_;
}

}  // namespace kovala_desktop_lib::room::livekit
