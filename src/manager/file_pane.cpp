#include "manager/file_pane.h"
#include "ui/dropped_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QIconEngine>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library/records.h"
#include "platform/qt_strings.h"

namespace fm {
namespace {

// The shell's own reactions to these keys (open, parent directory, delete)
// never happen in the pane; the window's shortcuts act on key press before.
bool discardedKey(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        default:
            return false;
    }
}

// The file commands' keys, taken by the pane before any window shortcut
// sees them: Shift+Delete here deletes the selected files, while elsewhere
// in the window it deletes the current folder.
bool fileCommandKey(const QKeyEvent* e) {
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                        Qt::MetaModifier);
    switch (e->key()) {
        case Qt::Key_Delete:
            return mods == Qt::NoModifier || mods == Qt::ShiftModifier;
        case Qt::Key_V:
        case Qt::Key_P:
            return mods == Qt::ControlModifier;
        default:
            return false;
    }
}

template <class View>
class PaneView : public View {
  public:
    std::function<void()> onMouseDown;
    std::function<void(const QModelIndex&)> onDoubleClick;
    std::function<void(const QStringList&)> onFilesDropped;
    std::function<void(QKeyCombination)> onFileKey;
    std::function<void(const QPoint&)> onContextMenu;

  protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride && onFileKey &&
            fileCommandKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        return View::event(e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (droppedLocalFiles(e->mimeData()).isEmpty()) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (droppedLocalFiles(e->mimeData()).isEmpty()) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        const QStringList paths = droppedLocalFiles(e->mimeData());
        if (paths.isEmpty()) {
            e->ignore();
            return;
        }
        // The window moves or copies itself; the source must not delete.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        if (onFilesDropped)
            onFilesDropped(paths);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (onContextMenu)
            onContextMenu(e->globalPos());
    }
    void mousePressEvent(QMouseEvent* e) override {
        View::mousePressEvent(e);
        if (onMouseDown)
            onMouseDown();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        const QModelIndex index = this->indexAt(e->position().toPoint());
        // No default action of the view: the window opens the file.
        if (e->button() == Qt::LeftButton && index.isValid() && onDoubleClick)
            onDoubleClick(index);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (onFileKey && fileCommandKey(e)) {
            onFileKey(e->keyCombination());
            return;
        }
        if (discardedKey(e)) {
            e->ignore();
            return;
        }
        View::keyPressEvent(e);
    }
};

QString sizeText(qint64 size) {
    // As the desktop's file lists show it: whole kilobytes, never "0 KB" for
    // a file that holds something.
    const qint64 kb = (size + 1023) / 1024;
    return QLocale().toString(kb) + QStringLiteral(" KB");
}

QString extensionOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString typeText(const FileEntry& e) {
    return e.incomplete ? QStringLiteral("Incomplete") : e.type;
}

// The model's order; runs on the worker for a listing, so a large folder is
// sorted off the window's thread. Texts are compared without regard to case
// through keys folded once per file: folding at every comparison made the
// sort the largest part of reading a large folder.
void sortEntries(QVector<FileEntry>& entries, int column, Qt::SortOrder order) {
    const qsizetype n = entries.size();
    std::vector<QString> nameKeys(static_cast<std::size_t>(n));
    std::vector<QString> columnKeys;
    const bool textColumn = column == FileListModel::Type || column == FileListModel::Extension;
    if (textColumn)
        columnKeys.resize(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const FileEntry& e = entries[i];
        const auto at = static_cast<std::size_t>(i);
        nameKeys[at] = e.name.toCaseFolded();
        if (textColumn) {
            columnKeys[at] =
                (column == FileListModel::Type ? typeText(e) : extensionOf(e.name)).toCaseFolded();
        }
    }
    const QVector<FileEntry>& unsorted = entries;
    auto less = [&](int a, int b) {
        const FileEntry& x = unsorted[a];
        const FileEntry& y = unsorted[b];
        switch (column) {
            case FileListModel::Size:
                if (x.size != y.size)
                    return x.size < y.size;
                break;
            case FileListModel::Modified:
                if (x.modified != y.modified)
                    return x.modified < y.modified;
                break;
            case FileListModel::Type:
            case FileListModel::Extension:
                if (int c = columnKeys[static_cast<std::size_t>(a)].compare(
                        columnKeys[static_cast<std::size_t>(b)]))
                    return c < 0;
                break;
            default:
                break;
        }
        if (int c = nameKeys[static_cast<std::size_t>(a)].compare(
                nameKeys[static_cast<std::size_t>(b)]))
            return c < 0;
        return x.name < y.name;
    };
    std::vector<int> rows(static_cast<std::size_t>(n));
    std::iota(rows.begin(), rows.end(), 0);
    const bool asc = order == Qt::AscendingOrder;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return asc ? less(a, b) : less(b, a); });
    QVector<FileEntry> sorted;
    sorted.reserve(n);
    for (int row : rows)
        sorted.append(std::move(entries[row]));
    entries = std::move(sorted);
}

