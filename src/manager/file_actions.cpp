#include "manager/file_actions.h"

#include <algorithm>

namespace fm {

FileMenuCaptions fileMenuCaptions(int selectedCount) {
    if (selectedCount >= 2)
        return {"&Open Files", "&Delete Selected Files", "&Scan Folder for Viruses"};
    return {"&Open File", "&Delete File", "&Scan for Viruses"};
}

std::string fileDeleteQuestion(bool recycle, const std::vector<std::string>& selected) {
    const bool one = selected.size() == 1;
    if (recycle) {
        // The desktop's Trash is where they go on this platform.
        return one ? "Are you sure you want to move " + selected.front() + " to the Trash?"
                   : "Are you sure you want to move these " + std::to_string(selected.size()) +
                         " files to the Trash?";
    }
    return one ? "Are you sure you want to permanently delete " + selected.front() + " ?"
               : "Are you sure you want to permanently delete these " +
                     std::to_string(selected.size()) + " files ?";
}

bool ToolbarButtons::any() const {
    return newButton || deleteButton || props || style || report || browser || scanner || options ||
           help;
}

bool separator2Shown(const ToolbarButtons& b) {
    return (b.newButton || b.deleteButton || b.props || b.style) &&
           (b.browser || b.scanner || b.options || b.help);
}

bool separator3Shown(const ToolbarButtons& b) {
    return (b.browser || b.scanner) && (b.options || b.help);
}

std::optional<int> properWidth(const ToolbarButtons& b) {
    std::optional<int> width;
    auto take = [&](bool shown, int w) {
        if (shown)
            width = std::max(width.value_or(0), w);
    };
    take(b.newButton, 29);
    take(b.help, 29);
    take(b.deleteButton, 38);
    take(b.report, 39);
    take(b.options, 43);
    take(b.props, 44);
    take(b.browser, 45);
    take(b.scanner, 47);
    take(b.style, 56);
    return width;
}

}  // namespace fm
