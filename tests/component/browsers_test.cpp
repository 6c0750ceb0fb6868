// The browsers the component reaches: where registration writes their host
// manifests, and what `fetchmoor-send --doctor` says about each of them, in
// made-up home directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "component/doctor.h"
#include "component/host_probe.h"
#include "component/native_manifests.h"
#include "component/runtime_dir.h"
#include "support/scoped_env.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;

// A fresh profile with a home of its own (no XDG_CONFIG_HOME), a private
// runtime directory where no program runs, and an empty search path.
class MadeUpHome {
  public:
    MadeUpHome()
        : runtime_(profile_),
          home_(profile_.path("home/")),
          homeEnv_("HOME", home_),
          configEnv_("XDG_CONFIG_HOME", std::nullopt) {
        fs::create_directories(home_);
        fs::create_directories(bin());
        settings.searchPath = {bin()};
        settings.hostTimeout = std::chrono::seconds(30);  // the real host answers at once
    }
    const std::string& home() const { return home_; }
    std::string bin() const { return profile_.path("bin/"); }
    std::string path(const std::string& rel) const { return home_ + rel; }
    void mkdir(const std::string& rel) const { fs::create_directories(home_ + rel); }
    // A browser's folder as it is once the browser has run (a profile in it).
    void browserRan(const std::string& folder) const { mkdir(folder + "/Default"); }

    // An executable file (a shell script, or an empty stand-in for a browser).
    static void writeProgram(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
        ::chmod(file.c_str(), 0755);
    }

    DoctorSettings settings;

  private:
    test::TempProfile profile_;
    test::PrivateRuntimeDir runtime_;
    std::string home_;
    ScopedEnv homeEnv_;
    ScopedEnv configEnv_;
};

std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Each browser as its documentation places it: the folder it makes when it
// first runs (under the home), and the folder it reads host manifests from.
struct BrowserCase {
    const char* name;
    const char* folder;
    const char* manifests;  // empty: this packaging can use no manifest of its own
    BrowserFamily family;
};
const BrowserCase kBrowsers[] = {
    {"Chromium", ".config/chromium", ".config/chromium/NativeMessagingHosts/",
     BrowserFamily::Chromium},
    {"Google Chrome", ".config/google-chrome", ".config/google-chrome/NativeMessagingHosts/",
     BrowserFamily::Chromium},
    {"Google Chrome Beta", ".config/google-chrome-beta",
     ".config/google-chrome-beta/NativeMessagingHosts/", BrowserFamily::Chromium},
    {"Google Chrome Dev", ".config/google-chrome-unstable",
     ".config/google-chrome-unstable/NativeMessagingHosts/", BrowserFamily::Chromium},
    {"Brave", ".config/BraveSoftware/Brave-Browser",
     ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/", BrowserFamily::Chromium},
    {"Vivaldi", ".config/vivaldi", ".config/vivaldi/NativeMessagingHosts/",
     BrowserFamily::Chromium},
    {"Microsoft Edge", ".config/microsoft-edge", ".config/microsoft-edge/NativeMessagingHosts/",
     BrowserFamily::Chromium},
    {"Microsoft Edge Beta", ".config/microsoft-edge-beta",
     ".config/microsoft-edge-beta/NativeMessagingHosts/", BrowserFamily::Chromium},
    {"Microsoft Edge Dev", ".config/microsoft-edge-dev",
     ".config/microsoft-edge-dev/NativeMessagingHosts/", BrowserFamily::Chromium},
    // Opera on Linux reads Google Chrome's user manifests.
    {"Opera", ".config/opera", ".config/google-chrome/NativeMessagingHosts/",
     BrowserFamily::Chromium},
    {"Firefox", ".mozilla", ".mozilla/native-messaging-hosts/", BrowserFamily::Firefox},
    {"LibreWolf", ".librewolf", ".librewolf/native-messaging-hosts/", BrowserFamily::Firefox},
    {"Waterfox", ".waterfox", ".waterfox/native-messaging-hosts/", BrowserFamily::Firefox},
    // Sandboxed Firefox asks the desktop's portal, which reads the unconfined one's manifests.
    {"Firefox (Snap)", "snap/firefox", ".mozilla/native-messaging-hosts/", BrowserFamily::Firefox},
    {"Firefox (Flatpak)", ".var/app/org.mozilla.firefox", ".mozilla/native-messaging-hosts/",
     BrowserFamily::Firefox},
    {"Chromium (Snap)", "snap/chromium", "", BrowserFamily::Chromium},
    {"Chromium (Flatpak)", ".var/app/org.chromium.Chromium", "", BrowserFamily::Chromium},
};

// Written at every registration whatever the machine holds, as from the first release on.
const std::set<std::string> kAlwaysWritten = {
    ".mozilla/native-messaging-hosts/",
    ".config/chromium/NativeMessagingHosts/",
    ".config/google-chrome/NativeMessagingHosts/",
};

// Every manifest file under the home, relative to it.
std::set<std::string> manifestsUnder(const std::string& home) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == std::string(kNativeHostName) + ".json")
            out.insert(e.path().parent_path().string().substr(home.size()) + "/");
    return out;
}

