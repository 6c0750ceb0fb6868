/*
 * Helpers of the download dialog: the speed figures of a progress tick, the texts it shows, the
 * check made before a start, and finding a window by its title. AskerProgress is the only part
 * that keeps state between calls. The other functions depend only on their arguments.
 */
#include "download/asker_state.h"

#include <algorithm>
#include <cctype>

#include "library/names.h"

namespace fm {

SpeedTickFigures AskerProgress::tick(std::int64_t nowMs, std::int64_t connectionSpeed) {
    SpeedTickInput in;
    in.progressValue = value_;
    in.lastGaugeValue = lastGaugeValue_;
    in.progressMaximum = maximum_;
    in.connectionSpeed = connectionSpeed;
    // elapsedMs is measured from startTick_. Only the gauge value speedTick returns is carried
    // over to the next tick.
    in.elapsedMs = nowMs - startTick_;
    in.runStartValue = runStartValue_;
    SpeedTickFigures out = speedTick(in);
    lastGaugeValue_ = out.lastGaugeValue;
    return out;
}

std::string bytesText(std::int64_t n) {
    return std::to_string(n) + " bytes";
}

std::string receivedLine(std::int64_t n) {
    return "Received " + bytesText(n);
}

std::string completionMessage(const std::string& fileName, const std::string& section,
                              const std::string& folder) {
    // For example, "a.zip", "S" and "F" give "Download Complete for a.zip", a blank line, the area
    // line, a blank line, "Section: S" and "Folder: F".
    return "Download Complete for " + fileName +
           "\r\rThis file has been placed in the following area:\r\rSection: " + section +
           "\rFolder: " + folder;
}

std::string lastPathComponent(const std::string& path) {
    // For example, "/d/x.bin" gives "x.bin". A path without '/' comes back whole, and a trailing
    // '/' gives an empty name.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string startProblem(const std::string& folderText, const std::string& fileName) {
    // The checks run in this order and the first problem wins; an empty result means the download
    // may start.
    if (folderText.empty())
        return kNoFolderMessage;
    if (fileName.empty())
        return kEmptyFileNameMessage;
    // A name of blanks only is no name anybody can find in the folder.
    if (fileName.find_first_not_of(" \t") == std::string::npos)
        return "\"" + fileName + "\" cannot be used as a file name.";
    return nameProblem(fileName, NameKind::File);
}

std::string transferProtocolTag(const std::string& protocolTag) {
    // https is fetched by the http transfer.
    return protocolTag == "https" ? std::string("http") : protocolTag;
}

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The first `count` characters of UTF-8 text; a character is never split.
std::string firstCharacters(const std::string& utf8, std::size_t count) {
    std::size_t seen = 0;
    // Only lead bytes are counted, never 10xxxxxx continuation bytes, and the text is cut before
    // lead byte number count+1. For example, count 2 on "aéb" stops at the 'b' and returns "aé".
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == count)
            return utf8.substr(0, i);
    return utf8;
}
}  // namespace

std::optional<std::size_t> findPartialWindow(const std::vector<std::string>& titles,
                                             const std::string& text) {
    // Both sides are lowered byte by byte, so only ASCII letters match regardless of case. Titles
    // are cut to 255 characters, so text after that never matches.
    const std::string wanted = lower(text);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (lower(firstCharacters(titles[i], 255)).find(wanted) != std::string::npos)
            return i;
    }
    return std::nullopt;
}

std::string descriptionForShow(const std::string& description,
                               const std::vector<std::string>& windowTitles) {
    // Only "IE" is replaced: by the first title containing "Internet Explorer", or by an empty
    // string when no title does.
    if (description != "IE")
        return description;
    const auto found = findPartialWindow(windowTitles, "Internet Explorer");
    return found ? windowTitles[*found] : std::string();
}

}  // namespace fm
