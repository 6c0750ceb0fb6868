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

#include "app/tfrm_tray.h"
#include "library/catalogue.h"
#include "library/first_run.h"
#include "library/housekeeping.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "library/section_folder_ops.h"
#include "library/tfrm_category.h"
#include "library/tfrm_new_section.h"
#include "manager/app_messages.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/panel_fields.h"
#include "core/clock.h"
#include "platform/palette_colours.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "settings/tfrm_preferences.h"

namespace fm {
namespace {

TfrmManager* g_instance = nullptr;
std::function<void()>& optionsOpener() {
    static std::function<void()> f;
    return f;
}
std::function<void(int)>& selectNewFolderHandler() {
    static std::function<void(int)> f;
    return f;
}

const char* const kSpeedQuestion =
    "In order for Fetchmoor to accurately provide download speed statistics, you must specify "
    "your download connection speed.\r\rSelect OK to configure this now.";
const char* const kMultiple = " - Multiple Files Selected";

enum FieldId { kFieldDescription = 0, kFieldSource = 1, kFieldDays = 2, kFieldNotes = 3 };

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

QLabel* boldLabel(const char* name, const QString& text, const QString& hint = {}) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    if (!hint.isEmpty()) {
        l->setToolTip(hint);
        l->setStatusTip(hint);
    }
    return l;
}

QLabel* valueLabel(const char* name, const QString& text, const QString& hint) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(hint);
    l->setStatusTip(hint);
    l->setMinimumWidth(70);
    return l;
}

void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

}  // namespace

TfrmManager::TfrmManager(Prompter& prompter, Shell& shell, const Clock& clock, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter), shell_(shell), clock_(clock) {
    g_instance = this;
    setObjectName(QStringLiteral("frmManager"));
    setWindowTitle(QStringLiteral("Fetchmoor"));
    resize(780, 540);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("splNav"));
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
    rightLayout->addWidget(FEDownloads_, 1);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({130, 650});
    setCentralWidget(splitter_);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    edtRename_ = new QLineEdit(this);
    edtRename_->setObjectName(QStringLiteral("edtRename"));
    edtRename_->hide();
    edtRename_->installEventFilter(this);

    lblFilename_ = new QLabel(this);
    lblFilename_->setObjectName(QStringLiteral("lblFilename"));
    lblFilename_->hide();

    buildMenus();
    buildToolBar();
    wireNav();
    setAcceptDrops(true);
    connect(FEDownloads_, &FilePane::filesDropped, this, &TfrmManager::DropFile2DropFiles);
    connect(FEDownloads_, &FilePane::fileKey, this, &TfrmManager::fileKey);
    connect(FEDownloads_, &FilePane::contextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        PopupMenu1_->popup(pos);
    });
    connect(Nav_, &NavPane::buttonFilesDrop, this,
            [this](FolderButton* b, const QStringList& paths) {
                pointerFolder_ = b;
                DropFile1DropFiles(paths);
            });
    connect(FEDownloads_, &FilePane::mouseDown, this, &TfrmManager::FEDownloadsMouseDown);
    connect(FEDownloads_, &FilePane::selectionChanged, this,
            &TfrmManager::FEDownloadsSelectionChange);
    connect(FEDownloads_, &FilePane::fileDoubleClicked, this, [this](const QString&) {
        if (FEDownloads_->hasDirectory() && FEDownloads_->selectedCount() > 0)
            mnuOpenClick();
    });
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        postAppMessage(MSG_FIT_FOLDER_BUTTONS);
        if (edtRename_->isVisible())
            edtRename_->setFixedWidth(std::max(20, Nav_->width() - 3));
    });
    ClearAll(true);
}

TfrmManager::~TfrmManager() {
    if (g_instance == this)
        g_instance = nullptr;
    // The panel's fields outlive this body (Qt deletes children afterwards) and lose focus
    // while they go; their handlers must not reach back into a window being destroyed.
    for (PanelFieldEvents* events :
         {&edtDescription_->events, &edtSource_->events, &meDelete_->events, &mmoNotes_->events})
        *events = PanelFieldEvents{};
}

TfrmManager* TfrmManager::instance() {
    return g_instance;
}

void TfrmManager::setOptionsDownloadPageOpener(std::function<void()> opener) {
    optionsOpener() = std::move(opener);
}

void TfrmManager::setSelectNewFolderHandler(std::function<void(int)> handler) {
    selectNewFolderHandler() = std::move(handler);
}

void TfrmManager::setMoveFolderHandler(std::function<void(int, int)> handler) {
    moveFolder_ = std::move(handler);
}

// ------------------------------------------------------------------- building

