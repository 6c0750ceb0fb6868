#include "app/downloads_model.h"

#include <QTextDocument>

#include "core/human_units.h"
#include "platform/qt_strings.h"

namespace fm {

namespace {

bool sameFigures(const DownloadItem& a, const DownloadItem& b) {
    return a.state == b.state && a.written == b.written && a.size == b.size &&
           static_cast<std::int64_t>(a.speed) == static_cast<std::int64_t>(b.speed) &&
           a.fileName == b.fileName && a.message == b.message && a.speedLimit == b.speedLimit;
}

QString placeOf(const DownloadItem& item) {
    if (item.section.empty())
        return fromWireText(item.directory);
    return fromWireText(item.section + " / " + item.folder);
}

QString sizeOf(const DownloadItem& item) {
    if (item.state == DownloadState::Completed || item.size < 0)
        return fromWireText(humanSize(item.size < 0 ? item.written : item.size));
    return fromWireText(humanSize(item.written) + " of " + humanSize(item.size));
}

QString statusOf(const DownloadItem& item) {
    QString words = QString::fromLatin1(downloadStateWords(item.state));
    if (item.state == DownloadState::Failed && !item.message.empty())
        words += QStringLiteral(": ") + fromWireText(item.message).simplified();
    return words;
}

}  // namespace

DownloadsModel::DownloadsModel(const DownloadList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    rows_ = list_.items();
}

int DownloadsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DownloadsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case Name:
            return QStringLiteral("File");
        case Place:
            return QStringLiteral("Section / Folder");
        case Progress:
            return QStringLiteral("Progress");
        case Size:
            return QStringLiteral("Size");
        case Speed:
            return QStringLiteral("Speed");
        case Limit:
            return QStringLiteral("Limit");
        case TimeLeft:
            return QStringLiteral("Time Left");
        case Status:
            return QStringLiteral("Status");
        default:
            return {};
    }
}

QVariant DownloadsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DownloadItem& item = itemAt(index.row());
    const bool running = item.state == DownloadState::Running;
    // A running download of unknown size shows a busy bar; a stopped one an empty bar.
    if (role == PercentRole)
        return item.percent() >= 0 || running ? item.percent() : 0;
    // A tool tip that looks like markup is read as such: an address or a server's message is
    // shown as the plain text it is.
    if (role == Qt::ToolTipRole)
        return Qt::convertFromPlainText(index.column() == Status && !item.message.empty()
                                            ? fromWireText(item.message)
                                            : fromWireText(item.url));
    if (role == Qt::TextAlignmentRole && index.column() >= Size && index.column() <= TimeLeft)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
        case Name:
            return fromWireText(item.fileName);
        case Place:
            return placeOf(item);
        case Progress:
            if (item.percent() < 0)
                return running ? QStringLiteral("?") : QString();
            return QString::number(item.percent()) + QLatin1Char('%');
        case Size:
            return sizeOf(item);
        case Speed:
            return running ? fromWireText(humanSpeed(item.speed)) : QString();
        case Limit:
            // The download's own limit; the global one is the Options' business.
            return item.speedLimit > 0
                       ? fromWireText(humanSpeed(static_cast<double>(item.speedLimit)))
                       : QString();
        case TimeLeft:
            return running ? fromWireText(humanDuration(item.secondsLeft())) : QString();
        case Status:
            return statusOf(item);
        default:
            return {};
    }
}

int DownloadsModel::rowOf(std::uint64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void DownloadsModel::refresh() {
    std::vector<DownloadItem> fresh = list_.items();
    bool sameRows = fresh.size() == rows_.size();
    for (std::size_t i = 0; sameRows && i < fresh.size(); ++i)
        sameRows = fresh[i].id == rows_[i].id;
    if (!sameRows) {
        beginResetModel();
        rows_ = std::move(fresh);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (sameFigures(fresh[i], rows_[i]))
            continue;
        rows_[i] = std::move(fresh[i]);
        const int row = static_cast<int>(i);
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

}  // namespace fm
