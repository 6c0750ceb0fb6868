// The program as `cmake --install` leaves it: every file in its place, the
// desktop entry and the AppStream metadata valid, and the installed program
// finding its component, host, help and extension from where it was put.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings/autostart.h"
#include "core/install_layout.h"
#include "support/child_process.h"

namespace fs = std::filesystem;
using fm::test::ChildProcess;
using fm::test::findProgram;
using fm::test::runToEnd;
using fm::test::waitUntil;

namespace {

constexpr const char* kPrefix = "/usr/local";
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string rather
// than an error, so a `find` on the result simply fails, and a polling loop keeps waiting until
// the file appears.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string makeTempDir(const std::string& tag) {
    // `mkdtemp` rewrites the trailing XXXXXX in place, so it needs the writable buffer of a
    // non-const string. The returned directory has no trailing slash.
    std::string pattern = (fs::temp_directory_path() / ("fetchmoor-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The value of `key=` in a desktop entry's text; empty when absent.
std::string entryValue(const std::string& text, const std::string& key) {
    // Matching the prefix with `rfind(..., 0) == 0` means the key must start the line and be
    // followed directly by "=". So key "Icon" does not match a line "IconTheme=x". Only the first
    // matching line counts. For "Exec=fetchmoor" and key "Exec", the result is "fetchmoor".
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// Width and height from a PNG file's header; {0, 0} when it is not a PNG.
std::pair<int, int> pngSize(const std::string& path) {
    const std::string bytes = readFile(path);
    // Twenty-four bytes cover the 8-byte signature, the 4-byte chunk length, the chunk type at
    // offset 12, and the width and height at offsets 16 and 20.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    // Builds a big-endian 32-bit value. The unsigned char cast keeps bytes of 0x80 and above from
    // sign-extending. For example, bytes 00 00 01 00 give 256.
    auto be32 = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // `stat` follows symlinks. Only a regular file passes, so a directory fails even with its
    // execute bit set, and only the owner's execute bit is checked.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// One DESTDIR install for the whole run, removed at the end.
class Installed : public ::testing::Test {
  protected:
    // Runs once before the first Installed test. It installs into a fresh DESTDIR with a bare PATH
    // and a three-minute limit. A failed install is only recorded here, so that every test later
    // fails in SetUp with the full install output attached.
    static void SetUpTestSuite() {
        destdir_ = new std::string(makeTempDir("destdir"));
        const fm::test::RunResult r =
            runToEnd({CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", kPrefix},
                     {"DESTDIR=" + *destdir_, "PATH=/usr/bin:/bin"}, std::chrono::minutes(3));
        installLog_ = new std::string(r.output);
        installed_ = r.exitCode == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // Removing with an error_code keeps a failed cleanup from throwing out of the suite
        // teardown.
        fs::remove_all(*destdir_, ec);
        delete destdir_;
        delete installLog_;
    }
    // An ASSERT in SetUp stops the test body, so no test inspects a half-installed tree.
    void SetUp() override { ASSERT_TRUE(installed_) << *installLog_; }

    // <destdir>/usr/local/<relative>
    static std::string prefixed(const std::string& relative) {
        // The join relies on destdir having no trailing slash and kPrefix starting with one.
        return *destdir_ + kPrefix + "/" + relative;
    }
    // bin, libexec and data end in "/", so callers append file names directly. share adds its own
    // separator before `rest`.
    static std::string bin() { return prefixed(std::string(INSTALL_BINDIR) + "/"); }
    static std::string libexec() {
        return prefixed(std::string(FETCHMOOR_INSTALL_LIBEXECDIR) + "/");
    }
    static std::string data() { return prefixed(std::string(FETCHMOOR_INSTALL_DATADIR) + "/"); }
    static std::string share(const std::string& rest) {
        return prefixed(std::string(INSTALL_DATADIR) + "/" + rest);
    }
    static std::string desktopEntry() {
        return share(std::string("applications/") + fm::kDesktopEntryId + ".desktop");
    }
    static std::string metainfo() {
        return share(std::string("metainfo/") + fm::kDesktopEntryId + ".metainfo.xml");
    }

    // These statics are set once by SetUpTestSuite and read by every test. destdir_ and
    // installLog_ are freed only in TearDownTestSuite.
    static inline std::string* destdir_ = nullptr;
    static inline std::string* installLog_ = nullptr;
    static inline bool installed_ = false;
};

TEST_F(Installed, EveryFileIsInItsPlace) {
    // The two user-facing programs belong in the bin directory and the host in libexec. All three
    // must be executable regular files.
    for (const std::string& program :
         {bin() + "fetchmoor", bin() + "fetchmoor-send", libexec() + "fetchmoor-host"})
        EXPECT_TRUE(isExecutableFile(program)) << program;
    for (const std::string& file : {data() + "help/fmr.html", data() + "extension/manifest.json",
                                    data() + "extension/background.js", desktopEntry(), metainfo(),
                                    share("icons/hicolor/scalable/apps/fetchmoor.svg")})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The theme icons are real pictures of the size their folder names.
    for (int size : kIconSizes) {
        const std::string png = share("icons/hicolor/" + std::to_string(size) + "x" +
                                      std::to_string(size) + "/apps/fetchmoor.png");
        // pngSize gives {0, 0} for a missing or non-PNG file, so a missing icon shows as a size
        // mismatch naming its path. For size 48 the file is icons/hicolor/48x48/apps/fetchmoor.png
        // and must report 48 by 48.
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png;
    }
    // The SVG is checked only for containing an "<svg" tag, not for being well formed.
    EXPECT_NE(readFile(share("icons/hicolor/scalable/apps/fetchmoor.svg")).find("<svg"),
              std::string::npos);
    // Nothing of the build tree goes along: no tests, no build-tree copies.
    EXPECT_FALSE(fs::exists(bin() + "help"));
    EXPECT_FALSE(fs::exists(bin() + "extension"));
    EXPECT_FALSE(fs::exists(bin() + "install_test"));
}

TEST_F(Installed, DesktopEntryAndMetadataPassTheirValidators) {
    const std::string desktopValidate = findProgram("desktop-file-validate");
    const std::string appstream = findProgram("appstreamcli");
    // findProgram returns empty for a tool it cannot find. Both validators are needed, so either
    // one missing skips the test.
    if (desktopValidate.empty() || appstream.empty())
        GTEST_SKIP() << "desktop-file-utils or appstream is not installed";
    const auto entry = runToEnd({desktopValidate, desktopEntry()}, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(entry.exitCode, 0) << entry.output;
    // Hints are fine; warnings and errors are not.
    EXPECT_EQ(entry.output.find("error"), std::string::npos) << entry.output;
    EXPECT_EQ(entry.output.find("warning"), std::string::npos) << entry.output;
    // "--no-net" keeps validation offline. HOME points into the temporary tree, so anything the
    // validator writes under HOME is removed with it.
    const auto meta = runToEnd({appstream, "validate", "--no-net", "--no-color", metainfo()},
                               {"PATH=/usr/bin:/bin", "HOME=" + *destdir_});
    EXPECT_EQ(meta.exitCode, 0) << meta.output;
}

TEST_F(Installed, EntryMetadataAndAutostartAgreeOnNamesAndIcon) {
    const std::string entry = readFile(desktopEntry());
    // Compared exactly, trailing semicolon included.
    EXPECT_EQ(entryValue(entry, "Categories"), "Network;FileTransfer;");
    // The Exec value is appended to the bin directory, so this passes only when Exec is a bare
    // file name with no path or arguments.
    EXPECT_TRUE(isExecutableFile(bin() + entryValue(entry, "Exec")));
    // The autostart entry the program writes names the same theme icon.
    const std::string icon = entryValue(fm::autostart::entryText("/usr/bin/fetchmoor"), "Icon");
    EXPECT_EQ(entryValue(entry, "Icon"), icon);
    // The Icon value is used as a file stem, so it must name both the scalable SVG and the 48x48
    // PNG that were installed.
    EXPECT_TRUE(fs::is_regular_file(share("icons/hicolor/scalable/apps/" + icon + ".svg")));
    EXPECT_TRUE(fs::is_regular_file(share("icons/hicolor/48x48/apps/" + icon + ".png")));
    const std::string meta = readFile(metainfo());
    const std::string id = fm::kDesktopEntryId;
    // Exact text matches, so the metainfo must spell these elements with this very quoting and no
    // inner whitespace.
    EXPECT_NE(meta.find("<id>" + id + "</id>"), std::string::npos);
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"),
              std::string::npos);
}

TEST_F(Installed, LayoutFindsTheInstalledFilesFromTheInstalledExecutable) {
    const std::string componentDir = fm::layout::componentDirectory(bin());
    // The expected paths are canonical, so the layout must hand back resolved paths. Directories
    // end in "/", while the help document path does not.
    EXPECT_EQ(componentDir, fs::canonical(libexec()).string() + "/");
    EXPECT_TRUE(isExecutableFile(componentDir + "fetchmoor-host"));
    EXPECT_EQ(fm::layout::helpDocument(bin()), fs::canonical(data() + "help/fmr.html").string());
    EXPECT_EQ(fm::layout::extensionDirectory(bin()),
              fs::canonical(data() + "extension").string() + "/");
}

// The installed program, started with a fresh home: the component it finds
// writes host manifests that name the installed host, and the installed
// sender reaches it over its tray channel.
TEST_F(Installed, InstalledProgramRegistersTheInstalledHostAndAnswersTheSender) {
    // Each run gets its own scratch tree holding the home, the profile and the runtime directory.
    const std::string scratch = makeTempDir("installed-run");
    const std::string home = scratch + "/home", runtime = scratch + "/run";
    fs::create_directories(home);
    fs::create_directories(scratch + "/profile");
    // The runtime directory is created with mode 0700, the permissions XDG_RUNTIME_DIR is expected
    // to have. A failure stops the test before anything is started.
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // Every location the program writes to points into the scratch tree. The offscreen Qt platform
    // lets the program start without a display.
    const std::vector<std::string> env = {
        "FETCHMOOR_HOME=" + scratch + "/profile/",
        "HOME=" + home,
        "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "QT_QPA_PLATFORM=offscreen",
        "QT_LOGGING_RULES=qt.qpa.*=false",
        "LC_ALL=C",
        "PATH=/usr/bin:/bin",
    };
    // The program keeps running in the background, with its output going to a log file that the
    // failure messages print.
    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{bin() + "fetchmoor"},
                                                  env, scratch + "/fetchmoor.log");
    // Manifests are compared against the canonical host path, written as "path":"<host>" with no
    // space after the colon.
    const std::string host = fs::canonical(libexec() + "fetchmoor-host").string();
    const std::vector<std::string> manifests = {
        home + "/.mozilla/native-messaging-hosts/org.fetchmoor.intercept.json",
        home + "/.config/chromium/NativeMessagingHosts/org.fetchmoor.intercept.json",
    };
    for (const std::string& manifest : manifests) {
        // Polls for up to a minute. Until the manifest exists, readFile returns empty and the
        // condition stays false.
        EXPECT_TRUE(waitUntil(
            [&] {
                return readFile(manifest).find("\"path\":\"" + host + "\"") != std::string::npos;
            },
            std::chrono::seconds(60)))
            << manifest << ":\n"
            << readFile(manifest) << "\nprogram:\n"
            << program->log();
    }
    const std::string socket = runtime + "/fetchmoor/tray";
    // Sending before the socket exists would get no answer, so the test stops here if it never
    // appears.
    ASSERT_TRUE(waitUntil([&] { return fs::is_socket(socket); }, std::chrono::seconds(60)))
        << program->log();
    // The same environment gives the sender the same XDG_RUNTIME_DIR, so it finds the socket the
    // program created.
    const auto status = runToEnd({bin() + "fetchmoor-send", "--status"}, env);
    // 0 or 1 is the program's answer (on or off); 2 would be no answer.
    EXPECT_TRUE(status.exitCode == 0 || status.exitCode == 1) << status.output;
    EXPECT_NE(status.output.find("Interception is"), std::string::npos) << status.output;
    // Stopping the program before removing the scratch tree means nothing is still writing into it
    // during removal.
    program->stop();
    program.reset();
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

// Where the program looks, in fake trees: a copy beside the executable wins,
// the installed directories come next, and nothing found is said plainly.
TEST(Layout, BesideTheExecutableComesBeforeTheInstalledDirectories) {
    struct Case {
        const char* name;
        bool beside, installed;
    };
    // The four cases cover every combination of a copy beside the executable and an installed
    // copy.
    const Case cases[] = {
        {"beside only", true, false},
        {"installed only", false, true},
        {"both", true, true},
        {"neither", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root is canonicalised so that a symlinked temporary directory cannot make the
        // expected strings differ from the resolved ones.
        const std::string root = fs::canonical(makeTempDir("layout")).string();
        const std::string exeDir = root + "/bin/";
        fs::create_directories(exeDir);
        // The installed subdirectories are joined onto the executable's directory. The expected
        // values further down pass through canonical, which resolves any relative steps in them.
        const std::string libexec = root + "/bin/" + fm::layout::installedComponentSubdirectory();
        const std::string data = root + "/bin/" + fm::layout::installedDataSubdirectory();
        // Creates any missing parents and a one-byte file.
        auto touch = [](const std::string& path) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "x";
        };
        if (c.beside) {
            touch(exeDir + fm::kComponentFileName);
            touch(exeDir + "help/fmr.html");
            touch(exeDir + "extension/manifest.json");
        }
        if (c.installed) {
            touch(libexec + fm::kComponentFileName);
            touch(data + "help/fmr.html");
            touch(data + "extension/manifest.json");
        }
        // These are computed only when the installed copies exist, because fs::canonical throws on
        // a missing path.
        const std::string installedLibexec =
            c.installed ? fs::canonical(libexec).string() + "/" : "";
        const std::string installedData = c.installed ? fs::canonical(data).string() + "/" : "";
        const std::string component = fm::layout::componentDirectory(exeDir);
        const std::string help = fm::layout::helpDocument(exeDir);
        const std::string extension = fm::layout::extensionDirectory(exeDir);
        if (c.beside) {
            // A copy beside the executable is returned under exeDir exactly as it was passed in.
            EXPECT_EQ(component, exeDir);
            EXPECT_EQ(help, exeDir + "help/fmr.html");
            EXPECT_EQ(extension, exeDir + "extension/");
        } else if (c.installed) {
            EXPECT_EQ(component, installedLibexec);
            EXPECT_EQ(help, installedData + "help/fmr.html");
            EXPECT_EQ(extension, installedData + "extension/");
        } else {
            // The missing component is then reported as missing beside the executable.
            EXPECT_EQ(component, exeDir);
            // With nothing found, the help and extension paths are empty strings.
            EXPECT_EQ(help, "");
            EXPECT_EQ(extension, "");
        }
        std::error_code ec;
        // Each case has its own temporary root, removed before the next case runs.
        fs::remove_all(root, ec);
    }
}

// The Debian package built from this build directory.
TEST(DebianPackage, HoldsTheInstalledFilesAndDependsOnWhatTheProgramNeeds) {
    if (findProgram("dpkg-shlibdeps").empty() || findProgram("dpkg-deb").empty())
        GTEST_SKIP() << "dpkg-dev is not installed";
    const std::string out = makeTempDir("package");
    // CPack reads the build directory's configuration and writes into the temporary directory,
    // with HOME also pointing there and an eight-minute limit.
    const auto cpack =
        runToEnd({CPACK_COMMAND_PATH, "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                  "-G", "DEB", "-B", out},
                 {"PATH=/usr/bin:/bin", "HOME=" + out}, std::chrono::minutes(8));
    ASSERT_EQ(cpack.exitCode, 0) << cpack.output;
    std::string deb;
    // If several .deb files are produced, whichever the directory iteration yields last is used.
    for (const auto& e : fs::directory_iterator(out)) {
        if (e.path().extension() == ".deb")
            deb = e.path().string();
    }
    ASSERT_FALSE(deb.empty()) << cpack.output;
    EXPECT_EQ(fs::path(deb).filename().string().rfind("fetchmoor_", 0), 0u) << deb;

    // `dpkg-deb -f` prints one control field. Trailing newlines and spaces are trimmed so the
    // value can be compared exactly.
    auto field = [&](const std::string& name) {
        const auto r = runToEnd({"/usr/bin/dpkg-deb", "-f", deb, name}, {"PATH=/usr/bin:/bin"});
        std::string v = r.output;
        while (!v.empty() && (v.back() == '\n' || v.back() == ' '))
            v.pop_back();
        return v;
    };
    EXPECT_EQ(field("Package"), "fetchmoor");
    EXPECT_EQ(field("Section"), "net");
    EXPECT_NE(field("Maintainer").find("Fetchmoor developers"), std::string::npos);
    const std::string depends = field("Depends");
    // From the libraries the programs link (dpkg-shlibdeps), and what they start.
    for (const char* needed :
         {"libqt6widgets6", "libqt6network6", "libqt6printsupport6", "libqt6dbus6", "libcurl4",
          "libxcb1", "libsecret-1-0", "libc6", "xdg-utils", "ca-certificates"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;

    const auto listing = runToEnd({"/usr/bin/dpkg-deb", "-c", deb}, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    const std::string id = fm::kDesktopEntryId;
    // The package installs under /usr, unlike the /usr/local prefix used by the Installed tests.
    const std::vector<std::string> paths = {
        "./usr/" INSTALL_BINDIR "/fetchmoor",
        "./usr/" INSTALL_BINDIR "/fetchmoor-send",
        "./usr/" FETCHMOOR_INSTALL_LIBEXECDIR "/fetchmoor-host",
        "./usr/" FETCHMOOR_INSTALL_LIBEXECDIR "/FMRAuto.dll",
        "./usr/" FETCHMOOR_INSTALL_DATADIR "/help/fmr.html",
        "./usr/" FETCHMOOR_INSTALL_DATADIR "/extension/manifest.json",
        "./usr/" INSTALL_DATADIR "/applications/" + id + ".desktop",
        "./usr/" INSTALL_DATADIR "/metainfo/" + id + ".metainfo.xml",
        "./usr/" INSTALL_DATADIR "/icons/hicolor/scalable/apps/fetchmoor.svg",
        "./usr/" INSTALL_DATADIR "/icons/hicolor/256x256/apps/fetchmoor.png",
    };
    // Each path must end a line of the listing and be preceded by a space. So ".../fetchmoor" is
    // not satisfied by the line for ".../fetchmoor-send".
    for (const std::string& path : paths)
        EXPECT_NE(listing.output.find(" " + path + "\n"), std::string::npos) << path;
    std::error_code ec;
    fs::remove_all(out, ec);
}

}  // namespace