void registerAll(const std::string& host) {
    for (const ManifestLocation& l : userManifestLocations())
        ASSERT_EQ(installNativeHostManifest(l, host), std::nullopt) << l.directory;
}

TEST(BrowserManifests, ExistingManifestTextsStayByteForByte) {
    EXPECT_EQ(nativeHostManifest(BrowserFamily::Chromium, "/opt/fm/fetchmoor-host"),
              "{\"name\":\"org.fetchmoor.intercept\",\"description\":\"Fetchmoor download "
              "interception\",\"path\":\"/opt/fm/fetchmoor-host\",\"type\":\"stdio\","
              "\"allowed_origins\":[\"chrome-extension://goldempilefldjmocjgccemcocgmlmjb/\"]}\n");
    EXPECT_EQ(nativeHostManifest(BrowserFamily::Firefox, "/opt/fm/fetchmoor-host"),
              "{\"name\":\"org.fetchmoor.intercept\",\"description\":\"Fetchmoor download "
              "interception\",\"path\":\"/opt/fm/fetchmoor-host\",\"type\":\"stdio\","
              "\"allowed_extensions\":[\"{3b9e2f4c-7a1d-4e6b-9c05-8f2a1d7e6b40}\"]}\n");
}

// One browser's folder at a time: registration writes the three manifests of
// old and that browser's own, with the text of its family, and never writes
// into a sandbox that could not use it.
TEST(BrowserManifests, RegistrationWritesTheManifestOfEachBrowserFound) {
    for (const BrowserCase& b : kBrowsers) {
        SCOPED_TRACE(b.name);
        MadeUpHome h;
        h.browserRan(b.folder);
        registerAll("/opt/fm/fetchmoor-host");
        std::set<std::string> expected = kAlwaysWritten;
        if (*b.manifests)
            expected.insert(b.manifests);
        EXPECT_EQ(manifestsUnder(h.home()), expected);
        if (*b.manifests) {
            EXPECT_EQ(slurp(manifestPath(h.path(b.manifests))),
                      nativeHostManifest(b.family, "/opt/fm/fetchmoor-host"));
        }
    }
}

TEST(BrowserManifests, EveryBrowserAtOnceAndAConfigHomeElsewhere) {
    MadeUpHome h;
    const std::string config = h.path("elsewhere/");
    ScopedEnv xdg("XDG_CONFIG_HOME", config);
    for (const BrowserCase& b : kBrowsers) {
        std::string folder = b.folder;
        if (folder.rfind(".config/", 0) == 0)
            folder = "elsewhere/" + folder.substr(8);
        h.browserRan(folder);
    }
    registerAll("/opt/fm/fetchmoor-host");
    std::set<std::string> expected;
    for (const BrowserCase& b : kBrowsers) {
        std::string dir = b.manifests;
        if (dir.rfind(".config/", 0) == 0)
            dir = "elsewhere/" + dir.substr(8);
        if (!dir.empty())
            expected.insert(dir);
    }
    EXPECT_EQ(manifestsUnder(h.home()), expected);
    EXPECT_FALSE(fs::exists(h.path(".config")));  // nothing under the default one
}

