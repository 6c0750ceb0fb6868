// Where the downloads list meets the windows: the Downloads window, New
// Download, links dropped on a window, the tray icon's tool tip, the notices
// at the end of a download, and the list's regular writes to the profile.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class QTimer;
class QWidget;

namespace fm {

class AskerIntake;
class DownloadList;
class Notifier;
class Prompter;
class Shell;
class TfrmDownloads;
class TfrmTray;
struct DownloadItem;

// How the end of a download is told: the message box, a desktop
// notification, or both; and whether failures are notified.
struct DownloadNoticeChoice {
    bool messageBoxOnCompletion = true;
    bool notificationOnCompletion = false;
    bool notificationOnFailure = true;
};

class DownloadsHub : public QObject {
    Q_OBJECT
  public:
    // Everything handed in must outlive the hub; notifier may be null (no
    // desktop notifications).
    DownloadsHub(TfrmTray& tray, AskerIntake& intake, DownloadList& list, Prompter& prompter,
                 Shell& shell, Notifier* notifier);
    // The list stops telling a hub that is gone.
    ~DownloadsHub() override;

    void setNoticeChoice(std::function<DownloadNoticeChoice()> choice) {
        noticeChoice_ = std::move(choice);
    }
    TfrmDownloads* downloadsWindow() const { return window_; }

  public slots:
    void showDownloads();
    // The New Download box over `over` (the tray when null), then the dialog.
    void newDownload(QWidget* over = nullptr);
    void openAddress(const QString& url);
    void showDialog(quint64 id);
    // The library's Resume on a partial file: its download goes on where it
    // stopped (from the list, or from the address its record keeps).
    void resumeIncomplete(const QString& section, const QString& folder, const QString& fileName);

  private:
    void tick();
    void finished(const DownloadItem& item, bool watched);
    void tellEnd(const DownloadItem& item, bool watched);
    void openFile(const DownloadItem& item);
    void showInFolder(const DownloadItem& item);

    TfrmTray& tray_;
    AskerIntake& intake_;
    DownloadList& list_;
    Prompter& prompter_;
    Shell& shell_;
    Notifier* notifier_;
    std::function<DownloadNoticeChoice()> noticeChoice_;
    QPointer<TfrmDownloads> window_;
    QTimer* timer_;
};

}  // namespace fm
