// The Downloads window: every transfer of the program with its progress, and
// what can be done with it (pause, resume, retry, cancel, limit its speed, open, show it in its
// folder, bring up its dialog, forget it, move it in the queue). It shows the
// downloads list and turns clicks into calls on it; the rules are the list's.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QTimer;
class QToolBar;
class QTreeView;

namespace fm {

class DownloadList;
class DownloadsModel;
class Prompter;
class Shell;
struct DownloadItem;

class TfrmDownloads : public QWidget {
    Q_OBJECT
  public:
    TfrmDownloads(DownloadList& list, Prompter& prompter, Shell& shell, QWidget* parent = nullptr);

    // Takes a new look at the list now (the window also does so on its own
    // several times a second while it is visible).
    void refresh();
    DownloadsModel& model() { return *model_; }
    // Asks for a speed limit in KiB/s (0: none), showing `current`; nothing when the user
    // cancels. By default a small input dialog over this window.
    using SpeedLimitAsker = std::function<std::optional<int>(int current)>;
    void setSpeedLimitAsker(SpeedLimitAsker asker) { askSpeedLimit_ = std::move(asker); }
    // The downloads selected, in list order.
    std::vector<std::uint64_t> selectedIds() const;
    void select(std::uint64_t id);

  signals:
    void newDownloadRequested();
    // Addresses dropped on the window (text/uri-list or plain text).
    void addressDropped(const QString& url);
    void showDialogRequested(quint64 id);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QAction* addAction(const char* name, const QString& text, const QString& icon,
                       void (TfrmDownloads::*slot)());
    void updateActions();
    void onPause();
    void onResume();
    void onRetry();
    void onCancel();
    void onOpen();
    void onShowInFolder();
    void onShowDialog();
    void onRemove();
    void onMoveUp();
    void onMoveDown();
    void onStartNow();
    void onSpeedLimit();
    void onNewDownload();
    std::vector<DownloadItem> selectedItems() const;

    DownloadList& list_;
    Prompter& prompter_;
    Shell& shell_;
    DownloadsModel* model_;
    QTreeView* view_;
    QToolBar* toolBar_;
    QTimer* refreshTimer_;
    std::vector<QAction*> actions_;
    SpeedLimitAsker askSpeedLimit_;
};

}  // namespace fm