QHash<QString, int> rowsOf(const QVector<FileEntry>& entries) {
    QHash<QString, int> rows;
    rows.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        rows.insert(entries[i].name, i);
    return rows;
}

QSet<QString> incompleteNames(
    const std::unordered_map<std::string, std::optional<IncompleteMark>>& marks) {
    QSet<QString> names;
    for (const auto& [name, mark] : marks)
        names.insert(toQ(name));
    return names;
}

// A file icon with a pause emblem at its lower right: a partial download.
// Painted at the size and scale asked for, so it stays sharp at any of them.
class IncompleteIconEngine : public QIconEngine {
  public:
    explicit IncompleteIconEngine(QIcon base) : base_(std::move(base)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        base_.paint(painter, rect, Qt::AlignCenter, mode, state);
        const qreal side = std::min(rect.width(), rect.height());
        // Large enough to read at 16 pixels, small enough to leave the
        // file's own picture recognisable.
        const qreal d = std::max<qreal>(7.0, side * 0.58);
        const QRectF disc(rect.right() + 1 - d, rect.bottom() + 1 - d, d, d);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // An amber disc with a light rim reads on light and on dark rows.
        const qreal rim = std::max<qreal>(1.0, d / 9.0);
        painter->setPen(QPen(QColor(255, 255, 255, 235), rim));
        painter->setBrush(mode == QIcon::Disabled ? QColor(150, 150, 150)
                                                  : QColor(0xd9, 0x6c, 0x00));
        painter->drawEllipse(disc.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        const qreal barW = std::max<qreal>(1.0, d * 0.16);
        const qreal barH = d * 0.44;
        const qreal gap = std::max<qreal>(1.0, d * 0.12);
        const QPointF c = disc.center();
        painter->drawRect(QRectF(c.x() - gap / 2 - barW, c.y() - barH / 2, barW, barH));
        painter->drawRect(QRectF(c.x() + gap / 2, c.y() - barH / 2, barW, barH));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new IncompleteIconEngine(base_); }
    QString key() const override { return QStringLiteral("fetchmoor-incomplete"); }

  private:
    QIcon base_;
};

}  // namespace

