// The wizard's search over fake installations in the temporary profile.
#include "settings/detection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_profile.h"

namespace fm::detection {
namespace {

namespace fs = std::filesystem;

class DetectionTest : public ::testing::Test {
  protected:
    // A file (made executable) at root-relative `rel`; returns its full path.
    std::string install(const std::string& rel) {
        const fs::path p = fs::path(root()) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::string root() const { return profile_.dir() + "tree/"; }
    std::string dir(const std::string& rel) const { return root() + rel; }

    test::TempProfile profile_;
};

TEST_F(DetectionTest, NothingInstalledFindsNothing) {
    fs::create_directories(dir("usr/bin"));
    install("usr/bin/ls");
    const Result r = detect({root()});
    EXPECT_EQ(r.ieLocation, "");
    EXPECT_EQ(r.nsLocation, "");
    EXPECT_TRUE(r.scannerItems.empty());
}

TEST_F(DetectionTest, BothBrowsersAndScannersInTableOrder) {
    const std::string ff = install("usr/bin/firefox");
    const std::string ch = install("opt/google/chrome/google-chrome");
    const std::string tb = install("dos/TBSCAN.EXE");
    const std::string cs = install("usr/bin/clamscan");
    const Result r = detect({root()});
    EXPECT_EQ(r.nsLocation, ff);
    EXPECT_EQ(r.ieLocation, ch);
    // Items follow the table, not the order the walk met the files.
    ASSERT_EQ(r.scannerItems.size(), 2u);
    EXPECT_EQ(r.scannerItems[0], "ClamAV for Linux - clamscan" + std::string(38, ' ') + cs);
    EXPECT_EQ(r.scannerItems[1], "ThunderByte Anti-Virus - tbscan.exe" + std::string(38, ' ') + tb);
}

TEST_F(DetectionTest, WindowsNamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    const std::string ie = install("wine/Program Files/Internet Explorer/iexplore.exe");
    const std::string ns = install("wine/Netscape/Program/Netscape.exe");
    const std::string nav = install("wine/NAV/navw32.Exe");
    const Result r = detect({root()});
    EXPECT_EQ(r.ieLocation, ie);
    EXPECT_EQ(r.nsLocation, ns);
    ASSERT_EQ(r.scannerItems.size(), 1u);
    EXPECT_EQ(pathOfItem(r.scannerItems[0]), nav);
}

TEST_F(DetectionTest, PreferredNameWinsItsSlotWhateverTheWalkMetFirst) {
    // google-chrome lies where the walk comes first, chromium deeper.
    install("a/google-chrome");
    const std::string chromium = install("z/deep/er/chromium");
    EXPECT_EQ(detect({root()}).ieLocation, chromium);
}

TEST_F(DetectionTest, TwoInstallationsOfOneScannerListTheFirstMetOnly) {
    // Subdirectories go in name order, and a directory's own files come
    // before its subdirectories: a/clamscan, then a/x/clamscan, then b/.
    const std::string first = install("a/clamscan");
    install("a/x/clamscan");
    install("b/clamscan");
    const Result r = detect({root()});
    ASSERT_EQ(r.scannerItems.size(), 1u);
    EXPECT_EQ(pathOfItem(r.scannerItems[0]), first);
}

TEST_F(DetectionTest, EarlierRootWinsOverLaterOne) {
    install("lib/firefox/firefox");
    const std::string launcher = install("bin/firefox");
    EXPECT_EQ(detect({dir("bin"), root()}).nsLocation, launcher);
}

TEST_F(DetectionTest, OnlyExecutableRegularFilesCount) {
    // Met first by the walk, none of these is a program: a shell completion
    // (text, not executable), a link to one, and a directory of the name.
    fs::create_directories(dir("a/completions"));
    std::ofstream(dir("a/completions/firefox")) << "complete -F _firefox firefox\n";
    fs::permissions(dir("a/completions/firefox"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir("a/completions/firefox"), dir("a/completions/chromium"));
    fs::create_directories(dir("a/clamscan"));
    const std::string firefox = install("z/bin/firefox");
    const std::string chromium = install("z/bin/chromium");
    const std::string clamscan = install("z/bin/clamscan");
    const Result r = detect({root()});
    EXPECT_EQ(r.nsLocation, firefox);
    EXPECT_EQ(r.ieLocation, chromium);
    ASSERT_EQ(r.scannerItems.size(), 1u);
    EXPECT_EQ(pathOfItem(r.scannerItems[0]), clamscan);
}

TEST(DetectionRoots, PathDirectoriesComeFirstInTheirOrder) {
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/my/bin::relative:/usr/bin:/my/bin:.:/other/bin", 1);
    const std::vector<std::string> roots = defaultRoots();
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_GE(roots.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(roots.begin(), roots.begin() + 3),
              (std::vector<std::string>{"/my/bin", "/usr/bin", "/other/bin"}));
    // The usual trees follow.
    EXPECT_NE(std::find(roots.begin() + 3, roots.end(), "/usr"), roots.end());
    EXPECT_NE(std::find(roots.begin() + 3, roots.end(), "/opt"), roots.end());
}

TEST_F(DetectionTest, SymlinkLoopsAndLinkedDirectoriesAreNotFollowed) {
    fs::create_directories(dir("loop/a"));
    fs::create_directory_symlink("../..", dir("loop/a/up"));
    fs::create_directory_symlink(dir("loop"), dir("loop/a/self"));
    // A linked directory holding a scanner is not entered...
    install("elsewhere/clamdscan");
    fs::create_directory_symlink(dir("elsewhere"), dir("loop/linked"));
    // ...but a link to a file counts as that file, under the link's name.
    const std::string real = install("real/firefox-bin");
    fs::create_symlink(real, dir("loop/a/firefox"));
    // A dangling link is nothing.
    fs::create_symlink(dir("missing"), dir("loop/clamscan"));

    Progress progress;
    const Result r = detect({dir("loop")}, &progress);
    EXPECT_EQ(r.nsLocation, dir("loop/a/firefox"));
    EXPECT_TRUE(r.scannerItems.empty());
    EXPECT_EQ(progress.directories.load(), 2u);  // loop/ and loop/a/
}

TEST_F(DetectionTest, ADirectoryReachedTwiceIsWalkedOnce) {
    install("usr/bin/clamscan");
    Progress progress;
    // Roots overlapping: usr/bin is walked as a root first and then skipped
    // inside usr/.
    detect({dir("usr/bin"), dir("usr"), dir("usr/bin")}, &progress);
    EXPECT_EQ(progress.directories.load(), 2u);
}

TEST_F(DetectionTest, UnreadableDirectoryIsSkippedAndTheWalkGoesOn) {
    install("locked/clamscan");
    const std::string after = install("open/clamscan");
    ASSERT_EQ(::chmod(dir("locked").c_str(), 0), 0);
    // Root reads any directory, so the refusal is also played by the opener.
    const DirectoryOpener refuseLocked = [this](const std::string& path) -> DIR* {
        if (path == dir("locked/"))
            return nullptr;
        return ::opendir(path.c_str());
    };
    const Result r = detect({root()}, nullptr, ::geteuid() == 0 ? refuseLocked : DirectoryOpener{});
    ASSERT_EQ(r.scannerItems.size(), 1u);
    EXPECT_EQ(pathOfItem(r.scannerItems[0]), after);
    ::chmod(dir("locked").c_str(), 0755);
}

TEST_F(DetectionTest, MissingRootsAndCancelEndTheWalk) {
    install("x/clamscan");
    EXPECT_TRUE(detect({dir("nope"), ""}).scannerItems.empty());
    Progress cancelled;
    cancelled.cancel = true;
    EXPECT_TRUE(detect({root()}, &cancelled).scannerItems.empty());
}

TEST(DetectionItems, BrowserCaptionNamesTheBrowserOfThePath) {
    const struct {
        Browser slot;
        std::string path;
        std::string caption;
    } cases[] = {
        {Browser::Netscape, "", "&Firefox"},
        {Browser::InternetExplorer, "", "C&hromium"},
        {Browser::Netscape, "/usr/bin/firefox-esr", "&Firefox"},
        {Browser::InternetExplorer, "/usr/bin/chromium", "C&hromium"},
        {Browser::InternetExplorer, "/opt/google/chrome/google-chrome-stable", "&Google Chrome"},
        // The Windows programs keep the design's captions.
        {Browser::Netscape, "/wine/Netscape/Netscape.exe", "&Netscape (2.0+)"},
        {Browser::InternetExplorer, "/wine/IE/iexplore.exe", "&Internet Explorer (3.0+)"},
        // Another program chosen with "&Change": its own name, '&' shown.
        {Browser::Netscape, "/opt/lib/librewolf", "librewolf"},
        {Browser::InternetExplorer, "/home/me/bin/B&W", "B&&W"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browserCaption(c.slot, c.path), c.caption) << c.path;
}

TEST(DetectionItems, PathOfItem) {
    const std::string gap(38, ' ');
    const struct {
        std::string item;
        std::string path;
    } cases[] = {
        {"ClamAV for Linux - clamscan" + gap + "/usr/bin/clamscan", "/usr/bin/clamscan"},
        {"X" + gap + "/opt/My Scanner/scan", "/opt/My Scanner/scan"},
        // The Windows form of the original items still cuts at the drive.
        {"McAfee VirusScan for DOS - scan.exe" + gap + "c:\\mcafee\\SCAN.EXE",
         "c:\\mcafee\\SCAN.EXE"},
        // Fixed items have no path: taken whole.
        {kOwnScannerItem, kOwnScannerItem},
        {kNoScannerItem, kNoScannerItem},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathOfItem(c.item), c.path) << c.item;
}

}  // namespace
}  // namespace fm::detection
