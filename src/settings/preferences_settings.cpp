#include "settings/preferences_settings.h"

#include <algorithm>

#include "library/catalogue.h"

namespace fm::preferences {
namespace {

template <class F, class... A>
void run(const F& f, A&&... args) {
    if (f)
        f(std::forward<A>(args)...);
}

template <class List>
bool inRange(const List& list, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

// A stored position outside its list selects nothing.
std::int64_t position(std::int64_t stored, std::size_t listSize) {
    return stored >= 0 && static_cast<std::uint64_t>(stored) < listSize ? stored : -1;
}

}  // namespace

SpeedToStore speedToStore(const SpeedSelection& s) {
    using Status = SpeedToStore::Status;
    switch (s.kind) {
        case SpeedChoice::Kind::Modem:
            if (!inRange(kModemSpeeds, s.modemIndex))
                return {Status::NothingSelected, 0};
            return {Status::Value, kModemSpeeds[static_cast<std::size_t>(s.modemIndex)].value};
        case SpeedChoice::Kind::Broadband:
            if (!inRange(kBroadbandSpeeds, s.broadbandIndex))
                return {Status::NothingSelected, 0};
            return {Status::Value,
                    kBroadbandSpeeds[static_cast<std::size_t>(s.broadbandIndex)].value};
        case SpeedChoice::Kind::Other:
            // A speed of zero or less is no speed: refused like text that is
            // no number (the gauges would divide by it).
            if (const auto v = otherSpeedValue(s.otherText, s.unit, s.decimalSeparator);
                v && *v > 0)
                return {Status::Value, *v};
            return {Status::NotANumber, 0};
    }
    return {Status::NothingSelected, 0};
}

SpeedSelection speedSelectionFor(std::int64_t storedValue, char decimalSeparator) {
    const SpeedChoice choice = speedChoice(storedValue, decimalSeparator);
    SpeedSelection s;
    s.kind = choice.kind;
    if (choice.kind == SpeedChoice::Kind::Modem)
        s.modemIndex = choice.listIndex;
    else if (choice.kind == SpeedChoice::Kind::Broadband)
        s.broadbandIndex = choice.listIndex;
    s.otherText = choice.otherText;
    s.unit = choice.unit;
    s.decimalSeparator = decimalSeparator;
    return s;
}

std::vector<std::string> foldersOfSection(const std::vector<std::string>& sections,
                                          std::int64_t position) {
    if (position < 0 || static_cast<std::uint64_t>(position) >= sections.size())
        return {};
    return Catalogue().folderNames(sections[static_cast<std::size_t>(position)]);
}

Values load(char decimalSeparator, const std::function<void(bool)>& setDetectionCaption) {
    namespace d = dlmain;
    Values v;
    v.sections = Catalogue().sectionNames();
    v.autoStart = d::autoStart();
    v.deleteType = position(d::deleteType(), 2);
    v.confirmDelete = d::confirmDelete();
    v.confirmCatDelete = d::confirmCatDelete();
    v.defaultRoot = d::managementDefaultRoot();
    v.promptIfNotOpened = d::promptIfNotOpened();
    v.promptDays = d::promptDaysText();
    v.autoDelete = d::autoDelete();
    v.deleteDays = d::deleteDaysText();
    v.showMenu = d::showMenu();
    v.downloadDetect = d::downloadDetect();
    run(setDetectionCaption, v.downloadDetect);
    v.defaultSection = position(d::defaultSection(), v.sections.size());
    v.folders = foldersOfSection(v.sections, v.defaultSection);
    v.defaultCat = position(d::defaultCat(), v.folders.size());
    v.openWhen = position(d::openWhen(), 2);
    v.autoMin = d::autoMin();
    v.proxy = d::proxy();
    v.speed = speedSelectionFor(d::speed(), decimalSeparator);
    v.commandLine = d::commandLineForOptions();
    v.parameters = d::parameters();
    v.scanWhenDone = d::scanWhenDone();
    // Read in the designed order: New, Delete, Props, Options, Report, Style,
    // Help, Browser, BrowserCL, Virus, VirusCL.
    for (std::size_t i = 0; i < 7; ++i)
        v.toolButtons[i] = d::toolButtonShown(kToolButtons[i]);
    v.toolButtons[7] = d::toolButtonShown(d::ToolButton::Browser);
    v.browserCL = d::browserCLForOptions();
    v.toolButtons[8] = d::toolButtonShown(d::ToolButton::Virus);
    v.virusCL = d::virusCLForOptions();
    v.toolAlignPosition = position(d::toolAlignListPosition(d::toolAlign()), 4);
    v.showToolLabels = d::showToolLabels();
    v.simultaneous = d::simultaneousDownloads();
    v.connections = d::connectionsPerDownload();
    v.speedLimit = d::globalSpeedLimit();
    v.resumeAtStart = d::resumeUnfinishedAtStart();
    v.completionNotice = d::completionNotice();
    v.notifyFailures = d::notifyFailures();
    return v;
}

SettingsBatch& SettingsBatch::text(const char* section, const char* key, const std::string& value) {
    entries_.push_back({section, key, value});
    return *this;
}
SettingsBatch& SettingsBatch::integer(const char* section, const char* key, std::int64_t value) {
    return text(section, key, std::to_string(value));
}
SettingsBatch& SettingsBatch::boolean(const char* section, const char* key, bool value) {
    return text(section, key, value ? "1" : "0");
}
void SettingsBatch::commit() {
    if (entries_.empty())
        return;
    dlmain::file().update([this](IniDocument& doc) {
        for (const Entry& e : entries_)
            doc.set(e.section, e.key, e.value);
    });
    entries_.clear();
}

void save(const Values& v, bool toolbarChanged, const Appliers& a) {
    using namespace dlmain;
    using TB = ToolButton;
    SettingsBatch().boolean(kGeneral, "AutoStart", v.autoStart).commit();
    run(a.startupOperation, v.autoStart);

    SettingsBatch().boolean(kDownload, "DownloadDetect", v.downloadDetect).commit();
    run(a.setDetectionCaption, v.downloadDetect);

    SettingsBatch()
        .integer(kManagement, "DeleteType", v.deleteType)
        .boolean(kManagement, "ConfirmDelete", v.confirmDelete)
        .boolean(kManagement, "ConfirmCatDelete", v.confirmCatDelete)
        .text(kManagement, "DefaultRoot", v.defaultRoot)
        .boolean(kManagement, "PromptIfNotOpened", v.promptIfNotOpened)
        .text(kManagement, "PromptDays", v.promptDays)
        .boolean(kManagement, "AutoDelete", v.autoDelete)
        .text(kManagement, "DeleteDays", v.deleteDays)
        .boolean(kManagement, "ShowMenu", v.showMenu)
        .commit();
    run(a.applyShowMenu, v.showMenu);

    SettingsBatch batch;
    batch.integer(kDownload, "DefaultSection", v.defaultSection)
        .integer(kDownload, "DefaultCat", v.defaultCat)
        .integer(kDownload, "OpenWhen", v.openWhen)
        .boolean(kDownload, "AutoMin", v.autoMin);
    const SpeedToStore speed = speedToStore(v.speed);
    if (speed.status == SpeedToStore::Status::Value)
        batch.integer(kDownload, "Speed", speed.value);
    // Written once a proxy was ever set, so clearing it is kept too.
    if (!v.proxy.empty() || file().hasKey(kDownload, "Proxy"))
        batch.text(kDownload, "Proxy", v.proxy);
    batch.text(kVirusScanner, "CommandLine", v.commandLine)
        .text(kVirusScanner, "Parameters", v.parameters)
        .boolean(kVirusScanner, "ScanWhenDone", v.scanWhenDone)
        .commit();
    run(a.enableScanCommand, !v.commandLine.empty());

    auto shown = [&](TB b) {
        for (std::size_t i = 0; i < kToolButtons.size(); ++i)
            if (kToolButtons[i] == b)
                return v.toolButtons[i];
        return false;
    };
    for (TB b : {TB::New, TB::Delete, TB::Options, TB::Report, TB::Props, TB::Style, TB::Help,
                 TB::Browser})
        batch.boolean(kToolBar, toolButtonKey(b), shown(b));
    batch.text(kToolBar, "BrowserCL", v.browserCL)
        .boolean(kToolBar, toolButtonKey(TB::Virus), shown(TB::Virus))
        .text(kToolBar, "VirusCL", v.virusCL)
        .integer(kMain, "ToolAlign", toolAlignFromListPosition(v.toolAlignPosition))
        .boolean(kMain, "ShowToolLabels", v.showToolLabels)
        .commit();

    // The downloads list re-reads its limits when told, so it is told only
    // once all its keys are on disk. The toolbar rebuild stays last.
    SettingsBatch()
        .integer(kDownloads, "Simultaneous",
                 std::clamp(v.simultaneous, kMinSimultaneous, kMaxSimultaneous))
        .integer(kDownloads, "Connections",
                 std::clamp(v.connections, kMinConnections, kMaxConnections))
        .integer(kDownloads, "SpeedLimit",
                 std::clamp(v.speedLimit, std::int64_t{0}, kMaxSpeedLimit))
        .boolean(kDownloads, "ResumeAtStart", v.resumeAtStart)
        .integer(kDownloads, "CompletionNotice", static_cast<std::int64_t>(v.completionNotice))
        .boolean(kDownloads, "NotifyFailures", v.notifyFailures)
        .commit();
    run(a.downloadsChanged);

    if (toolbarChanged)
        run(a.rebuildToolbar);
}

}  // namespace fm::preferences