// The host is started as the browser starts it and its reply is read with a
// time limit, whatever the program at the path does.
TEST(HostProbe, TellsAnswersFromSilenceAndEndings) {
    MadeUpHome h;
    const std::string script = h.bin() + "host";
    using Outcome = HostProbe::Outcome;

    MadeUpHome::writeProgram(script, "#!/bin/sh\nexit 3\n");
    auto p = probeHost(script, {}, "{}", std::chrono::seconds(30));
    EXPECT_EQ(p.outcome, Outcome::EndedWithoutAnswer);
    EXPECT_EQ(p.detail, "it ended with exit status 3");

    MadeUpHome::writeProgram(script, "#!/bin/sh\nexec sleep 600\n");
    const auto start = std::chrono::steady_clock::now();
    p = probeHost(script, {}, "{}", std::chrono::milliseconds(500));
    EXPECT_EQ(p.outcome, Outcome::NoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

    // A reply cut off half-way, and one too large to be a message.
    MadeUpHome::writeProgram(script, "#!/bin/sh\nprintf '\\012\\000\\000\\000abc'\n");
    EXPECT_EQ(probeHost(script, {}, "{}", std::chrono::seconds(30)).outcome, Outcome::BadReply);
    MadeUpHome::writeProgram(script, "#!/bin/sh\nprintf '\\377\\377\\377\\177'\n");
    EXPECT_EQ(probeHost(script, {}, "{}", std::chrono::seconds(30)).outcome, Outcome::BadReply);

    p = probeHost(h.bin() + "missing", {}, "{}", std::chrono::seconds(30));
    EXPECT_EQ(p.outcome, Outcome::CannotStart);
    EXPECT_NE(p.detail.find("No such file"), std::string::npos) << p.detail;

    // The message arrives framed on the standard input; the arguments as given.
    MadeUpHome::writeProgram(script,
                             "#!/bin/sh\necho \"$@\" > args\nhead -c 6 > got\n"
                             "printf '\\002\\000\\000\\000ok'\n");
    p = probeHost(script, {"one", "two"}, "{}", std::chrono::seconds(30));
    EXPECT_EQ(p.outcome, Outcome::Answered);
    EXPECT_EQ(p.reply, "ok");
    EXPECT_EQ(slurp(h.bin() + "args"), "one two\n");  // run in the host's own directory
    EXPECT_EQ(slurp(h.bin() + "got"), std::string("\x02\0\0\0{}", 6));
}

class Doctor : public ::testing::Test {
  protected:
    const BrowserDiagnosis* find(const std::vector<BrowserDiagnosis>& all,
                                 const std::string& name) {
        for (const auto& d : all)
            if (d.browser == name)
                return &d;
        return nullptr;
    }
};

TEST_F(Doctor, FindsNothingInAnEmptyHome) {
    MadeUpHome h;
    std::ostringstream out;
    EXPECT_EQ(runDoctor(out, h.settings), 1);
    EXPECT_NE(out.str().find("No browser Fetchmoor can work with was found"), std::string::npos);
}

// Every browser of the table, in its own made-up home: without a manifest,
// with the one registration writes (the real host answering that Fetchmoor
// is not running), and with a manifest that points at a host that is gone.
TEST_F(Doctor, EachBrowserMissingCorrectAndPointingAtAMissingHost) {
    for (const BrowserCase& b : kBrowsers) {
        SCOPED_TRACE(b.name);
        MadeUpHome h;
        h.browserRan(b.folder);

        auto all = diagnoseBrowsers(h.settings);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].browser, b.name);
        EXPECT_EQ(all[0].foundBy, "its folder " + h.path(b.folder) + "/");
        EXPECT_FALSE(all[0].setUp);
        const std::string text = joined(all[0].lines);
        if (!*b.manifests) {
            EXPECT_NE(text.find("cannot hand downloads over"), std::string::npos) << text;
            continue;
        }
        const std::string manifest = manifestPath(h.path(b.manifests));
        EXPECT_NE(text.find("No host manifest: " + manifest + " does not exist."),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("What to do: start Fetchmoor once"), std::string::npos) << text;

        registerAll(FETCHMOOR_HOST_PATH);
        all = diagnoseBrowsers(h.settings);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].setUp) << joined(all[0].lines);
        EXPECT_NE(joined(all[0].lines)
                      .find("The host answers, but cannot reach Fetchmoor: Fetchmoor is not "
                            "running."),
                  std::string::npos)
            << joined(all[0].lines);

        registerAll(h.path("gone/fetchmoor-host"));
        all = diagnoseBrowsers(h.settings);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_FALSE(all[0].setUp);
        EXPECT_NE(
            joined(all[0].lines)
                .find("points at " + h.path("gone/fetchmoor-host") + ", which does not exist."),
            std::string::npos)
            << joined(all[0].lines);
    }
}

