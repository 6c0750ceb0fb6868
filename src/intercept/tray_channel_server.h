// The program's end of the tray channel: a QLocalServer on the user's private
// socket, standing in for the hidden tray window's messages.
//
// Every connection is checked for the peer's user id, its bytes are split
// into frames, and each request goes to the handler registered for its
// message number. A handler answers through the Reply it is given, at once or
// later (an intercept request is answered once its dialog is shown). A
// malformed or oversized frame, a message number without handler, a peer of
// another user, or a frame left unfinished for 10 s closes that one
// connection.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "intercept/tray_channel_protocol.h"

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace fm {

class TrayChannelServer : public QObject {
    Q_OBJECT
  public:
    // Sends the one reply frame of a request. Copyable; only the first call
    // sends. Calling it after the sender went away does nothing.
    class Reply {
      public:
        Reply(QLocalSocket* socket, std::uint32_t message);
        void operator()(const std::string& payload = std::string()) const;

      private:
        QPointer<QLocalSocket> socket_;
        std::uint32_t message_;
        std::shared_ptr<bool> sent_;
    };
    using Handler = std::function<void(const std::string& payload, const Reply& reply)>;

    enum class ListenResult {
        Listening,       // this process serves the socket now
        AlreadyRunning,  // another live instance serves it
        Failed,          // see errorString()
    };

    explicit TrayChannelServer(QObject* parent = nullptr);
    ~TrayChannelServer() override;

    // Creates the socket's directory (0700), removes a stale socket left by a
    // program that died, and listens. A socket that still answers belongs to a
    // running instance and is left alone.
    ListenResult listen(const std::string& socketPath = trayChannelSocketPath());
    void close();
    bool isListening() const;
    QString errorString() const { return error_; }
    std::string socketPath() const { return path_; }

    void registerHandler(TrayMessage message, Handler handler);

    // The user id a peer must have; the process's own by default. Tests change
    // it to see a foreign peer refused.
    void setAllowedUid(uid_t uid) { allowedUid_ = uid; }

    // How long a connection may stay silent in the middle of a frame before it
    // is dropped (10 s); tests shorten it.
    void setFrameTimeout(std::chrono::milliseconds timeout) { frameTimeout_ = timeout; }

  signals:
    // A connection was closed by us: refused peer, bad frame or unknown number.
    void connectionRefused(const QString& reason);

  private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void refuse(QLocalSocket* socket, const QString& reason);

    QLocalServer* server_;
    std::map<std::uint32_t, Handler> handlers_;
    // Each open connection: the bytes received so far, and the timer that
    // drops it when a frame stays unfinished.
    struct Connection {
        TrayFrameDecoder decoder;
        QTimer* unfinished = nullptr;  // a child of the socket
    };
    std::map<QLocalSocket*, Connection> connections_;
    std::chrono::milliseconds frameTimeout_{10000};
    std::string path_;
    QString error_;
    uid_t allowedUid_;
};

}  // namespace fm
