/*
 * Implements the main library window: a splitter holding the section/folder navigation pane on the
 * left and, on the right, a category caption, the information panel and the file pane. It keeps
 * currentSection_ and currentFolder_ in step with the library session by position through
 * syncSession. Every change of folder goes through SimulateFolderPress and then CatClick, which
 * points the file pane at the folder's directory and, once loading ends, selects the first file
 * and shows its record. Folder drags, drops and the rename box are driven by navigation pane
 * signals and an event filter. Steps that must run after the current event go through later, and
 * startup work runs in FormCreate rather than the constructor.
 */
#include "manager/tfrm_manager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "library/catalogue.h"
#include "library/first_run.h"
#include "library/housekeeping.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "library/section_folder_ops.h"
#include "library/tfrm_category.h"
#include "library/tfrm_new_section.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/panel_fields.h"
#include "platform/palette_colours.h"
#include "platform/qt_strings.h"
#include "settings/tfrm_preferences.h"

namespace fm {
namespace {

// Shown by FormCreate when the speed for the startup check is zero, followed by a request to open
// the download preferences.
const char* const kSpeedQuestion =
    "In order for Fetchmoor to accurately provide download speed statistics, you must specify "
    "your download connection speed.\r\rSelect OK to configure this now.";

}  // namespace

// Builds the widget tree and wires the panes, but does no library work beyond ClearAll(true);
// FormCreate fills the navigation pane afterwards. The session, prompter, shell and clock are held
// by reference and must outlive the window.
TfrmManager::TfrmManager(LibrarySession& session, Prompter& prompter, Shell& shell,
                         const Clock& clock, QWidget* parent)
    : QMainWindow(parent), session_(session), prompter_(prompter), shell_(shell), clock_(clock) {
    setObjectName(QStringLiteral("frmManager"));
    setWindowTitle(QStringLiteral("Fetchmoor"));
    resize(780, 540);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("splNav"));
    // Neither side can be collapsed to zero width, so the navigation pane and the file area stay
    // reachable.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(4);
    Nav_ = new NavPane;
    splitter_->addWidget(Nav_);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    pnlCategory_ = new QLabel;
    pnlCategory_->setObjectName(QStringLiteral("pnlCategory"));
    // Shows file names a server chose; never taken for markup.
    pnlCategory_->setTextFormat(Qt::PlainText);
    pnlCategory_->setFixedHeight(22);
    pnlCategory_->setContentsMargins(6, 0, 6, 0);
    pnlCategory_->setAutoFillBackground(true);
    {
        QPalette pal = pnlCategory_->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
        pal.setColor(QPalette::WindowText, colours::textOn(pal.color(QPalette::Dark)));
        pnlCategory_->setPalette(pal);
        QFont f = pnlCategory_->font();
        f.setBold(true);
        pnlCategory_->setFont(f);
    }
    rightLayout->addWidget(pnlCategory_);
    pnlInfo_ = new QWidget;
    pnlInfo_->setObjectName(QStringLiteral("pnlInfo"));
    buildPanel(pnlInfo_);
    rightLayout->addWidget(pnlInfo_);
    FEDownloads_ = new FilePane;
    // Stretch factor 1 gives the file pane all extra height, while the caption and panel keep
    // their own sizes.
    rightLayout->addWidget(FEDownloads_, 1);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // The initial split of 130 plus 650 matches the 780-pixel width set above; on resize only the
    // right side grows.
    splitter_->setSizes({130, 650});
    setCentralWidget(splitter_);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    // The rename box is a child of the window itself, so it can be placed over a caption or button
    // by mapping their positions into window coordinates. The event filter handles its keys and
    // focus loss.
    edtRename_ = new QLineEdit(this);
    edtRename_->setObjectName(QStringLiteral("edtRename"));
    edtRename_->hide();
    edtRename_->installEventFilter(this);