void TfrmManager::buildPanel(QWidget* host) {
    const QString clickToEdit = QString::fromLatin1(rec::kClickToEdit);
    Label2_ = boldLabel("Label2", QStringLiteral("Description:"),
                        QStringLiteral("Click to the right of this label to edit the currently "
                                       "selected file's description"));
    edtDescription_ = new PanelLineEdit;
    edtDescription_->setObjectName(QStringLiteral("edtDescription"));
    edtDescription_->setText(clickToEdit);
    setHint(edtDescription_, QStringLiteral("Click here to edit the description of the currently "
                                            "selected file.  Press enter to save changes."));
    Label4_ = boldLabel(
        "Label4", QStringLiteral("Source:"),
        QStringLiteral("Click to the right of this label to edit the currently selected file's "
                       "source.  If the selected file is a partial download, selecting this link "
                       "will enable you to resume downloading."));
    Label7_ = new QLabel;
    Label7_->setObjectName(QStringLiteral("Label7"));
    Label7_->setFixedWidth(4);
    edtSource_ = new PanelLineEdit;
    edtSource_->setObjectName(QStringLiteral("edtSource"));
    edtSource_->setText(clickToEdit);
    setHint(edtSource_, QStringLiteral("Selecting this link will enable you to resume "
                                       "downloading.   Right-click to edit."));
    cbDelete_ = new QCheckBox(QStringLiteral("Auto-Delete in"));
    cbDelete_->setObjectName(QStringLiteral("cbDelete"));
    {
        QFont f = cbDelete_->font();
        f.setBold(true);
        cbDelete_->setFont(f);
    }
    setHint(cbDelete_, QStringLiteral("Check this box if you would like Fetchmoor to "
                                      "automatically delete the currently selected file."));
    meDelete_ = new PanelLineEdit;
    meDelete_->setObjectName(QStringLiteral("meDelete"));
    // Three places, each a digit, a sign or a blank.
    meDelete_->setInputMask(QStringLiteral("###; "));
    meDelete_->setMaxLength(3);
    meDelete_->setFixedWidth(meDelete_->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                             8);
    meDelete_->setAlignment(Qt::AlignRight);
    setHint(meDelete_, QStringLiteral("Click here to edit the number of days until auto-deletion "
                                      "for the currently selected file.  Press enter to save "
                                      "changes."));
    Label6_ = boldLabel("Label6", QStringLiteral("days"));
    lblDeletion_ = new QLabel(QStringLiteral("Due for deletion"));
    lblDeletion_->setObjectName(QStringLiteral("lblDeletion"));
    {
        QPalette pal = lblDeletion_->palette();
        // Red, kept readable on a dark window as on a light one.
        pal.setColor(QPalette::WindowText,
                     colours::readableOn(QColor(0xc0, 0, 0), pal.color(QPalette::Window)));
        lblDeletion_->setPalette(pal);
    }
    lblDeletion_->hide();
    Label5_ = boldLabel("Label5", QStringLiteral("Downloaded:"));
    lblDateDownloaded_ =
        valueLabel("lblDateDownloaded", QStringLiteral("No Data"),
                   QStringLiteral("This area displays the date that the currently selected file "
                                  "was downloaded."));
    Label3_ = boldLabel("Label3", QStringLiteral("Opened:"));
    lblLastOpened_ =
        valueLabel("lblLastOpened", QStringLiteral("Never"),
                   QStringLiteral("This area displays the date that the currently selected file "
                                  "was last opened."));
    Label8_ = boldLabel("Label8", QStringLiteral("Virus Checked:"));
    lblVChecked_ =
        valueLabel("lblVChecked", QStringLiteral("Never"),
                   QStringLiteral("This area displays the date that the currently selected file "
                                  "was last scanned for viruses."));
    Label1_ = boldLabel("Label1", QStringLiteral("Notes:"),
                        QStringLiteral("Click below this label to edit the currently selected "
                                       "file's notes"));
    notesSpacer_ = new QWidget;
    notesSpacer_->setFixedWidth(2);
    mmoNotes_ = new PanelMemo;
    mmoNotes_->setObjectName(QStringLiteral("mmoNotes"));
    mmoNotes_->setMaxLength(kMaxNotesLength);
    mmoNotes_->setPlainText(clickToEdit);
    mmoNotes_->setFixedHeight(mmoNotes_->fontMetrics().lineSpacing() * 3 + 10);
    setHint(mmoNotes_, QStringLiteral("Click here to edit the notes for the currently selected "
                                      "file.  Notes are limited to 440 characters."));

    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(3);
    auto* descRow = new QHBoxLayout;
    descRow->setSpacing(6);
    descRow->addWidget(Label2_);
    descRow->addWidget(edtDescription_, 1);
    outer->addLayout(descRow);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("splInfo"));
    split->setChildrenCollapsible(false);
    auto* left = new QWidget;
    auto* lg = new QGridLayout(left);
    lg->setContentsMargins(0, 0, 0, 0);
    lg->setHorizontalSpacing(0);
    lg->setVerticalSpacing(3);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(0);
    sourceRow->addWidget(Label4_);
    sourceRow->addWidget(Label7_);
    sourceRow->addSpacing(2);
    sourceRow->addWidget(edtSource_, 1);
    lg->addLayout(sourceRow, 0, 0);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->setSpacing(4);
    deleteRow->addWidget(cbDelete_);
    deleteRow->addWidget(meDelete_);
    deleteRow->addWidget(Label6_);
    deleteRow->addSpacing(8);
    deleteRow->addWidget(lblDeletion_);
    deleteRow->addStretch(1);
    lg->addLayout(deleteRow, 1, 0);
    lg->addWidget(Label1_, 2, 0);
    auto* rightHalf = new QWidget;
    auto* rg = new QGridLayout(rightHalf);
    rg->setContentsMargins(10, 0, 0, 0);
    rg->setHorizontalSpacing(6);
    rg->setVerticalSpacing(3);
    rg->addWidget(Label5_, 0, 0);
    rg->addWidget(lblDateDownloaded_, 0, 1);
    rg->addWidget(Label3_, 1, 0);
    rg->addWidget(lblLastOpened_, 1, 1);
    rg->addWidget(Label8_, 2, 0);
    rg->addWidget(lblVChecked_, 2, 1);
    rg->setColumnStretch(1, 1);
    split->addWidget(left);
    split->addWidget(rightHalf);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    outer->addWidget(split);

    auto* notesRow = new QHBoxLayout;
    notesRow->setSpacing(0);
    notesRow->addWidget(notesSpacer_);
    notesRow->addWidget(mmoNotes_, 1);
    outer->addLayout(notesRow);

    // Saves and looks of the four fields.
    const std::pair<PanelLineEdit*, int> lines[] = {
        {edtDescription_, kFieldDescription}, {edtSource_, kFieldSource}, {meDelete_, kFieldDays}};
    for (auto [edit, id] : lines) {
        QWidget* w = edit;
        edit->events.focusIn = [this, w] { panelFieldFocusIn(w); };
        edit->events.focusOut = [this, w] { panelFieldFocusOut(w); };
        edit->events.mousePress = [this] { panelFieldMousePress(); };
        edit->events.keyRelease = [this, w](int key) { panelKeyRelease(w, key); };
    }
    mmoNotes_->events.focusIn = [this] { panelFieldFocusIn(mmoNotes_); };
    mmoNotes_->events.focusOut = [this] { panelFieldFocusOut(mmoNotes_); };
    mmoNotes_->events.mousePress = [this] { panelFieldMousePress(); };
    mmoNotes_->events.keyRelease = [this](int key) { panelKeyRelease(mmoNotes_, key); };
    connect(cbDelete_, &QCheckBox::clicked, this, &TfrmManager::cbDeleteClick);
    connect(edtSource_, &QLineEdit::textChanged, this, &TfrmManager::styleSource);

    for (QWidget* w : std::initializer_list<QWidget*>{
             Label2_, Label4_, Label1_, Label6_, Label5_, Label3_, Label8_, lblDateDownloaded_,
             lblLastOpened_, lblVChecked_, Label7_, host, left, rightHalf}) {
        w->installEventFilter(this);
    }

    pmGoThere_ = new QMenu(this);
    pmGoThere_->setObjectName(QStringLiteral("pmGoThere"));
    QAction* goThere = pmGoThere_->addAction(QStringLiteral("&Go There"));
    goThere->setObjectName(QStringLiteral("mnuGoThere"));
    pmGoThere_->addSeparator();
    QAction* editLink = pmGoThere_->addAction(QStringLiteral("&Edit Link"));
    editLink->setObjectName(QStringLiteral("mnuEditLink"));
    connect(editLink, &QAction::triggered, this, [this] {
        editingSource_ = true;
        edtSource_->setFocus();
    });
    edtSource_->setContextMenuPolicy(Qt::NoContextMenu);
    edtSource_->installEventFilter(this);
    connect(edtSource_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmGoThere_->popup(edtSource_->mapToGlobal(pos)); });
}

