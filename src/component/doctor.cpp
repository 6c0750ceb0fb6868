#include "component/doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "component/host_probe.h"
#include "component/json.h"
#include "component/native_manifests.h"

namespace fm {

namespace {

constexpr std::size_t kMaxManifestSize = 1024 * 1024;
const char kRestartHint[] =
    "What to do: start Fetchmoor once; at every start it writes the host manifests of the "
    "browsers whose folders exist.";

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string chromiumOrigin() {
    return std::string("chrome-extension://") + kChromiumExtensionId + "/";
}

bool listHolds(const json::Value* list, const std::string& wanted) {
    if (!list || list->kind != json::Value::Kind::Array)
        return false;
    for (const json::Value& item : list->items)
        if (item.isString() && item.text == wanted)
            return true;
    return false;
}

// What the browser would refuse in a manifest, or nothing. hostPath gets the
// host it names, once that can be read.
std::optional<std::string> manifestProblem(const std::string& file, BrowserFamily family,
                                           std::string* hostPath) {
    // Anything but a plain file (a pipe would stall the reading) is refused.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "The host manifest " + file + " is not a file.";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "The host manifest " + file + " cannot be read: " + std::strerror(errno) + ".";
    std::string text;
    text.resize(kMaxManifestSize + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxManifestSize)
        return "The host manifest " + file + " is far too large to be one.";
    std::string error;
    const auto v = json::parse(text, &error);
    if (!v || v->kind != json::Value::Kind::Object)
        return "The host manifest " + file + " is not a valid JSON object" +
               (error.empty() ? std::string() : " (" + error + ")") + ".";
    const json::Value* name = v->get("name");
    if (!name || !name->isString() || name->text != kNativeHostName)
        return "The host manifest " + file + " does not name the host \"" + kNativeHostName + "\".";
    const json::Value* type = v->get("type");
    if (!type || !type->isString() || type->text != "stdio")
        return "The host manifest " + file + " does not give the type \"stdio\".";
    const json::Value* path = v->get("path");
    if (!path || !path->isString() || path->text.empty() || path->text[0] != '/')
        return "The host manifest " + file + " does not give the host as an absolute path.";
    *hostPath = path->text;
    if (::access(path->text.c_str(), F_OK) != 0)
        return "The host manifest points at " + path->text + ", which does not exist.";
    if (!isExecutableFile(path->text))
        return "The host manifest points at " + path->text +
               ", which is not a program you may run.";
    if (family == BrowserFamily::Chromium
            ? !listHolds(v->get("allowed_origins"), chromiumOrigin())
            : !listHolds(v->get("allowed_extensions"), kFirefoxExtensionId))
        return std::string("The host manifest does not allow the Fetchmoor extension (") +
               (family == BrowserFamily::Chromium ? chromiumOrigin() : kFirefoxExtensionId) + ").";
    return std::nullopt;
}

// The host, started as the browser starts it, asked for the program's caption.
void checkHost(const std::string& manifest, const std::string& host, BrowserFamily family,
               const DoctorSettings& settings, BrowserDiagnosis& d) {
    // Chromium passes the caller's origin; Firefox the manifest and the add-on id.
    const std::vector<std::string> args =
        family == BrowserFamily::Chromium ? std::vector<std::string>{chromiumOrigin()}
                                          : std::vector<std::string>{manifest, kFirefoxExtensionId};
    const HostProbe probe = probeHost(host, args, R"({"type":"caption"})", settings.hostTimeout);
    const auto whole = (settings.hostTimeout.count() + 999) / 1000;
    const std::string seconds = std::to_string(whole) + (whole == 1 ? " second" : " seconds");
    switch (probe.outcome) {
        case HostProbe::Outcome::CannotStart:
            d.lines.push_back("The host " + host + " could not be started: " + probe.detail + ".");
            d.lines.push_back(kRestartHint);
            return;
        case HostProbe::Outcome::NoAnswer:
            d.lines.push_back("The host " + host + " did not answer within " + seconds + ".");
            d.lines.push_back(
                "What to do: check that it is Fetchmoor's fetchmoor-host; start Fetchmoor once "
                "to point the manifest at the host beside it.");
            return;
        case HostProbe::Outcome::EndedWithoutAnswer:
        case HostProbe::Outcome::BadReply:
            d.lines.push_back("The host " + host + " did not give a reply: " + probe.detail + ".");
            d.lines.push_back(
                "What to do: check that it is Fetchmoor's fetchmoor-host; start Fetchmoor once "
                "to point the manifest at the host beside it.");
            return;
        case HostProbe::Outcome::Answered:
            break;
    }
    std::string error;
    const auto reply = json::parse(probe.reply, &error);
    const json::Value* ok = reply ? reply->get("ok") : nullptr;
    if (!ok || ok->kind != json::Value::Kind::Bool) {
        d.lines.push_back("The host " + host + " answered with something that is not " +
                          "Fetchmoor's reply.");
        d.lines.push_back(
            "What to do: start Fetchmoor once to point the manifest at the host beside it.");
        return;
    }
    d.setUp = true;
    if (ok->boolean) {
        const json::Value* on = reply->get("intercepting");
        const bool intercepting = on && on->kind == json::Value::Kind::Bool && on->boolean;
        d.lines.push_back(std::string("The host answers: Fetchmoor is running and interception "
                                      "is ") +
                          (intercepting ? "on." : "off."));
        if (!intercepting)
            d.lines.push_back(
                "What to do: choose \"Intercept Downloads\" in Fetchmoor's tray menu to turn "
                "interception on.");
        return;
    }
    const json::Value* why = reply->get("error");
    d.lines.push_back("The host answers, but cannot reach Fetchmoor: " +
                      (why && why->isString() ? why->text : std::string("no reason given")));
    d.lines.push_back("What to do: start Fetchmoor; downloads are handed over while it runs.");
}

std::optional<std::string> foundBy(const KnownBrowser& b, const DoctorSettings& settings) {
    if (browserFolderInUse(b))
        return "its folder " + browserFolder(b.base, b.configFolder);
    for (const char* program : b.programs) {
        if (!program)
            continue;
        for (const std::string& dir : settings.searchPath) {
            const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + program;
            if (isExecutableFile(candidate))
                return "the command " + candidate;
        }
    }
    return std::nullopt;
}

BrowserDiagnosis diagnose(const KnownBrowser& b, const std::string& foundBy,
                          const DoctorSettings& settings) {
    BrowserDiagnosis d;
    d.browser = b.name;
    d.foundBy = foundBy;
    const std::string manifest = manifestPath(browserFolder(b.base, b.manifestFolder));
    if (b.access == HostAccess::Blocked) {
        d.lines.push_back(
            "This packaging cannot hand downloads over: its sandbox starts no program outside "
            "it, and a host inside it could not reach Fetchmoor.");
        d.lines.push_back(
            "What to do: use the browser from your distribution's packages or its maker's "
            "package, or another browser of this list.");
        return d;
    }
    if (b.access == HostAccess::Portal)
        d.lines.push_back(
            "It starts the host through the desktop's WebExtensions portal, which reads the "
            "manifest of the unconfined Firefox.");
    if (::access(manifest.c_str(), F_OK) != 0) {
        d.lines.push_back("No host manifest: " + manifest + " does not exist.");
        // Registration writes it when the browser's folder is in use (or always).
        bool written = false;
        for (const ManifestLocation& l : userManifestLocations())
            written = written || manifestPath(l.directory) == manifest;
        if (written)
            d.lines.push_back(kRestartHint);
        else
            d.lines.push_back(std::string("What to do: start ") + b.name +
                              " once so that it makes its folder " +
                              browserFolder(b.base, b.configFolder) + ", then start Fetchmoor.");
        return d;
    }
    std::string host;
    if (auto problem = manifestProblem(manifest, b.family, &host)) {
        d.lines.push_back(*problem);
        d.lines.push_back(kRestartHint);
        return d;
    }
    d.lines.push_back("The host manifest " + manifest + " is in place and points at " + host + ".");
    checkHost(manifest, host, b.family, settings, d);
    return d;
}

}  // namespace

std::vector<std::string> splitSearchPath(const char* path) {
    std::vector<std::string> out;
    if (!path)
        return out;
    std::stringstream in(path);
    std::string dir;
    while (std::getline(in, dir, ':'))
        if (!dir.empty())
            out.push_back(dir);
    return out;
}

std::vector<BrowserDiagnosis> diagnoseBrowsers(const DoctorSettings& settings) {
    std::vector<BrowserDiagnosis> out;
    for (const KnownBrowser& b : knownBrowsers())
        if (auto by = foundBy(b, settings))
            out.push_back(diagnose(b, *by, settings));
    return out;
}

int runDoctor(std::ostream& out, const DoctorSettings& settings) {
    const auto all = diagnoseBrowsers(settings);
    if (all.empty()) {
        out << "No browser Fetchmoor can work with was found: none of their folders is in your "
               "home folder and none of their commands is on the search path.\n"
               "Fetchmoor works with Chromium, Google Chrome, Brave, Vivaldi, Microsoft Edge, "
               "Opera, Firefox, LibreWolf and Waterfox.\n";
        return 1;
    }
    std::size_t notSetUp = 0;
    for (const BrowserDiagnosis& d : all) {
        out << d.browser << " (found by " << d.foundBy
            << "): " << (d.setUp ? "set up" : "NOT set up") << "\n";
        for (const std::string& line : d.lines)
            out << "  " << line << "\n";
        notSetUp += d.setUp ? 0 : 1;
    }
    out << "\n";
    if (notSetUp == 0)
        out << "Every browser found is set up.";
    else if (all.size() == 1)
        out << "The browser found is not set up.";
    else
        out << notSetUp << " of " << all.size() << " browsers found "
            << (notSetUp == 1 ? "is" : "are") << " not set up.";
    out << " A browser that is set up hands downloads over once the Fetchmoor extension is "
           "installed and switched on in it.\n";
    return notSetUp == 0 ? 0 : 1;
}

}  // namespace fm