    buildMenus();
    buildToolBar();
    wireNav();
    setAcceptDrops(true);
    connect(FEDownloads_, &FilePane::filesDropped, this, &TfrmManager::DropFile2DropFiles);
    connect(FEDownloads_, &FilePane::fileKey, this, &TfrmManager::fileKey);
    // PopupMenu1Popup prepares the menu before it opens at the requested position.
    connect(FEDownloads_, &FilePane::contextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        fileMenu_->popup(pos);
    });
    connect(Nav_, &NavPane::buttonFilesDrop, this,
            [this](FolderButton* b, const QStringList& paths) {
                pointerFolder_ = b;
                DropFile1DropFiles(paths);
            });
    connect(FEDownloads_, &FilePane::mouseDown, this, &TfrmManager::FEDownloadsMouseDown);
    connect(FEDownloads_, &FilePane::selectionChanged, this,
            &TfrmManager::FEDownloadsSelectionChange);
    connect(FEDownloads_, &FilePane::loaded, this, &TfrmManager::FEDownloadsLoaded);
    // A double-click opens only when the pane has a directory and a selection. The clicked name
    // itself is unused, since mnuOpenClick acts on the selection.
    connect(FEDownloads_, &FilePane::fileDoubleClicked, this, [this](const QString&) {
        if (FEDownloads_->hasDirectory() && FEDownloads_->selectedCount() > 0)
            mnuOpenClick();
    });
    // Keeps an open rename box as wide as the navigation pane while the splitter moves, never
    // narrower than 20 pixels.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        if (edtRename_->isVisible())
            edtRename_->setFixedWidth(std::max(20, Nav_->width() - 3));
    });
    // The window starts with an empty panel; nothing is current until FormCreate runs.
    ClearAll(true);
}

// Each events struct is replaced by an empty one, and the fields test every callback before
// calling it, so late focus-out events call nothing.
TfrmManager::~TfrmManager() {
    // The panel's fields outlive this body (Qt deletes children afterwards) and lose focus
    // while they go; their handlers must not reach back into a window being destroyed.
    for (PanelFieldEvents* events :
         {&edtDescription_->events, &edtSource_->events, &meDelete_->events, &mmoNotes_->events})
        *events = PanelFieldEvents{};
}

// Queues work on this window's event loop so it runs after the current event returns. Qt drops a
// queued call whose context object is destroyed first. Only std::exception failures are swallowed.
void TfrmManager::later(std::function<void()> work) {
    QMetaObject::invokeMethod(
        this,
        [work = std::move(work)] {
            try {
                work();
            } catch (const std::exception&) {
                // A deferred step never lets a failure escape into the event loop.
            }
        },
        Qt::QueuedConnection);
}

// When set, this handler receives folder drops on a section caption instead of MoveCatToSection,
// with 1-based section and folder numbers.
void TfrmManager::setMoveFolderHandler(std::function<void(int, int)> handler) {
    moveFolder_ = std::move(handler);
}

// ------------------------------------------------------------------- building