void TfrmManager::buildMenus() {
    auto action = [this](QMenu* menu, const char* name, const QString& text,
                         const QKeySequence& key = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    auto submenu = [](QMenu* parent, const char* name, const QString& text) {
        QMenu* m = parent->addMenu(text);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    const QString newHint = QStringLiteral("Create a new section or folder");
    const QString renameHint = QStringLiteral("Rename the current section or folder");
    const QString deleteHint = QStringLiteral("Delete the current section or folder");

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuFileNew_ = submenu(file, "mnuFileNew", QStringLiteral("&New..."));
    mnuFileNew_->menuAction()->setStatusTip(newHint);
    mnuNewSection_ = action(mnuFileNew_, "mnuNewSection", QStringLiteral("&Section"),
                            QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuNewFolder_ = action(mnuFileNew_, "mnuNewFolder", QStringLiteral("&Folder"),
                           QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(mnuNewSection_, &QAction::triggered, this, &TfrmManager::mnuNewSectionClick);
    connect(mnuNewFolder_, &QAction::triggered, this, &TfrmManager::mnuNewFolderClick);
    connect(mnuFileNew_, &QMenu::aboutToShow, this,
            [this] { mnuNewFolder_->setEnabled(Nav_->pageCount() > 0); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    QMenu* rename = submenu(edit, "mnuRename", QStringLiteral("&Rename..."));
    rename->menuAction()->setStatusTip(renameHint);
    mnuRenameSection_ = action(rename, "mnuRenameSection", QStringLiteral("&Section"),
                               QKeySequence(Qt::ALT | Qt::Key_Backspace));
    mnuRenameFolder_ = action(rename, "mnuRenameFolder", QStringLiteral("&Folder"),
                              QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace));
    connect(mnuRenameSection_, &QAction::triggered, this, &TfrmManager::mnuRenameSectionClick);
    connect(mnuRenameFolder_, &QAction::triggered, this, &TfrmManager::mnuRenameFolderClick);
    QMenu* del = submenu(edit, "mnuDeleteMenu", QStringLiteral("&Delete..."));
    del->menuAction()->setStatusTip(deleteHint);
    mnuDeleteSection_ = action(del, "mnuDeleteSection", QStringLiteral("&Section"),
                               QKeySequence(Qt::CTRL | Qt::Key_Delete));
    mnuDeleteFolder_ = action(del, "mnuDeleteFolder", QStringLiteral("&Folder"),
                              QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    edit->addSeparator();
    mnuRefresh_ = action(edit, "mnuRefresh", QStringLiteral("&Refresh File Display"),
                         QKeySequence(Qt::Key_F5));
    connect(mnuRefresh_, &QAction::triggered, this, &TfrmManager::mnuRefreshClick);

    // The sidebar's popup menus. Their shortcuts are shown as a reminder; the
    // main menu's entries are the ones that act on the keys.
    auto newSubmenu = [&](QMenu* menu, const char* prefix) {
        QMenu* n = submenu(menu, (std::string(prefix) + "New").c_str(), QStringLiteral("&New..."));
        QAction* sect =
            action(n, (std::string(prefix) + "NewSection").c_str(), QStringLiteral("&Section"));
        sect->setShortcut(mnuNewSection_->shortcut());
        sect->setShortcutContext(Qt::WidgetShortcut);
        QAction* fold =
            action(n, (std::string(prefix) + "NewFolder").c_str(), QStringLiteral("&Folder"));
        fold->setShortcut(mnuNewFolder_->shortcut());
        fold->setShortcutContext(Qt::WidgetShortcut);
        connect(sect, &QAction::triggered, this, &TfrmManager::mnuNewSectionClick);
        connect(fold, &QAction::triggered, this, &TfrmManager::mnuNewFolderClick);
        connect(n, &QMenu::aboutToShow, this,
                [this, fold] { fold->setEnabled(Nav_->pageCount() > 0); });
    };
    auto shown = [](QAction* a, const QKeySequence& key) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
    };
    pmNav_ = new QMenu(this);
    pmNav_->setObjectName(QStringLiteral("pmNav"));
    newSubmenu(pmNav_, "pmNav");
    QAction* navRename = action(pmNav_, "pmNavRename", QStringLiteral("&Rename Section"));
    shown(navRename, mnuRenameSection_->shortcut());
    connect(navRename, &QAction::triggered, this, &TfrmManager::mnuRenameSectionClick);
    QAction* navDelete = action(pmNav_, "pmNavDelete", QStringLiteral("&Delete Section"));
    shown(navDelete, mnuDeleteSection_->shortcut());
    QAction* navProps = action(pmNav_, "pmNavProps", QStringLiteral("&Properties"));

    pmButton_ = new QMenu(this);
    pmButton_->setObjectName(QStringLiteral("pmButton"));
    newSubmenu(pmButton_, "pmButton");
    pmButtonRename_ = action(pmButton_, "pmButtonRename", QStringLiteral("&Rename Folder"));
    shown(pmButtonRename_, mnuRenameFolder_->shortcut());
    connect(pmButtonRename_, &QAction::triggered, this, &TfrmManager::mnuRenameFolderClick);
    QAction* buttonDelete = action(pmButton_, "pmButtonDelete", QStringLiteral("&Delete Folder"));
    shown(buttonDelete, mnuDeleteFolder_->shortcut());
    QAction* buttonProps = action(pmButton_, "pmButtonProps", QStringLiteral("&Properties"));
    connect(mnuDeleteSection_, &QAction::triggered, this, &TfrmManager::DelSection);
    connect(mnuDeleteFolder_, &QAction::triggered, this, &TfrmManager::DelCat);
    connect(navDelete, &QAction::triggered, this, &TfrmManager::DelSection);
    connect(navProps, &QAction::triggered, this, &TfrmManager::ShowSectionProperties);
    connect(buttonDelete, &QAction::triggered, this, &TfrmManager::DelCat);
    connect(buttonProps, &QAction::triggered, this, &TfrmManager::ShowFolderProperties);
    buildFileMenus(file, edit);
}

void TfrmManager::wireNav() {
    connect(Nav_, &NavPane::captionPressed, this,
            [this](NavPage* page, Qt::MouseButton button) { NavCaptionPress(page, button); });
    connect(Nav_, &NavPane::captionClicked, this, &TfrmManager::NavCaptionClick);
    connect(Nav_, &NavPane::captionMenu, this, [this](NavPage*, const QPoint& pos) {
        GrayAll();
        pmNav_->popup(pos);
    });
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
    connect(Nav_, &NavPane::buttonReleased, this, [this](FolderButton* b) {
        folderDragActive_ = false;
        const NavPage* page = b->page();
        postAppMessage(MSG_END_FOLDER_DRAG, page->indexOf(b));
    });
    connect(Nav_, &NavPane::buttonEntered, this, [this](FolderButton* b) { pointerFolder_ = b; });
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
    Catalogue catalogue;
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
    if (Nav_->pageCount() == 0) {
        currentSection_ = nullptr;
        currentFolder_ = nullptr;
        currentSectionLocation_.clear();
        enableFolderEntries(false);
    } else {
        currentSectionLocation_ = q(catalogue.sectionLocation(1));
        currentSection_ = Nav_->page(0);
        setCurrentFolder(currentSection_->button(0));
        HeadClick(currentSection_);
    }
    if (firstRun)
        return;
    if (dlmain::speedForStartupCheck() == 0) {
        prompter_.message(kSpeedQuestion);
        if (optionsOpener())
            optionsOpener()();
    }
    Housekeeping housekeeping(prompter_, shell_, clock_, this,
                              [] { QCoreApplication::processEvents(); });
    housekeeping.scanforevents();
}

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

void TfrmManager::PopulateHeaders() {
    Catalogue catalogue;
    const std::vector<std::string> sections = catalogue.sectionNames();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        const std::string& name = sections[i];
        AddSectionPage(name.empty() ? QStringLiteral("Header%1").arg(n) : q(name));
        if (name.empty())
            continue;
        const int pageIndex = Nav_->pageCount() - 1;  // the page just added
        const std::vector<std::string> folders = catalogue.folderNames(name);
        for (std::size_t j = 0; j < folders.size(); ++j) {
            const int m = static_cast<int>(j) + 1;
            const QString caption =
                folders[j].empty() ? QStringLiteral("Category%1").arg(m) : q(folders[j]);
            AddFolderButton(pageIndex, caption, catalogue.folderIcon(name, m));
        }
    }
}

NavPage* TfrmManager::AddSectionPage(const QString& name) {
    return Nav_->addPage(name);
}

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
    if (currentFolder_)
        currentFolder_->setCurrent(false);
    currentFolder_ = button;
    if (currentFolder_)
        currentFolder_->setCurrent(true);
}

void TfrmManager::enableFolderEntries(bool on) {
    pmButtonRename_->setEnabled(on);
    mnuRenameFolder_->setEnabled(on);
    mnuDeleteFolder_->setEnabled(on);
}

void TfrmManager::NavCaptionPress(NavPage* page, Qt::MouseButton button) {
    try {
        WriteSettings();
    } catch (const std::exception& e) {
        reportWriteError(e);
    }
    if (isVisible())
        FEDownloads_->setFocus();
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
    currentSection_ = page;
}

void TfrmManager::NavCaptionClick(NavPage* page) {
    hideRenameBox();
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
    currentSection_ = page;
    HeadClick(page);
}

void TfrmManager::HeadClick(NavPage* page) {
    if (!page)
        return;
    pnlCategory_->clear();
    Catalogue catalogue;
    const std::vector<std::string> names = catalogue.sectionNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty() && q(names[i]) == page->caption())
            currentSectionLocation_ = q(catalogue.sectionLocation(static_cast<int>(i) + 1));
    }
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
        lblFilename_->clear();
    }
}

