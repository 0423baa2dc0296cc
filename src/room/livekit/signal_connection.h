#pragma once
// The signaling WebSocket: binary messages both ways. Lives on the client's loop thread; every
// call and every callback happens there.
#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/core/result.h"
#include "room/livekit/glib_handles.h"

namespace kovala_desktop_lib::room::livekit {

using kovala_framework::Result;

class SignalConnection {
  public:
    using OnOpen = std::function<void(Result<void>)>;
    using OnMessage = std::function<void(std::string bytes)>;
    using OnClosed = std::function<void(std::string reason)>;

    SignalConnection(OnMessage on_message, OnClosed on_closed);
    ~SignalConnection();
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    // Opens the socket; `on_open` is called once, with a display text on failure (a refused
    // handshake names the server's HTTP status and reason).
    void open(const std::string& signal_url, OnOpen on_open);
    bool is_open() const;
    // The handshake request has been written and its answer not yet seen: the server may have
    // taken the join already. Before the request is out (name lookup, TCP, TLS) it cannot have.
    bool awaits_handshake_answer() const;
    bool send(const std::string& bytes);
    // Starts the closing handshake, or gives up a connection attempt under way; on_closed
    // follows when the socket is down or the attempt has come back.
    void close();
    // The socket's "closed" signal has fired (or it never opened).
    bool is_closed() const;
    // A connection attempt has not come back yet, even one given up. Until it does, it holds
    // its socket, which only the loop running this connection can release.
    bool attempt_in_flight() const { return attempt_ != nullptr; }

  private:
    // What an attempt's callback reaches: the connection, or nothing once it has gone.
    struct Attempt {
        SignalConnection* connection;
    };

    static void on_connected(GObject* source, GAsyncResult* result, gpointer attempt);
    void adopt(SoupWebsocketConnection* socket);
    void report_closed(const std::string& reason);
    static void on_request_written(SoupMessage*, gpointer self);
    static void on_message_signal(SoupWebsocketConnection*, gint type, GBytes* message,
                                  gpointer self);
    static void on_closed_signal(SoupWebsocketConnection*, gpointer self);

    OnMessage on_message_;
    OnClosed on_closed_;
    OnOpen on_open_;
    std::string url_;
    GObjectPtr<SoupSession> session_;
    GObjectPtr<SoupMessage> handshake_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<SoupWebsocketConnection> socket_;
    Attempt* attempt_ = nullptr;  // owned by the attempt's callback
    bool request_written_ = false;
    bool closed_ = false;
};

}  // namespace kovala_desktop_lib::room::livekit