void TfrmManager::wireNav() {
    connect(Nav_, &NavPane::captionPressed, this,
            [this](NavPage* page, Qt::MouseButton button) { NavCaptionPress(page, button); });
    connect(Nav_, &NavPane::captionClicked, this, &TfrmManager::NavCaptionClick);
    connect(Nav_, &NavPane::captionMenu, this, [this](NavPage*, const QPoint& pos) {
        GrayAll();
        pmNav_->popup(pos);
    });
    // The pane passes a bool pointer to ask whether the drag may land on this caption; the answer
    // also bolds the caption.
    connect(Nav_, &NavPane::captionDragOver, this,
            [this](NavPage* page, bool* accept) { *accept = FolderDragOverCaption(page); });
    connect(Nav_, &NavPane::captionDrop, this,
            [this](NavPage* page, int source) { FolderDropOnCaption(source, page); });
    connect(Nav_, &NavPane::buttonPressed, this, [this](FolderButton* b, Qt::MouseButton mouse) {
        SimulateFolderPress(b);
        // A right press makes the folder current for the popup menu;
        // the pane follows, so the panel never pairs one folder's
        // files with another folder's records.
        if (mouse != Qt::LeftButton)
            CatClick();
    });
    connect(Nav_, &NavPane::buttonClicked, this, [this](FolderButton*) { CatClick(); });
    // folderDragActive_ is cleared at once and again once the event loop turns, when the captions
    // are reset. A button no longer found on its page stops here, and nothing is queued for it.
    connect(Nav_, &NavPane::buttonReleased, this, [this](FolderButton* b) {
        folderDragActive_ = false;
        if (b->page()->indexOf(b) < 0)
            return;
        later([this] {
            folderDragActive_ = false;
            Nav_->normalCaptions();
        });
    });
    connect(Nav_, &NavPane::buttonEntered, this, [this](FolderButton* b) { pointerFolder_ = b; });
    // Only the button the pointer last entered clears the pointer, so a late leave from an older
    // button does not wipe a newer entry.
    connect(Nav_, &NavPane::buttonLeft, this, [this](FolderButton* b) {
        if (pointerFolder_ == b)
            pointerFolder_ = nullptr;
    });
    connect(Nav_, &NavPane::buttonDragStarted, this,
            [this](FolderButton*) { folderDragActive_ = true; });
    connect(Nav_, &NavPane::buttonDragPassed, this,
            [this](FolderButton* b) { pointerFolder_ = b; });
    connect(Nav_, &NavPane::buttonDrop, this,
            [this](FolderButton* target, int source) { FolderDropOnFolder(source, target); });
    connect(Nav_, &NavPane::buttonMenu, this, [this](FolderButton*, const QPoint& pos) {
        GrayAll();
        pmButton_->popup(pos);
    });
}

// ------------------------------------------------------------------- creation

void TfrmManager::FormCreate() {
    PopulateImageList();
    applyViewStyle();
    Catalogue& catalogue = session_.catalogue();
    // The flag is read once, so the later checks see the state at start even after
    // setFirstRun(false) below.
    const bool firstRun = isFirstRun();
    if (firstRun) {
        try {
            catalogue.createDefaultLibraryIfFirstRun();
        } catch (const std::exception& e) {
            prompter_.message(e.what());
            // What was built stays; building it again at the next start
            // would only add the same sections a second time.
            try {
                dlmain::setFirstRun(false);
            } catch (const std::exception&) {
                // The message above already told the user the profile is not writable.
            }
        }
    }
    PopulateHeaders();
    if (firstRun)
        enableFolderEntries(false);
    // With no sections there is no current section, folder or location. Otherwise page 0
    // (catalogue section 1) and its first button become current and HeadClick loads that folder.
    if (Nav_->pageCount() == 0) {
        setCurrentSection(nullptr);
        currentFolder_ = nullptr;
        currentSectionLocation_.clear();
        enableFolderEntries(false);
    } else {
        currentSectionLocation_ = toQ(catalogue.sectionLocation(1));
        setCurrentSection(Nav_->page(0));
        setCurrentFolder(currentSection_->button(0));
        HeadClick(currentSection_);
    }
    // A first run skips the speed question and the housekeeping scan.
    if (firstRun)
        return;
    if (dlmain::speedForStartupCheck() == 0) {
        prompter_.message(kSpeedQuestion);
        emit optionsRequested(TfrmPreferences::Download);
    }
    // The scan's questions and deletions come one after another: the window
    // repaints what each step changed before the next question shows.
    Housekeeping housekeeping(prompter_, shell_, clock_, this,
                              [] { QCoreApplication::processEvents(); });
    housekeeping.scanforevents();
}

// The icons load once; a set that loaded with no icons is tried again on the next call.
void TfrmManager::PopulateImageList() {
    if (icons_.count() == 0)
        icons_ = FolderIconSet::load();
}

const FolderIconSet& TfrmManager::folderIcons() {
    PopulateImageList();
    return icons_;
}

void TfrmManager::applyViewStyle() {
    // Any other value leaves the initial details view with no style checked.
    if (const auto style = dlmain::viewStyleFromValue(dlmain::viewStyle()))
        viewStyleCommand(static_cast<int>(*style));
}

