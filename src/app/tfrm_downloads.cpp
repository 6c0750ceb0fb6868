#include "app/tfrm_downloads.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/downloads_model.h"
#include "core/dlmain.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "download/download_list.h"
#include "manager/desktop_file_menu.h"
#include "platform/qt_strings.h"
#include "ui/dropped_files.h"

namespace fm {

namespace {

constexpr int kRefreshInterval = 500;  // ms; the list's figures are read, never pushed

// The Progress column: a bar with the percent on it.
class ProgressDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, QModelIndex());  // selection background
        const int percent = index.data(DownloadsModel::PercentRole).toInt();
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = percent < 0 ? 0 : 100;  // 0..0: the style's busy bar
        bar.progress = std::max(0, percent);
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        bar.fontMetrics = option.fontMetrics;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

}  // namespace

TfrmDownloads::TfrmDownloads(DownloadList& list, Prompter& prompter, Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window), list_(list), prompter_(prompter), shell_(shell) {
    setObjectName(QStringLiteral("frmDownloads"));
    setWindowTitle(QStringLiteral("Downloads"));
    setAcceptDrops(true);
    resize(1040, 400);

    model_ = new DownloadsModel(list_, this);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("lvDownloads"));
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    view_->setItemDelegateForColumn(DownloadsModel::Progress, new ProgressDelegate(view_));
    QHeaderView* header = view_->header();
    header->setStretchLastSection(true);
    const QFontMetrics fm = view_->fontMetrics();
    header->resizeSection(DownloadsModel::Name, fm.horizontalAdvance(QLatin1Char('x')) * 32);
    header->resizeSection(DownloadsModel::Place, fm.horizontalAdvance(QLatin1Char('x')) * 22);
    header->resizeSection(DownloadsModel::Progress, fm.horizontalAdvance(QLatin1Char('x')) * 14);
    header->resizeSection(DownloadsModel::Size,
                          fm.horizontalAdvance(QStringLiteral("999 MB of 999 MB")) + 16);
    header->resizeSection(DownloadsModel::Speed,
                          fm.horizontalAdvance(QStringLiteral("999 KB/s")) + 16);
    header->resizeSection(DownloadsModel::Limit,
                          fm.horizontalAdvance(QStringLiteral("999 KB/s")) + 16);
    header->resizeSection(DownloadsModel::TimeLeft,
                          fm.horizontalAdvance(QStringLiteral("99 min 59 s")) + 16);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("tbDownloads"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    addAction("actNewDownload", QStringLiteral("New &Download..."), QStringLiteral("document-new"),
              &TfrmDownloads::onNewDownload);
    toolBar_->addSeparator();
    addAction("actPause", QStringLiteral("&Pause"), QStringLiteral("media-playback-pause"),
              &TfrmDownloads::onPause);
    addAction("actResume", QStringLiteral("&Resume"), QStringLiteral("media-playback-start"),
              &TfrmDownloads::onResume);
    addAction("actRetry", QStringLiteral("Re&try"), QStringLiteral("view-refresh"),
              &TfrmDownloads::onRetry);
    addAction("actStartNow", QStringLiteral("&Start Now"), QStringLiteral("media-skip-forward"),
              &TfrmDownloads::onStartNow);
    addAction("actCancel", QStringLiteral("&Cancel"), QStringLiteral("process-stop"),
              &TfrmDownloads::onCancel);
    addAction("actSpeedLimit", QStringLiteral("Speed &Limit…"), QStringLiteral("speedometer"),
              &TfrmDownloads::onSpeedLimit);
    toolBar_->addSeparator();
    addAction("actOpen", QStringLiteral("&Open"), QStringLiteral("document-open"),
              &TfrmDownloads::onOpen);
    addAction("actShowInFolder", QStringLiteral("Show in &Folder"), QStringLiteral("folder-open"),
              &TfrmDownloads::onShowInFolder);
    addAction("actShowDialog", QStringLiteral("Show &Dialog"), QStringLiteral("window-new"),
              &TfrmDownloads::onShowDialog);
    toolBar_->addSeparator();
    addAction("actMoveUp", QStringLiteral("Move &Up"), QStringLiteral("go-up"),
              &TfrmDownloads::onMoveUp);
    addAction("actMoveDown", QStringLiteral("Move Do&wn"), QStringLiteral("go-down"),
              &TfrmDownloads::onMoveDown);
    addAction("actRemove", QStringLiteral("Remove from &List"), QStringLiteral("list-remove"),
              &TfrmDownloads::onRemove);

    findChild<QAction*>(QStringLiteral("actRemove"))->setShortcut(QKeySequence::Delete);
    QAction* open = findChild<QAction*>(QStringLiteral("actOpen"));
    open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(view_, &QTreeView::activated, this, [this] { onOpen(); });
    for (QAction* action : actions_)
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    // Wide enough that every action of the toolbar shows, none behind its overflow button.
    resize(std::max(width(), toolBar_->sizeHint().width()), height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(view_);

    askSpeedLimit_ = [this](int current) -> std::optional<int> {
        bool ok = false;
        const int value = QInputDialog::getInt(
            this, QStringLiteral("Speed Limit"), QStringLiteral("Speed limit (KiB/s, 0 = none):"),
            current, 0, static_cast<int>(dlmain::kMaxSpeedLimit), 1, &ok);
        return ok ? std::optional<int>(value) : std::nullopt;
    };

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshInterval);
    connect(refreshTimer_, &QTimer::timeout, this, &TfrmDownloads::refresh);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmDownloads::updateActions);
    updateActions();
}