// --------------------------------------------------------------- FileListModel

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QIcon FileListModel::iconFor(const FileEntry& e) const {
    const QString key = e.incomplete ? e.mimeName + QStringLiteral("|incomplete") : e.mimeName;
    auto it = icons_.constFind(key);
    if (it != icons_.cend())
        return *it;
    static QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForName(e.mimeName);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    if (e.incomplete)
        icon = QIcon(new IncompleteIconEngine(icon));
    icons_.insert(key, icon);
    return icon;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const FileEntry& e = entries_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Name:
                    return e.name;
                case Extension:
                    return extensionOf(e.name);
                case Size:
                    return sizeText(e.size);
                case Attributes:
                    return QString(e.writable ? QString() : QStringLiteral("R")) +
                           (e.hidden ? QStringLiteral("H") : QString()) + QStringLiteral("A");
                case Type:
                    return typeText(e);
                case Modified:
                    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(e.modified),
                                              QLocale::ShortFormat);
            }
            break;
        case Qt::DecorationRole:
            if (index.column() == Name)
                return iconFor(e);
            break;
        case Qt::TextAlignmentRole:
            if (index.column() == Size)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            if (index.column() == Name)
                return e.name;
            break;
        default:
            break;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int((section == Size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"Name",       "Extension", "Size",
                                        "Attributes", "Type",      "Modified"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren |
           Qt::ItemIsDragEnabled;
}

void FileListModel::applySort() {
    sortEntries(entries_, sortColumn_, sortOrder_);
    rows_ = rowsOf(entries_);
}

void FileListModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QStringList names;
    names.reserve(before.size());
    for (const QModelIndex& i : before)
        names.append(entries_[i.row()].name);
    sortColumn_ = column;
    sortOrder_ = order;
    applySort();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOf(names[i]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileListModel::setEntries(QVector<FileEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    applySort();
    incompleteRecords_.clear();
    endResetModel();
}

void FileListModel::setListing(FileListing listing) {
    beginResetModel();
    entries_ = std::move(listing.entries);
    incompleteRecords_ = std::move(listing.incompleteRecords);
    // The header may have been clicked while the worker sorted.
    if (listing.sortColumn == sortColumn_ && listing.sortOrder == sortOrder_)
        rows_ = std::move(listing.rows);
    else
        applySort();
    endResetModel();
}

QStringList FileListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    QSet<int> rows;
    for (const QModelIndex& i : indexes) {
        if (!i.isValid() || rows.contains(i.row()))
            continue;
        rows.insert(i.row());
        urls << QUrl::fromLocalFile(QDir(directory_).filePath(entries_[i.row()].name));
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions FileListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions FileListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

int FileListModel::rowOf(const QString& name) const {
    return rows_.value(name, -1);
}

// ------------------------------------------------------------- DirectoryLister

void DirectoryLister::list(quint64 generation, const QString& directory, const QString& infoFile,
                           int sortColumn, int sortOrder) {
    FileListing listing;
    // One read of the info file for the whole folder, not one per file.
    const auto marks = infoFile.isEmpty()
                           ? std::unordered_map<std::string, std::optional<IncompleteMark>>()
                           : incompleteRecords(fromQ(infoFile));
    listing.incompleteRecords = incompleteNames(marks);
    QVector<FileEntry>& entries = listing.entries;
    // Plain readdir and fstatat: a QFileInfo per file costs several times
    // that. The names are read first and stat() runs in two threads, as it is
    // most of the time a large folder takes.
    std::vector<std::string> names;
    const QByteArray path = QFile::encodeName(directory);
    DIR* d = path.isEmpty() ? nullptr : ::opendir(path.constData());
    if (d) {
        while (const dirent* ent = ::readdir(d)) {
            const char* raw = ent->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                continue;
            names.emplace_back(raw);
        }
    }
    std::vector<std::optional<FileEntry>> read(names.size());
    auto readRange = [&](std::size_t from, std::size_t to) {
        const int fd = ::dirfd(d);
        for (std::size_t i = from; i < to; ++i) {
            const char* raw = names[i].c_str();
            struct stat st {};
            // Links to files count as files, as in the desktop's own lists.
            if (::fstatat(fd, raw, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            FileEntry& e = read[i].emplace();
            e.name = QFile::decodeName(raw);
            e.size = st.st_size;
            e.modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            e.hidden = raw[0] == '.';
            e.writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
        }
    };
    if (d) {
        constexpr std::size_t kWorthASecondThread = 2000;
        if (names.size() >= kWorthASecondThread) {
            const std::size_t half = names.size() / 2;
            std::thread other(readRange, half, names.size());
            readRange(0, half);
            other.join();
        } else {
            readRange(0, names.size());
        }
        ::closedir(d);
    }
    QMimeDatabase db;
    QHash<QString, QPair<QString, QString>> bySuffix;  // suffix -> mime, type
    entries.reserve(static_cast<qsizetype>(names.size()));
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!read[i])
            continue;
        FileEntry& e = *read[i];
        e.incomplete = !marks.empty() && marks.contains(matchingRecordName(names[i]));
        const int dot = e.name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot > 0 ? e.name.mid(dot + 1).toLower() : QString();
        auto known = bySuffix.constFind(suffix);
        if (known == bySuffix.cend()) {
            const QMimeType mime = db.mimeTypeForFile(e.name, QMimeDatabase::MatchExtension);
            QString type = mime.comment();
            if (mime.isDefault())
                type = suffix.isEmpty() ? QStringLiteral("File")
                                        : suffix.toUpper() + QStringLiteral(" File");
            known = bySuffix.insert(suffix, {mime.name(), type});
        }
        e.mimeName = known->first;
        e.type = known->second;
        entries.append(std::move(e));
    }
    listing.sortColumn = sortColumn;
    listing.sortOrder = static_cast<Qt::SortOrder>(sortOrder);
    sortEntries(entries, listing.sortColumn, listing.sortOrder);
    listing.rows = rowsOf(entries);
    emit listed(generation, directory, listing);
}

void DirectoryLister::readMarks(quint64 generation, const QString& infoFile) {
    emit marksRead(generation, infoFile.isEmpty()
                                   ? QSet<QString>()
                                   : incompleteNames(incompleteRecords(fromQ(infoFile))));
}

// -------------------------------------------------------------------- FilePane

FilePane::FilePane(QWidget* parent) : QWidget(parent) {
    qRegisterMetaType<QVector<FileEntry>>("QVector<fm::FileEntry>");
    qRegisterMetaType<FileListing>("fm::FileListing");
    setObjectName(QStringLiteral("FEDownloads"));
    const QString hint = QStringLiteral(
        "This area displays all of the files located in the selected folder.  Right-click on a "
        "file for a helpful menu. F5 to refresh.");

    model_ = new FileListModel(this);
    selection_ = new QItemSelectionModel(model_, this);

    auto* tree = new PaneView<QTreeView>;
    tree_ = tree;
    tree_->setObjectName(QStringLiteral("FEDownloadsDetails"));
    tree_->setModel(model_);
    tree_->setSelectionModel(selection_);
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setItemsExpandable(false);
    tree_->setAllColumnsShowFocus(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(FileListModel::Name, Qt::AscendingOrder);
    // The last shown column takes the rest of the width, so the header never
    // ends in the middle of the pane.
    tree_->header()->setStretchLastSection(true);
    tree_->header()->setSectionsMovable(true);
    // The design's 200/50/50/50/100/200 pixels leave "2,310 KB" and most
    // type descriptions cut off in today's fonts; sizes and types get room.
    const int widths[] = {200, 50, 80, 50, 195, 140};
    for (int c = 0; c < FileListModel::ColumnCount; ++c)
        tree_->setColumnWidth(c, widths[c]);
    tree_->setColumnHidden(FileListModel::Extension, true);
    tree_->setColumnHidden(FileListModel::Attributes, true);

    auto* list = new PaneView<QListView>;
    list_ = list;
    list_->setObjectName(QStringLiteral("FEDownloadsIcons"));
    list_->setModel(model_);
    list_->setSelectionModel(selection_);
    list_->setUniformItemSizes(true);
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);

    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(list_)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Files leave by dragging as a list of local file addresses, which
        // other folders' buttons and other programs take.
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragDrop);
        v->setDefaultDropAction(Qt::CopyAction);
        v->setAcceptDrops(true);
        v->viewport()->setAcceptDrops(true);
        v->setToolTip(QString());
        v->setStatusTip(hint);
        // The selection stays visible while the pane has no focus.
        QPalette pal = v->palette();
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        v->setPalette(pal);
    }
    auto down = [this] { emit mouseDown(); };
    auto dbl = [this](const QModelIndex& i) {
        emit fileDoubleClicked(model_->entry(i.row()).name);
    };
    auto dropped = [this](const QStringList& paths) { emit filesDropped(paths); };
    auto key = [this](QKeyCombination k) { emit fileKey(k); };
    auto menu = [this](const QPoint& pos) { emit contextMenuRequested(pos); };
    tree->onMouseDown = down;
    tree->onDoubleClick = dbl;
    tree->onFilesDropped = dropped;
    tree->onFileKey = key;
    tree->onContextMenu = menu;
    list->onMouseDown = down;
    list->onDoubleClick = dbl;
    list->onFilesDropped = dropped;
    list->onFileKey = key;
    list->onContextMenu = menu;

    stack_ = new QStackedWidget;
    stack_->addWidget(tree_);
    stack_->addWidget(list_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    setStatusTip(hint);
    setFocusProxy(tree_);

    connect(selection_, &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionChanged(); });

    lister_ = new DirectoryLister;
    lister_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, lister_, &QObject::deleteLater);
    connect(this, &FilePane::requestLoad, lister_, &DirectoryLister::list);
    connect(lister_, &DirectoryLister::listed, this, &FilePane::onListed);
    connect(this, &FilePane::requestMarks, lister_, &DirectoryLister::readMarks);
    connect(lister_, &DirectoryLister::marksRead, this, &FilePane::onMarksRead);
    thread_.setObjectName(QStringLiteral("FEDownloads lister"));
    thread_.start();

    watcher_ = new QFileSystemWatcher(this);
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(250);
    marksTimer_ = new QTimer(this);
    marksTimer_->setSingleShot(true);
    marksTimer_->setInterval(250);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        if (path == directory_)
            refreshTimer_->start();
        else
            marksTimer_->start();  // the info file's directory: the file may have appeared
    });
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { marksTimer_->start(); });
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        if (autoRefresh_ && hasDirectory())
            startLoad(selectedNames(), false);
    });
    connect(marksTimer_, &QTimer::timeout, this, [this] {
        // Every write replaces the info file, which ends the watch of the
        // file it replaced.
        watchInfoFile();
        if (autoRefresh_ && hasDirectory() && !infoFile_.isEmpty() && !isLoading())
            emit requestMarks(generation_, infoFile_);
    });
}