// Pages and buttons are added in the session's order, which syncSession relies on to map positions
// to catalogue numbers.
void TfrmManager::PopulateHeaders() {
    for (const SidebarSection& section : session_.sidebar()) {
        AddSectionPage(toQ(section.caption));
        const int pageIndex = Nav_->pageCount() - 1;  // the page just added
        for (const SidebarFolder& folder : section.folders)
            AddFolderButton(pageIndex, toQ(folder.caption), folder.icon);
    }
}

NavPage* TfrmManager::AddSectionPage(const QString& name) {
    return Nav_->addPage(name);
}

// An out-of-range page index returns null and adds nothing.
FolderButton* TfrmManager::AddFolderButton(int pageIndex, const QString& name, int icon) {
    NavPage* page = Nav_->page(pageIndex);
    if (!page)
        return nullptr;
    PopulateImageList();
    return page->addButton(name, icon, icons_.pixmap(icon));
}

QString TfrmManager::pageCaption(int index) const {
    NavPage* page = Nav_->page(index);
    return page ? page->caption() : QString();
}

// ----------------------------------------------------------------- navigation

void TfrmManager::setCurrentFolder(FolderButton* button) {
    // Moves the current marking from the old button to the new one, either of which may be null,
    // and then brings the session in line.
    if (currentFolder_)
        currentFolder_->setCurrent(false);
    currentFolder_ = button;
    if (currentFolder_)
        currentFolder_->setCurrent(true);
    syncSession();
}

void TfrmManager::setCurrentSection(NavPage* page) {
    currentSection_ = page;
    syncSession();
}

void TfrmManager::syncSession() {
    // By position: the sidebar lists the sections and folders in catalogue
    // order, so page n is Header<n+1> and button m is Cat<m+1>, whatever
    // their captions say.
    const int number = currentSection_ ? Nav_->indexOf(currentSection_) + 1 : 0;
    // The section is reselected when its number changed, or when the catalogue's name for it no
    // longer matches the session's. A null section gives 0.
    if (number != session_.sectionNumber() ||
        (number > 0 && session_.catalogue().sectionName(number) != session_.section()))
        session_.selectSection(number);
    std::string folder;
    // A folder name is looked up only when the current folder sits on the current page. Otherwise
    // the session gets an empty folder, so no folder of another section is paired with this one.
    if (folderOnCurrentPage() && !session_.section().empty())
        folder = session_.catalogue().folderName(session_.section(),
                                                 currentSection_->indexOf(currentFolder_) + 1);
    session_.selectFolder(folder);
    // The cached location follows the session whichever branch ran.
    currentSectionLocation_ = toQ(session_.sectionLocation());
}

void TfrmManager::enableFolderEntries(bool on) {
    pmButtonRename_->setEnabled(on);
    mnuRenameFolder_->setEnabled(on);
    mnuDeleteFolder_->setEnabled(on);
}

void TfrmManager::NavCaptionPress(NavPage* page, Qt::MouseButton button) {
    try {
        // Settings are written before the section changes; a failure is reported and the press
        // still goes on.
        WriteSettings();
    } catch (const std::exception& e) {
        reportWriteError(e);
    }
    if (isVisible())
        FEDownloads_->setFocus();
    // Cleared on every press, so a page remembered from an earlier press cannot swallow a later
    // click.
    shownByPress_ = nullptr;
    if (!page)
        return;
    // A right press opens the section menu without a click: the section it
    // acts on must come with its own location, folder and files, or a rename
    // or a record would reach another section's directory.
    if (page != Nav_->activePage() || page != currentSection_) {
        showSection(page);
        // Only a left press is followed by a click.
        if (button == Qt::LeftButton)
            shownByPress_ = page;
    }
    setCurrentSection(page);
}

void TfrmManager::NavCaptionClick(NavPage* page) {
    hideRenameBox();
    // A click that follows a left press which already showed this page is absorbed, so the section
    // does not load twice.
    if (page && page == shownByPress_) {
        shownByPress_ = nullptr;
        return;
    }
    showSection(page);
}

