// The library window's commands on files, sections and folders, its drops,
// its tool bar and its remaining menus. The rules live in
// manager/file_actions.h and library/section_folder_delete_move.h; moving a
// folder to another section is the library session's.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <variant>

#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "library/section_folder_delete_move.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_section_props.h"
#include "manager/desktop_file_menu.h"
#include "manager/file_pane.h"
#include "manager/file_props_dialog.h"
#include "manager/panel_fields.h"
#include "manager/tfrm_manager.h"
#include "platform/qt_strings.h"
#include "settings/tfrm_preferences.h"
#include "ui/help_window.h"
#include "ui/maker_pages.h"

namespace fm {
namespace {

// Each file's removal shows (the list, a failure's message) before the next
// one goes, and the list has settled before the panel moves to the file that
// follows the deleted ones.
void letPendingMessagesRun() {
    // Runs every event already posted to the window's thread (repaints, queued calls such as those
    // deferred through later()) and returns without waiting for new ones.
    QCoreApplication::processEvents();
}

}  // namespace

// --------------------------------------------------------------- file actions

void TfrmManager::PopupMenu1Popup() {
    // Captions follow how many files are selected, while the entries are enabled only when the
    // pane shows a directory and at least one file is selected; the desktop entries are added,
    // removed and rebuilt each time the menu opens, following Options' "ShowMenu".
    const int count = FEDownloads_->selectedCount();
    const FileMenuCaptions c = fileMenuCaptions(count);
    mnuOpen_->setText(toQ(c.open));
    mnuDelete_->setTitle(toQ(c.del));
    mnuScan_->setText(toQ(c.scan));
    const bool files = FEDownloads_->hasDirectory() && count > 0;
    mnuOpen_->setEnabled(files);
    mnuDelete_->setEnabled(files);
    mnuDelete_->menuAction()->setEnabled(files);
    mnuProps_->setEnabled(files);
    // Scanning also needs a scanner command line; with none set the entry stays disabled, as the V
    // key does nothing in fileKey.
    mnuScan_->setEnabled(files && !dlmain::commandLine().empty());
    updateDesktopEntries(dlmain::showMenu());
}

// Joins the pane's directory to each selected name, adding a slash only when missing: "/home/u/dl"
// and "a.zip" give "/home/u/dl/a.zip". Empty when the pane shows no directory.
QStringList TfrmManager::selectedPaths() const {
    QStringList paths;
    if (!FEDownloads_->hasDirectory())
        return paths;
    QString dir = FEDownloads_->directory();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    for (const QString& name : FEDownloads_->selectedNames())
        paths << dir + name;
    return paths;
}

void TfrmManager::updateDesktopEntries(bool on) {
    // The three desktop entries are added and removed together, so the presence of "Show in
    // Folder" stands for all of them and keeps them from being added twice.
    const bool shown = fileMenu_->actions().contains(mnuShowInFolder_);
    if (on && !shown) {
        fileMenu_->addAction(desktopSeparator_);
        fileMenu_->addMenu(mnuOpenWith_);
        fileMenu_->addAction(mnuShowInFolder_);
    } else if (!on && shown) {
        for (QAction* a : {desktopSeparator_, mnuOpenWith_->menuAction(), mnuShowInFolder_})
            fileMenu_->removeAction(a);
    }
    if (!on)
        return;
    const QStringList paths = selectedPaths();
    // The submenu is rebuilt on every call, so its applications always follow the current
    // selection's first file.
    mnuOpenWith_->clear();
    mnuOpenWith_->menuAction()->setEnabled(!paths.isEmpty());
    mnuShowInFolder_->setEnabled(!paths.isEmpty());
    if (paths.isEmpty())
        return;
    // The first selected file's type chooses the applications; each opens
    // every selected file.
    for (const mimeapps::DesktopEntry& app : desktop::openWithFor(paths.front())) {
        QAction* a = mnuOpenWith_->addAction(toQ(app.name));
        a->setObjectName(toQ("mnuOpenWith_" + app.id));
        // The lambda keeps its own copies of the entry and the paths, so the action opens the
        // files selected when the menu was built.
        connect(a, &QAction::triggered, this, [this, app, paths] {
            if (!desktop::openWith(app, paths))
                prompter_.message("Unable to start " + app.name + ".");
        });
    }
    // A disabled placeholder keeps the submenu from opening empty when no application is offered
    // for the file's type.
    if (mnuOpenWith_->isEmpty())
        mnuOpenWith_->addAction(QStringLiteral("No application"))->setEnabled(false);
}

void TfrmManager::showInFolder() {
    const QStringList paths = selectedPaths();
    // Nothing happens with no selection; the folder is opened through the shell only when the file
    // manager call reports failure, and a failed open is shown as a message.
    if (paths.isEmpty() || desktop::showInFileManager(paths))
        return;
    const std::string dir = fromQ(FEDownloads_->directory());
    if (!shell_.openDocument(dir))
        prompter_.message(openFailedText(dir));
}

void TfrmManager::fileKey(QKeyCombination key) {
    // The keypad flag is masked off so the keypad's Delete acts like the main one; only
    // Shift+Delete deletes permanently (N17Click), any other combination asks for the recycle bin.
    const auto mods = key.keyboardModifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
        case Qt::Key_Delete:
            if (mods == Qt::ShiftModifier)
                N17Click();
            else
                mnuRecBinClick();
            break;
        case Qt::Key_V:
            if (!dlmain::commandLine().empty())
                mnuScanClick();
            break;
        case Qt::Key_P:
            mnuPropsClick();
            break;
        default:
            break;
    }
}