void TfrmManager::CatClick() {
    if (!currentFolder_)
        return;
    ++suspendSelection_;
    const QString folder = currentFolder_->caption();
    // A folder whose directory is missing shows as empty: keeping the old
    // list would pair another folder's files with this folder's records.
    const QString dir = q(resolveDirectoryCase(s(currentSectionLocation_), s(folder))) + "/";
    FEDownloads_->setDirectory(dir);
    pnlCategory_->setText(folder);
    --suspendSelection_;
    FEDownloads_->whenLoaded([this] { selectFirstAndShow(); });
}

void TfrmManager::selectFirstAndShow() {
    if (!currentFolder_)
        return;
    ++suspendSelection_;
    const QString folder = currentFolder_->caption();
    const QString first = FEDownloads_->selectFirstVisible();
    if (!first.isEmpty()) {
        ReEnable();
        lblFilename_->setText(first);
        UpdateInfo();
        pnlCategory_->setText(folder + " - " + FEDownloads_->firstSelectedName());
    } else {
        ClearAll(true);
        pnlCategory_->setText(folder);
    }
    --suspendSelection_;
}

bool TfrmManager::folderOnCurrentPage() const {
    return currentFolder_ && currentSection_ && currentFolder_->page() == currentSection_.data();
}

std::string TfrmManager::currentInfoFile() const {
    if (!currentFolder_ || !currentSection_)
        return {};
    try {
        return Catalogue().folderInfoFile(s(currentSection_->caption()),
                                          s(currentFolder_->caption()));
    } catch (const std::exception&) {
        return {};
    }
}