FilePane::~FilePane() {
    thread_.quit();
    thread_.wait();
}

void FilePane::setDirectory(const QString& directory, const QString& infoFile) {
    then_ = nullptr;
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    directory_ = directory;
    infoFile_ = directory.isEmpty() ? QString() : infoFile;
    model_->setDirectory(directory_);
    if (!directory_.isEmpty() && QFileInfo(directory_).isDir())
        watcher_->addPath(directory_);
    watchInfoFile();
    startLoad({}, false);
}

void FilePane::watchInfoFile() {
    if (infoFile_.isEmpty())
        return;
    if (QFileInfo(infoFile_).isFile()) {
        if (!watcher_->files().contains(infoFile_))
            watcher_->addPath(infoFile_);
        return;
    }
    // Until the folder's first record is written there is no file to watch.
    const QString parent = QFileInfo(infoFile_).absolutePath();
    if (parent != directory_ && !watcher_->directories().contains(parent))
        watcher_->addPath(parent);
}

void FilePane::refresh() {
    startLoad(selectedNames(), true);
}

void FilePane::startLoad(QStringList keep, bool firstWhenGone) {
    keep_ = std::move(keep);
    firstWhenGone_ = firstWhenGone;
    pending_ = 1;
    emit requestLoad(++generation_, directory_, infoFile_, model_->sortColumn(),
                     model_->sortOrder());
}