void TfrmManager::showSection(NavPage* page) {
    if (!page)
        return;
    hideRenameBox();
    Nav_->setActivePage(page);
    setCurrentSection(page);
    HeadClick(page);
}

void TfrmManager::HeadClick(NavPage* page) {
    if (!page)
        return;
    pnlCategory_->clear();
    setCurrentSection(page);
    // An empty section clears the panel, drops the current folder, lists the section's own
    // directory and disables folder rename and delete.
    if (page->buttonCount() == 0) {
        ClearAll(true);
        setCurrentFolder(nullptr);
        FEDownloads_->setDirectory(currentSectionLocation_);
        enableFolderEntries(false);
        return;
    }
    // The first folder becomes current whether or not the window is on
    // screen, so the pane, the panel and the current folder always agree.
    SimulateFolderPress(page->button(0));
    CatClick();
    enableFolderEntries(true);
}

void TfrmManager::SimulateFolderPress(FolderButton* button) {
    try {
        // Settings are written while the old folder is still current; the press continues whatever
        // happens.
        WriteSettings();
    } catch (const std::exception&) {
        // Ignored here as the original press did; reportWriteError has
        // already told the user when the record file refused the write.
    }
    folderDragActive_ = false;
    pointerFolder_ = button;
    // Another folder chosen since: a click on the caption starts afresh.
    shownByPress_ = nullptr;
    if (isVisible())
        FEDownloads_->setFocus();
    if (button != currentFolder_) {
        setCurrentFolder(button);
        // The record name belongs to the folder left behind; a save before the
        // new folder's file is loaded must not write it into the new one.
        session_.clearRecord();
    }
}

void TfrmManager::CatClick() {
    if (!currentFolder_)
        return;
    // The counter is raised while the pane's directory is swapped. Being a counter, it stays
    // balanced across the nested raise in selectFirstAndShow.
    ++suspendSelection_;
    const QString folder = currentFolder_->caption();
    // A folder whose directory is missing shows as empty: keeping the old
    // list would pair another folder's files with this folder's records.
    const bool sessionFolder = session_.hasFolder() && folderOnCurrentPage();
    // When the session's folder is on this page, its directory and info file are used. Otherwise
    // the directory is rebuilt from the section location and folder caption, and no info file is
    // passed.
    const QString dir =
        sessionFolder
            ? toQ(session_.directory())
            : toQ(resolveDirectoryCase(fromQ(currentSectionLocation_), fromQ(folder))) + "/";
    // The records come with the listing only when they are this folder's.
    FEDownloads_->setDirectory(dir, sessionFolder ? toQ(session_.infoFile()) : QString());
    pnlCategory_->setText(folder);
    --suspendSelection_;
    // Selecting the first file waits until the listing has loaded.
    FEDownloads_->whenLoaded([this] { selectFirstAndShow(); });
}

void TfrmManager::selectFirstAndShow() {
    if (!currentFolder_)
        return;
    ++suspendSelection_;
    const QString folder = currentFolder_->caption();
    const QString first = FEDownloads_->selectFirstVisible();
    // With a file selected, the panel is re-enabled, the session's record becomes that file and
    // the caption reads "folder - file". An empty folder clears the panel and shows only the
    // folder name.
    if (!first.isEmpty()) {
        ReEnable();
        session_.selectRecord(fromQ(first));
        UpdateInfo();
        pnlCategory_->setText(folder + " - " + FEDownloads_->firstSelectedName());
    } else {
        ClearAll(true);
        pnlCategory_->setText(folder);
    }
    --suspendSelection_;
}

bool TfrmManager::folderOnCurrentPage() const {
    // Both must be set, and the button's page must be the current section, so a folder left over
    // from another section does not count.
    return currentFolder_ && currentSection_ && currentFolder_->page() == currentSection_.data();
}

std::string TfrmManager::currentInfoFile() const {
    // Empty when no folder of this section is current, so callers get no info file to write into.
    if (!folderOnCurrentPage())
        return {};
    return session_.infoFile();
}

// ------------------------------------------------------------ folder dragging

