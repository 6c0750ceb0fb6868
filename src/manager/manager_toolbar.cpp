// The library window's tool bar: its buttons, where it sits, whether it
// shows labels, and the view styles its Style button offers.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "core/dlmain.h"
#include "core/shell.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/tfrm_manager.h"
#include "settings/tfrm_preferences.h"
#include "ui/help_window.h"

namespace fm {
namespace {

// A picture for a tool button, with a brighter copy for the button under the
// mouse (the hot image).
QIcon toolIcon(const char* theme, QStyle::StandardPixmap fallback) {
    // When the theme has no such icon, the style's standard pixmap is used instead.
    QIcon base = QIcon::fromTheme(QLatin1String(theme));
    if (base.isNull())
        base = QApplication::style()->standardIcon(fallback);
    QIcon icon;
    // Every picture exactly 20 by 20, so the captions under them line up: a
    // theme may offer only a smaller size, which would be drawn as it is.
    QPixmap normal = base.pixmap(QSize(20, 20), qApp->devicePixelRatio());
    // Size in device pixels; for example, a ratio of 1.5 gives 30 by 30.
    const QSize device = QSize(20, 20) * qApp->devicePixelRatio();
    // A picture of the wrong size is scaled to fit without distortion and centred on a transparent
    // square. For example, a 20 by 10 result is drawn 5 pixels down.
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
    // The hover copy adds 40 to each colour channel, capped at 255, with alpha unchanged. For
    // example, (230, 100, 0) becomes (255, 140, 40).
    QImage hot = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < hot.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(hot.scanLine(y));
        for (int x = 0; x < hot.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(std::min(255, qRed(p) + 40), std::min(255, qGreen(p) + 40),
                            std::min(255, qBlue(p) + 40), qAlpha(p));
        }
    }
    // Auto-raised tool buttons draw the Active pixmap while the mouse is over them.
    icon.addPixmap(QPixmap::fromImage(hot), QIcon::Active);
    return icon;
}

}  // namespace

// The QToolBar holds a single widget whose QBoxLayout carries the buttons, so layoutToolBar can
// turn the whole row into a column by switching the layout's direction.
void TfrmManager::buildToolBar() {
    cb_ = new QToolBar(this);
    cb_->setObjectName(QStringLiteral("cb"));
    cb_->setMovable(false);
    cb_->setFloatable(false);
    cb_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The bar does not appear in the window's list of tool bars, so it cannot be hidden from
    // there.
    cb_->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, cb_);
    toolBar_ = new QWidget;
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, toolBar_);
    toolLayout_->setContentsMargins(0, 0, 0, 0);
    toolLayout_->setSpacing(0);
    cb_->addWidget(toolBar_);
    cb_->installEventFilter(this);
    toolBar_->installEventFilter(this);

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
    // The key is shown beside the menu item. Because of the widget context, it only triggers while
    // the menu itself has focus.
    auto reminder = [](QAction* a, const QKeySequence& key) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
    };
    auto dropDown = [this](QToolButton* b, const char* name) {
        auto* m = new QMenu(b);
        m->setObjectName(QLatin1String(name));
        b->setMenu(m);
        // Pressing the button opens its menu at once; the button has no action of its own.
        b->setPopupMode(QToolButton::InstantPopup);
        return m;
    };

    connect(button("tbNewDownload", "Download", "Download a file from an address",
                   toolIcon("go-down", QStyle::SP_ArrowDown)),
            &QToolButton::clicked, this, &TfrmManager::newDownloadRequested);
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
    // Delete Section needs an active page, and Delete Folder needs that page to have at least one
    // folder button.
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
        // Each item carries the stored view-style value from kViewStyleItems, not its position.
        // Row 1 of styleItems_ holds these tool-bar copies.
        const int value = static_cast<int>(kViewStyleItems[i]);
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
    // CheckPrintMenu runs each time, just before the report menu opens.
    connect(reportMenu, &QMenu::aboutToShow, this, &TfrmManager::CheckPrintMenu);

    programsSeparator_ = separator("s2");
    tbBrowser_ = button("tbBrowser", "Browser", "Launch your web browser",
                        toolIcon("internet-web-browser", QStyle::SP_DriveNetIcon));
    connect(tbBrowser_, &QToolButton::clicked, this, [this] {
        const std::string program = dlmain::browserCL();
        // An empty command line means no program is set, and the click does nothing.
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
    optionsSeparator_ = separator("s3");
    tbOptions_ = button("tbOptions", "Options", "View or modify options and preferences",
                        toolIcon("preferences-system", QStyle::SP_ComputerIcon));
    // -1 is passed where the Buttons item below passes the Toolbar page.
    connect(tbOptions_, &QToolButton::clicked, this, [this] { openOptions(-1); });
    tbHelp_ = button("tbHelp", "Help", "Get help",
                     toolIcon("help-contents", QStyle::SP_DialogHelpButton));
    connect(tbHelp_, &QToolButton::clicked, this, [] { help::openHelpFile(); });
    // The stretch keeps the buttons packed at the start of the bar.
    toolLayout_->addStretch(1);
    // These stay hidden until GetVisibleButtons applies the saved button choices.
    tbBrowser_->hide();
    tbScanner_->hide();
    optionsSeparator_->hide();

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
        // By now triggered has already flipped the check mark. Putting back the old state lets
        // mnuShowLabelsClick flip it once, from the real state.
        mnuShowLabels_->setChecked(labels_);
        mnuShowLabelsClick();
    });
    connect(cb_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmToolBar_->popup(cb_->mapToGlobal(pos)); });
    toolBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolBar_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmToolBar_->popup(toolBar_->mapToGlobal(pos)); });
    layoutToolBar();
}