void FilePane::onMarksRead(quint64 generation, const QSet<QString>& incompleteRecords) {
    if (generation != generation_ || isLoading())
        return;
    // Descriptions and notes change the file too; only a changed mark is
    // worth reading the folder again.
    if (incompleteRecords != model_->incompleteRecords())
        startLoad(selectedNames(), false);
}

void FilePane::onListed(quint64 generation, const QString& directory, const FileListing& listing) {
    if (generation != generation_ || directory != directory_)
        return;
    const bool hadFocus = view()->hasFocus();
    {
        // The reset drops the selection; the names are put back below.
        const QSignalBlocker block(selection_);
        model_->setListing(listing);
    }
    QStringList present;
    for (const QString& n : keep_) {
        if (model_->rowOf(n) >= 0)
            present.append(n);
    }
    if (!present.isEmpty() && present == keep_) {
        // The same files as before: nothing changed for the listeners.
        {
            const QSignalBlocker block(selection_);
            selectNames(present);
        }
        tree_->viewport()->update();
        list_->viewport()->update();
    } else if (!present.isEmpty()) {
        selectNames(present);
    } else if (firstWhenGone_ && !keep_.isEmpty() && fileCount() > 0) {
        selectNames({model_->entry(0).name});
    } else if (!keep_.isEmpty()) {
        emit selectionChanged();
    }
    keep_.clear();
    pending_ = 0;
    if (hadFocus)
        view()->setFocus();
    emit loaded();
    if (then_) {
        auto then = std::move(then_);
        then_ = nullptr;
        then();
    }
}