// Needs both a current section and a current folder; when scanSelection yields a date, the panel's
// virus-checked label shows it, and an exception becomes a message with the label left as it was.
void TfrmManager::mnuScanClick() {
    if (!currentFolder_ || !currentSection_)
        return;
    const std::vector<std::string> files = fromQ(FEDownloads_->selectedNames());
    if (files.empty())
        return;
    try {
        if (const auto date = scanSelection(shell_, clock_, session_.section(), session_.folder(),
                                            fromQ(FEDownloads_->directory()), files))
            lblVChecked_->setText(toQ(*date));
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void TfrmManager::mnuRecBinClick() {
    const std::vector<std::string> files = fromQ(FEDownloads_->selectedNames());
    if (files.empty())
        return;
    // The question's first argument picks the recycle-bin wording; any answer but Ok leaves the
    // files alone.
    if (prompter_.ask(filemsg::kConfirmFileDeleteCaption, fileDeleteQuestion(true, files),
                      PromptIcon::Question, PromptButtons::OkCancel) == PromptAnswer::Ok)
        DelFile(true);
}

void TfrmManager::N17Click() {
    const std::vector<std::string> files = fromQ(FEDownloads_->selectedNames());
    if (files.empty())
        return;
    // Same question as mnuRecBinClick but with the permanent-deletion wording, so DelFile is told
    // not to recycle.
    if (prompter_.ask(filemsg::kConfirmFileDeleteCaption, fileDeleteQuestion(false, files),
                      PromptIcon::Question, PromptButtons::OkCancel) == PromptAnswer::Ok)
        DelFile(false);
}

void TfrmManager::DelFile(bool recycle) {
    // The list must not be rebuilt while it is walked.
    FEDownloads_->setAutoRefresh(false);
    // The selection and its first name are taken before anything is removed, since the pane's
    // selection changes as files go.
    const QStringList selected = FEDownloads_->selectedNames();
    const std::string first = selected.isEmpty() ? std::string() : fromQ(selected.first());
    // Empty when no folder is current; then no record is erased and only the files are deleted.
    const std::string info = currentInfoFile();
    const std::string dir = fromQ(FEDownloads_->directory());
    // The panel shows one of these files; nothing may save it back.
    session_.clearRecord();
    for (const QString& name : selected) {
        try {
            // The record goes first: a file that resists deletion is left
            // without one rather than a record left without its file.
            if (!info.empty())
                eraseRecord(info, fromQ(name));
        } catch (const std::exception& e) {
            reportWriteError(e);
        }
        // The file is deleted even when erasing its record threw; the write error has been
        // reported and the loop goes on to the next name.
        deleteFile(shell_, filePathIn(dir, fromQ(name)), recycle, letPendingMessagesRun);
    }
    // Only after the pane is refreshed and AfterDelete has moved the panel do the two rounds of
    // queued events let the list settle, before the first file's record is erased once more so
    // none of it remains.
    letPendingMessagesRun();
    mnuRefreshClick();
    AfterDelete();
    letPendingMessagesRun();
    letPendingMessagesRun();
    try {
        if (!info.empty() && !first.empty())
            eraseRecord(info, first);
    } catch (const std::exception& e) {
        reportWriteError(e);
    }
    // Auto-refresh comes back on in every case, since record errors are caught and never leave the
    // method early.
    FEDownloads_->setAutoRefresh(true);
}

// Opens a modeless properties dialog, owned by the window, for the first selected file's full
// path; no selection or no directory does nothing.
void TfrmManager::mnuPropsClick() {
    const QString first = FEDownloads_->firstSelectedName();
    if (first.isEmpty() || !FEDownloads_->hasDirectory())
        return;
    auto* dialog =
        new FilePropsDialog(toQ(filePathIn(fromQ(FEDownloads_->directory()), fromQ(first))), this);
    dialog->show();
}

// An empty pane does nothing; with files listed, a selection shows the first selected file's
// properties and no selection shows the folder's own.
void TfrmManager::tbPropsClick() {
    if (FEDownloads_->fileCount() == 0)
        return;
    if (FEDownloads_->selectedCount() > 0) {
        mnuPropsClick();
        return;
    }
    // Files listed, none selected: the folder's own properties.
    auto* dialog = new FilePropsDialog(FEDownloads_->directory(), this);
    dialog->show();
}

void TfrmManager::SourceClick() {
    // The session is brought up to the sidebar's section and folder first, so the link is resolved
    // for what the window shows.
    syncSession();
    const LibrarySession::SourceLink link =
        session_.sourceLink(fromQ(edtSource_->text()), fromQ(edtDescription_->text()),
                            fromQ(FEDownloads_->firstSelectedName()));
    // A plain address opens through the shell; a prefill becomes a download request for another
    // window; any other result of sourceLink does nothing.
    if (const auto* address = std::get_if<std::string>(&link))
        shell_.openDocument(*address);
    else if (const auto* prefill = std::get_if<DownloadPrefill>(&link))
        emit downloadRequested(*prefill);
}

// ------------------------------------------- deleting and moving, properties

int TfrmManager::sectionNumberOf(const NavPage* page) const {
    // Page n is Header<n+1>: the sidebar lists the catalogue in order.
    return page ? Nav_->indexOf(page) + 1 : 0;
}

// Both numbers count from 1: the third button on the second page asks the catalogue for folder 3
// of section 2's name. Empty for a null button or one with no page.
std::string TfrmManager::folderNameOf(const FolderButton* button) const {
    if (!button || !button->page())
        return {};
    const Catalogue& catalogue = session_.catalogue();
    return catalogue.folderName(catalogue.sectionName(sectionNumberOf(button->page())),
                                button->page()->indexOf(button) + 1);
}

QString TfrmManager::folderPathOf(const FolderButton* button) const {
    return toQ(resolveDirectoryCase(fromQ(currentSectionLocation_), folderNameOf(button))) + "/";
}

// nextCurrentFolderIndex gets the page's button count and the leaving folder's number (from 1) and
// answers a button index, negative for none.
void TfrmManager::chooseNextFolder(NavPage* page, int folderNumber) {
    selectFolderAt(page, nextCurrentFolderIndex(page->buttonCount(), folderNumber));
}

// A negative or out-of-range index leaves only the section current: the pane shows the section's
// own directory, the panel is cleared and grayed and the folder commands are disabled.
void TfrmManager::selectFolderAt(NavPage* page, int next) {
    if (next < 0 || !page->button(next)) {
        enableFolderEntries(false);
        setCurrentFolder(nullptr);
        FEDownloads_->setDirectory(currentSectionLocation_);
        pnlCategory_->clear();
        ClearAll(true);
        GrayAll();
        return;
    }
    SimulateFolderPress(page->button(next));
    CatClick();
}

void TfrmManager::DelCat() {
    if (!currentFolder_ || !currentSection_ || !folderOnCurrentPage())
        return;
    // The panel is grayed and saved before the question, so an edit in progress is kept even when
    // the deletion is cancelled.
    GrayAll();
    WriteSettings();
    FEDownloads_->setAutoRefresh(false);
    // The question is asked only while the confirm-folder-delete option is on; without it the
    // folder goes at once.
    if (dlmain::confirmCatDelete() &&
        prompter_.ask(delmsg::kConfirmDeleteCaption, delmsg::kConfirmFolderDelete,
                      PromptIcon::Question, PromptButtons::OkCancel) != PromptAnswer::Ok) {
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    NavPage* page = currentSection_;
    FolderButton* button = currentFolder_;
    syncSession();
    const std::string section = session_.section();
    int number = 0;
    // A non-empty message means the files were not deleted; the catalogue entry and the button are
    // then left as they were.
    const SessionUpdate update = session_.deleteFolderFiles(number);
    if (!update.message.empty()) {
        prompter_.message(update.message);
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    const int index = page->indexOf(button);
    // The entry goes only after the next folder is current: until then the
    // buttons and the catalogue's entries still line up.
    chooseNextFolder(page, index + 1);
    try {
        // The catalogue number filled in by the session wins; when it is 0 the button's place is
        // used, so the third button removes entry 3.
        session_.catalogue().removeFolderEntry(section, number > 0 ? number : index + 1);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
    // The pointer folder is cleared when it is the button about to go, so no later drop is aimed
    // at it.
    if (pointerFolder_ == button)
        pointerFolder_ = nullptr;
    page->removeButton(index);
    FEDownloads_->setAutoRefresh(true);
}

void TfrmManager::DelSection() {
    if (!currentSection_)
        return;
    GrayAll();
    WriteSettings();
    // The dialog comes from the provider when one answers, otherwise the window makes its own; a
    // rejected dialog returns before auto-refresh is touched.
    TfrmDelete* dialog = dialogs_.confirmDelete ? dialogs_.confirmDelete() : nullptr;
    if (!dialog)
        dialog = new TfrmDelete(this);
    NavPage* page = currentSection_;
    const QString name = page->caption();
    if (dialog->ShowFor(name) != QDialog::Accepted)
        return;
    const SectionDeleteOptions options = dialog->options();
    syncSession();
    if (session_.sectionNumber() == 0)
        return;
    FEDownloads_->setAutoRefresh(false);
    const SessionUpdate update = session_.deleteSection(options);
    if (!update.message.empty()) {
        prompter_.message(update.message);
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    // When the section's information is kept only files went; the page stays, and the pane reloads
    // the current folder or, with none, the section directory.
    if (!options.sectionInfo) {
        // The section stays; its pane shows what is left on disk.
        if (folderOnCurrentPage())
            CatClick();
        else
            mnuRefreshClick();
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    // Index and activity are read before removal; the next page is the one before, or the new
    // first page when the first was removed: removing page 2 of 3 shows page 1, removing page 0
    // shows the former page 1.
    const int index = Nav_->indexOf(page);
    const bool wasActive = page == Nav_->activePage();
    // The current folder is dropped before its page goes, so it never refers to a button of a
    // removed page.
    if (currentFolder_ && currentFolder_->page() == page)
        setCurrentFolder(nullptr);
    pointerFolder_ = nullptr;
    Nav_->removePage(page);
    if (wasActive || Nav_->activePage() == nullptr) {
        NavPage* next = Nav_->pageCount() == 0 ? nullptr : Nav_->page(index > 0 ? index - 1 : 0);
        if (next) {
            Nav_->setActivePage(next);
            setCurrentSection(next);
            HeadClick(next);
        } else {
            // With no page left, nothing is current: the pane shows no directory and the panel is
            // cleared and disabled.
            setCurrentSection(nullptr);
            setCurrentFolder(nullptr);
            currentSectionLocation_.clear();
            FEDownloads_->setDirectory(QString());
            pnlCategory_->clear();
            ClearAll(true);
            enableFolderEntries(false);
        }
    } else {
        // A removed page that was not active leaves the active one shown; the session's section
        // follows it.
        setCurrentSection(Nav_->activePage());
    }
    FEDownloads_->setAutoRefresh(true);
}

// Both numbers count from 1 and the folder always comes from the active page; a missing page or
// button, or the same section as target, does nothing.
void TfrmManager::MoveCatToSection(int targetSection, int folderNumber) {
    NavPage* source = Nav_->activePage();
    NavPage* target = Nav_->page(targetSection - 1);
    if (!source || !target || source == target)
        return;
    FolderButton* button = source->button(folderNumber - 1);
    if (!button)
        return;
    // The wait cursor, the disabled source area and the paused refresh are all undone below on
    // every path, since nothing returns early after this point.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FEDownloads_->setAutoRefresh(false);
    source->area()->setEnabled(false);
    pointerFolder_ = nullptr;
    folderDragActive_ = false;
    WriteSettings();
    syncSession();
    const FolderMoveUpdate update =
        session_.moveFolderToSection(sectionNumberOf(source), folderNumber, targetSection);
    // The new button takes the name the session chose in the target section and keeps the source
    // button's icon.
    if (update.added)
        AddFolderButton(Nav_->indexOf(target), toQ(update.targetName), button->iconNumber());
    if (update.removed) {
        // The button goes before the next folder is shown: the buttons and
        // the catalogue's entries line up again.
        source->removeButton(source->indexOf(button));
        if (update.currentLeft)
            selectFolderAt(source, update.nextFolder - 1);
    }
    source->area()->setEnabled(true);
    QApplication::restoreOverrideCursor();
    FEDownloads_->setAutoRefresh(true);
    if (!update.message.empty())
        prompter_.message(update.message);
}

void TfrmManager::ShowSectionProperties() {
    // With no current section the active page is used; the dialog shows its caption, catalogue
    // location and folder count, and its result is not used.
    NavPage* page = currentSection_ ? currentSection_.data() : Nav_->activePage();
    if (!page)
        return;
    GrayAll();
    TfrmSectionProps* dialog = dialogs_.properties ? dialogs_.properties() : nullptr;
    if (!dialog)
        dialog = new TfrmSectionProps(this);
    const Catalogue& catalogue = session_.catalogue();
    const int number = sectionNumberOf(page);
    const std::string name = catalogue.sectionName(number);
    dialog->prepareSection(page->caption(), toQ(catalogue.sectionLocation(number)),
                           toQ(folderCountText(catalogue, name)));
    dialog->run();
}

void TfrmManager::ShowFolderProperties() {
    if (!currentFolder_ || !folderOnCurrentPage())
        return;
    GrayAll();
    TfrmSectionProps* dialog = dialogs_.properties ? dialogs_.properties() : nullptr;
    if (!dialog)
        dialog = new TfrmSectionProps(this);
    // The image list is filled first so the dialog's icon chooser has every folder icon to offer.
    PopulateImageList();
    FolderButton* button = currentFolder_;
    const QString folder = button->caption();
    // The shown path is the section location, or "No Data" when unknown, followed by the folder
    // caption and a slash.
    const QString location =
        currentSectionLocation_.isEmpty() ? QStringLiteral("No Data") : currentSectionLocation_;
    const FolderStats stats = folderStats(fromQ(folderPathOf(button)));
    dialog->prepareFolder(folder, location + folder + "/", QString::number(stats.files),
                          toQ(kilobytesText(stats.bytes)), icons_, button->iconNumber());
    if (dialog->run() != QDialog::Accepted)
        return;
    const int icon = dialog->selectedIcon();
    // A negative icon means none was chosen and nothing is written.
    if (icon < 0 || !button)
        return;
    try {
        const Catalogue& catalogue = session_.catalogue();
        const std::string section = catalogue.sectionName(sectionNumberOf(button->page()));
        const int m = button->page()->indexOf(button) + 1;
        // An index of -1 (button no longer on its page) gives 0; that and an unnamed catalogue
        // entry leave the icon unwritten.
        if (m == 0 || folderNameOf(button).empty())
            return;
        setFolderIcon(catalogue, section, m, icon);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        return;
    }
    // The button changes only after the catalogue has accepted the icon; a failed write returns
    // earlier with its message.
    button->setIconNumber(icon, icons_.pixmap(icon));
}

}  // namespace fm
