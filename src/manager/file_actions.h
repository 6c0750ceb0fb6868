// The library window's file actions as rules: the file menu's captions, the
// delete confirmations and the tool bar's layout rules. The window asks these
// and shows the answers. The drop rules live with the library
// (library/file_drops.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dlmain.h"
#include "library/file_drops.h"
#include "library/library_session.h"

namespace fm {

// --- file menu (PopupMenu1) ---

struct FileMenuCaptions {
    std::string open, del, scan;
};
FileMenuCaptions fileMenuCaptions(int selectedCount);

namespace filemsg {
inline constexpr const char* kConfirmFileDeleteCaption = "Confirm File Delete";
}  // namespace filemsg

// The question before deleting the selected files: with one file its name,
// with several their count.
std::string fileDeleteQuestion(bool recycle, const std::vector<std::string>& selected);

// The Source link's rules live with the library session.

// --- tool bar ---

// The view styles in the order of their menu items (File menu and Style button).
inline constexpr dlmain::ViewStyle kViewStyleItems[4] = {
    dlmain::ViewStyle::LargeIcons, dlmain::ViewStyle::SmallIcons, dlmain::ViewStyle::List,
    dlmain::ViewStyle::Details};

struct ToolbarButtons {
    bool newButton = true, deleteButton = true, props = true, style = true, report = true;
    bool browser = false, scanner = false, options = true, help = true;
    bool any() const;
};
// s2: one of New, Delete, File Info, View Style and one of Browser, Scanner,
// Options, Help (Report does not count). s3: Browser or Scanner, and Options
// or Help.
bool separator2Shown(const ToolbarButtons& b);
bool separator3Shown(const ToolbarButtons& b);
// Width of a vertical bar with labels: the widest shown caption at 96 dpi;
// nullopt with no button shown (the width stays).
std::optional<int> properWidth(const ToolbarButtons& b);

}  // namespace fm