void FilePane::whenLoaded(std::function<void()> then) {
    if (!isLoading()) {
        then();
        return;
    }
    then_ = std::move(then);
}

int FilePane::fileCount() const {
    return model_->rowCount();
}

QString FilePane::fileName(int row) const {
    return row >= 0 && row < fileCount() ? model_->entry(row).name : QString();
}

QStringList FilePane::selectedNames() const {
    QList<int> rows;
    for (const QModelIndex& i : selection_->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QStringList names;
    names.reserve(rows.size());
    for (int r : rows)
        names.append(model_->entry(r).name);
    return names;
}

int FilePane::selectedCount() const {
    return static_cast<int>(selection_->selectedRows().size());
}

QString FilePane::firstSelectedName() const {
    int first = -1;
    for (const QModelIndex& i : selection_->selectedRows()) {
        if (first < 0 || i.row() < first)
            first = i.row();
    }
    return first < 0 ? QString() : model_->entry(first).name;
}

QString FilePane::currentName() const {
    const QModelIndex i = selection_->currentIndex();
    return i.isValid() ? model_->entry(i.row()).name : QString();
}

void FilePane::selectNames(const QStringList& names) {
    QItemSelection sel;
    QModelIndex current;
    for (const QString& n : names) {
        const int row = model_->rowOf(n);
        if (row < 0)
            continue;
        const QModelIndex i = model_->index(row, 0);
        if (!current.isValid())
            current = i;
        sel.select(i, model_->index(row, FileListModel::ColumnCount - 1));
    }
    {
        const QSignalBlocker block(selection_);
        selection_->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    selection_->select(sel, QItemSelectionModel::ClearAndSelect);
    if (current.isValid())
        view()->scrollTo(current);
}

void FilePane::clearSelection() {
    selection_->clearSelection();
}

QString FilePane::firstVisibleName() const {
    if (fileCount() == 0)
        return {};
    QAbstractItemView* v = view();
    QModelIndex i = v->indexAt(QPoint(4, 4));
    if (!i.isValid() && style_ != Style::Details)
        i = v->indexAt(QPoint(v->viewport()->width() > 40 ? 20 : 4, 20));
    if (!i.isValid())
        return v->verticalScrollBar()->value() == 0 ? model_->entry(0).name : QString();
    return model_->entry(i.row()).name;
}

QString FilePane::selectFirstVisible() {
    const QString name = firstVisibleName();
    if (!name.isEmpty())
        selectNames({name});
    return name;
}

QAbstractItemView* FilePane::view() const {
    return style_ == Style::Details ? static_cast<QAbstractItemView*>(tree_) : list_;
}

void FilePane::setViewStyle(Style style) {
    style_ = style;
    switch (style) {
        case Style::Details:
            stack_->setCurrentWidget(tree_);
            setFocusProxy(tree_);
            return;
        case Style::LargeIcons:
            list_->setViewMode(QListView::IconMode);
            list_->setFlow(QListView::LeftToRight);
            list_->setWrapping(true);
            list_->setIconSize(QSize(32, 32));
            list_->setGridSize(QSize(96, 72));
            list_->setWordWrap(true);
            list_->setTextElideMode(Qt::ElideMiddle);
            break;
        case Style::SmallIcons:
            list_->setViewMode(QListView::ListMode);
            list_->setFlow(QListView::LeftToRight);
            list_->setWrapping(true);
            list_->setIconSize(QSize(16, 16));
            list_->setGridSize(QSize(180, 22));
            list_->setWordWrap(false);
            break;
        case Style::List:
            list_->setViewMode(QListView::ListMode);
            list_->setFlow(QListView::TopToBottom);
            list_->setWrapping(true);
            list_->setIconSize(QSize(16, 16));
            list_->setGridSize(QSize(180, 22));
            list_->setWordWrap(false);
            break;
    }
    list_->setModelColumn(FileListModel::Name);
    stack_->setCurrentWidget(list_);
    setFocusProxy(list_);
}

void FilePane::setAutoRefresh(bool on) {
    autoRefresh_ = on;
}

}  // namespace fm
