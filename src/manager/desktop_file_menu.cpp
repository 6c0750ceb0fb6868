#include "manager/desktop_file_menu.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace fm::desktop {

std::vector<mimeapps::DesktopEntry> openWithFor(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    std::vector<std::string> types{type.name().toStdString()};
    for (const QString& alias : type.aliases())
        types.push_back(alias.toStdString());
    for (const QString& parent : type.allAncestors())
        types.push_back(parent.toStdString());
    const mimeapps::Associations all = mimeapps::loadAssociations();
    std::vector<mimeapps::DesktopEntry> apps;
    for (const mimeapps::DesktopEntry* e : mimeapps::applicationsFor(types, all.lists, all.entries))
        apps.push_back(*e);
    return apps;
}

bool openWith(const mimeapps::DesktopEntry& app, const QStringList& paths) {
    bool all = true;
    for (const QString& path : paths) {
        const std::vector<std::string> command = mimeapps::commandFor(app, path.toStdString());
        if (command.empty()) {
            all = false;
            continue;
        }
        QStringList args;
        for (std::size_t i = 1; i < command.size(); ++i)
            args << QString::fromStdString(command[i]);
        if (!QProcess::startDetached(QString::fromStdString(command.front()), args))
            all = false;
    }
    return all;
}

bool showInFileManager(const QStringList& paths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || paths.isEmpty())
        return false;
    QStringList uris;
    for (const QString& p : paths)
        uris << QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace fm::desktop
