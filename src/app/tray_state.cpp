#include "app/tray_state.h"

#include "core/dlmain.h"

namespace fm {

std::string detectionCaption(bool detect) {
    return detect ? "FMR" : "FMR - Download Detect Disabled";
}

void TrayState::setCaption(std::string caption) {
    caption_ = std::move(caption);
    if (onCaptionChanged)
        onCaptionChanged(caption_);
}

void TrayState::setCheckMark(bool checked) {
    checked_ = checked;
    if (onCheckMarkChanged)
        onCheckMarkChanged(checked_);
}

void TrayState::load() {
    setCaption("FMR");
    const bool detect = dlmain::downloadDetect();
    setCheckMark(detect);
    setDetectionCaption(detect);
}

void TrayState::setDetectionCaption(bool detect) {
    setCaption(detectionCaption(detect));
}

void TrayState::interceptClick() {
    setCheckMark(!checked_);
    dlmain::setDownloadDetect(checked_);
    setDetectionCaption(checked_);
}

}  // namespace fm