// A manifest the browser would refuse is said to be wrong, each for its reason.
TEST_F(Doctor, ManifestsTheBrowserWouldRefuse) {
    const std::string host = FETCHMOOR_HOST_PATH;
    const std::string firefoxText = nativeHostManifest(BrowserFamily::Firefox, host);
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* said;
    } cases[] = {
        {"not JSON", "{\"name\":", "is not a valid JSON object"},
        {"a pipe, which would stall the reading", "FIFO", "is not a file"},
        {"other host", replaced(firefoxText, "org.fetchmoor.intercept", "org.other"),
         "does not name the host \"org.fetchmoor.intercept\""},
        {"no stdio", replaced(firefoxText, "stdio", "socket"), "does not give the type"},
        {"relative path", replaced(firefoxText, host, "fetchmoor-host"),
         "does not give the host as an absolute path"},
        {"not a program", replaced(firefoxText, host, "/tmp"),
         "which is not a program you may run"},
        {"another family's list", nativeHostManifest(BrowserFamily::Chromium, host),
         "does not allow the Fetchmoor extension ({3b9e2f4c"},
        {"another add-on", replaced(firefoxText, kFirefoxExtensionId, "other@example.org"),
         "does not allow the Fetchmoor extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeUpHome h;
        h.browserRan(".mozilla");
        h.mkdir(".mozilla/native-messaging-hosts");
        const std::string manifest = manifestPath(h.path(".mozilla/native-messaging-hosts/"));
        if (c.text == "FIFO")
            ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
        else
            std::ofstream(manifest) << c.text;
        const auto all = diagnoseBrowsers(h.settings);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_FALSE(all[0].setUp);
        EXPECT_NE(joined(all[0].lines).find(c.said), std::string::npos) << joined(all[0].lines);
    }
}

// Hosts that are in place but do not behave: the doctor says so, and passes
// the arguments each browser family passes.
TEST_F(Doctor, HostsThatAnswerWrongOrNotAtAll) {
    MadeUpHome h;
    for (const char* folder : {".config/vivaldi", ".librewolf", ".mozilla", ".config/chromium"})
        h.browserRan(folder);
    h.settings.hostTimeout = std::chrono::milliseconds(500);
    const std::string host = h.bin() + "host";
    registerAll(host);

    MadeUpHome::writeProgram(host, "#!/bin/sh\nexec sleep 600\n");
    auto all = diagnoseBrowsers(h.settings);
    ASSERT_NE(find(all, "Vivaldi"), nullptr);
    EXPECT_FALSE(find(all, "Vivaldi")->setUp);
    EXPECT_NE(joined(find(all, "Vivaldi")->lines).find("did not answer within 1 second."),
              std::string::npos)
        << joined(find(all, "Vivaldi")->lines);

    // From here on the hosts do answer: time enough for a loaded machine.
    h.settings.hostTimeout = std::chrono::seconds(30);
    MadeUpHome::writeProgram(host, "#!/bin/sh\nprintf '\\002\\000\\000\\000hi'\n");
    all = diagnoseBrowsers(h.settings);
    EXPECT_FALSE(find(all, "LibreWolf")->setUp);
    EXPECT_NE(joined(find(all, "LibreWolf")->lines).find("not Fetchmoor's reply"),
              std::string::npos);

    // A running program with interception off: set up, with the hint to turn it on.
    const std::string reply = R"({"ok":true,"caption":"FMR - Download Detect Disabled",)"
                              R"("intercepting":false})";
    const std::uint32_t n = static_cast<std::uint32_t>(reply.size());
    std::ofstream(h.bin() + "reply", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(&n), 4) << reply;
    MadeUpHome::writeProgram(host, "#!/bin/sh\necho \"$@\" >> args\nexec cat reply\n");
    all = diagnoseBrowsers(h.settings);
    for (const char* name : {"Vivaldi", "LibreWolf", "Firefox", "Chromium"}) {
        ASSERT_NE(find(all, name), nullptr) << name;
        EXPECT_TRUE(find(all, name)->setUp) << name;
        EXPECT_NE(joined(find(all, name)->lines)
                      .find("Fetchmoor is running and interception "
                            "is off"),
                  std::string::npos);
        EXPECT_NE(joined(find(all, name)->lines).find("\"Intercept Downloads\""),
                  std::string::npos);
    }
    const std::string args = slurp(h.bin() + "args");
    EXPECT_NE(args.find("chrome-extension://goldempilefldjmocjgccemcocgmlmjb/\n"),
              std::string::npos)
        << args;
    EXPECT_NE(args.find(manifestPath(h.path(".librewolf/native-messaging-hosts/")) + " " +
                        kFirefoxExtensionId + "\n"),
              std::string::npos)
        << args;
}

