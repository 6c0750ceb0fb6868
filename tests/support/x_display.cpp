/*
 * Starts a private Xvfb that picks its own display number and reports it through a pipe. xev then
 * records root substructure and property events into a log, and the constructor waits until xev is
 * demonstrably listening. Every query runs an X tool to its end with toolEnv(), so it reaches this
 * display only. The map and unmap counts are read back from xev's log. A failure at any step
 * leaves display() empty.
 */
#include "support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

namespace fm::test {

namespace {

// Drops empty lines, so output that is only blank gives an empty list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

}  // namespace

XDisplay::XDisplay(const std::string& logPath) {
    const std::string xvfb = findProgram("Xvfb");
    // The server writes the number into this pipe. Closing this process's write end once the
    // server has started lets read() see end-of-file if the server exits.
    int fds[2];
    if (xvfb.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // -displayfd: the server takes the first free display number and writes
    // it to descriptor 3 once it accepts clients.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, logPath, fds[1]);
    ::close(fds[1]);
    // Reads one character at a time until a newline, end-of-file, 60 s or the server's exit: "1\n"
    // gives display ":1".
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && server_->running()) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        return;
    display_ = ":" + number;
    // Top-level windows are the root's children (there is no window manager):
    // its substructure events tell every map and unmap.
    eventLog_ = logPath + ".events";
    events_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{findProgram("xev"), "-root", "-event", "substructure", "-event",
                                 "property"},
        toolEnv(), eventLog_);
    // It listens once it reports a change of a property of the root window.
    waitUntil(
        [&] {
            // The property is set again every 100 ms, because a change made before xev listens is
            // never logged; the first logged line, or xev's exit, ends the wait.
            runToEnd({findProgram("xprop"), "-root", "-f", "FETCHMOOR_TEST", "8s", "-set",
                      "FETCHMOOR_TEST", "listening"},
                     toolEnv());
            return !events_->log().empty() || !events_->running();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100));
}

XDisplay::~XDisplay() = default;

std::string XDisplay::missingTools() {
    std::string missing;
    // Names are comma-separated, e.g. "xev, xprop".
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xev", "xprop"})
        if (findProgram(tool).empty())
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
}

std::vector<std::string> XDisplay::toolEnv() const {
    return {"DISPLAY=" + display_, "PATH=/usr/bin:/bin"};
}

std::vector<std::string> XDisplay::windows(const std::string& titleRegex, bool viewable) const {
    std::vector<std::string> argv{findProgram("xdotool"), "search"};
    if (viewable)
        argv.push_back("--onlyvisible");
    argv.insert(argv.end(), {"--name", titleRegex});
    // Nothing found is exit status 1 with no output.
    return lines(runToEnd(argv, toolEnv()).output);
}

bool XDisplay::isViewable(const std::string& window) const {
    const RunResult r = runToEnd({findProgram("xwininfo"), "-id", window}, toolEnv());
    // xwininfo must succeed and report IsViewable; an unknown window gives false.
    return r.exitCode == 0 && r.output.find("Map State: IsViewable") != std::string::npos;
}

int XDisplay::countEvents(const std::string& event, const std::string& window) const {
    // "MapNotify event, serial 18, synthetic NO, window 0x50d,"
    // "    event 0x50d, window 0x200012, override NO"
    char hex[32];
    // xdotool reports decimal ids, while xev writes hex: "1293" gives "window 0x50d,". The
    // trailing comma keeps 0x50d from matching 0x50d1.
    std::snprintf(hex, sizeof hex, "window 0x%lx,", std::stoul(window));
    const std::vector<std::string> all = lines(events_ ? events_->log() : std::string());
    int count = 0;
    // An event's header line is paired with the following line, whose "window" is the window
    // mapped or unmapped. Synthetic events, which clients send, are not counted.
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].rfind(event + " event,", 0) == 0 && all[i + 1].find(hex) != std::string::npos &&
            all[i].find("synthetic NO") != std::string::npos)
            ++count;
    return count;
}

std::string XDisplay::focusWindow() const {
    const RunResult r = runToEnd({findProgram("xdotool"), "getwindowfocus"}, toolEnv());
    const std::vector<std::string> out = lines(r.output);
    // The first line of output, or "" when xdotool fails.
    return r.exitCode == 0 && !out.empty() ? out.front() : std::string();
}

int XDisplay::timesMapped(const std::string& window) const {
    return countEvents("MapNotify", window);
}

int XDisplay::timesUnmapped(const std::string& window) const {
    return countEvents("UnmapNotify", window);
}

bool XDisplay::focus(const std::string& window) const {
    // --sync returns only once the focus has moved.
    return runToEnd({findProgram("xdotool"), "windowfocus", "--sync", window}, toolEnv())
               .exitCode == 0;
}

bool XDisplay::type(const std::vector<std::string>& keys) const {
    // The keys go 100 ms apart.
    std::vector<std::string> argv{findProgram("xdotool"), "key", "--delay", "100"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return runToEnd(argv, toolEnv()).exitCode == 0;
}

std::string XDisplay::describeWindows() const {
    std::string all;
    // "." matches any title, so every viewable window is listed as its id and title; " none" when
    // there are none.
    for (const std::string& w : windows(".", true)) {
        const RunResult r = runToEnd({findProgram("xdotool"), "getwindowname", w}, toolEnv());
        all += "\n  " + w + " " + r.output;
    }
    return all.empty() ? " none" : all;
}

}  // namespace fm::test