// ------------------------------------------------------------ tool bar, view

ToolbarButtons TfrmManager::shownButtons() const {
    using dlmain::ToolButton;
    // Each flag is read from the saved settings at the time of the call.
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

// Any std::exception goes through reportWriteError, so the same failure repeated is shown only
// once.
void TfrmManager::writeToolSetting(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        reportWriteError(e);
    }
}

void TfrmManager::GetToolBar() {
    // With every button turned off, the bar is hidden and the rest is skipped;
    // applyToolbarSettings shows it again first.
    if (!shownButtons().any()) {
        cb_->hide();
        return;
    }
    GetVisibleButtons();
    // Toggles only on a mismatch, since mnuShowLabelsClick flips the state rather than setting it.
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
        // Any other stored value leaves the bar where it is. Each handled case docks the bar and
        // writes the settings back.
        default:
            break;
    }
}

void TfrmManager::applyToolbarSettings() {
    // Shown first because GetToolBar only ever hides the bar, never shows it.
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
    programsSeparator_->setVisible(separator2Shown(b));
    optionsSeparator_->setVisible(separator3Shown(b));
    // Only a labelled side bar's width depends on the captions; other cases keep barExtent_ as it
    // was.
    if (labels_ && (edge_ == Qt::LeftToolBarArea || edge_ == Qt::RightToolBarArea))
        GetProperWidth();
    layoutToolBar();
}

void TfrmManager::GetProperWidth() {
    const ToolbarButtons b = shownButtons();
    const auto width = properWidth(b);
    // Without a width from properWidth, barExtent_ keeps its current value.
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
    // For example, a width of 60 from properWidth with a widest caption of 58 + 10 gives 68.
    barExtent_ = std::max(*width, caption);
}

