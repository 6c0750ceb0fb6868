// What the library logic needs of the library window. The window implements
// it; tests use a fake. Every method may be called while the window is
// hidden; a window that shows no file list simply does nothing.
#pragma once

#include <string>

namespace fm {

class LibraryView {
  public:
    virtual ~LibraryView() = default;
    // Whether the library window is on screen.
    virtual bool isShowing() const = 0;
    // Name of the first selected file of the file pane (topmost in pane
    // order); empty when nothing is selected.
    virtual std::string firstSelectedFileName() const = 0;
    // Re-read the file list of the shown folder, keeping the selection.
    virtual void refreshKeepingSelection() = 0;
    // The file pane's update after files were deleted (counts, panel).
    virtual void updateAfterDeletion() = 0;
    // Clear the information panel's "Auto-Delete in" check box.
    virtual void clearAutoDeleteBox() = 0;
    // Show a date in the information panel's "Virus Checked:" field.
    virtual void showVirusChecked(const std::string& date) = 0;
};

}  // namespace fm
