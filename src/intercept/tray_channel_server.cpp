#include "intercept/tray_channel_server.h"

#include <unistd.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "intercept/tray_channel_client.h"

namespace fm {
TrayChannelServer::Reply::Reply(QLocalSocket* socket, std::uint32_t message)
    : socket_(socket), message_(message), sent_(std::make_shared<bool>(false)) {}

void TrayChannelServer::Reply::operator()(const std::string& payload) const {
    if (*sent_)
        return;
    *sent_ = true;
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState)
        return;
    std::string frame;
    try {
        frame = encodeTrayFrame(message_, payload);
    } catch (const std::length_error&) {
        // Our own replies are short; an oversize one would be refused by the
        // sender anyway, so it ends the connection instead of going out.
        socket_->abort();
        return;
    }
    socket_->write(frame.data(), static_cast<qint64>(frame.size()));
    socket_->flush();
}

TrayChannelServer::TrayChannelServer(QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), allowedUid_(::geteuid()) {
    connect(server_, &QLocalServer::newConnection, this, &TrayChannelServer::onNewConnection);
}

TrayChannelServer::~TrayChannelServer() {
    close();
}

TrayChannelServer::ListenResult TrayChannelServer::listen(const std::string& socketPath) {
    close();
    path_ = socketPath;
    error_.clear();
    const std::string dir = QFileInfo(QString::fromStdString(socketPath)).path().toStdString();
    std::string why;
    if (!ensurePrivateDirectory(dir, &why)) {
        error_ = QString::fromStdString(why);
        return ListenResult::Failed;
    }
    if (QFileInfo::exists(QString::fromStdString(socketPath)) ||
        QFileInfo(QString::fromStdString(socketPath)).isSymLink()) {
        // A socket that accepts a connection has a live owner; one that refuses
        // was left behind by a program that ended without cleaning up.
        try {
            TrayChannelClient probe;
            probe.connect(socketPath);
            return ListenResult::AlreadyRunning;
        } catch (const TrayChannelError&) {
            QLocalServer::removeServer(QString::fromStdString(socketPath));
        }
    }
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(socketPath))) {
        error_ = server_->errorString();
        return ListenResult::Failed;
    }
    return ListenResult::Listening;
}

void TrayChannelServer::close() {
    if (server_->isListening())
        server_->close();  // also removes the socket file
}

bool TrayChannelServer::isListening() const {
    return server_->isListening();
}

void TrayChannelServer::registerHandler(TrayMessage message, Handler handler) {
    handlers_[static_cast<std::uint32_t>(message)] = std::move(handler);
}

void TrayChannelServer::refuse(QLocalSocket* socket, const QString& reason) {
    socket->abort();
    emit connectionRefused(reason);
}

void TrayChannelServer::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto uid = socketPeerUid(static_cast<int>(socket->socketDescriptor()));
        if (!uid || *uid != allowedUid_) {
            refuse(socket, QStringLiteral("peer of another user"));
            socket->deleteLater();
            continue;
        }
        auto* unfinished = new QTimer(socket);
        unfinished->setSingleShot(true);
        connect(unfinished, &QTimer::timeout, this,
                [this, socket] { refuse(socket, QStringLiteral("frame left unfinished")); });
        connections_.emplace(socket, Connection{TrayFrameDecoder(), unfinished});
        connect(socket, &QObject::destroyed, this, [this, socket] { connections_.erase(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Bytes may have arrived with the connection itself.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void TrayChannelServer::onReadyRead(QLocalSocket* rawSocket) {
    QPointer<QLocalSocket> socket(rawSocket);
    auto state = connections_.find(rawSocket);
    if (state == connections_.end())
        return;
    const QByteArray bytes = rawSocket->readAll();
    state->second.decoder.feed(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    TrayFrame frame;
    for (;;) {
        // A handler may run a nested event loop in which the sender disconnects.
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            return;
        // Looked up afresh: a nested event loop may have ended the connection.
        state = connections_.find(rawSocket);
        if (state == connections_.end())
            return;
        switch (state->second.decoder.next(frame)) {
            case TrayFrameDecoder::Result::NeedMore:
                // A sender that stops in the middle of a frame would hold its
                // connection for ever; silence from here on is timed.
                if (state->second.decoder.buffered() > 0)
                    state->second.unfinished->start(frameTimeout_);
                else
                    state->second.unfinished->stop();
                return;
            case TrayFrameDecoder::Result::Malformed:
                refuse(socket, QStringLiteral("malformed frame"));
                return;
            case TrayFrameDecoder::Result::Frame:
                break;
        }
        auto it = handlers_.find(frame.message);
        const QString number = QStringLiteral("0x%1").arg(frame.message, 4, 16, QLatin1Char('0'));
        if (it == handlers_.end()) {
            refuse(socket, QStringLiteral("unknown request ") + number);
            return;
        }
        if (!isWellFormedTrayRequest(frame)) {
            refuse(socket, QStringLiteral("malformed or oversized request %1 of %2 bytes")
                               .arg(number)
                               .arg(frame.payload.size()));
            return;
        }
        // Copy: the handler may replace itself while it runs.
        Handler handler = it->second;
        handler(frame.payload, Reply(socket, frame.message));
    }
}

}  // namespace fm