void TfrmManager::layoutToolBar() {
    const bool vertical = edge_ == Qt::LeftToolBarArea || edge_ == Qt::RightToolBarArea;
    cb_->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    toolLayout_->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // 36 with labels, 26 for icons only. A labelled button grows taller if its size hint asks for
    // more.
    const int buttonHeight = labels_ ? 36 : 26;
    for (QToolButton* t : {tbNew_, tbDelete_, tbProps_, tbStyle_, tbReport_, tbBrowser_, tbScanner_,
                           tbOptions_, tbHelp_}) {
        t->setToolButtonStyle(labels_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        int width = barExtent_;
        if (!vertical) {
            // Horizontal labelled buttons are at least 56 wide or caption + 10: a 40-pixel caption
            // gives 56, a 60-pixel one 70. Icon-only buttons are 30 wide; on a side bar every
            // button takes barExtent_.
            width = labels_ ? std::max(56, t->fontMetrics().horizontalAdvance(t->text()) + 10) : 30;
        }
        t->setFixedSize(width, std::max(buttonHeight, labels_ ? t->sizeHint().height() : 0));
    }
    for (QFrame* f : {programsSeparator_, optionsSeparator_}) {
        f->setFrameShape(vertical ? QFrame::HLine : QFrame::VLine);
        if (vertical) {
            f->setFixedSize(barExtent_, 8);
        } else {
            f->setFixedSize(8, buttonHeight);
        }
    }
    if (vertical) {
        toolBar_->setMinimumSize(barExtent_, 0);
        toolBar_->setMaximumSize(barExtent_, QWIDGETSIZE_MAX);
    } else {
        // A horizontal bar is as tall as barExtent_ or the first button, whichever is larger.
        const int height = std::max(barExtent_, tbNew_->height());
        toolBar_->setMinimumSize(0, height);
        toolBar_->setMaximumSize(QWIDGETSIZE_MAX, height);
    }
}

void TfrmManager::placeToolBar(Qt::ToolBarArea edge) {
    edge_ = edge;
    if (toolBarArea(cb_) != edge) {
        // Adding the bar to a new area can change its visibility, so the hidden state is saved and
        // restored.
        const bool hidden = cb_->isHidden();
        addToolBar(edge, cb_);
        cb_->setHidden(hidden);
    }
}

void TfrmManager::mnuShowLabelsClick() {
    const bool vertical = edge_ == Qt::LeftToolBarArea || edge_ == Qt::RightToolBarArea;
    if (labels_) {
        labels_ = false;
        // Without labels, a side bar is 32 wide and a top or bottom bar 29 tall.
        barExtent_ = vertical ? 32 : 29;
    } else {
        labels_ = true;
        if (vertical) {
            // Redocking on the same side recomputes the labelled width and stores the alignment.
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
    // The labels setting is written whether it was switched on or off.
    writeToolSetting([on] { dlmain::setShowToolLabels(on); });
}

void TfrmManager::mnuLeftClick() {
    dockToolBar(Qt::LeftToolBarArea, mnuLeft_, 1);
}

void TfrmManager::mnuRightClick() {
    dockToolBar(Qt::RightToolBarArea, mnuRight_, 2);
}

void TfrmManager::mnuTopClick() {
    dockToolBar(Qt::TopToolBarArea, mnuTop_, 3);
}

void TfrmManager::mnuBottomClick() {
    dockToolBar(Qt::BottomToolBarArea, mnuBottom_, 4);
}

void TfrmManager::dockToolBar(Qt::ToolBarArea area, QAction* item, int align) {
    // The align number stored with it, 1 to 4, is the one GetToolBar reads back to choose the
    // edge.
    placeToolBar(area);
    if (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea) {
        // A side bar is as wide as its widest labelled button, or icon-wide.
        if (labels_)
            GetProperWidth();
        else
            barExtent_ = 30;
    } else {
        barExtent_ = labels_ ? 39 : 26;
    }
    item->setChecked(true);
    layoutToolBar();
    WriteToolBarSettings(labels_, align);
}

void TfrmManager::WriteToolBarSettings(bool labels, int align) {
    writeToolSetting([labels, align] {
        dlmain::setShowToolLabels(labels);
        dlmain::setToolAlign(align);
    });
}

void TfrmManager::viewStyleCommand(int style) {
    // Finds the menu position of the style value; a value not found in kViewStyleItems is ignored.
    int item = -1;
    for (int i = 0; i < 4; ++i) {
        if (static_cast<int>(kViewStyleItems[i]) == style)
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
        // Both copies of each item are updated, so at most one style is checked in each menu.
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
    // The stored value is read back from the pane, so what gets saved is the style the pane
    // reports.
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
