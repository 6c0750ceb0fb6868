// The folder icon chooser of the New Folder and Properties dialogs: items
// "Icon 1" .. "Icon <NumIcons>", item k showing icon k; the number stored
// for a folder is the chosen item's index.
#pragma once

#include <QListWidget>

namespace fm {

class FolderIconSet;

class IconChooser : public QListWidget {
    Q_OBJECT
  public:
    explicit IconChooser(QWidget* parent = nullptr);
    // Fills the list from the icon set and selects the first item.
    void fill(const FolderIconSet& icons);
    // Index of the selected item, -1 when none.
    int selectedIcon() const;
    void selectIcon(int number);
};

}  // namespace fm