// ------------------------------------------------------------ folder dragging

bool TfrmManager::FolderDragOverCaption(NavPage* page) {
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
    postAppMessage(MSG_MOVE_FOLDER, Nav_->indexOf(page) + 1, sourceIndex + 1);
}

void TfrmManager::FolderDropOnFolder(int sourceIndex, FolderButton* target) {
    NavPage* page = Nav_->activePage();
    folderDragActive_ = false;
    Nav_->normalCaptions();
    if (!page || !target || target->page() != page)
        return;
    const int targetIndex = page->indexOf(target);
    if (sourceIndex < 0 || sourceIndex >= page->buttonCount() || sourceIndex == targetIndex)
        return;
    try {
        Catalogue().exchangeFolderEntries(s(page->caption()), sourceIndex + 1, targetIndex + 1);
    } catch (const std::exception& e) {
        // The list on disk is unchanged, so the buttons stay where they are.
        prompter_.message(e.what());
        return;
    }
    page->exchangeButtons(sourceIndex, targetIndex);
}

// --------------------------------------------------------- create and rename

void TfrmManager::mnuNewSectionClick() {
    GrayAll();
    if (TfrmNewSection* dialog = TfrmNewSection::instance())
        dialog->ShowNewSection();
}

void TfrmManager::mnuNewFolderClick() {
    GrayAll();
    if (TfrmCategory* dialog = TfrmCategory::instance())
        dialog->ShowNewFolder(Nav_->activeIndex());
}

void TfrmManager::sectionCreated(const CreatedSection& section) {
    NavPage* page = AddSectionPage(q(section.name));
    Nav_->setActivePage(page);
    currentSection_ = page;
    HeadClick(page);
}

