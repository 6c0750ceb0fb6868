// fm::Notifier on the Linux desktop: the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).
//  - notify sends Notify with the program's name, icon and desktop entry,
//    the actions as key/label pairs, urgency critical for a failure and
//    normal otherwise, and the server's default expiry. It answers false at
//    once when no service is registered, and when the call fails or takes
//    longer than two seconds.
//  - The body is plain text: where the server reads markup in bodies, the
//    characters markup would eat are escaped.
//  - A chosen action (ActionInvoked) runs that notification's callback once;
//    a closed notification (NotificationClosed) is forgotten, and so is every
//    one shown by a notification service that has since gone away.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/notifier.h"

namespace fm {

class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
  public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    bool notify(const Notification& notification,
                std::function<void(const std::string& actionKey)> onAction) override;

    // Notifications whose actions are still awaited; for tests.
    std::size_t pendingCount() const { return pending_.size(); }

  private slots:
    // The message tells who sent the signal: only the server the ids came
    // from is listened to.
    void actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void notificationClosed(uint id, uint reason, const QDBusMessage& message);

  private:
    // Called when the service's owner is not the one the waiting ids came from.
    void serverChanged(const QString& owner);

    std::unordered_map<uint, std::function<void(const std::string&)>> pending_;
    QString serverOwner_;  // unique bus name of the service the ids belong to
    bool bodyMarkup_ = false;
};

}  // namespace fm
