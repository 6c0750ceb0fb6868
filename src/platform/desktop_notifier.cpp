#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include "platform/qt_strings.h"

namespace fm {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Long enough for a busy desktop, short enough that the UI thread, which
// waits for the id, is not held noticeably when a server hangs.
constexpr int kCallTimeoutMs = 2000;

enum Urgency : uchar { Normal = 1, Critical = 2 };

// Servers that announce "body-markup" read the body as a small XML-like
// markup; a file name such as "R&D <draft>.txt" must reach the user as typed.
QString markupEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Any sender; the slots compare it with the server the ids came from.
    // (Qt's own tracking of the service name's owner can lag behind a
    // restarted server, and then drops the new server's signals.)
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString, QDBusMessage)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint, QDBusMessage)));
}

bool DesktopNotifier::notify(const Notification& notification,
                             std::function<void(const std::string&)> onAction) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    // Asked of the bus daemon, which always answers at once: a call to a
    // name nobody holds would wait for activation or the time-out.
    if (!busInterface || !busInterface->isServiceRegistered(kService))
        return false;
    const QDBusReply<QString> owner = busInterface->serviceOwner(kService);
    if (!owner.isValid())
        return false;
    if (owner.value() != serverOwner_)
        serverChanged(owner.value());

    QStringList actions;
    for (const NotificationAction& a : notification.actions)
        actions << toQ(a.key) << toQ(a.label);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.fetchmoor.Fetchmoor"));
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(uchar(notification.failure ? Critical : Normal)));
    const QString body = toQ(notification.body);

    QDBusMessage call =
        QDBusMessage::createMethodCall(owner.value(), kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Fetchmoor") << uint(0) << QStringLiteral("fetchmoor")
         << toQ(notification.summary) << (bodyMarkup_ ? markupEscaped(body) : body) << actions
         << hints << int(-1);
    const QDBusReply<uint> id = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!id.isValid())
        return false;
    if (onAction && !notification.actions.empty())
        pending_[id.value()] = std::move(onAction);
    return true;
}

void DesktopNotifier::serverChanged(const QString& owner) {
    // Ids are the server's own numbers: a new server may hand out the same
    // ones for other notifications.
    pending_.clear();
    serverOwner_ = owner;
    bodyMarkup_ = false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(owner, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> capabilities =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (capabilities.isValid())
        bodyMarkup_ = capabilities.value().contains(QStringLiteral("body-markup"));
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey,
                                    const QDBusMessage& message) {
    if (message.service() != serverOwner_)
        return;
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // Forgotten before it runs, so a callback that shows another
    // notification, or a repeated signal, cannot run it twice.
    const auto callback = std::move(it->second);
    pending_.erase(it);
    callback(fromQ(actionKey));
}

void DesktopNotifier::notificationClosed(uint id, uint /*reason*/, const QDBusMessage& message) {
    if (message.service() == serverOwner_)
        pending_.erase(id);
}

}  // namespace fm
