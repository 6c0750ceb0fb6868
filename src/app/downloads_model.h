// The rows of the Downloads window: a snapshot of the downloads list, taken
// again on each refresh. A refresh that finds the same downloads in the same
// order only repaints the rows whose figures changed, so twenty running
// transfers cost twenty row updates a tick, not a reset of the view.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "download/download_list.h"

namespace fm {

class DownloadsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Name, Place, Progress, Size, Speed, Limit, TimeLeft, Status, ColumnCount };
    // The role of the Progress column's percent (-1: size not known).
    static constexpr int PercentRole = Qt::UserRole + 1;

    explicit DownloadsModel(const DownloadList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes a new snapshot of the list.
    void refresh();
    const DownloadItem& itemAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    int rowOf(std::uint64_t id) const;

  private:
    const DownloadList& list_;
    std::vector<DownloadItem> rows_;
};

}  // namespace fm