// A browser installed but never started has no folder yet: its command shows
// it, and the hint says what brings its manifest: registration alone for the
// browsers it always serves, the browser's first start for the others.
TEST_F(Doctor, FindsABrowserByItsCommandAndSaysWhatBringsItsManifest) {
    struct Case {
        const char* command;
        const char* browser;
        const char* hint;
    } cases[] = {
        {"brave-browser", "Brave", "start Brave once so that it makes its folder"},
        {"librewolf", "LibreWolf", "start LibreWolf once so that it makes its folder"},
        {"chromium-browser", "Chromium", "What to do: start Fetchmoor once"},
        {"opera", "Opera", "What to do: start Fetchmoor once"},  // Google Chrome's manifest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        MadeUpHome h;
        MadeUpHome::writeProgram(h.bin() + c.command, "");
        const auto all = diagnoseBrowsers(h.settings);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].browser, c.browser);
        EXPECT_EQ(all[0].foundBy, "the command " + h.bin() + c.command);
        EXPECT_NE(joined(all[0].lines).find(c.hint), std::string::npos) << joined(all[0].lines);
    }
}

// The report and the exit status: 0 only when every browser found is set up.
TEST_F(Doctor, ExitStatusFollowsTheBrowsersFound) {
    MadeUpHome h;
    h.browserRan(".mozilla");
    // The manifest folders registration makes for Chromium and Google Chrome
    // alone do not make them browsers found.
    registerAll(FETCHMOOR_HOST_PATH);
    ASSERT_EQ(diagnoseBrowsers(h.settings).size(), 1u);
    std::ostringstream out;
    EXPECT_EQ(runDoctor(out, h.settings), 0) << out.str();
    EXPECT_NE(out.str().find("Firefox (found by its folder " + h.path(".mozilla/") + "): set up"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Every browser found is set up."), std::string::npos);

    h.browserRan("snap/chromium");
    std::ostringstream again;
    EXPECT_EQ(runDoctor(again, h.settings), 1);
    EXPECT_NE(again.str().find("Chromium (Snap) (found by its folder " + h.path("snap/chromium/") +
                               "): NOT set up"),
              std::string::npos)
        << again.str();
    EXPECT_NE(again.str().find("1 of 2 browsers found is not set up."), std::string::npos);
}

// The command itself, as a user runs it, with a home of its own.
TEST_F(Doctor, TheCommandRunsTheCheck) {
    MadeUpHome h;
    h.browserRan(".config/microsoft-edge");
    const std::string cmd = "unset XDG_CONFIG_HOME; HOME='" + h.home() + "' PATH='" + h.bin() +
                            "' '" + FETCHMOOR_SEND_PATH + "' --doctor";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("Microsoft Edge (found by its folder"), std::string::npos) << out;
    EXPECT_NE(out.find("No host manifest"), std::string::npos) << out;
}

}  // namespace
}  // namespace fm