bool TfrmManager::FolderDragOverCaption(NavPage* page) {
    // Only a caption other than the active page accepts the drop. Captions are reset on each call,
    // so only the one under the pointer is bold.
    const bool accept = page != Nav_->activePage();
    Nav_->normalCaptions();
    if (accept)
        page->captionBar()->setBold(true);
    return accept;
}

void TfrmManager::FolderDropOnCaption(int sourceIndex, NavPage* page) {
    Nav_->normalCaptions();
    folderDragActive_ = false;
    if (page == Nav_->activePage())
        return;
    // sourceIndex is 0-based on the active page, and the move takes 1-based numbers. Both are
    // captured by value because the step runs after this handler returns.
    const int targetSection = Nav_->indexOf(page) + 1;
    later([this, targetSection, folderNumber = sourceIndex + 1] {
        // The drag ends on screen (cursor, bold caption) before the move's
        // questions and its wait cursor show.
        QCoreApplication::processEvents();
        if (moveFolder_)
            moveFolder_(targetSection, folderNumber);
        else
            MoveCatToSection(targetSection, folderNumber);
    });
}

void TfrmManager::FolderDropOnFolder(int sourceIndex, FolderButton* target) {
    NavPage* page = Nav_->activePage();
    folderDragActive_ = false;
    Nav_->normalCaptions();
    // Only a drop between two buttons of the active page is handled; an out-of-range or unchanged
    // position does nothing.
    if (!page || !target || target->page() != page)
        return;
    const int targetIndex = page->indexOf(target);
    if (sourceIndex < 0 || sourceIndex >= page->buttonCount() || sourceIndex == targetIndex)
        return;
    // The catalogue entries are swapped first, using 1-based numbers, and the buttons move only
    // after that succeeds. Example: dropping button 0 on button 2 exchanges folder entries 1 and
    // 3.
    try {
        session_.catalogue().exchangeFolderEntries(
            session_.catalogue().sectionName(Nav_->indexOf(page) + 1), sourceIndex + 1,
            targetIndex + 1);
    } catch (const std::exception& e) {
        // The list on disk is unchanged, so the buttons stay where they are.
        prompter_.message(e.what());
        return;
    }
    page->exchangeButtons(sourceIndex, targetIndex);
}

// --------------------------------------------------------- create and rename

void TfrmManager::mnuNewSectionClick() {
    // Menus are greyed first. The dialog comes from an optional factory, and nothing opens when
    // the factory is unset or returns null.
    GrayAll();
    if (TfrmNewSection* dialog = dialogs_.newSection ? dialogs_.newSection() : nullptr)
        dialog->ShowNewSection();
}

void TfrmManager::mnuNewFolderClick() {
    GrayAll();
    if (TfrmCategory* dialog = dialogs_.newFolder ? dialogs_.newFolder() : nullptr)
        dialog->ShowNewFolder(Nav_->activeIndex());
}

void TfrmManager::sectionCreated(const CreatedSection& section) {
    // The new section becomes the active, current page, and HeadClick loads its view.
    NavPage* page = AddSectionPage(toQ(section.name));
    Nav_->setActivePage(page);
    setCurrentSection(page);
    HeadClick(page);
}

void TfrmManager::folderCreated(const CreatedFolder& folder) {
    // The signal is deferred until this method has added the button and moved the view to it.
    later([this, sectionIndex = folder.sectionNumber - 1] { emit newFolderCreated(sectionIndex); });
    // folder.sectionNumber is 1-based while pages are 0-based; the icon is the catalogue's icon
    // for the new folder number.
    FolderButton* button =
        AddFolderButton(folder.sectionNumber - 1, toQ(folder.name),
                        session_.catalogue().folderIcon(
                            session_.catalogue().sectionName(folder.sectionNumber), folder.number));
    pmButtonRename_->setEnabled(true);
    mnuRenameFolder_->setEnabled(true);
    NavPage* page = Nav_->page(folder.sectionNumber - 1);
    if (!page || !button)
        return;
    // Switching to another section first loads that section's first folder; the new button is then
    // pressed and loaded explicitly.
    if (page != Nav_->activePage()) {
        Nav_->setActivePage(page);
        setCurrentSection(page);
        HeadClick(page);
    }
    setCurrentSection(page);
    enableFolderEntries(true);
    SimulateFolderPress(button);
    CatClick();
}

