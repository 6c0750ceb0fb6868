// The native-messaging host manifests through which the browsers find the
// component's host program and let our extension talk to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fm {

inline constexpr const char* kNativeHostName = "org.fetchmoor.intercept";
// The extension's id in Firefox (browser_specific_settings.gecko.id).
inline constexpr const char* kFirefoxExtensionId = "{3b9e2f4c-7a1d-4e6b-9c05-8f2a1d7e6b40}";
// The extension's id in Chromium browsers, fixed by the public "key" of its manifest.
inline constexpr const char* kChromiumExtensionId = "goldempilefldjmocjgccemcocgmlmjb";
// The host program beside the component.
inline constexpr const char* kHostProgramName = "fetchmoor-host";

enum class BrowserFamily { Firefox, Chromium };

struct ManifestLocation {
    BrowserFamily family;
    std::string directory;  // ends in '/'
};

// How a browser's packaging lets it start a host program.
enum class HostAccess {
    Direct,   // it reads the manifest in its manifest folder and starts the host itself
    Portal,   // a sandbox: the desktop's WebExtensions portal reads the manifest in the
              // manifest folder (the unconfined browser's) and starts the host outside
    Blocked,  // a sandbox that can neither start a program outside it nor reach the
              // running program's tray channel: no manifest can make it work
};

// Where a folder of the table is: under the home directory, or under
// $XDG_CONFIG_HOME (~/.config when unset or relative).
enum class FolderBase { Home, Config };

struct KnownBrowser {
    const char* name;  // as the user knows it
    BrowserFamily family;
    HostAccess access;
    FolderBase base;
    const char* configFolder;    // the browser's own folder: it exists once the browser ran
    const char* manifestFolder;  // where the browser looks for host manifests
    // Registration writes this browser's manifest even when its folder is missing
    // (the browsers served from the first release on).
    bool alwaysInstall;
    const char* programs[3];  // its commands on the search path (unused ones null)
};

// Every browser we know how to reach, with its per-user folders.
const std::vector<KnownBrowser>& knownBrowsers();

// An absolute folder of the table, ending in '/'.
std::string browserFolder(FolderBase base, const char* relative);

// Whether the browser has run here: its folder holds more than the manifest
// folder registration may have made in it.
bool browserFolderInUse(const KnownBrowser& browser);

// The manifests registration writes: the always-installed ones, and those of
// every browser that reads manifests itself and whose folder exists; each
// directory once.
std::vector<ManifestLocation> userManifestLocations();

// The manifest text for a host program at an absolute path.
std::string nativeHostManifest(BrowserFamily family, const std::string& hostPath);
// "<directory><kNativeHostName>.json"
std::string manifestPath(const std::string& directory);

// Writes one manifest (directories created, the file replaced atomically).
// Nothing when it is written, else the sentence saying why not.
std::optional<std::string> installNativeHostManifest(const ManifestLocation& location,
                                      const std::string& hostPath);

}  // namespace fm
