// The library window's commands on files, sections and folders, its drops,
// its tool bar and its remaining menus. The rules live in
// manager/file_actions.h and library/section_folder_delete_move.h.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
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

#include "ui/help_window.h"
#include "ui/maker_pages.h"
#include "download/tfrm_asker.h"
#include "intercept/intake.h"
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
#include "core/prompter.h"
#include "core/shell.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "settings/tfrm_preferences.h"

namespace fm {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

std::function<void(int)>& optionsPageOpener() {
    static std::function<void(int)> f;
    return f;
}
std::function<void(bool)>& reportHandler() {
    static std::function<void(bool)> f;
    return f;
}
std::function<void()>& aboutOpener() {
    static std::function<void()> f;
    return f;
}
std::function<TfrmAsker*()>& downloadFactory() {
    static std::function<TfrmAsker*()> f;
    return f;
}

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
        out.push_back(s(n));
    return out;
}

// A picture for a tool button, with a brighter copy for the button under the
// mouse (the hot image).
QIcon toolIcon(const char* theme, QStyle::StandardPixmap fallback) {
    QIcon base = QIcon::fromTheme(QLatin1String(theme));
    if (base.isNull())
        base = QApplication::style()->standardIcon(fallback);
    QIcon icon;
    // Every picture exactly 20 by 20, so the captions under them line up: a
    // theme may offer only a smaller size, which would be drawn as it is.
    QPixmap normal = base.pixmap(QSize(20, 20), qApp->devicePixelRatio());
    const QSize device = QSize(20, 20) * qApp->devicePixelRatio();
    if (normal.size() != device) {
        normal = normal.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap square(device);
        square.fill(Qt::transparent);
        QPainter p(&square);
        p.drawPixmap((device.width() - normal.width()) / 2, (device.height() - normal.height()) / 2,
                     normal);
        p.end();
        normal = square;
    }
    normal.setDevicePixelRatio(qApp->devicePixelRatio());
    icon.addPixmap(normal, QIcon::Normal);
    QImage hot = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < hot.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(hot.scanLine(y));
        for (int x = 0; x < hot.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(std::min(255, qRed(p) + 40), std::min(255, qGreen(p) + 40),
                            std::min(255, qBlue(p) + 40), qAlpha(p));
        }
    }
    icon.addPixmap(QPixmap::fromImage(hot), QIcon::Active);
    return icon;
}

// The view styles in the order of their menu items.
constexpr dlmain::ViewStyle kStyleItems[4] = {dlmain::ViewStyle::LargeIcons,
                                              dlmain::ViewStyle::SmallIcons,
                                              dlmain::ViewStyle::List, dlmain::ViewStyle::Details};

}  // namespace

void TfrmManager::setOptionsPageOpener(std::function<void(int)> opener) {
    optionsPageOpener() = std::move(opener);
}

void TfrmManager::setReportHandler(std::function<void(bool)> handler) {
    reportHandler() = std::move(handler);
}

void TfrmManager::setAboutOpener(std::function<void()> opener) {
    aboutOpener() = std::move(opener);
}

void TfrmManager::setDownloadDialogFactory(std::function<TfrmAsker*()> factory) {
    downloadFactory() = std::move(factory);
}

void TfrmManager::setDropMenuChooser(std::function<DropChoice()> chooser) {
    dropChooser_ = std::move(chooser);
}

void TfrmManager::openOptions(int page) {
    GrayAll();
    if (optionsPageOpener())
        optionsPageOpener()(page);
}

void TfrmManager::CheckPrintMenu() {
    // A report lists the files of the current folder: with none there is
    // nothing to report.
    const bool files = Nav_->pageCount() > 0 && FEDownloads_->fileCount() > 0;
    for (QAction* a : reportActions_)
        a->setEnabled(files);
}

void TfrmManager::openReport(bool print) {
    GrayAll();
    WriteSettings();
    if (reportHandler())
        reportHandler()(print);
}

// ------------------------------------------------------------------ building

