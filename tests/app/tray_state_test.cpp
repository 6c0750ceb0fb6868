#include "app/tray_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/profile.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

bool storedDetect() {
    return IniFile(profileFile("dlmain.ini")).readBool("Download", "DownloadDetect", true);
}

TEST(TrayState, LoadSetsCheckMarkAndCaptionFromDownloadDetect) {
    struct Case {
        const char* file;  // contents of dlmain.ini, nullptr for none
        bool checked;
        const char* caption;
    } cases[] = {
        {nullptr, true, "FMR"},
        {"[Download]\nDownloadDetect=1\n", true, "FMR"},
        {"[download]\ndownloaddetect=0\n", false, "FMR - Download Detect Disabled"},
        {"[Download]\nDownloadDetect=\n", true, "FMR"},
        {"[Download]\nDownloadDetect=off\n", true, "FMR"},
    };
    for (const Case& c : cases) {
        test::TempProfile profile;
        if (c.file)
            std::ofstream(profile.path("dlmain.ini")) << c.file;
        TrayState state;
        std::vector<std::string> seen;
        state.onCaptionChanged = [&](const std::string& s) { seen.push_back(s); };
        EXPECT_EQ(state.caption(), "FMR --");
        state.load();
        EXPECT_EQ(state.interceptChecked(), c.checked) << (c.file ? c.file : "no file");
        EXPECT_EQ(state.caption(), c.caption);
        EXPECT_EQ(seen, (std::vector<std::string>{"FMR", c.caption}));
    }
}

TEST(TrayState, ClickInvertsWritesAndSetsCaption) {
    test::TempProfile profile;
    std::ofstream(profile.path("dlmain.ini")) << "[Download]\nDownloadDetect=0\n";
    TrayState state;
    state.load();
    state.interceptClick();
    EXPECT_TRUE(state.interceptChecked());
    EXPECT_TRUE(storedDetect());
    EXPECT_EQ(state.caption(), "FMR");
    state.interceptClick();
    EXPECT_FALSE(state.interceptChecked());
    EXPECT_FALSE(storedDetect());
    EXPECT_EQ(state.caption(), "FMR - Download Detect Disabled");
}

// Another window turns detection off while the item is checked: the caption
// follows at once, the check mark does not, and the next click inverts the old
// check mark, so it writes false again.
TEST(TrayState, SwitchedOffElsewhereThenOneClickWritesFalseAndUnchecks) {
    test::TempProfile profile;
    TrayState state;
    state.load();
    ASSERT_TRUE(state.interceptChecked());

    IniFile(profileFile("dlmain.ini")).writeBool("Download", "DownloadDetect", false);
    state.setDetectionCaption(false);
    EXPECT_EQ(state.caption(), "FMR - Download Detect Disabled");
    EXPECT_TRUE(state.interceptChecked());

    state.interceptClick();
    EXPECT_FALSE(state.interceptChecked());
    EXPECT_FALSE(storedDetect());
    EXPECT_EQ(state.caption(), "FMR - Download Detect Disabled");
}

TEST(TrayState, RefusedWriteLeavesCaptionAndReportsThePath) {
    test::TempProfile profile;
    TrayState state;
    state.load();
    // A directory where the settings file should be: every write is refused.
    std::filesystem::create_directory(profile.path("dlmain.ini"));
    try {
        state.interceptClick();
        FAIL() << "the write was not refused";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + profile.path("dlmain.ini"));
    }
    EXPECT_FALSE(state.interceptChecked());  // step 1 had happened
    EXPECT_EQ(state.caption(), "FMR");       // step 3 had not
}

}  // namespace
}  // namespace fm
