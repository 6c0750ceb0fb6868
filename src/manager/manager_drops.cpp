// Files dropped on the library window: on the file pane, on a folder button,
// or elsewhere on the window.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "core/prompter.h"
#include "library/scan_and_open.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/tfrm_manager.h"
#include "platform/qt_strings.h"
#include "ui/dropped_files.h"

namespace fm {
namespace {

// The drop menu closes and the window repaints before the files move; each
// file's question or failure shows over a window that has caught up with the
// files moved before it; the folder under the pointer is known before the drop
// is taken.
void letPendingMessagesRun() {
    QCoreApplication::processEvents();
}

}  // namespace

// A chooser set here is used by askDropMenu in place of the popup menu, so the choice can be made
// without showing it; an empty function brings the menu back.
void TfrmManager::setDropMenuChooser(std::function<DropChoice()> chooser) {
    dropChooser_ = std::move(chooser);
}

// ---------------------------------------------------------------------- drops

DropChoice TfrmManager::askDropMenu() {
    if (dropChooser_)
        return dropChooser_();
    // exec() blocks at the pointer until an item is picked or the menu is dismissed, which gives a
    // null action.
    QAction* chosen = pmFileDrop_->exec(QCursor::pos());
    letPendingMessagesRun();
    if (!chosen)
        return DropChoice::Copy;  // dismissed: the copy flag's absence means copy
    // Choices are told apart by the object names given in buildFileMenus: "N18" is Move Here, "C2"
    // is Cancel, and any other item, "N19" included, copies.
    if (chosen->objectName() == QLatin1String("N18"))
        return DropChoice::Move;
    if (chosen->objectName() == QLatin1String("C2"))
        return DropChoice::Cancel;
    return DropChoice::Copy;
}

void TfrmManager::DropFile2DropFiles(const QStringList& paths) {
    syncSession();
    const std::vector<std::string> files = fromQ(paths);
    const DropTarget target = session_.paneDropTarget(files);
    // A refused target ends the drop before any menu shows; its message, when it has one, is then
    // the only feedback.
    if (!target.accepted) {
        if (!target.message.empty())
            prompter_.message(target.message);
        return;
    }
    const DropChoice choice = askDropMenu();
    letPendingMessagesRun();
    if (choice == DropChoice::Cancel)
        return;
    // From here on no path returns early, so the counter raised here is always lowered again at
    // the end, as is the wait cursor restored.
    ++suspendSelection_;
    letPendingMessagesRun();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DropUpdate update =
        session_.dropOnPane(prompter_, files, choice == DropChoice::Move, letPendingMessagesRun);
    if (!update.message.empty())
        prompter_.message(update.message);
    // A cancelled run refreshes the whole display; an accepted run that has not ended re-reads the
    // pane and presses the current folder again so its files are reloaded; an ended run leaves the
    // display as it is.
    if (update.result.cancelled) {
        mnuRefreshClick();
    } else if (update.accepted && !update.result.ended) {
        FEDownloads_->refresh();
        AfterDelete();
        FolderButton* folder = currentFolder_;
        SimulateFolderPress(folder);
        CatClick();
    }
    QApplication::restoreOverrideCursor();
    --suspendSelection_;
}

void TfrmManager::DropFile1DropFiles(const QStringList& paths) {
    // pointerFolder_ is read only after pending events have run twice, so it names the button
    // under the pointer at the time of the drop.
    letPendingMessagesRun();
    letPendingMessagesRun();
    FolderButton* target = pointerFolder_;
    if (!target || !target->page() || paths.isEmpty())
        return;
    syncSession();
    const int section = sectionNumberOf(target->page());
    // Folders are numbered from 1 within their page: the first button has index 0 and becomes
    // folder 1.
    const int folder = target->page()->indexOf(target) + 1;
    if (!session_.folderDropTarget(section, folder).accepted)
        return;
    const DropChoice choice = askDropMenu();
    letPendingMessagesRun();
    if (choice == DropChoice::Cancel)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The panel is saved now: the record it shows may leave with its file.
    WriteSettings();
    const DropUpdate update =
        session_.dropOnFolder(prompter_, fromQ(paths), section, folder, choice == DropChoice::Move,
                              letPendingMessagesRun);
    if (!update.message.empty())
        prompter_.message(update.message);
    if (update.result.cancelled) {
        mnuRefreshClick();
    } else if (!update.result.ended) {
        mnuRefreshClick();
        AfterDelete();
        // The folder is pressed again only when the drop went to the folder on display; drops on
        // other folders stop after the refresh.
        if (update.current && target == currentFolder_) {
            SimulateFolderPress(target);
            CatClick();
        }
    }
    QApplication::restoreOverrideCursor();
}

void TfrmManager::WindowDropFiles(const QStringList& paths) {
    FolderButton* target = pointerFolder_;
    if (!target || !target->page())
        return;
    syncSession();
    const DropUpdate update =
        session_.dropOnWindow(prompter_, fromQ(paths), sectionNumberOf(target->page()),
                              target->page()->indexOf(target) + 1, [this] { mnuRefreshClick(); });
    if (!update.accepted)
        return;
    AfterDelete();
    if (update.current && target == currentFolder_) {
        SimulateFolderPress(target);
        CatClick();
    }
}

void TfrmManager::dragEnterEvent(QDragEnterEvent* e) {
    // A drag is taken when it carries local files or addresses; anything else goes to
    // QMainWindow's own handling.
    if (!droppedLocalFiles(e->mimeData()).isEmpty() || !droppedAddresses(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(e);
}

void TfrmManager::dragMoveEvent(QDragMoveEvent* e) {
    if (!droppedLocalFiles(e->mimeData()).isEmpty() || !droppedAddresses(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        QMainWindow::dragMoveEvent(e);
}

void TfrmManager::dropEvent(QDropEvent* e) {
    const QStringList paths = droppedLocalFiles(e->mimeData());
    if (paths.isEmpty()) {
        // A link from a browser is a download to start.
        const QStringList addresses = droppedAddresses(e->mimeData());
        if (addresses.isEmpty()) {
            QMainWindow::dropEvent(e);
            return;
        }
        e->acceptProposedAction();
        for (const QString& address : addresses)
            emit addressDropped(address);
        return;
    }
    // Local files take precedence over addresses when both are present, and the source is always
    // told the drop was a copy, whatever the session then does with the files.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    WindowDropFiles(paths);
}

}  // namespace fm