void TfrmManager::buildFileMenus(QMenu* file, QMenu* edit) {
    (void)edit;
    auto action = [this](QMenu* menu, const char* name, const QString& text,
                         const QKeySequence& key = {}, const QString& hint = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        if (!hint.isEmpty())
            a->setStatusTip(hint);
        return a;
    };
    auto submenu = [](QMenu* parent, const char* name, const QString& text) {
        QMenu* m = parent->addMenu(text);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    // Keys shown as reminders: the pane takes them itself (see FilePane).
    auto reminder = [](QAction* a, const QKeySequence& key) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
    };

    // File › Report..., the maker's pages, Exit.
    const QString reportHint = QStringLiteral("Print or save download folder information");
    QMenu* report = submenu(file, "mnuReport", QStringLiteral("&Report..."));
    report->menuAction()->setStatusTip(reportHint);
    reportActions_[0] = action(report, "mnuPrintReport", QStringLiteral("&Print a Report"));
    reportActions_[1] = action(report, "mnuSaveReport", QStringLiteral("&Save a Report"));
    connect(reportActions_[0], &QAction::triggered, this, [this] { openReport(true); });
    connect(reportActions_[1], &QAction::triggered, this, [this] { openReport(false); });
    connect(report, &QMenu::aboutToShow, this, &TfrmManager::CheckPrintMenu);
    QMenu* web = submenu(file, "mnuWeb", QStringLiteral("&Orvane on the Web..."));
    const std::pair<const char*, QString> pages[] = {
        {kMakerHomePage, QStringLiteral("&Main Site (%1)").arg(QLatin1String(kMakerHost))},
        {kMakerUpgradePage, QStringLiteral("&Upgrade")},
        {kMakerSoftwarePage, QStringLiteral("&Other Products")},
        {kMakerSupportPage, QStringLiteral("&Technical Support")}};
    const char* const pageNames[] = {"mnuMainSite", "mnuUpgrade", "mnuOtherProducts",
                                     "mnuWebSupport"};
    for (int i = 0; i < 4; ++i) {
        const QString topic = QLatin1String(pages[i].first);
        connect(action(web, pageNames[i], pages[i].second), &QAction::triggered, this,
                [topic] { help::showTopic(topic); });
    }
    file->addSeparator();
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
            &QAction::triggered, this, [] {
                if (aboutOpener())
                    aboutOpener()();
            });

    // The file menu of the file pane.
    PopupMenu1_ = new QMenu(this);
    PopupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    mnuOpen_ = action(PopupMenu1_, "mnuOpen", QStringLiteral("&Open File"));
    connect(mnuOpen_, &QAction::triggered, this, &TfrmManager::mnuOpenClick);
    mnuDelete_ = submenu(PopupMenu1_, "mnuDelete", QStringLiteral("&Delete File..."));
    mnuRecBin_ = action(mnuDelete_, "mnuRecBin", QStringLiteral("&Move to Trash"));
    reminder(mnuRecBin_, QKeySequence(Qt::Key_Delete));
    connect(mnuRecBin_, &QAction::triggered, this, &TfrmManager::mnuRecBinClick);
    N17_ = action(mnuDelete_, "N17", QStringLiteral("&Permanently Delete"));
    reminder(N17_, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    connect(N17_, &QAction::triggered, this, &TfrmManager::N17Click);
    mnuScan_ = action(PopupMenu1_, "mnuScan", QStringLiteral("&Scan for Viruses"));
    reminder(mnuScan_, QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(mnuScan_, &QAction::triggered, this, &TfrmManager::mnuScanClick);
    PopupMenu1_->addSeparator();
    QMenu* style = submenu(PopupMenu1_, "mnuViewStyle", QStringLiteral("&View Style"));
    mnuProps_ = action(PopupMenu1_, "mnuProps", QStringLiteral("&Properties"));
    reminder(mnuProps_, QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(mnuProps_, &QAction::triggered, this, &TfrmManager::mnuPropsClick);
    // The desktop's entries join the menu when "ShowMenu" is on.
    desktopSeparator_ = new QAction(PopupMenu1_);
    desktopSeparator_->setSeparator(true);
    mnuOpenWith_ = new QMenu(QStringLiteral("Open &With"), PopupMenu1_);
    mnuOpenWith_->setObjectName(QStringLiteral("mnuOpenWith"));
    mnuShowInFolder_ = new QAction(QStringLiteral("Show in &Folder"), PopupMenu1_);
    mnuShowInFolder_->setObjectName(QStringLiteral("mnuShowInFolder"));
    connect(mnuShowInFolder_, &QAction::triggered, this, &TfrmManager::showInFolder);
    connect(PopupMenu1_, &QMenu::aboutToShow, this, &TfrmManager::PopupMenu1Popup);

    // The view-style items; their copy in the tool button's menu is made
    // with the tool bar.
    const char* const styleNames[4] = {"mnuLargeIcons", "mnuSmallIcons", "mnuList", "mnuDetails"};
    const char* const styleTexts[4] = {"&Large Icons", "&Small Icons", "&List", "&Details"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = action(style, styleNames[i], QLatin1String(styleTexts[i]));
        a->setCheckable(true);
        const int value = static_cast<int>(kStyleItems[i]);
        connect(a, &QAction::triggered, this, [this, value] { viewStyleCommand(value); });
        styleItems_[0][i] = a;
    }

    // The drop menu.
    pmFileDrop_ = new QMenu(this);
    pmFileDrop_->setObjectName(QStringLiteral("pmFileDrop"));
    action(pmFileDrop_, "N18", QStringLiteral("&Move Here"));
    action(pmFileDrop_, "N19", QStringLiteral("&Copy Here"));
    pmFileDrop_->addSeparator();
    action(pmFileDrop_, "C2", QStringLiteral("Ca&ncel"));

    // The source field's menu: "&Go There".
    if (auto* goThere = findChild<QAction*>(QStringLiteral("mnuGoThere")))
        connect(goThere, &QAction::triggered, this, &TfrmManager::mnuGoThereClick);
}

void TfrmManager::buildToolBar() {
    cb_ = new QToolBar(this);
    cb_->setObjectName(QStringLiteral("cb"));
    cb_->setMovable(false);
    cb_->setFloatable(false);
    cb_->setContextMenuPolicy(Qt::CustomContextMenu);
    cb_->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, cb_);
    ToolBar1_ = new QWidget;
    ToolBar1_->setObjectName(QStringLiteral("ToolBar1"));
    toolLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, ToolBar1_);
    toolLayout_->setContentsMargins(0, 0, 0, 0);
    toolLayout_->setSpacing(0);
    cb_->addWidget(ToolBar1_);
    cb_->installEventFilter(this);
    ToolBar1_->installEventFilter(this);

    auto button = [this](const char* name, const char* caption, const char* hint,
                         const QIcon& icon) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(caption));
        b->setToolTip(QLatin1String(hint));
        b->setStatusTip(QLatin1String(hint));
        b->setIcon(icon);
        b->setIconSize(QSize(20, 20));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolLayout_->addWidget(b);
        return b;
    };
    auto separator = [this](const char* name) {
        auto* f = new QFrame;
        f->setObjectName(QLatin1String(name));
        f->setFrameShadow(QFrame::Sunken);
        toolLayout_->addWidget(f);
        return f;
    };
    auto reminder = [](QAction* a, const QKeySequence& key) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
    };
    auto dropDown = [this](QToolButton* b, const char* name) {
        auto* m = new QMenu(b);
        m->setObjectName(QLatin1String(name));
        b->setMenu(m);
        b->setPopupMode(QToolButton::InstantPopup);
        return m;
    };

    tbNew_ = button("tbNew", "New", "Create a new section or folder",
                    toolIcon("folder-new", QStyle::SP_FileDialogNewFolder));
    QMenu* newMenu = dropDown(tbNew_, "pmNew");
    QAction* newSection = newMenu->addAction(QStringLiteral("New &Section"));
    newSection->setObjectName(QStringLiteral("tbNewSection"));
    reminder(newSection, QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* newFolder = newMenu->addAction(QStringLiteral("New &Folder"));
    newFolder->setObjectName(QStringLiteral("tbNewFolder"));
    reminder(newFolder, QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newSection, &QAction::triggered, this, &TfrmManager::mnuNewSectionClick);
    connect(newFolder, &QAction::triggered, this, &TfrmManager::mnuNewFolderClick);
    connect(newMenu, &QMenu::aboutToShow, this,
            [this, newFolder] { newFolder->setEnabled(Nav_->pageCount() > 0); });

    tbDelete_ = button("tbDelete", "Delete", "Delete a section or folder",
                       toolIcon("edit-delete", QStyle::SP_TrashIcon));
    QMenu* deleteMenu = dropDown(tbDelete_, "pmDelete");
    tbDeleteSection_ = deleteMenu->addAction(QStringLiteral("Delete &Section"));
    tbDeleteSection_->setObjectName(QStringLiteral("tbDeleteSection"));
    reminder(tbDeleteSection_, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    tbDeleteFolder_ = deleteMenu->addAction(QStringLiteral("&Delete Folder"));
    tbDeleteFolder_->setObjectName(QStringLiteral("tbDeleteFolder"));
    reminder(tbDeleteFolder_, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    connect(tbDeleteSection_, &QAction::triggered, this, &TfrmManager::DelSection);
    connect(tbDeleteFolder_, &QAction::triggered, this, &TfrmManager::DelCat);
    connect(deleteMenu, &QMenu::aboutToShow, this, [this] {
        NavPage* page = Nav_->activePage();
        tbDeleteSection_->setEnabled(page != nullptr);
        tbDeleteFolder_->setEnabled(page && page->buttonCount() > 0);
    });

    tbProps_ = button("tbProps", "File Info", "Get selected file's properties",
                      toolIcon("document-properties", QStyle::SP_FileDialogInfoView));
    connect(tbProps_, &QToolButton::clicked, this, &TfrmManager::tbPropsClick);

    tbStyle_ = button("tbStyle", "View Style", "Change file view style",
                      toolIcon("view-list-icons", QStyle::SP_FileDialogListView));
    QMenu* styleMenu = dropDown(tbStyle_, "pmStyle");
    const char* const styleNames[4] = {"tbLargeIcons", "tbSmallIcons", "tbList", "tbDetails"};
    const char* const styleTexts[4] = {"&Large Icons", "&Small Icons", "&List", "&Details"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = styleMenu->addAction(QLatin1String(styleTexts[i]));
        a->setObjectName(QLatin1String(styleNames[i]));
        a->setCheckable(true);
        const int value = static_cast<int>(kStyleItems[i]);
        connect(a, &QAction::triggered, this, [this, value] { viewStyleCommand(value); });
        styleItems_[1][i] = a;
    }

    tbReport_ = button("tbReport", "Report", "Print or save download folder information",
                       toolIcon("document-print", QStyle::SP_DialogSaveButton));
    QMenu* reportMenu = dropDown(tbReport_, "pmReport");
    QAction* print = reportMenu->addAction(QStringLiteral("&Print a Report"));
    print->setObjectName(QStringLiteral("tbPrintReport"));
    QAction* save = reportMenu->addAction(QStringLiteral("&Save a Report"));
    save->setObjectName(QStringLiteral("tbSaveReport"));
    connect(print, &QAction::triggered, this, [this] { openReport(true); });
    connect(save, &QAction::triggered, this, [this] { openReport(false); });
    reportActions_[2] = print;
    reportActions_[3] = save;
    connect(reportMenu, &QMenu::aboutToShow, this, &TfrmManager::CheckPrintMenu);

    s2_ = separator("s2");
    tbBrowser_ = button("tbBrowser", "Browser", "Launch your web browser",
                        toolIcon("internet-web-browser", QStyle::SP_DriveNetIcon));
    connect(tbBrowser_, &QToolButton::clicked, this, [this] {
        const std::string program = dlmain::browserCL();
        if (!program.empty())
            shell_.startProgram(program, {});
    });
    tbScanner_ = button("tbScanner", "Scanner", "Launch your virus scanner",
                        toolIcon("security-high", QStyle::SP_MessageBoxWarning));
    connect(tbScanner_, &QToolButton::clicked, this, [this] {
        const std::string program = dlmain::virusCL();
        if (!program.empty())
            shell_.startProgram(program, {});
    });
    s3_ = separator("s3");
    tbOptions_ = button("tbOptions", "Options", "View or modify options and preferences",
                        toolIcon("preferences-system", QStyle::SP_ComputerIcon));
    connect(tbOptions_, &QToolButton::clicked, this, [this] { openOptions(-1); });
    tbHelp_ = button("tbHelp", "Help", "Get help",
                     toolIcon("help-contents", QStyle::SP_DialogHelpButton));
    connect(tbHelp_, &QToolButton::clicked, this, [] { help::openHelpFile(); });
    toolLayout_->addStretch(1);
    tbBrowser_->hide();
    tbScanner_->hide();
    s3_->hide();

    pmToolBar_ = new QMenu(this);
    pmToolBar_->setObjectName(QStringLiteral("pmToolBar"));
    QAction* buttons = pmToolBar_->addAction(QStringLiteral("&Buttons..."));
    buttons->setObjectName(QStringLiteral("mnuButtons"));
    connect(buttons, &QAction::triggered, this, [this] { openOptions(TfrmPreferences::Toolbar); });
    pmToolBar_->addSeparator();
    QMenu* align = pmToolBar_->addMenu(QStringLiteral("Align..."));
    align->setObjectName(QStringLiteral("mnuAlign"));
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    auto edge = [&](const char* name, const char* text) {
        QAction* a = align->addAction(QLatin1String(text));
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        group->addAction(a);
        return a;
    };
    mnuLeft_ = edge("mnuLeft", "Left");
    mnuRight_ = edge("mnuRight", "Right");
    mnuTop_ = edge("mnuTop", "Top");
    mnuBottom_ = edge("mnuBottom", "Bottom");
    mnuTop_->setChecked(true);
    connect(mnuLeft_, &QAction::triggered, this, &TfrmManager::mnuLeftClick);
    connect(mnuRight_, &QAction::triggered, this, &TfrmManager::mnuRightClick);
    connect(mnuTop_, &QAction::triggered, this, &TfrmManager::mnuTopClick);
    connect(mnuBottom_, &QAction::triggered, this, &TfrmManager::mnuBottomClick);
    pmToolBar_->addSeparator();
    mnuShowLabels_ = pmToolBar_->addAction(QStringLiteral("Text Labels"));
    mnuShowLabels_->setObjectName(QStringLiteral("mnuShowLabels"));
    mnuShowLabels_->setCheckable(true);
    mnuShowLabels_->setChecked(true);
    // The handler sets the check mark itself from the state it switches.
    connect(mnuShowLabels_, &QAction::triggered, this, [this] {
        mnuShowLabels_->setChecked(labels_);
        mnuShowLabelsClick();
    });
    connect(cb_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmToolBar_->popup(cb_->mapToGlobal(pos)); });
    ToolBar1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ToolBar1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmToolBar_->popup(ToolBar1_->mapToGlobal(pos)); });
    layoutToolBar();
}

