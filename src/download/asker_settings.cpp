/*
 * Moves the download dialog's values between dlmain.ini, the catalogue and the folders' info
 * files. readAskerDefaults and readDefaultPlace read, and saveAskerSettings rewrites every default
 * key in a single update. saveDownloadInfo writes a file's record first and the settings after it.
 * Each catalogue call builds a fresh Catalogue.
 */
#include "download/asker_settings.h"

#include "core/dlmain.h"
#include "library/catalogue.h"
#include "library/names.h"
#include "library/records.h"
#include "net/url_parts.h"

namespace fm {

AskerDefaults readAskerDefaults() {
    AskerDefaults d;
    d.promptIfNotOpened = dlmain::promptIfNotOpened();
    d.promptDays = dlmain::promptDaysText();
    d.autoDelete = dlmain::autoDelete();
    d.deleteDays = dlmain::deleteDaysText();
    d.downloadDetect = dlmain::downloadDetect();
    d.openWhen = dlmain::openWhen();
    d.showDetails = dlmain::showDetails();
    d.autoMinimize = dlmain::autoMinimize();
    d.autoClose = dlmain::autoClose();
    d.autoPaste = dlmain::autoPaste();
    d.promptDone = dlmain::promptDone();
    // The scan option is reported as configured only when a scanner command line is set.
    d.scannerConfigured = !dlmain::commandLine().empty();
    d.scanWhenDone = dlmain::scanWhenDone();
    return d;
}

namespace {
// The check is done in 64 bits before narrowing, so a huge stored value cannot wrap into range.
// For example, index 3 with 3 entries gives -1, and so does any negative index.
int indexIn(std::int64_t index, std::size_t size) {
    return index >= 0 && index < static_cast<std::int64_t>(size) ? static_cast<int>(index) : -1;
}
}  // namespace

AskerPlace readDefaultPlace() {
    AskerPlace place;
    place.sections = Catalogue().sectionNames();
    place.downloadDetect = dlmain::downloadDetect();
    place.sectionIndex = indexIn(dlmain::defaultSection(), place.sections.size());
    // Folders are read only for a valid section. Otherwise they stay empty, so any stored
    // DefaultCat becomes -1.
    if (place.sectionIndex >= 0)
        place.folders = foldersOf(place.sections[place.sectionIndex]);
    place.folderIndex = indexIn(dlmain::defaultCat(), place.folders.size());
    return place;
}

std::vector<std::string> foldersOf(const std::string& section) {
    return Catalogue().folderNames(section);
}

void saveAskerSettings(const AskerSettings& s) {
    // Booleans are stored as "1" or "0".
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    dlmain::file().update([&](IniDocument& doc) {
        const char* dl = dlmain::kDownload;
        doc.set(dl, "OpenWhen", std::to_string(s.openWhen));
        doc.set(dl, "DefaultSection", std::to_string(s.sectionIndex));
        doc.set(dl, "DefaultCat", std::to_string(s.folderIndex));
        doc.set(dl, "DownloadDetect", flag(s.downloadDetect));
        doc.set(dl, "ShowDetails", flag(s.showDetails));
        doc.set(dl, "AutoMinimize", flag(s.autoMinimize));
        doc.set(dl, "AutoClose", flag(s.autoClose));
        doc.set(dl, "AutoPaste", flag(s.autoPaste));
        doc.set(dl, "PromptDone", flag(s.promptDone));
        const char* mg = dlmain::kManagement;
        doc.set(mg, "PromptIfNotOpened", flag(s.promptIfNotOpened));
        // The day counts are written as the dialog's text, without checking that they are numbers.
        doc.set(mg, "PromptDays", s.promptDays);
        doc.set(mg, "AutoDelete", flag(s.autoDelete));
        doc.set(mg, "DeleteDays", s.deleteDays);
        doc.set(dlmain::kVirusScanner, "ScanWhenDone", flag(s.scanWhenDone));
    });
}

void saveDownloadInfo(const std::string& section, const std::string& folder,
                      const std::string& fileName, const DownloadRecord& record, bool saveDefaults,
                      const AskerSettings& settings, const Clock& clock) {
    // nameProblem returns empty for a usable name.
    if (!section.empty() && !folder.empty() && nameProblem(fileName, NameKind::File).empty()) {
        const std::string infoFile = Catalogue().folderInfoFile(section, folder);
        // A password in the address is never written; the user name stays.
        DownloadRecord kept = record;
        kept.source = detail::withoutPassword(record.source);
        saveDownloadRecord(infoFile, fileName, kept, clock);
    }
    // DownloadDetect is written on every save, even when saveDefaults is false.
    dlmain::setDownloadDetect(settings.downloadDetect);
    if (saveDefaults)
        saveAskerSettings(settings);
}

std::string askerFolderDirectory(int sectionIndex, const std::string& folder) {
    // The catalogue counts sections from 1, while the dialog counts from 0: sectionIndex 0 asks
    // for section 1.
    return Catalogue().folderDirectory(sectionIndex + 1, folder);
}

}  // namespace fm
