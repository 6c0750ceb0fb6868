#include "settings/preferences_wizard.h"

#include "core/dlmain.h"

namespace fm::wizard {

void finish(const Choices& c, const std::function<void(bool)>& startupOperation) {
    using namespace dlmain;
    preferences::SettingsBatch batch;
    if (c.ieLocation != kNotFound) {
        batch.text(kMain, "IEPath", c.ieLocation)
            .text(kToolBar, "BrowserCL", c.ieLocation)
            .boolean(kToolBar, "Browser", true);
    }
    // After Internet Explorer, so with both the launch button starts Netscape.
    if (c.nsLocation != kNotFound) {
        batch.text(kMain, "NSPath", c.nsLocation)
            .text(kToolBar, "BrowserCL", c.nsLocation)
            .boolean(kToolBar, "Browser", true);
    }
    batch.boolean(kGeneral, "DetectIE", c.ieChecked).boolean(kGeneral, "DetectNS", c.nsChecked);

    const std::string* scanner = nullptr;
    if (c.scannerIndex == kOwnScannerIndex && !c.scanLine.empty())
        scanner = &c.scanLine;
    else if (c.scannerIndex > kOwnScannerIndex)
        scanner = &c.path;
    if (scanner) {
        batch.text(kVirusScanner, "CommandLine", *scanner)
            .text(kVirusScanner, "Parameters", c.parameters)
            .text(kToolBar, "VirusCL", *scanner)
            .boolean(kToolBar, "Virus", true);
    }
    batch.boolean(kVirusScanner, "ScanWhenDone", c.autoScanEnabled && c.autoScanChecked)
        .integer(kDownload, "Openwhen", c.openWhen)
        .commit();

    if (startupOperation)
        startupOperation(c.autoStart);
    batch.boolean(kGeneral, "AutoStart", c.autoStart);
    const preferences::SpeedToStore speed = preferences::speedToStore(c.speed);
    if (speed.status == preferences::SpeedToStore::Status::Value)
        batch.integer(kDownload, "Speed", speed.value);
    batch.commit();
}

}  // namespace fm::wizard
