#pragma once
// A plain-HTTP update server on 127.0.0.1 for tests, living on the thread's Qt event loop.
// Besides fixed answers it can misbehave the way real servers do: trickle its body, fall
// silent, announce a huge length, or send without end. It writes only as fast as the client
// reads, so its own memory stays flat however much it sends.
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updater_test {

class LocalHttpServer {
  public:
    struct Response {
        Response(int status_code = 200, std::string body_text = "", std::string location_url = "")
            : status(status_code), body(std::move(body_text)), location(std::move(location_url)) {}
        int status = 200;
        std::string body;
        std::string location;
        // The Content-Length header: the body's size unless set; none for an endless body.
        std::optional<std::uint64_t> announced_length;
        bool endless = false;  // after the body, pseudo-random bytes until the client leaves
        // One byte of the body per this many milliseconds; with `endless`, the trickle goes on
        // after the body until the client leaves.
        int trickle_ms = 0;
        bool silent_after_body = false;  // keeps the connection open without another byte
        std::string file;                // streams this file as the body instead
    };

    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { read_request(socket); });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                                 [this, socket] { pump(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // The stream may be mid-way through one of its own handlers (a write can
                    // report the disconnection at once), so it is retired, not destroyed.
                    if (const auto it = streams_.find(socket); it != streams_.end()) {
                        if (it->second.trickle) it->second.trickle->stop();
                        retired_.push_back(std::move(it->second));
                        streams_.erase(it);
                    }
                    socket->deleteLater();
                });
            }
        });
    }
    // The server's sockets outlive the streams below and report their disconnection while
    // they are destroyed, so they are silenced first.
    ~LocalHttpServer() {
        for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) socket->disconnect();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    void serve(const std::string& path, Response response) { routes_[path] = std::move(response); }

  private:
    struct Stream {
        Response response;
        std::size_t sent = 0;  // of the body
        std::uint32_t random = 1;
        std::unique_ptr<QFile> file;
        std::unique_ptr<QTimer> trickle;
        QByteArray request;
    };
    static constexpr qint64 kChunk = 64 * 1024;
    static constexpr qint64 kQueued = 256 * 1024;  // written ahead of the client, at most

    void read_request(QTcpSocket* socket) {
        auto& stream = streams_[socket];
        if (stream.request.contains("\r\n\r\n")) return;  // answered already
        stream.request += socket->readAll();
        if (!stream.request.contains("\r\n\r\n")) return;
        const auto path = stream.request.split(' ').value(1).toStdString();
        const auto it = routes_.find(path);
        stream.response = it != routes_.end() ? it->second : Response{404, "missing"};
        const Response& response = stream.response;
        if (!response.file.empty()) {
            stream.file = std::make_unique<QFile>(QString::fromStdString(response.file));
            stream.file->open(QIODevice::ReadOnly);
        }

        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\n";
        if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
        std::optional<std::uint64_t> length = response.announced_length;
        if (!length && !response.endless) {
            length = stream.file ? static_cast<std::uint64_t>(stream.file->size())
                                 : response.body.size();
        }
        if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(QByteArray::fromStdString(head));
        if (response.trickle_ms > 0) {
            stream.trickle = std::make_unique<QTimer>();
            QObject::connect(stream.trickle.get(), &QTimer::timeout, socket, [this, socket] {
                const auto it = streams_.find(socket);
                if (it == streams_.end()) return;
                auto& s = it->second;
                if (s.sent < s.response.body.size()) {
                    socket->write(QByteArray(1, s.response.body[s.sent++]));
                } else if (s.response.endless) {
                    socket->write(QByteArray(1, ' '));
                }
            });
            stream.trickle->start(response.trickle_ms);
            return;
        }
        pump(socket);
    }

    // Writes the next pieces while the client keeps up.
    void pump(QTcpSocket* socket) {
        const auto it = streams_.find(socket);
        if (it == streams_.end() || it->second.trickle) return;
        auto& stream = it->second;
        while (socket->bytesToWrite() < kQueued) {
            QByteArray piece;
            if (stream.file) {
                piece = stream.file->read(kChunk);
            } else if (stream.sent < stream.response.body.size()) {
                piece = QByteArray::fromStdString(
                    stream.response.body.substr(stream.sent, static_cast<std::size_t>(kChunk)));
                stream.sent += static_cast<std::size_t>(piece.size());
            } else if (stream.response.endless) {
                piece.resize(kChunk);
                for (auto& c : piece) {
                    c = static_cast<char>(
                        (stream.random = stream.random * 1664525u + 1013904223u) >> 24);
                }
            }
            if (piece.isEmpty()) {
                // Closing waits for what is still queued.
                if (!stream.response.silent_after_body) socket->disconnectFromHost();
                return;
            }
            socket->write(piece);
        }
    }

    QTcpServer server_;
    std::map<std::string, Response> routes_;
    std::map<QTcpSocket*, Stream> streams_;
    std::vector<Stream> retired_;
};

}  // namespace updater_test