// --------------------------------------------------------------- file actions

void TfrmManager::PopupMenu1Popup() {
    const int count = FEDownloads_->selectedCount();
    const FileMenuCaptions c = fileMenuCaptions(count);
    mnuOpen_->setText(q(c.open));
    mnuDelete_->setTitle(q(c.del));
    mnuScan_->setText(q(c.scan));
    const bool files = FEDownloads_->hasDirectory() && count > 0;
    mnuOpen_->setEnabled(files);
    mnuDelete_->setEnabled(files);
    mnuDelete_->menuAction()->setEnabled(files);
    mnuProps_->setEnabled(files);
    mnuScan_->setEnabled(files && !dlmain::commandLine().empty());
    updateDesktopEntries(dlmain::showMenu());
}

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
    const bool shown = PopupMenu1_->actions().contains(mnuShowInFolder_);
    if (on && !shown) {
        PopupMenu1_->addAction(desktopSeparator_);
        PopupMenu1_->addMenu(mnuOpenWith_);
        PopupMenu1_->addAction(mnuShowInFolder_);
    } else if (!on && shown) {
        for (QAction* a : {desktopSeparator_, mnuOpenWith_->menuAction(), mnuShowInFolder_})
            PopupMenu1_->removeAction(a);
    }
    if (!on)
        return;
    const QStringList paths = selectedPaths();
    mnuOpenWith_->clear();
    mnuOpenWith_->menuAction()->setEnabled(!paths.isEmpty());
    mnuShowInFolder_->setEnabled(!paths.isEmpty());
    if (paths.isEmpty())
        return;
    // The first selected file's type chooses the applications; each opens
    // every selected file.
    for (const mimeapps::DesktopEntry& app : desktop::openWithFor(paths.front())) {
        QAction* a = mnuOpenWith_->addAction(q(app.name));
        a->setObjectName(q("mnuOpenWith_" + app.id));
        connect(a, &QAction::triggered, this, [this, app, paths] {
            if (!desktop::openWith(app, paths))
                prompter_.message("Unable to start " + app.name + ".");
        });
    }
    if (mnuOpenWith_->isEmpty())
        mnuOpenWith_->addAction(QStringLiteral("No application"))->setEnabled(false);
}

