// What the Configuration Wizard writes on Finish.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/dlmain.h"
#include "settings/preferences_wizard.h"
#include "support/temp_profile.h"

namespace fm::wizard {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WizardFinish, NothingFoundNothingChosenWritesOnlyTheChoices) {
    test::TempProfile profile;
    Choices c;
    c.scannerIndex = kOwnScannerIndex;  // no scanner found: item 1 selected
    c.path = "I wish to specify my own scanner.";
    c.autoScanEnabled = true;
    c.autoStart = false;
    c.speed.modemIndex = 1;
    std::vector<bool> startup;
    finish(c, [&](bool on) { startup.push_back(on); });
    EXPECT_EQ(startup, std::vector<bool>{false});
    EXPECT_EQ(readFile(profile.path("dlmain.ini")),
              "[General]\nDetectIE=0\nDetectNS=0\nAutoStart=0\n"
              "[VirusScanner]\nScanWhenDone=0\n"
              "[Download]\nOpenwhen=0\nSpeed=28800\n");
}

TEST(WizardFinish, BothBrowsersFoundLeaveNetscapeOnTheLaunchButton) {
    test::TempProfile profile;
    Choices c;
    c.ieLocation = "/usr/bin/chromium";
    c.nsLocation = "/usr/bin/firefox";
    c.ieChecked = true;
    c.nsChecked = true;
    c.speed = {SpeedChoice::Kind::Broadband, 1, 2, "", SpeedUnit::Kbps};
    finish(c, {});
    const IniFile ini = dlmain::file();
    EXPECT_EQ(ini.readString("Main", "IEPath", ""), "/usr/bin/chromium");
    EXPECT_EQ(ini.readString("Main", "NSPath", ""), "/usr/bin/firefox");
    EXPECT_EQ(dlmain::browserCL(), "/usr/bin/firefox");
    EXPECT_TRUE(dlmain::toolButtonShown(dlmain::ToolButton::Browser));
    EXPECT_TRUE(ini.readBool("General", "DetectIE", false));
    EXPECT_TRUE(ini.readBool("General", "DetectNS", false));
    EXPECT_FALSE(dlmain::toolButtonShown(dlmain::ToolButton::Virus));
    EXPECT_EQ(dlmain::speed(), 384000);
}

TEST(WizardFinish, ScannerChoices) {
    const struct {
        int index;
        const char* scanLine;
        bool enabled, checked;
        const char* written;  // nullptr: no scanner keys
        bool scanWhenDone;
    } cases[] = {
        {kNoScannerIndex, "", false, true, nullptr, false},
        {kOwnScannerIndex, "", true, true, nullptr, true},
        {kOwnScannerIndex, "/home/u/bin/myscan", true, true, "/home/u/bin/myscan", true},
        {2, "/ignored", true, false, "/usr/bin/clamscan", false},
    };
    for (const auto& k : cases) {
        test::TempProfile profile;
        Choices c;
        c.scannerIndex = k.index;
        c.scanLine = k.scanLine;
        c.path = "/usr/bin/clamscan";
        c.parameters = "--infected";
        c.autoScanEnabled = k.enabled;
        c.autoScanChecked = k.checked;
        c.openWhen = 1;
        finish(c, {});
        SCOPED_TRACE(k.index);
        const IniFile ini = dlmain::file();
        if (k.written) {
            EXPECT_EQ(dlmain::commandLine(), k.written);
            EXPECT_EQ(dlmain::virusCL(), k.written);
            EXPECT_EQ(dlmain::parameters(), "--infected");
            EXPECT_TRUE(dlmain::toolButtonShown(dlmain::ToolButton::Virus));
        } else {
            EXPECT_FALSE(ini.hasKey("VirusScanner", "CommandLine"));
            EXPECT_FALSE(ini.hasKey("VirusScanner", "Parameters"));
            EXPECT_FALSE(ini.hasKey("ToolBar", "VirusCL"));
            EXPECT_FALSE(ini.hasKey("ToolBar", "Virus"));
        }
        EXPECT_EQ(dlmain::scanWhenDone(), k.scanWhenDone);
        EXPECT_EQ(dlmain::openWhen(), 1);  // "Openwhen" is "OpenWhen"
        EXPECT_TRUE(dlmain::autoStart());
    }
}

}  // namespace
}  // namespace fm::wizard
