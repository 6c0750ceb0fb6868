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

namespace fm {
namespace {

// The drop menu closes and the window repaints before the files move; each
// file's question or failure shows over a window that has caught up with the
// files moved before it; the folder under the pointer is known before the drop
// is taken.
void letPendingMessagesRun() {
    QCoreApplication::processEvents();
}

QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

std::vector<std::string> stdNames(const QStringList& names) {
    std::vector<std::string> out;
    for (const QString& n : names)
        out.push_back(fromQ(n));
    return out;
}

}  // namespace

void TfrmManager::setDropMenuChooser(std::function<DropChoice()> chooser) {
    dropChooser_ = std::move(chooser);
}

// ---------------------------------------------------------------------- drops

DropChoice TfrmManager::askDropMenu() {
    if (dropChooser_)
        return dropChooser_();
    QAction* chosen = pmFileDrop_->exec(QCursor::pos());
    letPendingMessagesRun();
    if (!chosen)
        return DropChoice::Copy;  // dismissed: the copy flag's absence means copy
    if (chosen->objectName() == QLatin1String("N18"))
        return DropChoice::Move;
    if (chosen->objectName() == QLatin1String("C2"))
        return DropChoice::Cancel;
    return DropChoice::Copy;
}

void TfrmManager::DropFile2DropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    if (Nav_->pageCount() == 0) {
        prompter_.message(filemsg::kNoSection);
        return;
    }
    if (!currentSection_ || currentSection_->buttonCount() == 0) {
        prompter_.message(filemsg::kEmptySection);
        return;
    }
    if (!currentFolder_ || !folderOnCurrentPage())
        return;
    std::string target = fromQ(FEDownloads_->directory());
    if (!target.empty() && target.back() != '/')
        target += '/';
    if (sameDirectory(directoryOf(fromQ(paths.first())), target))
        return;  // the files come from this folder
    const DropChoice choice = askDropMenu();
    letPendingMessagesRun();
    if (choice == DropChoice::Cancel)
        return;
    ++suspendSelection_;
    letPendingMessagesRun();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DropResult r = dropFiles(prompter_, stdNames(paths), target, choice == DropChoice::Move,
                                   droppedFolderOnPaneMessage, std::nullopt, letPendingMessagesRun);
    if (r.cancelled) {
        mnuRefreshClick();
    } else if (!r.ended) {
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
    letPendingMessagesRun();
    letPendingMessagesRun();
    FolderButton* target = pointerFolder_;
    if (!target || paths.isEmpty())
        return;
    const std::string folder = folderNameOf(target);
    if (folder.empty())
        return;  // an unnamed entry has no directory to take files
    const DropChoice choice = askDropMenu();
    letPendingMessagesRun();
    if (choice == DropChoice::Cancel)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The panel is saved now: the record it shows may leave with its file,
    // and a later save must not bring it back into this folder.
    WriteSettings();
    session_.clearRecord();
    std::optional<DropRecords> records;
    try {
        if (currentSection_ && target->page() == currentSection_.data()) {
            DropRecords r;
            r.targetInfoFile = session_.catalogue().folderInfoFile(session_.section(), folder);
            r.sourceInfoFile = currentInfoFile();
            r.sourceDirectory = fromQ(FEDownloads_->directory());
            records = r;
        }
    } catch (const std::exception&) {
        // A folder name that cannot name an info file: the files go without records.
    }
    const std::string directory =
        resolveDirectoryCase(fromQ(currentSectionLocation_), folder) + "/";
    DropResult r;
    try {
        r = dropFiles(prompter_, stdNames(paths), directory, choice == DropChoice::Move,
                      droppedFolderOnButtonMessage, records, letPendingMessagesRun);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
    if (r.cancelled) {
        mnuRefreshClick();
    } else if (!r.ended) {
        mnuRefreshClick();
        AfterDelete();
        if (target == currentFolder_) {
            SimulateFolderPress(target);
            CatClick();
        }
    }
    QApplication::restoreOverrideCursor();
}

void TfrmManager::WindowDropFiles(const QStringList& paths) {
    FolderButton* target = pointerFolder_;
    if (!target || currentSectionLocation_.isEmpty() || folderNameOf(target).empty())
        return;
    const std::string directory = fromQ(folderPathOf(target));
    dropFilesOnWindow(prompter_, stdNames(paths), directory, [this] { mnuRefreshClick(); });
    AfterDelete();
    if (target == currentFolder_) {
        SimulateFolderPress(target);
        CatClick();
    }
}

void TfrmManager::dragEnterEvent(QDragEnterEvent* e) {
    if (!localFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(e);
}

void TfrmManager::dragMoveEvent(QDragMoveEvent* e) {
    if (!localFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        QMainWindow::dragMoveEvent(e);
}

void TfrmManager::dropEvent(QDropEvent* e) {
    const QStringList paths = localFiles(e->mimeData());
    if (paths.isEmpty()) {
        QMainWindow::dropEvent(e);
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    WindowDropFiles(paths);
}

}  // namespace fm