void TfrmManager::showInFolder() {
    const QStringList paths = selectedPaths();
    if (paths.isEmpty() || desktop::showInFileManager(paths))
        return;
    const std::string dir = s(FEDownloads_->directory());
    if (!shell_.openDocument(dir))
        prompter_.message(openFailedText(dir));
}

void TfrmManager::fileKey(QKeyCombination key) {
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

void TfrmManager::mnuScanClick() {
    if (!currentFolder_ || !currentSection_)
        return;
    const std::vector<std::string> files = stdNames(FEDownloads_->selectedNames());
    if (files.empty())
        return;
    try {
        if (const auto date =
                scanSelection(shell_, clock_, s(currentSection_->caption()),
                              s(currentFolder_->caption()), s(FEDownloads_->directory()), files))
            lblVChecked_->setText(q(*date));
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void TfrmManager::mnuRecBinClick() {
    const std::vector<std::string> files = stdNames(FEDownloads_->selectedNames());
    if (files.empty())
        return;
    if (prompter_.ask(filemsg::kConfirmFileDeleteCaption, fileDeleteQuestion(true, files),
                      PromptIcon::Question, PromptButtons::OkCancel) == PromptAnswer::Ok)
        DelFile(true);
}

void TfrmManager::N17Click() {
    const std::vector<std::string> files = stdNames(FEDownloads_->selectedNames());
    if (files.empty())
        return;
    if (prompter_.ask(filemsg::kConfirmFileDeleteCaption, fileDeleteQuestion(false, files),
                      PromptIcon::Question, PromptButtons::OkCancel) == PromptAnswer::Ok)
        DelFile(false);
}

void TfrmManager::DelFile(bool recycle) {
    // The list must not be rebuilt while it is walked.
    FEDownloads_->setAutoRefresh(false);
    const QStringList selected = FEDownloads_->selectedNames();
    const std::string first = selected.isEmpty() ? std::string() : s(selected.first());
    const std::string info = currentInfoFile();
    const std::string dir = s(FEDownloads_->directory());
    // The panel shows one of these files; nothing may save it back.
    lblFilename_->clear();
    for (const QString& name : selected) {
        try {
            // The record goes first: a file that resists deletion is left
            // without one rather than a record left without its file.
            if (!info.empty())
                eraseRecord(info, s(name));
        } catch (const std::exception& e) {
            reportWriteError(e);
        }
        deleteFile(shell_, filePathIn(dir, s(name)), recycle, letPendingMessagesRun);
    }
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
    FEDownloads_->setAutoRefresh(true);
}

void TfrmManager::mnuPropsClick() {
    const QString first = FEDownloads_->firstSelectedName();
    if (first.isEmpty() || !FEDownloads_->hasDirectory())
        return;
    auto* dialog = new FilePropsDialog(q(filePathIn(s(FEDownloads_->directory()), s(first))), this);
    dialog->show();
}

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
    const std::string source = s(edtSource_->text());
    // Plain text is no link: it is never handed to the desktop as a path.
    if (!sourceIsLink(source))
        return;
    const SourceLinkPlan plan = sourceLinkPlan(source);
    if (!plan.download) {
        shell_.openDocument(sourceAddress(source));
        return;
    }
    TfrmAsker* asker =
        downloadFactory() ? downloadFactory()() : new TfrmAsker(prompter_, shell_, clock_);
    if (!asker)
        return;
    PreparedDownload prepared =
        prepareDownload(plan.protocolTag + "\r" + plan.url + "\r" + s(edtDescription_->text()));
    prepared.protocolTag = plan.protocolTag;
    prepared.targetFileName = plan.targetFileName;
    prepared.urlBase = plan.urlBase;
    asker->setPrepared(prepared);
    if (auto* name = asker->findChild<QLineEdit*>(QStringLiteral("edtName")))
        name->setText(q(plan.fileName));
    asker->SetDefaults();
    Catalogue catalogue;
    if (currentSection_) {
        if (auto* section = asker->findChild<QComboBox*>(QStringLiteral("cbSection"))) {
            section->setCurrentIndex(catalogue.headerNumber(s(currentSection_->caption())) - 1);
            asker->cbSectionChange();
        }
        if (currentFolder_) {
            if (auto* folder = asker->findChild<QComboBox*>(QStringLiteral("cbCategory")))
                folder->setCurrentIndex(catalogue.categoryNumber(s(currentSection_->caption()),
                                                                 s(currentFolder_->caption())) -
                                        1);
        }
    }
    // The same address into the same folder under the listed file's name, so
    // a partial file is continued.
    if (auto* name = asker->findChild<QLineEdit*>(QStringLiteral("edtName")))
        name->setText(FEDownloads_->firstSelectedName());
    asker->setOpenedFromLibrary(true);
    asker->show();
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
    std::string target = s(FEDownloads_->directory());
    if (!target.empty() && target.back() != '/')
        target += '/';
    if (sameDirectory(directoryOf(s(paths.first())), target))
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
    const DropChoice choice = askDropMenu();
    letPendingMessagesRun();
    if (choice == DropChoice::Cancel)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The panel is saved now: the record it shows may leave with its file,
    // and a later save must not bring it back into this folder.
    WriteSettings();
    lblFilename_->clear();
    std::optional<DropRecords> records;
    try {
        if (currentSection_ && target->page() == currentSection_.data()) {
            DropRecords r;
            r.targetInfoFile =
                Catalogue().folderInfoFile(s(currentSection_->caption()), s(target->caption()));
            r.sourceInfoFile = currentInfoFile();
            r.sourceDirectory = s(FEDownloads_->directory());
            records = r;
        }
    } catch (const std::exception&) {
        // A folder name that cannot name an info file: the files go without records.
    }
    const std::string directory =
        resolveDirectoryCase(
            s(currentSectionLocation_).empty() ? std::string() : s(currentSectionLocation_),
            s(target->caption())) +
        "/";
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
    if (!target || currentSectionLocation_.isEmpty())
        return;
    const std::string directory =
        resolveDirectoryCase(s(currentSectionLocation_), s(target->caption())) + "/";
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

// ------------------------------------------- deleting and moving, properties

int TfrmManager::sectionNumberOf(const NavPage* page) const {
    return page ? Catalogue().headerNumber(s(page->caption())) : 0;
}

QString TfrmManager::folderPathOf(const FolderButton* button) const {
    return q(resolveDirectoryCase(s(currentSectionLocation_), s(button->caption()))) + "/";
}

void TfrmManager::chooseNextFolder(NavPage* page, int folderNumber) {
    const int next = nextCurrentFolderIndex(page->buttonCount(), folderNumber);
    if (next < 0) {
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
    GrayAll();
    WriteSettings();
    FEDownloads_->setAutoRefresh(false);
    if (dlmain::confirmCatDelete() &&
        prompter_.ask(delmsg::kConfirmDeleteCaption, delmsg::kConfirmFolderDelete,
                      PromptIcon::Question, PromptButtons::OkCancel) != PromptAnswer::Ok) {
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    NavPage* page = currentSection_;
    FolderButton* button = currentFolder_;
    const std::string section = s(page->caption());
    const std::string folder = s(button->caption());
    // The panel's record lived in the info file about to go.
    lblFilename_->clear();
    Catalogue catalogue;
    int number = 0;
    try {
        number = deleteFolderFiles(catalogue, section, s(currentSectionLocation_), folder);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    const int index = page->indexOf(button);
    chooseNextFolder(page, index + 1);
    try {
        catalogue.removeFolderEntry(section, number > 0 ? number : index + 1);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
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
    TfrmDelete* dialog = TfrmDelete::instance();
    if (!dialog)
        dialog = new TfrmDelete(this);
    NavPage* page = currentSection_;
    const QString name = page->caption();
    if (dialog->ShowFor(name) != QDialog::Accepted)
        return;
    const SectionDeleteOptions options = dialog->options();
    Catalogue catalogue;
    const int number = catalogue.headerNumber(s(name));
    if (number == 0)
        return;
    FEDownloads_->setAutoRefresh(false);
    lblFilename_->clear();
    try {
        deleteSection(catalogue, number, options);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    if (!options.sectionInfo) {
        // The section stays; its pane shows what is left on disk.
        if (folderOnCurrentPage())
            CatClick();
        else
            mnuRefreshClick();
        FEDownloads_->setAutoRefresh(true);
        return;
    }
    const int index = Nav_->indexOf(page);
    const bool wasActive = page == Nav_->activePage();
    if (currentFolder_ && currentFolder_->page() == page)
        setCurrentFolder(nullptr);
    pointerFolder_ = nullptr;
    Nav_->removePage(page);
    if (wasActive || Nav_->activePage() == nullptr) {
        NavPage* next = Nav_->pageCount() == 0 ? nullptr : Nav_->page(index > 0 ? index - 1 : 0);
        if (next) {
            Nav_->setActivePage(next);
            currentSection_ = next;
            HeadClick(next);
        } else {
            currentSection_ = nullptr;
            setCurrentFolder(nullptr);
            currentSectionLocation_.clear();
            FEDownloads_->setDirectory(QString());
            pnlCategory_->clear();
            ClearAll(true);
            enableFolderEntries(false);
        }
    } else {
        currentSection_ = Nav_->activePage();
    }
    FEDownloads_->setAutoRefresh(true);
}

void TfrmManager::MoveCatToSection(int targetSection, int folderNumber) {
    NavPage* source = Nav_->activePage();
    NavPage* target = Nav_->page(targetSection - 1);
    if (!source || !target || source == target)
        return;
    FolderButton* button = source->button(folderNumber - 1);
    if (!button)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FEDownloads_->setAutoRefresh(false);
    source->area()->setEnabled(false);
    pointerFolder_ = nullptr;
    folderDragActive_ = false;
    WriteSettings();
    auto restore = [&] {
        source->area()->setEnabled(true);
        QApplication::restoreOverrideCursor();
        FEDownloads_->setAutoRefresh(true);
    };
    Catalogue catalogue;
    const std::string sourceName = s(source->caption());
    const std::string targetName = s(target->caption());
    const std::string old = s(button->caption());
    const int m = catalogue.categoryNumber(sourceName, old);
    FolderMove move;
    try {
        move = moveFolderContents(catalogue, sectionNumberOf(source), m > 0 ? m : folderNumber,
                                  sectionNumberOf(target));
    } catch (const std::exception& e) {
        restore();
        prompter_.message(e.what());
        return;
    }
    AddFolderButton(Nav_->indexOf(target), q(move.targetName), button->iconNumber());
    if (!move.sourceFound) {
        restore();
        prompter_.message(moveSourceMissingMessage(old));
        return;
    }
    lblFilename_->clear();
    if (button == currentFolder_)
        chooseNextFolder(source, folderNumber);
    try {
        finishFolderMove(catalogue, sourceName, m > 0 ? m : folderNumber, old, targetName,
                         move.targetName);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
    source->removeButton(source->indexOf(button));
    restore();
}

void TfrmManager::ShowSectionProperties() {
    NavPage* page = currentSection_ ? currentSection_.data() : Nav_->activePage();
    if (!page)
        return;
    GrayAll();
    TfrmSectionProps* dialog = TfrmSectionProps::instance();
    if (!dialog)
        dialog = new TfrmSectionProps(this);
    Catalogue catalogue;
    const std::string name = s(page->caption());
    const int number = catalogue.headerNumber(name);
    dialog->prepareSection(page->caption(), q(catalogue.sectionLocation(number)),
                           q(folderCountText(catalogue, name)));
    dialog->run();
}

void TfrmManager::ShowFolderProperties() {
    if (!currentFolder_ || !folderOnCurrentPage())
        return;
    GrayAll();
    TfrmSectionProps* dialog = TfrmSectionProps::instance();
    if (!dialog)
        dialog = new TfrmSectionProps(this);
    PopulateImageList();
    FolderButton* button = currentFolder_;
    const QString folder = button->caption();
    const QString location =
        currentSectionLocation_.isEmpty() ? QStringLiteral("No Data") : currentSectionLocation_;
    const FolderStats stats = folderStats(s(folderPathOf(button)));
    dialog->prepareFolder(folder, location + folder + "/", QString::number(stats.files),
                          q(kilobytesText(stats.bytes)), icons_, button->iconNumber());
    if (dialog->run() != QDialog::Accepted)
        return;
    const int icon = dialog->selectedIcon();
    if (icon < 0 || !button)
        return;
    try {
        Catalogue catalogue;
        const std::string section = s(Nav_->activePage()->caption());
        const int m = catalogue.categoryNumber(section, s(folder));
        if (m == 0)
            return;
        setFolderIcon(catalogue, section, m, icon);
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        return;
    }
    button->setIconNumber(icon, icons_.pixmap(icon));
}

// ------------------------------------------------------------ tool bar, view

ToolbarButtons TfrmManager::shownButtons() const {
    using dlmain::ToolButton;
    ToolbarButtons b;
    b.newButton = dlmain::toolButtonShown(ToolButton::New);
    b.deleteButton = dlmain::toolButtonShown(ToolButton::Delete);
    b.props = dlmain::toolButtonShown(ToolButton::Props);
    b.style = dlmain::toolButtonShown(ToolButton::Style);
    b.report = dlmain::toolButtonShown(ToolButton::Report);
    b.browser = dlmain::toolButtonShown(ToolButton::Browser);
    b.scanner = dlmain::toolButtonShown(ToolButton::Virus);
    b.options = dlmain::toolButtonShown(ToolButton::Options);
    b.help = dlmain::toolButtonShown(ToolButton::Help);
    return b;
}

bool TfrmManager::toolLabelsOn() const {
    return labels_;
}

Qt::ToolBarArea TfrmManager::toolBarEdge() const {
    return edge_;
}

void TfrmManager::writeToolSetting(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        reportWriteError(e);
    }
}

void TfrmManager::GetToolBar() {
    if (!shownButtons().any()) {
        cb_->hide();
        return;
    }
    GetVisibleButtons();
    if (dlmain::showToolLabels() != labels_)
        mnuShowLabelsClick();
    switch (dlmain::toolAlign()) {
        case 1:
            mnuLeftClick();
            break;
        case 2:
            mnuRightClick();
            break;
        case 0:  // what Options stores when no alignment is selected
        case 3:
            mnuTopClick();
            break;
        case 4:
            mnuBottomClick();
            break;
        default:
            break;
    }
}

void TfrmManager::applyToolbarSettings() {
    cb_->show();
    GetToolBar();
}

void TfrmManager::GetVisibleButtons() {
    const ToolbarButtons b = shownButtons();
    tbNew_->setVisible(b.newButton);
    tbDelete_->setVisible(b.deleteButton);
    tbProps_->setVisible(b.props);
    tbStyle_->setVisible(b.style);
    tbReport_->setVisible(b.report);
    tbBrowser_->setVisible(b.browser);
    tbScanner_->setVisible(b.scanner);
    tbOptions_->setVisible(b.options);
    tbHelp_->setVisible(b.help);
    s2_->setVisible(separator2Shown(b));
    s3_->setVisible(separator3Shown(b));
    if (labels_ && (edge_ == Qt::LeftToolBarArea || edge_ == Qt::RightToolBarArea))
        GetProperWidth();
    layoutToolBar();
}

void TfrmManager::GetProperWidth() {
    const ToolbarButtons b = shownButtons();
    const auto width = properWidth(b);
    if (!width)
        return;
    // Today's fonts may want more than the design's pixels: the bar is as
    // wide as its widest visible caption.
    int caption = 0;
    for (QToolButton* t : {tbNew_, tbDelete_, tbProps_, tbStyle_, tbReport_, tbBrowser_, tbScanner_,
                           tbOptions_, tbHelp_}) {
        if (!t->isHidden())
            caption = std::max(caption, t->fontMetrics().horizontalAdvance(t->text()) + 10);
    }
    barExtent_ = std::max(*width, caption);
}

void TfrmManager::layoutToolBar() {
    const bool vertical = edge_ == Qt::LeftToolBarArea || edge_ == Qt::RightToolBarArea;
    cb_->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    toolLayout_->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const int buttonHeight = labels_ ? 36 : 26;
    for (QToolButton* t : {tbNew_, tbDelete_, tbProps_, tbStyle_, tbReport_, tbBrowser_, tbScanner_,
                           tbOptions_, tbHelp_}) {
        t->setToolButtonStyle(labels_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        int width = barExtent_;
        if (!vertical) {
            width = labels_ ? std::max(56, t->fontMetrics().horizontalAdvance(t->text()) + 10) : 30;
        }
        t->setFixedSize(width, std::max(buttonHeight, labels_ ? t->sizeHint().height() : 0));
    }
    for (QFrame* f : {s2_, s3_}) {
        f->setFrameShape(vertical ? QFrame::HLine : QFrame::VLine);
        if (vertical) {
            f->setFixedSize(barExtent_, 8);
        } else {
            f->setFixedSize(8, buttonHeight);
        }
    }
    if (vertical) {
        ToolBar1_->setMinimumSize(barExtent_, 0);
        ToolBar1_->setMaximumSize(barExtent_, QWIDGETSIZE_MAX);
    } else {
        const int height = std::max(barExtent_, tbNew_->height());
        ToolBar1_->setMinimumSize(0, height);
        ToolBar1_->setMaximumSize(QWIDGETSIZE_MAX, height);
    }
}

void TfrmManager::placeToolBar(Qt::ToolBarArea edge) {
    edge_ = edge;
    if (toolBarArea(cb_) != edge) {
        const bool hidden = cb_->isHidden();
        addToolBar(edge, cb_);
        cb_->setHidden(hidden);
    }
}

void TfrmManager::mnuShowLabelsClick() {
    const bool vertical = edge_ == Qt::LeftToolBarArea || edge_ == Qt::RightToolBarArea;
    if (labels_) {
        labels_ = false;
        barExtent_ = vertical ? 32 : 29;
    } else {
        labels_ = true;
        if (vertical) {
            if (edge_ == Qt::LeftToolBarArea)
                mnuLeftClick();
            else
                mnuRightClick();
        } else {
            barExtent_ = 39;
        }
    }
    mnuShowLabels_->setChecked(labels_);
    layoutToolBar();
    const bool on = labels_;
    writeToolSetting([on] { dlmain::setShowToolLabels(on); });
}

void TfrmManager::mnuLeftClick() {
    placeToolBar(Qt::LeftToolBarArea);
    if (labels_)
        GetProperWidth();
    else
        barExtent_ = 30;
    mnuLeft_->setChecked(true);
    layoutToolBar();
    WriteToolBarSettings(labels_, 1);
}

void TfrmManager::mnuRightClick() {
    placeToolBar(Qt::RightToolBarArea);
    if (labels_)
        GetProperWidth();
    else
        barExtent_ = 30;
    mnuRight_->setChecked(true);
    layoutToolBar();
    WriteToolBarSettings(labels_, 2);
}

void TfrmManager::mnuTopClick() {
    placeToolBar(Qt::TopToolBarArea);
    barExtent_ = labels_ ? 39 : 26;
    mnuTop_->setChecked(true);
    layoutToolBar();
    WriteToolBarSettings(labels_, 3);
}

void TfrmManager::mnuBottomClick() {
    placeToolBar(Qt::BottomToolBarArea);
    barExtent_ = labels_ ? 39 : 26;
    mnuBottom_->setChecked(true);
    layoutToolBar();
    WriteToolBarSettings(labels_, 4);
}

void TfrmManager::WriteToolBarSettings(bool labels, int align) {
    writeToolSetting([labels, align] {
        dlmain::setShowToolLabels(labels);
        dlmain::setToolAlign(align);
    });
}

void TfrmManager::viewStyleCommand(int style) {
    int item = -1;
    for (int i = 0; i < 4; ++i) {
        if (static_cast<int>(kStyleItems[i]) == style)
            item = i;
    }
    if (item < 0)
        return;
    if (checkedStyle_ == style) {
        // Already the style: the click must not take the check mark away.
        styleItems_[0][item]->setChecked(true);
        if (styleItems_[1][item])
            styleItems_[1][item]->setChecked(true);
        return;
    }
    checkedStyle_ = style;
    for (int i = 0; i < 4; ++i) {
        for (auto& copy : styleItems_) {
            if (copy[i])
                copy[i]->setChecked(i == item);
        }
    }
    switch (static_cast<dlmain::ViewStyle>(style)) {
        case dlmain::ViewStyle::LargeIcons:
            FEDownloads_->setViewStyle(FilePane::Style::LargeIcons);
            break;
        case dlmain::ViewStyle::SmallIcons:
            FEDownloads_->setViewStyle(FilePane::Style::SmallIcons);
            break;
        case dlmain::ViewStyle::List:
            FEDownloads_->setViewStyle(FilePane::Style::List);
            break;
        case dlmain::ViewStyle::Details:
            FEDownloads_->setViewStyle(FilePane::Style::Details);
            break;
    }
    WriteStyle();
}

void TfrmManager::WriteStyle() {
    dlmain::ViewStyle style = dlmain::ViewStyle::Details;
    switch (FEDownloads_->viewStyle()) {
        case FilePane::Style::LargeIcons:
            style = dlmain::ViewStyle::LargeIcons;
            break;
        case FilePane::Style::SmallIcons:
            style = dlmain::ViewStyle::SmallIcons;
            break;
        case FilePane::Style::List:
            style = dlmain::ViewStyle::List;
            break;
        case FilePane::Style::Details:
            style = dlmain::ViewStyle::Details;
            break;
    }
    writeToolSetting([style] { dlmain::setViewStyle(dlmain::viewStyleValue(style)); });
}

}  // namespace fm
