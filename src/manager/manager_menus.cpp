// The library window's menu bar, its sidebar and file menus, and the
// commands that leave the window as requests (Options, reports).
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "manager/file_pane.h"
#include "manager/tfrm_manager.h"
#include "ui/help_window.h"
#include "ui/maker_pages.h"

namespace fm {
namespace {

// Menu items and submenus carry their design names, so tests and the toolbar
// find them; the key and the status-bar hint are optional.
QAction* action(QMenu* menu, const char* name, const QString& text, const QKeySequence& key = {},
                const QString& hint = {}) {
    // Appends at the end of the menu; the object name lets findChild and the tests reach the item.
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty())
        a->setShortcut(key);
    if (!hint.isEmpty())
        a->setStatusTip(hint);
    return a;
}

// Both the QMenu and its menu action carry the name, so a lookup for either type by that name
// finds it.
QMenu* submenu(QMenu* parent, const char* name, const QString& text) {
    QMenu* m = parent->addMenu(text);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
}

}  // namespace

// Order matters here: the popup menus copy their key reminders from mnuNewSection_,
// mnuRenameSection_, mnuDeleteFolder_ and the rest, so those entries must exist first;
// buildFileMenus then appends Report, the web pages and Exit to File and adds View and Help after
// Edit.
void TfrmManager::buildMenus() {
    const QString newHint = QStringLiteral("Create a new section or folder");
    const QString renameHint = QStringLiteral("Rename the current section or folder");
    const QString deleteHint = QStringLiteral("Delete the current section or folder");

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    // New Download does no work in this window; it only emits newDownloadRequested.
    connect(action(file, "mnuNewDownload", QStringLiteral("New &Download..."),
                   QKeySequence(Qt::CTRL | Qt::Key_D),
                   QStringLiteral("Download a file from an address")),
            &QAction::triggered, this, &TfrmManager::newDownloadRequested);
    mnuFileNew_ = submenu(file, "mnuFileNew", QStringLiteral("&New..."));
    mnuFileNew_->menuAction()->setStatusTip(newHint);
    mnuNewSection_ = action(mnuFileNew_, "mnuNewSection", QStringLiteral("&Section"),
                            QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuNewFolder_ = action(mnuFileNew_, "mnuNewFolder", QStringLiteral("&Folder"),
                           QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(mnuNewSection_, &QAction::triggered, this, &TfrmManager::mnuNewSectionClick);
    connect(mnuNewFolder_, &QAction::triggered, this, &TfrmManager::mnuNewFolderClick);
    // Folder is enabled only while the navigation pane has at least one page, checked again each
    // time the submenu is about to show.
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
        // Names are built from the prefix, so "pmNav" gives "pmNavNew", "pmNavNewSection" and
        // "pmNavNewFolder"; each std::string temporary lasts to the end of its full expression,
        // long enough for the name to be copied into the object name.
        QMenu* n = submenu(menu, (std::string(prefix) + "New").c_str(), QStringLiteral("&New..."));
        QAction* sect =
            action(n, (std::string(prefix) + "NewSection").c_str(), QStringLiteral("&Section"));
        // The popup entries take the main entries' keys, but with WidgetShortcut context they fire
        // only while the popup itself has focus, so the main menu keeps handling the keys
        // everywhere else.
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
    // Same treatment for single popup entries: the key is displayed, but only the main menu acts
    // on it.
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
    // The delete and properties entries are connected together here, once both popups exist; the
    // main menu and the popups reach the same DelSection and DelCat slots.
    connect(mnuDeleteSection_, &QAction::triggered, this, &TfrmManager::DelSection);
    connect(mnuDeleteFolder_, &QAction::triggered, this, &TfrmManager::DelCat);
    connect(navDelete, &QAction::triggered, this, &TfrmManager::DelSection);
    connect(navProps, &QAction::triggered, this, &TfrmManager::ShowSectionProperties);
    connect(buttonDelete, &QAction::triggered, this, &TfrmManager::DelCat);
    connect(buttonProps, &QAction::triggered, this, &TfrmManager::ShowFolderProperties);
    buildFileMenus(file, edit);
}

void TfrmManager::openOptions(int page) {
    // GrayAll runs before the request leaves the window, with -1 as the page from View › Options.
    GrayAll();
    emit optionsRequested(page);
}

void TfrmManager::CheckPrintMenu() {
    // A report lists the files of the current folder: with none there is
    // nothing to report.
    const bool files = Nav_->pageCount() > 0 && FEDownloads_->fileCount() > 0;
    for (QAction* a : reportActions_)
        a->setEnabled(files);
}

void TfrmManager::openReport(bool print) {
    // Settings are written before reportRequested is emitted, so whatever handles the request runs
    // after they are saved.
    GrayAll();
    WriteSettings();
    emit reportRequested(print);
}

// ------------------------------------------------------------------ building

void TfrmManager::buildFileMenus(QMenu* file, QMenu* edit) {
    (void)edit;
    // Keys shown as reminders: the pane takes them itself (see FilePane).
    auto reminder = [](QAction* a, const QKeySequence& key) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
    };

    // File › Report..., the maker's pages, Exit.
    const QString reportHint = QStringLiteral("Print or save download folder information");
    QMenu* report = submenu(file, "mnuReport", QStringLiteral("&Report..."));
    report->menuAction()->setStatusTip(reportHint);
    // Index 0 prints and index 1 saves; CheckPrintMenu enables both, each time the submenu is
    // about to show, from whether the current folder has files.
    reportActions_[0] = action(report, "mnuPrintReport", QStringLiteral("&Print a Report"));
    reportActions_[1] = action(report, "mnuSaveReport", QStringLiteral("&Save a Report"));
    connect(reportActions_[0], &QAction::triggered, this, [this] { openReport(true); });
    connect(reportActions_[1], &QAction::triggered, this, [this] { openReport(false); });
    connect(report, &QMenu::aboutToShow, this, &TfrmManager::CheckPrintMenu);
    QMenu* web = submenu(file, "mnuWeb", QStringLiteral("&Orvane on the Web..."));
    // Each pair holds the help topic opened and the item's text; only the main site's text has an
    // argument filled in.
    const std::pair<const char*, QString> pages[] = {
        {kMakerHomePage, QStringLiteral("&Main Site (%1)").arg(QLatin1String(kMakerHost))},
        {kMakerUpgradePage, QStringLiteral("&Upgrade")},
        {kMakerSoftwarePage, QStringLiteral("&Other Products")},
        {kMakerSupportPage, QStringLiteral("&Technical Support")}};
    const char* const pageNames[] = {"mnuMainSite", "mnuUpgrade", "mnuOtherProducts",
                                     "mnuWebSupport"};
    // The bound of 4 matches both the pages and the pageNames arrays.
    for (int i = 0; i < 4; ++i) {
        // The topic is converted into a QString here so that the lambda carries its own copy.
        const QString topic = QLatin1String(pages[i].first);
        connect(action(web, pageNames[i], pages[i].second), &QAction::triggered, this,
                [topic] { help::showTopic(topic); });
    }
    file->addSeparator();
    // Exit goes through close(), so the window's close event handling runs as for any other close.
    connect(action(file, "mnuExit", QStringLiteral("&Exit"), {},
                   QStringLiteral("Close the Download Manager window")),
            &QAction::triggered, this, [this] { close(); });

    // View › Options.
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    connect(
        action(view, "mnuOptions", QStringLiteral("&Options"), QKeySequence(Qt::CTRL | Qt::Key_O),
               QStringLiteral("View or modify options and preferences")),
        &QAction::triggered, this, [this] { openOptions(-1); });
    connect(action(view, "mnuDownloads", QStringLiteral("&Downloads"),
                   QKeySequence(Qt::CTRL | Qt::Key_J),
                   QStringLiteral("Show every download, running, queued or finished")),
            &QAction::triggered, this, &TfrmManager::downloadsRequested);

    // Help.
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    connect(action(help, "mnuContents", QStringLiteral("&Contents"), QKeySequence(Qt::Key_F1),
                   QStringLiteral("Open the Fetchmoor help file")),
            &QAction::triggered, this, [] { help::openHelpFile(); });
    connect(action(help, "mnuGettingStarted", QStringLiteral("&Getting Started")),
            &QAction::triggered, this,
            [] { help::showTopic(QLatin1String(help::kGettingStarted)); });
    connect(action(help, "mnuHelpSupport", QStringLiteral("&Technical Support")),
            &QAction::triggered, this, [] { help::showTopic(QLatin1String(kMakerSupportPage)); });
    connect(action(help, "mnuAbout", QStringLiteral("&About"), {},
                   QStringLiteral("Display Fetchmoor version information")),
            &QAction::triggered, this, &TfrmManager::aboutRequested);

    // The file menu of the file pane.
    fileMenu_ = new QMenu(this);
    fileMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    mnuOpen_ = action(fileMenu_, "mnuOpen", QStringLiteral("&Open File"));
    connect(mnuOpen_, &QAction::triggered, this, &TfrmManager::mnuOpenClick);
    mnuDelete_ = submenu(fileMenu_, "mnuDelete", QStringLiteral("&Delete File..."));
    mnuRecBin_ = action(mnuDelete_, "mnuRecBin", QStringLiteral("&Move to Trash"));
    reminder(mnuRecBin_, QKeySequence(Qt::Key_Delete));
    connect(mnuRecBin_, &QAction::triggered, this, &TfrmManager::mnuRecBinClick);
    // The permanent delete entry keeps the object name "N17" and calls N17Click.
    permanentDeleteAction_ = action(mnuDelete_, "N17", QStringLiteral("&Permanently Delete"));
    reminder(permanentDeleteAction_, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    connect(permanentDeleteAction_, &QAction::triggered, this, &TfrmManager::N17Click);
    mnuScan_ = action(fileMenu_, "mnuScan", QStringLiteral("&Scan for Viruses"));
    // The pane reports these same keys itself (Delete, Shift+Delete, Ctrl+V, Ctrl+P through
    // fileKey), so here they are reminders only.
    reminder(mnuScan_, QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(mnuScan_, &QAction::triggered, this, &TfrmManager::mnuScanClick);
    fileMenu_->addSeparator();
    QMenu* style = submenu(fileMenu_, "mnuViewStyle", QStringLiteral("&View Style"));
    mnuProps_ = action(fileMenu_, "mnuProps", QStringLiteral("&Properties"));
    reminder(mnuProps_, QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(mnuProps_, &QAction::triggered, this, &TfrmManager::mnuPropsClick);
    // The desktop's entries join the menu when "ShowMenu" is on.
    desktopSeparator_ = new QAction(fileMenu_);
    desktopSeparator_->setSeparator(true);
    mnuOpenWith_ = new QMenu(QStringLiteral("Open &With"), fileMenu_);
    mnuOpenWith_->setObjectName(QStringLiteral("mnuOpenWith"));
    mnuShowInFolder_ = new QAction(QStringLiteral("Show in &Folder"), fileMenu_);
    mnuShowInFolder_->setObjectName(QStringLiteral("mnuShowInFolder"));
    connect(mnuShowInFolder_, &QAction::triggered, this, &TfrmManager::showInFolder);
    connect(fileMenu_, &QMenu::aboutToShow, this, &TfrmManager::PopupMenu1Popup);

    // The view-style items; their copy in the tool button's menu is made
    // with the tool bar.
    const char* const styleNames[4] = {"mnuLargeIcons", "mnuSmallIcons", "mnuList", "mnuDetails"};
    const char* const styleTexts[4] = {"&Large Icons", "&Small Icons", "&List", "&Details"};
    // Items are built in the order Large Icons, Small Icons, List, Details; each passes its
    // kViewStyleItems value to viewStyleCommand, and row 0 of styleItems_ holds this file-menu
    // copy.
    for (int i = 0; i < 4; ++i) {
        QAction* a = action(style, styleNames[i], QLatin1String(styleTexts[i]));
        a->setCheckable(true);
        const int value = static_cast<int>(kViewStyleItems[i]);
        connect(a, &QAction::triggered, this, [this, value] { viewStyleCommand(value); });
        styleItems_[0][i] = a;
    }

    // The drop menu.
    pmFileDrop_ = new QMenu(this);
    pmFileDrop_->setObjectName(QStringLiteral("pmFileDrop"));
    // The drop menu's items are left unconnected: askDropMenu reads the chosen item's object name
    // instead.
    action(pmFileDrop_, "N18", QStringLiteral("&Move Here"));
    action(pmFileDrop_, "N19", QStringLiteral("&Copy Here"));
    pmFileDrop_->addSeparator();
    action(pmFileDrop_, "C2", QStringLiteral("Ca&ncel"));

    // The source field's menu: "&Go There".
    if (auto* goThere = findChild<QAction*>(QStringLiteral("mnuGoThere")))
        connect(goThere, &QAction::triggered, this, &TfrmManager::mnuGoThereClick);
}

}  // namespace fm