QAction* TfrmDownloads::addAction(const char* name, const QString& text, const QString& icon,
                                  void (TfrmDownloads::*slot)()) {
    auto* action = new QAction(QIcon::fromTheme(icon), text, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    toolBar_->addAction(action);
    if (std::string_view(name) != "actNewDownload")
        view_->addAction(action);
    actions_.push_back(action);
    return action;
}

void TfrmDownloads::showEvent(QShowEvent* event) {
    refresh();
    refreshTimer_->start();
    QWidget::showEvent(event);
}

void TfrmDownloads::hideEvent(QHideEvent* event) {
    refreshTimer_->stop();
    QWidget::hideEvent(event);
}

void TfrmDownloads::refresh() {
    const std::vector<std::uint64_t> selected = selectedIds();
    const int rowsBefore = model_->rowCount();
    model_->refresh();
    // A reset forgets the selection; the same downloads stay selected.
    if (rowsBefore != model_->rowCount() || selectedIds() != selected) {
        QItemSelection selection;
        for (std::uint64_t id : selected)
            if (const int row = model_->rowOf(id); row >= 0)
                selection.select(model_->index(row, 0),
                                 model_->index(row, DownloadsModel::ColumnCount - 1));
        view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    updateActions();
}

std::vector<std::uint64_t> TfrmDownloads::selectedIds() const {
    std::vector<std::uint64_t> ids;
    for (const DownloadItem& item : selectedItems())
        ids.push_back(item.id);
    return ids;
}

std::vector<DownloadItem> TfrmDownloads::selectedItems() const {
    std::vector<DownloadItem> items;
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::vector<int> numbers;
    for (const QModelIndex& index : rows)
        numbers.push_back(index.row());
    std::sort(numbers.begin(), numbers.end());
    for (int row : numbers)
        if (row < model_->rowCount())
            items.push_back(model_->itemAt(row));
    return items;
}

void TfrmDownloads::select(std::uint64_t id) {
    const int row = model_->rowOf(id);
    if (row < 0)
        return;
    view_->selectionModel()->select(
        QItemSelection(model_->index(row, 0), model_->index(row, DownloadsModel::ColumnCount - 1)),
        QItemSelectionModel::ClearAndSelect);
    view_->setCurrentIndex(model_->index(row, 0));
    updateActions();
}

void TfrmDownloads::updateActions() {
    const std::vector<DownloadItem> items = selectedItems();
    auto any = [&](auto rule) { return std::any_of(items.begin(), items.end(), rule); };
    auto is = [](DownloadState s) {
        return [s](const DownloadItem& item) { return item.state == s; };
    };
    auto enable = [this](const char* name, bool on) {
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(on);
    };
    const bool stopped = any([](const DownloadItem& item) {
        return item.state == DownloadState::Paused || item.state == DownloadState::Incomplete;
    });
    enable("actPause", any(is(DownloadState::Running)) || any(is(DownloadState::Queued)));
    enable("actResume", stopped);
    enable("actRetry", any(is(DownloadState::Failed)));
    enable("actStartNow", any(is(DownloadState::Queued)) || stopped);
    enable("actCancel",
           any([](const DownloadItem& item) { return item.state != DownloadState::Completed; }));
    enable("actSpeedLimit",
           any([](const DownloadItem& item) { return item.state != DownloadState::Completed; }));
    enable("actOpen", any(is(DownloadState::Completed)));
    enable("actShowInFolder", !items.empty());
    enable("actShowDialog", items.size() == 1);
    enable("actRemove",
           any([](const DownloadItem& item) { return item.state != DownloadState::Running; }));
    enable("actMoveUp", items.size() == 1 && model_->rowOf(items[0].id) > 0);
    enable("actMoveDown", items.size() == 1 && model_->rowOf(items[0].id) + 1 < model_->rowCount());
}

void TfrmDownloads::onPause() {
    for (const DownloadItem& item : selectedItems())
        list_.pause(item.id);
    refresh();
}

void TfrmDownloads::onResume() {
    for (const DownloadItem& item : selectedItems())
        if (item.state == DownloadState::Paused || item.state == DownloadState::Incomplete)
            list_.resume(item.id);
    refresh();
}

void TfrmDownloads::onRetry() {
    for (const DownloadItem& item : selectedItems())
        if (item.state == DownloadState::Failed)
            list_.resume(item.id);
    refresh();
}

void TfrmDownloads::onStartNow() {
    for (const DownloadItem& item : selectedItems())
        list_.startNow(item.id);
    refresh();
}

void TfrmDownloads::onSpeedLimit() {
    std::vector<DownloadItem> items = selectedItems();
    std::erase_if(items,
                  [](const DownloadItem& item) { return item.state == DownloadState::Completed; });
    if (items.empty() || !askSpeedLimit_)
        return;
    const auto kib = askSpeedLimit_(static_cast<int>((items.front().speedLimit + 1023) / 1024));
    if (!kib)
        return;
    for (const DownloadItem& item : items)
        list_.setSpeedLimit(item.id, std::int64_t{std::max(0, *kib)} * 1024);
    refresh();
}

void TfrmDownloads::onCancel() {
    std::vector<DownloadItem> items = selectedItems();
    std::erase_if(items,
                  [](const DownloadItem& item) { return item.state == DownloadState::Completed; });
    if (items.empty())
        return;
    const std::string what = items.size() == 1 ? "\"" + items[0].fileName + "\""
                                               : std::to_string(items.size()) + " downloads";
    const PromptAnswer answer =
        prompter_.ask("Cancel Download",
                      "Cancel " + what +
                          ".\r\rKeep the part downloaded so far? It can be resumed later from "
                          "the library.",
                      PromptIcon::Question, PromptButtons::YesNoCancel, PromptAnswer::Yes);
    if (answer == PromptAnswer::Cancel)
        return;
    for (const DownloadItem& item : items)
        list_.cancel(item.id, answer == PromptAnswer::Yes);
    refresh();
}

void TfrmDownloads::onOpen() {
    for (const DownloadItem& item : selectedItems()) {
        if (item.state != DownloadState::Completed)
            continue;
        if (!shell_.openDocument(item.path()))
            prompter_.message("Fetchmoor could not open \"" + item.path() +
                              "\": no program is set to open files of this kind.");
    }
}

void TfrmDownloads::onShowInFolder() {
    QStringList paths;
    for (const DownloadItem& item : selectedItems())
        paths << fromWireText(item.path());
    if (paths.isEmpty())
        return;
    if (!desktop::showInFileManager(paths) &&
        !shell_.openDocument(selectedItems().front().directory))
        prompter_.message("Fetchmoor could not open the folder \"" +
                          selectedItems().front().directory + "\".");
}

void TfrmDownloads::onShowDialog() {
    const std::vector<DownloadItem> items = selectedItems();
    if (items.size() == 1)
        emit showDialogRequested(items[0].id);
}

void TfrmDownloads::onRemove() {
    for (const DownloadItem& item : selectedItems())
        list_.remove(item.id);
    refresh();
}

void TfrmDownloads::onMoveUp() {
    const std::vector<DownloadItem> items = selectedItems();
    if (items.size() != 1)
        return;
    list_.moveUp(items[0].id);
    refresh();
    select(items[0].id);
}

void TfrmDownloads::onMoveDown() {
    const std::vector<DownloadItem> items = selectedItems();
    if (items.size() != 1)
        return;
    list_.moveDown(items[0].id);
    refresh();
    select(items[0].id);
}

void TfrmDownloads::onNewDownload() {
    emit newDownloadRequested();
}

void TfrmDownloads::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedAddresses(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmDownloads::dropEvent(QDropEvent* event) {
    const QStringList addresses = droppedAddresses(event->mimeData());
    if (addresses.isEmpty())
        return;
    event->acceptProposedAction();
    for (const QString& address : addresses)
        emit addressDropped(address);
}

}  // namespace fm
