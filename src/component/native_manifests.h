// The native-messaging host manifests through which Firefox, Chromium and
// Google Chrome find the component's host program and let our extension
// talk to it.
#pragma once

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

// The user's manifest directories: ~/.mozilla/native-messaging-hosts/,
// $XDG_CONFIG_HOME/chromium/NativeMessagingHosts/ and
// $XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts/ ($XDG_CONFIG_HOME
// defaulting to ~/.config).
std::vector<ManifestLocation> userManifestLocations();

// The manifest text for a host program at an absolute path.
std::string nativeHostManifest(BrowserFamily family, const std::string& hostPath);
// "<directory><kNativeHostName>.json"
std::string manifestPath(const std::string& directory);

// Writes one manifest (directories created, the file replaced atomically).
// Returns the error text, or an empty text on success.
std::string installNativeHostManifest(const ManifestLocation& location,
                                      const std::string& hostPath);

}  // namespace fm