void TfrmManager::mnuRenameSectionClick() {
    if (currentSection_)
        showRenameBox(true);
}

void TfrmManager::mnuRenameFolderClick() {
    if (currentFolder_ && folderOnCurrentPage())
        showRenameBox(false);
}

void TfrmManager::showRenameBox(bool section) {
    renamingSection_ = section;
    // The box takes the pane's width less 3, never under 20 pixels. It sits over the caption bar,
    // or over the lowest 23 pixels of the folder button aligned to the pane's left edge. The text
    // starts selected so typing replaces it.
    const int width = std::max(20, Nav_->width() - 3);
    QPoint topLeft;
    QString text;
    if (section) {
        PageCaption* bar = currentSection_->captionBar();
        topLeft = bar->mapTo(this, QPoint(0, 0));
        text = currentSection_->caption();
    } else {
        topLeft = currentFolder_->mapTo(this, QPoint(0, currentFolder_->height() - 23));
        topLeft.setX(Nav_->mapTo(this, QPoint(0, 0)).x());
        text = currentFolder_->caption();
    }
    edtRename_->setGeometry(topLeft.x(), topLeft.y(), width, 21);
    edtRename_->setFixedWidth(width);
    edtRename_->setText(text);
    edtRename_->show();
    edtRename_->raise();
    edtRename_->selectAll();
    edtRename_->setFocus();
}

void TfrmManager::hideRenameBox() {
    edtRename_->hide();
}

void TfrmManager::RenameHeader(const QString& newName) {
    if (!currentSection_)
        return;
    // The session is synced first so it renames the section the window shows. Auto-refresh is off
    // while directories move, and every exit turns it back on.
    syncSession();
    FEDownloads_->setAutoRefresh(false);
    const SessionUpdate update = session_.renameSection(fromQ(newName));
    // A message means the rename was refused; the box stays open with focus for a correction.
    if (!update.message.empty()) {
        FEDownloads_->setAutoRefresh(true);
        prompter_.message(update.message);
        if (edtRename_->isVisible())
            edtRename_->setFocus();
        return;
    }
    hideRenameBox();
    // When nothing changed, as with the same name, the box just closes.
    if (update.changed) {
        currentSectionLocation_ = toQ(session_.sectionLocation());
        currentSection_->setCaption(toQ(session_.section()));
        // The folder directories moved with the section: show the current
        // folder from its new place.
        if (folderOnCurrentPage())
            CatClick();
        else if (currentSection_->buttonCount() == 0)
            FEDownloads_->setDirectory(currentSectionLocation_);
    }
    FEDownloads_->setAutoRefresh(true);
}

void TfrmManager::RenameCategory(const QString& newName) {
    if (!currentFolder_ || !folderOnCurrentPage())
        return;
    // Follows the same order as RenameHeader: sync the session, pause auto-refresh, refuse with
    // the box kept open on a message.
    syncSession();
    FEDownloads_->setAutoRefresh(false);
    const SessionUpdate update = session_.renameFolder(fromQ(newName));
    if (!update.message.empty()) {
        FEDownloads_->setAutoRefresh(true);
        prompter_.message(update.message);
        if (edtRename_->isVisible())
            edtRename_->setFocus();
        return;
    }
    if (update.changed) {
        // The session let the panel's record go: it belonged to the old info
        // file name, which moved.
        currentFolder_->setCaption(toQ(session_.folder()));
        // The button equals currentFolder_, so SimulateFolderPress keeps the session's folder and
        // CatClick reloads it from its new directory.
        FolderButton* button = currentFolder_;
        SimulateFolderPress(button);
        CatClick();
    }
    hideRenameBox();
    FEDownloads_->setAutoRefresh(true);
}

