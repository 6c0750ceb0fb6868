#include "library/icon_chooser.h"

#include "platform/folder_icons.h"

namespace fm {

IconChooser::IconChooser(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setIconSize(QSize(FolderIconSet::kIconSize, FolderIconSet::kIconSize));
    setGridSize(QSize(64, 60));
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWordWrap(false);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSpacing(2);
}

void IconChooser::fill(const FolderIconSet& icons) {
    clear();
    for (int k = 0; k < icons.count(); ++k) {
        auto* item = new QListWidgetItem(icons.icon(k), QStringLiteral("Icon %1").arg(k + 1), this);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    selectIcon(0);
}

int IconChooser::selectedIcon() const {
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.first());
}

void IconChooser::selectIcon(int number) {
    if (number >= 0 && number < count()) {
        setCurrentRow(number);
        scrollToItem(item(number));
    }
}

}  // namespace fm
