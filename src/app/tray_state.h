// The tray window's detection caption and the check mark of "Intercept
// Downloads". The interception component reads the caption to learn whether
// downloads are to be taken over.
#pragma once

#include <functional>
#include <string>

namespace fm {

inline constexpr char kInitialTrayCaption[] = "FMR --";

// "FMR" while interception is on, "FMR - Download Detect Disabled" while off.
std::string detectionCaption(bool detect);

class TrayState {
  public:
    // Called with the new caption whenever it is set.
    std::function<void(const std::string&)> onCaptionChanged;
    // Called with the check mark whenever load() or interceptClick() sets it.
    std::function<void(bool)> onCheckMarkChanged;

    const std::string& caption() const { return caption_; }
    bool interceptChecked() const { return checked_; }

    // The first steps of the tray window's creation: caption "FMR", then the
    // check mark and caption from "DownloadDetect" (default true). The check
    // mark is set here only; afterwards only interceptClick() changes it.
    void load();

    // For every writer of "DownloadDetect" (Options dialog, download dialog):
    // the caption follows, the check mark keeps its state.
    void setDetectionCaption(bool detect);

    // "Intercept Downloads": invert the check mark, write it to
    // "DownloadDetect", set the caption. A refused write throws IniWriteError
    // after the check mark was inverted and before the caption changes.
    void interceptClick();

  private:
    void setCaption(std::string caption);
    void setCheckMark(bool checked);

    std::string caption_ = kInitialTrayCaption;
    bool checked_ = true;  // the menu item's initial state
};

}  // namespace fm
