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

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/");
}

}  // namespace

std::vector<ManifestLocation> userManifestLocations() {
    const std::string home = homeDirectory();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as the base directory rules say.
    const std::string config = xdg && xdg[0] == '/' ? withSlash(xdg) : home + ".config/";
    return {
        {BrowserFamily::Firefox, home + ".mozilla/native-messaging-hosts/"},
        {BrowserFamily::Chromium, config + "chromium/NativeMessagingHosts/"},
        {BrowserFamily::Chromium, config + "google-chrome/NativeMessagingHosts/"},
    };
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

std::string manifestPath(const std::string& directory) {
    return withSlash(directory) + kNativeHostName + ".json";
}

std::string installNativeHostManifest(const ManifestLocation& location,
                                      const std::string& hostPath) {
    std::error_code ec;
    std::filesystem::create_directories(location.directory, ec);
    if (ec)
        return "Unable to create " + location.directory + ": " + ec.message();
    const std::string target = manifestPath(location.directory);
    const std::string temp = target + ".tmp";
    const std::string text = nativeHostManifest(location.family, hostPath);
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return "Unable to write to " + target + ": " + std::strerror(errno);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return "Unable to write to " + target + ": " + why;
    }
    return {};
}

}  // namespace fm
