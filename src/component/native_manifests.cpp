/*
 * Turns the table of known browsers into native-messaging host manifests on disk. knownBrowsers
 * holds the table, browserFolder resolves its relative folders against $HOME or $XDG_CONFIG_HOME,
 * and browserFolderInUse looks inside a browser's folder to judge whether it has run.
 * userManifestLocations combines these into the list of directories to write, each once, and
 * installNativeHostManifest writes one manifest per location with text from nativeHostManifest.
 * Every folder these functions return ends in '/', so callers append names directly.
 */
#include "component/native_manifests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "component/json.h"

namespace fm {

namespace {

// An empty string becomes "/"; "/home/a" becomes "/home/a/", and "/home/a/" is left as it is.
std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// An unset or empty HOME falls back to "/", so table folders then resolve under the root, e.g.
// "/.mozilla/".
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/");
}

}  // namespace

// The function-local static is built on the first call and lives for the rest of the program, so
// the returned reference never dangles. Several rows share a manifest folder (Opera with Google
// Chrome, both Firefox sandboxes with Firefox), which is why userManifestLocations removes
// duplicate directories.
const std::vector<KnownBrowser>& knownBrowsers() {
    using enum BrowserFamily;
    using enum HostAccess;
    using enum FolderBase;
    // Chromium browsers read user manifests from "NativeMessagingHosts" in their
    // user data folder; Opera on Linux reads Google Chrome's. The Firefox family
    // reads "native-messaging-hosts" in its dot folder.
    // clang-format off
    static const std::vector<KnownBrowser> table = {
        {"Chromium", Chromium, Direct, Config, "chromium",
         "chromium/NativeMessagingHosts", true, {"chromium", "chromium-browser"}},
        {"Google Chrome", Chromium, Direct, Config, "google-chrome",
         "google-chrome/NativeMessagingHosts", true, {"google-chrome", "google-chrome-stable"}},
        {"Google Chrome Beta", Chromium, Direct, Config, "google-chrome-beta",
         "google-chrome-beta/NativeMessagingHosts", false, {"google-chrome-beta"}},
        {"Google Chrome Dev", Chromium, Direct, Config, "google-chrome-unstable",
         "google-chrome-unstable/NativeMessagingHosts", false, {"google-chrome-unstable"}},
        {"Brave", Chromium, Direct, Config, "BraveSoftware/Brave-Browser",
         "BraveSoftware/Brave-Browser/NativeMessagingHosts", false, {"brave-browser", "brave"}},
        {"Vivaldi", Chromium, Direct, Config, "vivaldi",
         "vivaldi/NativeMessagingHosts", false, {"vivaldi", "vivaldi-stable"}},
        {"Microsoft Edge", Chromium, Direct, Config, "microsoft-edge",
         "microsoft-edge/NativeMessagingHosts", false, {"microsoft-edge", "microsoft-edge-stable"}},
        {"Microsoft Edge Beta", Chromium, Direct, Config, "microsoft-edge-beta",
         "microsoft-edge-beta/NativeMessagingHosts", false, {"microsoft-edge-beta"}},
        {"Microsoft Edge Dev", Chromium, Direct, Config, "microsoft-edge-dev",
         "microsoft-edge-dev/NativeMessagingHosts", false, {"microsoft-edge-dev"}},
        {"Opera", Chromium, Direct, Config, "opera",
         "google-chrome/NativeMessagingHosts", false, {"opera"}},
        {"Firefox", Firefox, Direct, Home, ".mozilla",
         ".mozilla/native-messaging-hosts", true, {"firefox", "firefox-esr"}},
        {"LibreWolf", Firefox, Direct, Home, ".librewolf",
         ".librewolf/native-messaging-hosts", false, {"librewolf"}},
        {"Waterfox", Firefox, Direct, Home, ".waterfox",
         ".waterfox/native-messaging-hosts", false, {"waterfox"}},
        // The sandboxed packagings. Their commands (/snap/bin, flatpak's exports)
        // do not tell them apart from the others: only their folders do.
        {"Firefox (Snap)", Firefox, Portal, Home, "snap/firefox",
         ".mozilla/native-messaging-hosts", false, {}},
        {"Firefox (Flatpak)", Firefox, Portal, Home, ".var/app/org.mozilla.firefox",
         ".mozilla/native-messaging-hosts", false, {}},
        {"Chromium (Snap)", Chromium, Blocked, Home, "snap/chromium",
         "snap/chromium/common/chromium/NativeMessagingHosts", false, {}},
        {"Chromium (Flatpak)", Chromium, Blocked, Home, ".var/app/org.chromium.Chromium",
         ".var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts", false, {}},
    };
    // clang-format on
    return table;
}