// -------------------------------------------------------------- LibraryView

ReportSubject TfrmManager::reportSubject() const {
    // Every file row of the pane is listed in row order under the session's current section and
    // folder names.
    ReportSubject subject;
    subject.section = session_.section();
    subject.folder = session_.folder();
    const int count = FEDownloads_->fileCount();
    subject.fileNames.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        subject.fileNames.push_back(fromQ(FEDownloads_->fileName(row)));
    return subject;
}

bool TfrmManager::isShowing() const {
    return isVisible();
}

std::string TfrmManager::firstSelectedFileName() const {
    return fromQ(FEDownloads_->firstSelectedName());
}

void TfrmManager::refreshKeepingSelection() {
    FEDownloads_->refresh();
}

void TfrmManager::updateAfterDeletion() {
    AfterDelete();
}

void TfrmManager::clearAutoDeleteBox() {
    // The blocker unchecks the box without emitting its signals.
    const QSignalBlocker block(cbDelete_);
    cbDelete_->setChecked(false);
}

void TfrmManager::showVirusChecked(const std::string& date) {
    lblVChecked_->setText(toQ(date));
}

// ------------------------------------------------------------------ events

void TfrmManager::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Spontaneous show events, which come from the window system, are ignored. An application show
    // refreshes the pane, and the first file is selected after loading only when nothing is
    // selected.
    if (e->spontaneous())
        return;
    PopulateImageList();
    GetToolBar();
    FEDownloads_->setFocus();
    if (!FEDownloads_->hasDirectory())
        return;
    FEDownloads_->refresh();
    FEDownloads_->whenLoaded([this] {
        if (FEDownloads_->selectedCount() == 0 && currentFolder_)
            selectFirstAndShow();
    });
}

void TfrmManager::closeEvent(QCloseEvent* e) {
    // The optional close query can veto the close; otherwise settings are written and closing is
    // emitted before the event is accepted.
    if (closeQuery_ && !closeQuery_()) {
        e->ignore();
        return;
    }
    try {
        WriteSettings();
    } catch (const std::exception&) {
        // Told by reportWriteError; closing goes on.
    }
    emit closing();
    e->accept();
}

bool TfrmManager::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edtSource_) {
        // A click on the source shown as a link runs the Source link, unless
        // the user chose to edit it ("&Edit Link", or a click left of it).
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !editingSource_ &&
            sourceIsLink(fromQ(edtSource_->text())))
            QMetaObject::invokeMethod(this, &TfrmManager::SourceClick, Qt::QueuedConnection);
        return QMainWindow::eventFilter(watched, e);
    }
    if (watched == cb_ || watched == toolBar_) {
        // A double-click on the bar runs "&Buttons...".
        if (e->type() == QEvent::MouseButtonDblClick) {
            openOptions(TfrmPreferences::Toolbar);
            return true;
        }
        return QMainWindow::eventFilter(watched, e);
    }
    // Enter commits the rename to the section or folder that showRenameBox chose, and Esc drops
    // it; both keys are consumed here. All other events on the box pass on.
    if (watched == edtRename_) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (renamingSection_)
                    RenameHeader(edtRename_->text());
                else
                    RenameCategory(edtRename_->text());
                return true;
            }
            if (key == Qt::Key_Escape) {
                hideRenameBox();
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && renamingSection_) {
            // A message box about the name takes the focus too; the box stays
            // for the correction then.
            if (QApplication::activeModalWidget() == nullptr)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Checked again once the queue turns, since focus may have returned to the
                        // box by then.
                        if (!edtRename_->hasFocus())
                            hideRenameBox();
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
    // On the other watched widgets, a press on sourceGap_ puts the source field into edit mode and
    // is consumed there. Any other press goes to panelLabelClick and is then passed on.
    if (e->type() == QEvent::MouseButtonPress) {
        if (watched == sourceGap_) {
            editingSource_ = true;
            edtSource_->setFocus();
            return true;
        }
        panelLabelClick();
    }
    return QMainWindow::eventFilter(watched, e);
}

}  // namespace fm
