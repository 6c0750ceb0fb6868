// The file pane FEDownloads: one directory's files (hidden files included,
// no subdirectories) with icons, names, sizes, types and dates, in four view
// styles, several files selectable.
//
// The directory is read on a worker thread, together with the folder's
// records (one read of its info file) and sorted there, so a slow or large
// directory never blocks the window; loaded() is emitted on the window's
// thread when the list is in. Reloads keep the selection by name. The
// directory is watched and re-read after changes while automatic refresh is
// on; the info file is watched for files becoming or ceasing to be partial
// downloads.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QWidget>
#include <functional>

class QFileSystemWatcher;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTimer;
class QTreeView;
class QAbstractItemView;

namespace fm {

struct FileEntry {
    QString name;
    qint64 size = 0;
    qint64 modified = 0;  // milliseconds since the epoch
    QString mimeName;     // for the icon
    QString type;         // the type's description
    bool hidden = false;
    bool writable = true;
    // Its record carries the Incomplete key: a partial download.
    bool incomplete = false;
};

// A directory as the worker hands it over: the entries already in the
// model's order, and the row of each name.
struct FileListing {
    QVector<FileEntry> entries;
    QHash<QString, int> rows;
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    // The records marked incomplete, as matchingRecordName() spells them;
    // compared with a later read of the info file to see whether the list
    // must be read again.
    QSet<QString> incompleteRecords;
};

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Name, Extension, Size, Attributes, Type, Modified, ColumnCount };

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

    // Sorts on the calling thread; for a listing from the worker, setListing.
    void setEntries(QVector<FileEntry> entries);
    // Takes the listing as it is when it is already in the model's order.
    void setListing(FileListing listing);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    const QSet<QString>& incompleteRecords() const { return incompleteRecords_; }
    const FileEntry& entry(int row) const { return entries_[row]; }
    // Row of a name (exact), or -1.
    int rowOf(const QString& name) const;
    // Dragged rows leave as text/uri-list of their paths in this directory.
    void setDirectory(const QString& directory) { directory_ = directory; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

  private:
    void applySort();
    QIcon iconFor(const FileEntry& e) const;

    QVector<FileEntry> entries_;
    QString directory_;
    QHash<QString, int> rows_;
    QSet<QString> incompleteRecords_;
    mutable QHash<QString, QIcon> icons_;
    int sortColumn_ = Name;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// Reads directories on its own thread.
class DirectoryLister : public QObject {
    Q_OBJECT
  public slots:
    // The directory's files, marked from the records of `infoFile` (none
    // when empty), sorted by the column (FileListModel::Column) and order.
    void list(quint64 generation, const QString& directory, const QString& infoFile = {},
              int sortColumn = 0, int sortOrder = Qt::AscendingOrder);
    // Only the names of the records marked incomplete.
    void readMarks(quint64 generation, const QString& infoFile);
  signals:
    void listed(quint64 generation, const QString& directory, const fm::FileListing& listing);
    void marksRead(quint64 generation, const QSet<QString>& incompleteRecords);
};

class FilePane : public QWidget {
    Q_OBJECT
  public:
    enum class Style { LargeIcons, SmallIcons, List, Details };

    explicit FilePane(QWidget* parent = nullptr);
    ~FilePane() override;

    // Shows a directory (ending in '/' or not); an empty text shows nothing.
    // `infoFile` holds the folder's records; files whose record is marked
    // incomplete show so. Without one no file is marked.
    void setDirectory(const QString& directory, const QString& infoFile = {});
    QString directory() const { return directory_; }
    QString infoFile() const { return infoFile_; }
    bool hasDirectory() const { return !directory_.isEmpty(); }
    // Re-reads the directory; the same names stay selected, or the first
    // file when none of them is left (F5).
    void refresh();
    bool isLoading() const { return pending_ != 0; }
    // Runs `then` once the current load is in (at once when none runs). A
    // later setDirectory() drops a continuation not yet run.
    void whenLoaded(std::function<void()> then);

    int fileCount() const;
    QString fileName(int row) const;
    // Selected names in pane order.
    QStringList selectedNames() const;
    int selectedCount() const;
    QString firstSelectedName() const;
    QString currentName() const;
    // Selects exactly these names (those that exist), the first one current.
    void selectNames(const QStringList& names);
    void clearSelection();
    // The file at the top of the list (details, list) or at the top left
    // (icon views) as the pane stands scrolled; empty when none.
    QString firstVisibleName() const;
    // Selects the first visible file alone; returns its name.
    QString selectFirstVisible();

    void setViewStyle(Style style);
    Style viewStyle() const { return style_; }
    QAbstractItemView* view() const;
    QTreeView* detailsView() const { return tree_; }
    QListView* iconView() const { return list_; }
    FileListModel* model() const { return model_; }

    void setAutoRefresh(bool on);
    bool autoRefresh() const { return autoRefresh_; }

  signals:
    void loaded();
    void selectionChanged();
    // A mouse button pressed in the pane (after the view has handled it).
    void mouseDown();
    void fileDoubleClicked(const QString& name);
    // Local files dropped on the pane (from the desktop or another folder).
    void filesDropped(const QStringList& paths);
    // Delete, Shift+Delete, Ctrl+V or Ctrl+P pressed in the pane.
    void fileKey(QKeyCombination key);
    // Right-click in the pane (global position).
    void contextMenuRequested(const QPoint& globalPos);
    void requestLoad(quint64 generation, const QString& directory, const QString& infoFile,
                     int sortColumn, int sortOrder);
    void requestMarks(quint64 generation, const QString& infoFile);

  private:
    void onListed(quint64 generation, const QString& directory, const FileListing& listing);
    void onMarksRead(quint64 generation, const QSet<QString>& incompleteRecords);
    void startLoad(QStringList keep, bool firstWhenGone);
    void watchInfoFile();

    FileListModel* model_;
    QItemSelectionModel* selection_;
    QStackedWidget* stack_;
    QTreeView* tree_;
    QListView* list_;
    Style style_ = Style::Details;
    QString directory_;
    QString infoFile_;
    QThread thread_;
    DirectoryLister* lister_;
    quint64 generation_ = 0;
    int pending_ = 0;
    QStringList keep_;
    bool firstWhenGone_ = false;
    std::function<void()> then_;
    QFileSystemWatcher* watcher_;
    QTimer* refreshTimer_;
    QTimer* marksTimer_;
    bool autoRefresh_ = true;
};

}  // namespace fm

Q_DECLARE_METATYPE(fm::FileEntry)
Q_DECLARE_METATYPE(fm::FileListing)