void TfrmManager::folderCreated(const CreatedFolder& folder) {
    postAppMessage(MSG_SELECT_NEW_FOLDER, folder.sectionNumber - 1);
    FolderButton* button = AddFolderButton(
        folder.sectionNumber - 1, q(folder.name),
        Catalogue().folderIcon(Catalogue().sectionName(folder.sectionNumber), folder.number));
    pmButtonRename_->setEnabled(true);
    mnuRenameFolder_->setEnabled(true);
    NavPage* page = Nav_->page(folder.sectionNumber - 1);
    if (!page || !button)
        return;
    if (page != Nav_->activePage()) {
        Nav_->setActivePage(page);
        currentSection_ = page;
        HeadClick(page);
    }
    currentSection_ = page;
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
    FEDownloads_->setAutoRefresh(false);
    RenameResult result;
    Catalogue catalogue;
    try {
        result = renameSection(catalogue, s(currentSection_->caption()), s(currentSectionLocation_),
                               s(newName));
    } catch (const std::exception& e) {
        FEDownloads_->setAutoRefresh(true);
        prompter_.message(e.what());
        if (edtRename_->isVisible())
            edtRename_->setFocus();
        return;
    }
    hideRenameBox();
    if (result.changed) {
        currentSectionLocation_ = q(result.location);
        currentSection_->setCaption(q(result.name));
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
    FEDownloads_->setAutoRefresh(false);
    RenameResult result;
    Catalogue catalogue;
    try {
        result = renameFolder(catalogue, s(currentSection_->caption()), s(currentSectionLocation_),
                              s(currentFolder_->caption()), s(newName));
    } catch (const std::exception& e) {
        FEDownloads_->setAutoRefresh(true);
        prompter_.message(e.what());
        if (edtRename_->isVisible())
            edtRename_->setFocus();
        return;
    }
    if (result.changed) {
        currentFolder_->setCaption(q(result.name));
        // The panel's record belongs to the old info file name, which moved.
        lblFilename_->clear();
        FolderButton* button = currentFolder_;
        SimulateFolderPress(button);
        CatClick();
    }
    hideRenameBox();
    FEDownloads_->setAutoRefresh(true);
}

// ------------------------------------------------------------ the info panel

PanelValues TfrmManager::panelValues() const {
    PanelValues v;
    v.desc = s(edtDescription_->text());
    v.source = s(edtSource_->text());
    v.notes = s(mmoNotes_->toPlainText());
    v.autoDelete = cbDelete_->isChecked();
    v.days = s(meDelete_->text());
    return v;
}

void TfrmManager::reportWriteError(const std::exception& e) {
    // The same refusal is told once, not at every focus change it causes.
    const std::string text = e.what();
    if (reporting_ || text == lastWriteError_)
        return;
    lastWriteError_ = text;
    reporting_ = true;
    prompter_.message(text);
    reporting_ = false;
}

void TfrmManager::WriteSettings() {
    try {
        if (FEDownloads_->selectedCount() < 2)
            DoWrite();
        else
            MultiWrite();
        lastWriteError_.clear();
    } catch (const IniWriteError& e) {
        reportWriteError(e);
    } catch (const LibraryError& e) {
        reportWriteError(e);
    }
    lblFilename_->setText(FEDownloads_->firstSelectedName());
}

std::string TfrmManager::panelWriteTarget() const {
    const QString record = lblFilename_->text();
    if (record.isEmpty() || record == QLatin1String("lblFileName") || !folderOnCurrentPage())
        return {};
    return currentInfoFile();
}

std::vector<std::string> TfrmManager::presentRecordNames(const QStringList& names) const {
    std::vector<std::string> records;
    for (const QString& name : names)
        records.push_back(s(name));
    return namesOfPresentFiles(s(FEDownloads_->directory()), records);
}

void TfrmManager::DoWrite() {
    const std::string info = panelWriteTarget();
    if (info.empty())
        return;
    writePanelRecords(info, presentRecordNames({lblFilename_->text()}), panelValues(), clock_);
}

void TfrmManager::MultiWrite() {
    const std::string info = panelWriteTarget();
    if (info.empty())
        return;
    writePanelRecords(info, presentRecordNames(FEDownloads_->selectedNames()), panelValues(),
                      clock_);
}

void TfrmManager::WriteSingle(PanelField field) {
    if (!folderOnCurrentPage())
        return;
    const std::string info = currentInfoFile();
    if (info.empty())
        return;
    try {
        writePanelField(info, presentRecordNames(FEDownloads_->selectedNames()), field,
                        panelValues(), clock_);
        lastWriteError_.clear();
    } catch (const IniWriteError& e) {
        reportWriteError(e);
    }
}

void TfrmManager::UpdateInfo() {
    const QString current = lblFilename_->text();
    if (current.isEmpty() || current == QLatin1String("lblFileName"))
        return;
    lblDeletion_->hide();
    if (FEDownloads_->fileCount() == 0 || !currentFolder_)
        return;
    const QStringList selected = FEDownloads_->selectedNames();
    if (selected.isEmpty())
        return;
    const QString folder = currentFolder_->caption();
    pnlCategory_->setText(selected.size() >= 2 ? folder + kMultiple
                                               : folder + " - " + selected.first());
    lblFilename_->setText(selected.first());
    const std::string info = currentInfoFile();
    if (info.empty())
        return;
    const PanelRecord r = loadPanelRecord(info, s(selected.first()), clock_);
    lblDateDownloaded_->setText(q(r.dateDownloaded));
    {
        const QSignalBlocker block(cbDelete_);
        cbDelete_->setChecked(r.values.autoDelete);
    }
    edtDescription_->setText(q(r.values.desc));
    edtSource_->setText(q(r.values.source));
    mmoNotes_->setPlainText(q(r.values.notes));
    lblVChecked_->setText(q(r.lastScanned));
    lblLastOpened_->setText(q(r.lastOpened));
    if (r.daysKnown) {
        meDelete_->setText(q(r.values.days));
        lblDeletion_->setVisible(r.due);
    }
}

void TfrmManager::ClearAll(bool disable) {
    edtDescription_->clear();
    edtSource_->clear();
    meDelete_->clear();
    mmoNotes_->clear();
    {
        const QSignalBlocker block(cbDelete_);
        cbDelete_->setChecked(false);
    }
    lblFilename_->clear();
    lblDateDownloaded_->clear();
    lblLastOpened_->clear();
    lblVChecked_->clear();
    lblDeletion_->hide();
    if (disable) {
        for (QWidget* w : std::initializer_list<QWidget*>{edtDescription_, edtSource_, meDelete_,
                                                          mmoNotes_, cbDelete_})
            w->setEnabled(false);
    }
}

void TfrmManager::ReEnable() {
    for (QWidget* w : std::initializer_list<QWidget*>{edtDescription_, edtSource_, meDelete_,
                                                      mmoNotes_, cbDelete_})
        w->setEnabled(true);
}

void TfrmManager::GrayAll() {
    for (int id : {kFieldDescription, kFieldSource, kFieldDays, kFieldNotes}) {
        postAppMessage(MSG_GRAY_EDIT, id);
        QCoreApplication::processEvents();
    }
    hideRenameBox();
}

int TfrmManager::fieldId(QWidget* field) const {
    if (field == edtDescription_)
        return kFieldDescription;
    if (field == edtSource_)
        return kFieldSource;
    if (field == meDelete_)
        return kFieldDays;
    if (field == mmoNotes_)
        return kFieldNotes;
    return -1;
}

QWidget* TfrmManager::fieldById(int id) const {
    switch (id) {
        case kFieldDescription:
            return edtDescription_;
        case kFieldSource:
            return edtSource_;
        case kFieldDays:
            return meDelete_;
        case kFieldNotes:
            return mmoNotes_;
        default:
            return nullptr;
    }
}

void TfrmManager::DoHighLight(QWidget* field) {
    const QString clickToEdit = QString::fromLatin1(rec::kClickToEdit);
    if (field == mmoNotes_) {
        if (mmoNotes_->toPlainText().left(18) == clickToEdit)
            mmoNotes_->clear();
        notesSpacer_->setFixedWidth(0);
        mmoNotes_->setHighlighted(true);
        return;
    }
    auto* edit = static_cast<PanelLineEdit*>(field);
    if ((field == edtDescription_ || field == edtSource_) && edit->text() == clickToEdit)
        edit->clear();
    edit->setHighlighted(true);
}

void TfrmManager::DoGray(QWidget* field) {
    if (field == mmoNotes_) {
        notesSpacer_->setFixedWidth(2);
        mmoNotes_->setHighlighted(false);
        return;
    }
    static_cast<PanelLineEdit*>(field)->setHighlighted(false);
}

void TfrmManager::panelFieldFocusIn(QWidget* field) {
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
    postAppMessage(MSG_HIGHLIGHT_EDIT, fieldId(field));
}

void TfrmManager::panelFieldFocusOut(QWidget* field) {
    if (field == edtSource_)
        editingSource_ = false;
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
    postAppMessage(MSG_GRAY_EDIT, fieldId(field));
}

void TfrmManager::panelFieldMousePress() {
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
}

void TfrmManager::panelKeyRelease(QWidget* field, int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (field == mmoNotes_) {
        if (key == Qt::Key_Escape) {
            mmoNotes_->undo();
            GrayAll();
            FEDownloads_->setFocus();
        }
        return;
    }
    auto* edit = static_cast<QLineEdit*>(field);
    if (enter) {
        const PanelField which = field == edtDescription_ ? PanelField::Description
                                 : field == edtSource_    ? PanelField::Source
                                                          : PanelField::Days;
        WriteSingle(which);
        FEDownloads_->setFocus();
    } else if (key == Qt::Key_Escape) {
        edit->undo();
        if (currentSection_)
            currentSection_->captionBar()->setFocus();
        else
            FEDownloads_->setFocus();
    }
}

void TfrmManager::cbDeleteClick() {
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
    GrayAll();
    FEDownloads_->setFocus();
    WriteSettings();
}

void TfrmManager::panelLabelClick() {
    WriteSettings();
    FEDownloads_->setFocus();
}

void TfrmManager::styleSource() {
    const bool link = sourceIsLink(s(edtSource_->text()));
    QFont f = edtSource_->font();
    f.setUnderline(link);
    edtSource_->setFont(f);
    // The desktop's link colour (blue on a light palette), readable on the
    // field's background in a dark palette too.
    QPalette pal = edtSource_->palette();
    const QPalette app;
    pal.setColor(QPalette::Text,
                 link ? colours::link(app, pal.color(QPalette::Base)) : app.color(QPalette::Text));
    edtSource_->setPalette(pal);
    edtSource_->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
    edtSource_->setContextMenuPolicy(link ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

// ------------------------------------------------------------- the file pane

void TfrmManager::FEDownloadsMouseDown() {
    GrayAll();
    if (FEDownloads_->hasDirectory() &&
        (FEDownloads_->selectedCount() > 0 || !FEDownloads_->currentName().isEmpty())) {
        if (FEDownloads_->selectedCount() == 0)
            FEDownloads_->selectNames({FEDownloads_->currentName()});
        if (!edtDescription_->isEnabled())
            ReEnable();
        if (lblFilename_->text().isEmpty())
            lblFilename_->setText(FEDownloads_->firstSelectedName());
        UpdateInfo();
    } else if (FEDownloads_->fileCount() > 0) {
        const QString first = FEDownloads_->selectFirstVisible();
        ReEnable();
        lblFilename_->setText(first);
        UpdateInfo();
    } else {
        ClearAll(true);
    }
}

void TfrmManager::FEDownloadsSelectionChange() {
    if (suspendSelection_ > 0 || !currentSection_ || !currentFolder_)
        return;
    if (FEDownloads_->selectedCount() < 2) {
        WriteSettings();
        GrayAll();
        if (FEDownloads_->hasDirectory() && FEDownloads_->selectedCount() > 0) {
            if (!edtDescription_->isEnabled())
                ReEnable();
            UpdateInfo();
        }
    } else {
        pnlCategory_->setText(currentFolder_->caption() + kMultiple);
    }
}

void TfrmManager::mnuRefreshClick() {
    FEDownloads_->refresh();
    FEDownloads_->whenLoaded([this] {
        if (FEDownloads_->selectedCount() == 0) {
            if (FEDownloads_->fileCount() == 0)
                ClearAll(true);
            return;
        }
        if (lblFilename_->text().isEmpty())
            lblFilename_->setText(FEDownloads_->firstSelectedName());
        UpdateInfo();
    });
}

void TfrmManager::mnuOpenClick() {
    if (!currentFolder_ || !currentSection_)
        return;
    std::vector<std::string> files;
    for (const QString& n : FEDownloads_->selectedNames())
        files.push_back(s(n));
    if (files.empty())
        return;
    try {
        const std::optional<std::string> date =
            openSelection(shell_, prompter_, clock_, s(currentSection_->caption()),
                          s(currentFolder_->caption()), s(FEDownloads_->directory()), files);
        if (date)
            lblLastOpened_->setText(q(*date));
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void TfrmManager::AfterDelete() {
    FEDownloads_->whenLoaded([this] {
        const QString first = FEDownloads_->selectFirstVisible();
        if (!first.isEmpty()) {
            lblFilename_->setText(first);
            UpdateInfo();
            return;
        }
        ClearAll(true);
        GrayAll();
        if (currentFolder_)
            pnlCategory_->setText(currentFolder_->caption());
    });
}

// ---------------------------------------------------------------- messages

void TfrmManager::postAppMessage(int message, int param1, int param2) {
    QMetaObject::invokeMethod(
        this, [this, message, param1, param2] { AppMessage(message, param1, param2); },
        Qt::QueuedConnection);
}

void TfrmManager::AppMessage(int message, int param1, int param2) {
    try {
        switch (message) {
            case MSG_HIGHLIGHT_EDIT:
                if (QWidget* f = fieldById(param1))
                    DoHighLight(f);
                break;
            case MSG_GRAY_EDIT:
                if (QWidget* f = fieldById(param1))
                    DoGray(f);
                break;
            case MSG_MOVE_FOLDER:
                QCoreApplication::processEvents();
                if (moveFolder_)
                    moveFolder_(param1, param2);
                else
                    MoveCatToSection(param1, param2);
                break;
            case MSG_SELECT_NEW_FOLDER:
                if (selectNewFolderHandler())
                    selectNewFolderHandler()(param1);
                break;
            case MSG_FIT_FOLDER_BUTTONS:
                // The buttons follow the sidebar's width through its layout.
                break;
            case MSG_END_FOLDER_DRAG:
                folderDragActive_ = false;
                Nav_->normalCaptions();
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
        // The filter never lets a failure escape into the event loop.
    }
}

// -------------------------------------------------------------- LibraryView

bool TfrmManager::isShowing() const {
    return isVisible();
}

std::string TfrmManager::firstSelectedFileName() const {
    return s(FEDownloads_->firstSelectedName());
}

void TfrmManager::refreshKeepingSelection() {
    FEDownloads_->refresh();
}

void TfrmManager::updateAfterDeletion() {
    AfterDelete();
}

void TfrmManager::clearAutoDeleteBox() {
    const QSignalBlocker block(cbDelete_);
    cbDelete_->setChecked(false);
}

void TfrmManager::showVirusChecked(const std::string& date) {
    lblVChecked_->setText(q(date));
}

// ------------------------------------------------------------------ events

void TfrmManager::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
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
    if (closeQuery_ && !closeQuery_()) {
        e->ignore();
        return;
    }
    try {
        WriteSettings();
    } catch (const std::exception&) {
        // Told by reportWriteError; closing goes on.
    }
    if (TfrmTray* tray = TfrmTray::instance()) {
        try {
            tray->SavePosition();
        } catch (const std::exception& ex) {
            prompter_.message(ex.what());
        }
    }
    e->accept();
}

bool TfrmManager::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edtSource_) {
        // A click on the source shown as a link runs the Source link, unless
        // the user chose to edit it ("&Edit Link", or a click left of it).
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !editingSource_ &&
            sourceIsLink(s(edtSource_->text())))
            QMetaObject::invokeMethod(this, &TfrmManager::SourceClick, Qt::QueuedConnection);
        return QMainWindow::eventFilter(watched, e);
    }
    if (watched == cb_ || watched == ToolBar1_) {
        // A double-click on the bar runs "&Buttons...".
        if (e->type() == QEvent::MouseButtonDblClick) {
            openOptions(TfrmPreferences::Toolbar);
            return true;
        }
        return QMainWindow::eventFilter(watched, e);
    }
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
                        if (!edtRename_->hasFocus())
                            hideRenameBox();
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        if (watched == Label7_) {
            editingSource_ = true;
            edtSource_->setFocus();
            return true;
        }
        panelLabelClick();
    }
    return QMainWindow::eventFilter(watched, e);
}

}  // namespace fm
