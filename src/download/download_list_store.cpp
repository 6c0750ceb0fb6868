// The downloads list in the profile: downloads.ini, one section per download
// in queue order, written whole and atomically; cookies and passwords never.
#include <algorithm>
#include <ctime>

#include "core/clock.h"
#include "core/ini_file.h"
#include "download/download_list.h"
#include "download/download_list_parts.h"
#include "download/segment_plan.h"
#include "net/url_parts.h"

namespace fm {

namespace {

constexpr const char* kSectionPrefix = "Download";

DownloadState stateFromKey(const std::string& key) {
    for (DownloadState s :
         {DownloadState::Queued, DownloadState::Running, DownloadState::Paused,
          DownloadState::Incomplete, DownloadState::Failed, DownloadState::Completed})
        if (key == detail::stateKey(s))
            return s;
    return DownloadState::Incomplete;
}

bool sameDay(std::time_t a, std::time_t b) {
    std::tm ta{};
    std::tm tb{};
    localtime_r(&a, &ta);
    localtime_r(&b, &tb);
    return ta.tm_year == tb.tm_year && ta.tm_yday == tb.tm_yday;
}

// The origin's lines as one INI value: backslash, line feed and carriage return escaped.
std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string fromOneLine(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::int64_t toInteger(const std::string& text, std::int64_t fallback) {
    std::int64_t value = 0;
    return parseIniInteger(text, value) ? value : fallback;
}

// The record a download has yet to write into its file's record, kept under "Record..." keys
// so a download that had not started writing when the program ended still writes it.
constexpr const char* kRecordPending = "RecordPending";

void saveRecordToWrite(IniDocument& doc, const std::string& s, const DownloadRecord& r) {
    doc.set(s, kRecordPending, "1");
    doc.set(s, "RecordDesc", r.desc);
    doc.set(s, "RecordSource", r.source);
    doc.set(s, "RecordOpenWhen", std::to_string(r.openWhen));
    doc.set(s, "RecordPrompt", r.prompt ? "1" : "0");
    doc.set(s, "RecordPromptDays", r.promptDays);
    doc.set(s, "RecordDelete", r.autoDelete ? "1" : "0");
    doc.set(s, "RecordDeleteDays", r.deleteDays);
    doc.set(s, "RecordScanWhenDone", r.scanWhenDone ? "1" : "0");
}

std::optional<DownloadRecord> loadRecordToWrite(const IniDocument& doc, const std::string& s) {
    auto read = [&](const char* key) { return doc.readWhole(s, key).value_or(""); };
    if (read(kRecordPending) != "1")
        return std::nullopt;
    DownloadRecord r;
    r.desc = read("RecordDesc");
    r.source = read("RecordSource");
    r.openWhen = static_cast<int>(toInteger(read("RecordOpenWhen"), 0));
    r.prompt = read("RecordPrompt") == "1";
    r.promptDays = read("RecordPromptDays");
    r.autoDelete = read("RecordDelete") == "1";
    r.deleteDays = read("RecordDeleteDays");
    r.scanWhenDone = read("RecordScanWhenDone") == "1";
    return r;
}

}  // namespace

using detail::sizeOnDisk;
using detail::stateKey;

namespace {

// The list as downloads.ini holds it, written whole.
void writeList(IniDocument& doc, const std::vector<DownloadItem>& snapshot) {
    for (const std::string& name : doc.sectionNames())
        doc.removeSection(name);
    for (const DownloadItem& item : snapshot) {
        const std::string s = kSectionPrefix + std::to_string(item.id);
        // A password in an address is never written; HadPassword says one is needed.
        doc.set(s, "Url", detail::withoutPassword(item.url));
        doc.set(s, "Protocol", item.protocolTag);
        doc.set(s, "UrlBase", detail::withoutPassword(item.urlBase));
        doc.set(s, "TargetFileName", item.targetFileName);
        doc.set(s, "Directory", item.directory);
        doc.set(s, "FileName", item.fileName);
        doc.set(s, "NameChosen", item.nameChosen ? "1" : "0");
        doc.set(s, "Section", item.section);
        doc.set(s, "Folder", item.folder);
        doc.set(s, "State", stateKey(item.state));
        doc.set(s, "Size", std::to_string(item.size));
        doc.set(s, "Written", std::to_string(item.written));
        doc.set(s, "Message", item.message);
        doc.set(s, "Added", std::to_string(static_cast<long long>(item.added)));
        doc.set(s, "Finished", std::to_string(static_cast<long long>(item.finished)));
        doc.set(s, "HadCookies", item.hadCookies ? "1" : "0");
        doc.set(s, "HadPassword", item.hadPassword ? "1" : "0");
        doc.set(s, "Checksum", item.checksum);
        doc.set(s, "SpeedLimit", std::to_string(item.speedLimit));
        doc.set(s, "Segments", item.segments);
        doc.set(s, "Wrote", item.wroteFile ? "1" : "0");
        doc.set(s, "Origin", oneLine(item.origin));
        if (item.record)
            saveRecordToWrite(doc, s, *item.record);
    }
}

}  // namespace

void DownloadList::save() {
    dirty_ = false;
    lastSave_ = std::chrono::steady_clock::now();
    if (storeFile_.empty())
        return;
    writeLater([this, weak = std::weak_ptr<bool>(alive_), post = post_, file = storeFile_,
                snapshot = items()] {
        std::string problem;
        try {
            IniFile(file).update([&](IniDocument& doc) { writeList(doc, snapshot); });
        } catch (const std::exception& e) {
            problem = e.what();
        }
        post([this, weak, problem] {
            if (weak.expired())
                return;
            saveProblem_ = problem;
            // Kept dirty: the next save tries again.
            if (!problem.empty())
                dirty_ = true;
        });
    });
}

void DownloadList::scheduleSave() {
    dirty_ = true;
    if (saveScheduled_)
        return;
    saveScheduled_ = true;
    // Changes that come together (twenty downloads ending at once) make one write.
    post_([weak = std::weak_ptr<bool>(alive_), this] {
        if (weak.expired())
            return;
        saveScheduled_ = false;
        if (dirty_)
            save();
    });
}

void DownloadList::saveIfDue(std::chrono::milliseconds interval) {
    const bool running = runningCount() > 0;
    if (!dirty_ && !running)
        return;
    if (std::chrono::steady_clock::now() - lastSave_ < interval)
        return;
    save();
}

void DownloadList::load(bool resumeUnfinished) {
    IniFile file(storeFile_);
    if (storeFile_.empty() || !file.exists())
        return;
    const IniDocument doc = file.snapshot();
    const std::time_t now = clock_.now();
    for (const std::string& name : doc.sectionNames()) {
        if (name.rfind(kSectionPrefix, 0) != 0)
            continue;
        // The program's own file: values come back whole, however long (a signed address).
        auto read = [&](const char* key) { return doc.readWhole(name, key).value_or(""); };
        auto entry = std::make_unique<Entry>();
        DownloadItem& item = entry->item;
        item.id = static_cast<std::uint64_t>(
            toInteger(name.substr(std::char_traits<char>::length(kSectionPrefix)), 0));
        if (item.id == 0 || find(item.id))
            item.id = nextId_;
        nextId_ = std::max(nextId_, item.id + 1);
        // A list written before passwords were kept out: the password stays in memory only.
        const std::string storedUrl = read("Url");
        const std::string storedUrlBase = read("UrlBase");
        entry->keepPasswordOf(storedUrl, storedUrlBase);
        item.url = detail::withoutPassword(storedUrl);
        item.protocolTag = read("Protocol");
        item.urlBase = detail::withoutPassword(storedUrlBase);
        item.hadPassword = read("HadPassword") == "1" || !entry->password.empty();
        item.targetFileName = read("TargetFileName");
        item.directory = read("Directory");
        item.fileName = read("FileName");
        item.nameChosen = read("NameChosen") != "0";
        item.section = read("Section");
        item.folder = read("Folder");
        item.state = stateFromKey(read("State"));
        item.size = toInteger(read("Size"), -1);
        item.message = read("Message");
        item.added = static_cast<std::time_t>(toInteger(read("Added"), 0));
        item.finished = static_cast<std::time_t>(toInteger(read("Finished"), 0));
        item.hadCookies = read("HadCookies") == "1";
        item.cookiesLost = item.hadCookies;
        item.checksum = read("Checksum");
        item.speedLimit = std::max<std::int64_t>(0, toInteger(read("SpeedLimit"), 0));
        item.segments = read("Segments");
        // A list of an older version does not say: its file is taken as not this download's.
        item.wroteFile = read("Wrote") == "1";
        item.origin = fromOneLine(read("Origin"));
        item.record = loadRecordToWrite(doc, name);
        if (item.url.empty() || item.fileName.empty() || item.directory.empty()) {
            forgetPassword(item);
            continue;
        }
        // The file tells how far it got, whatever the list last said; a file fetched in
        // segments has holes, and its plan tells instead.
        item.written = sizeOnDisk(item.path());
        if (const auto plan = detail::SegmentPlan::decode(item.segments, 1); plan)
            item.written = std::min(item.written, plan->stored());
        if (item.state == DownloadState::Completed && !sameDay(item.finished, now)) {
            forgetPassword(item);
            continue;
        }
        // The password an older list held goes to the keyring, as a new one's would.
        if (!entry->password.empty())
            keepPassword(*entry);
        if (item.state == DownloadState::Running || item.state == DownloadState::Queued) {
            item.state = resumeUnfinished ? DownloadState::Queued : DownloadState::Incomplete;
            if (!resumeUnfinished && item.message.empty())
                item.message = "Not finished when Fetchmoor closed; Resume continues it.";
        }
        holdName(item);
        entry->keepStanding();
        // After a crash the library's mark says how far the file really got.
        if (item.state != DownloadState::Completed)
            markRecord(item);
        entry->relay = std::make_unique<Relay>(*this, item.id);
        entries_.push_back(std::move(entry));
    }
    notifyChanged();
    pump();
}

}  // namespace fm