// With HOME=/home/a, (Home, ".mozilla") gives "/home/a/.mozilla/".
std::string browserFolder(FolderBase base, const char* relative) {
    const std::string home = homeDirectory();
    if (base == FolderBase::Home)
        return withSlash(home + relative);
    // The environment is read on every call, so a change to XDG_CONFIG_HOME takes effect on the
    // next lookup.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as the base directory rules say.
    const std::string config = xdg && xdg[0] == '/' ? withSlash(xdg) : home + ".config/";
    // With XDG_CONFIG_HOME unset and HOME=/home/a, (Config, "vivaldi") gives
    // "/home/a/.config/vivaldi/".
    return withSlash(config + relative);
}

// ours is the first component of the manifest folder below the config folder. For "chromium" with
// "chromium/NativeMessagingHosts" it is "NativeMessagingHosts"; for Chromium (Snap) it is
// "common". For Opera the manifest folder lies outside "opera/", so ours stays empty and any entry
// counts as use.
bool browserFolderInUse(const KnownBrowser& browser) {
    // Registration makes the manifest folders of the first browsers whether they
    // are installed or not; such a folder alone does not show a browser.
    const std::string config = browser.configFolder;
    const std::string manifests = browser.manifestFolder;
    std::string ours;
    // rfind with position 0 is a prefix test.
    if (manifests.rfind(config + "/", 0) == 0)
        ours = manifests.substr(config.size() + 1,
                                manifests.find('/', config.size() + 1) - (config.size() + 1));
    std::error_code ec;
    // The error_code constructor turns a missing or unreadable folder into an ended loop rather
    // than an exception, so such a browser reads as not in use.
    for (std::filesystem::directory_iterator it(browserFolder(browser.base, config.c_str()), ec),
         end;
         !ec && it != end; it.increment(ec))
        if (it->path().filename() != ours)
            return true;
    // An empty folder, or one holding only the registration-made subfolder, reads as not in use.
    return false;
}

// Table order decides which row claims a shared directory and so which family its manifest is
// written for.
std::vector<ManifestLocation> userManifestLocations() {
    std::vector<ManifestLocation> out;
    for (const KnownBrowser& b : knownBrowsers()) {
        // Portal and Blocked rows are never written here.
        if (b.access != HostAccess::Direct)
            continue;
        // Short-circuit: the folder is inspected only for rows without alwaysInstall.
        if (!b.alwaysInstall && !browserFolderInUse(b))
            continue;
        const std::string dir = browserFolder(b.base, b.manifestFolder);
        // A linear scan suffices because the result holds at most one entry per table row.
        bool seen = false;
        for (const ManifestLocation& l : out)
            seen = seen || l.directory == dir;
        if (!seen)
            out.push_back({b.family, dir});
    }
    return out;
}

std::string nativeHostManifest(BrowserFamily family, const std::string& hostPath) {
    json::ObjectWriter w;
    w.add("name", kNativeHostName)
        .add("description", "Fetchmoor download interception")
        .add("path", hostPath)
        .add("type", "stdio");
    if (family == BrowserFamily::Firefox)
        w.addRaw("allowed_extensions", "[" + json::quote(kFirefoxExtensionId) + "]");
    else
        w.addRaw("allowed_origins",
                 "[" +
                     json::quote(std::string("chrome-extension://") + kChromiumExtensionId + "/") +
                     "]");
    return w.str() + "\n";
}

// withSlash lets a directory without a trailing slash work too: "/x" gives
// "/x/org.fetchmoor.intercept.json".
std::string manifestPath(const std::string& directory) {
    return withSlash(directory) + kNativeHostName + ".json";
}

std::optional<std::string> installNativeHostManifest(const ManifestLocation& location,
                                                     const std::string& hostPath) {
    std::error_code ec;
    std::filesystem::create_directories(location.directory, ec);
    if (ec)
        return "Unable to create " + location.directory + ": " + ec.message();
    const std::string target = manifestPath(location.directory);
    // The temporary file sits in the same directory as the target, so the rename below does not
    // cross filesystems.
    const std::string temp = target + ".tmp";
    const std::string text = nativeHostManifest(location.family, hostPath);
    // O_NOFOLLOW makes the open fail when the temporary name is a symbolic link; O_TRUNC discards
    // what an earlier failed run left there.
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return "Unable to write to " + target + ": " + std::strerror(errno);
    // A single write call; a short write counts as failure instead of being continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The descriptor is closed before any result is tested, so no path leaks it.
    const bool closed = ::close(fd) == 0;
    // Short-circuit: rename runs only after a complete write and close, so the target is either
    // the old file or the whole new text.
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        // errno is saved first because unlink may overwrite it.
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return "Unable to write to " + target + ": " + why;
    }
    return std::nullopt;
}

}  // namespace fm
