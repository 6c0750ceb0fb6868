// Desktop notifications as logic sees them: a summary, a body and the actions
// the user may choose. The desktop's notification service stands behind it
// (platform/desktop_notifier.h); tests use a fake.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fm {

struct NotificationAction {
    std::string key;    // handed back when chosen: "open", "show", "retry"
    std::string label;  // what the user reads: "Open", "Show in Folder", "Retry"
};

struct Notification {
    std::string summary;  // "Download complete" / "Download failed"
    std::string body;     // the file, where it went, and for a failure the reason
    std::vector<NotificationAction> actions;
    bool failure = false;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Shows the notification. False when no notification service took it, so
    // the caller can say it another way. onAction runs on the UI thread with
    // the key of the action the user chose, at most once.
    virtual bool notify(const Notification& notification,
                        std::function<void(const std::string& actionKey)> onAction) = 0;
};

}  // namespace fm
