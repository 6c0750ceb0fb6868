#include "core/dlmain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/profile.h"
#include "support/temp_profile.h"

namespace fm::dlmain {
namespace {

using ::testing::ElementsAre;

enum class Type { Text, Int, Bool };

std::string shown(bool b) {
    return b ? "true" : "false";
}
std::string shown(std::int64_t v) {
    return std::to_string(v);
}
std::string shown(const std::string& s) {
    return "\"" + s + "\"";
}
std::string shown(CompletionNotice n) {
    return "notice " + std::to_string(static_cast<int>(n));
}

// One reader of one key, its default, and a stored value it must return.
struct Reader {
    const char* name;
    const char* section;
    const char* key;
    Type type;
    std::function<std::string()> read;
    std::string absent;  // what it returns when the key is absent
    const char* stored;  // a stored value differing from the default
    std::string storedReads;
};

#define READ(f) [] { return shown(f()); }
#define TOOL(b) [] { return shown(toolButtonShown(ToolButton::b)); }

// clang-format off
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"firstRun", "Main", "FirstRun", Type::Bool, READ(firstRun), "true", "0", "false"},
        {"viewStyle", "Main", "ViewStyle", Type::Int, READ(viewStyle), "3", "1", "1"},
        {"toolAlign", "Main", "ToolAlign", Type::Int, READ(toolAlign), "3", "4", "4"},
        {"showToolLabels", "Main", "ShowToolLabels", Type::Bool, READ(showToolLabels), "true", "0", "false"},
        {"numIcons", "Main", "NumIcons", Type::Int, READ(numIcons), "62", "10", "10"},
        {"iconFile", "Main", "IconFile", Type::Text, READ(iconFile), "\"icons.dll\"", "set.icons", "\"set.icons\""},
        {"scannerPath", "Main", "ScannerPath", Type::Text, READ(scannerPath), "\"\"", "/bin/scan", "\"/bin/scan\""},
        {"browserPath", "Main", "BrowserPath", Type::Text, READ(browserPath), "\"\"", "/bin/web", "\"/bin/web\""},
        {"autoStart", "General", "AutoStart", Type::Bool, READ(autoStart), "true", "0", "false"},
        {"downloadDetect", "Download", "DownloadDetect", Type::Bool, READ(downloadDetect), "true", "0", "false"},
        {"defaultSection", "Download", "DefaultSection", Type::Int, READ(defaultSection), "0", "2", "2"},
        {"defaultSectionForDeletion", "Download", "DefaultSection", Type::Int, READ(defaultSectionForDeletion), "-1", "2", "2"},
        {"defaultCat", "Download", "DefaultCat", Type::Int, READ(defaultCat), "0", "3", "3"},
        {"defaultCatForDeletion", "Download", "DefaultCat", Type::Int, READ(defaultCatForDeletion), "-1", "3", "3"},
        {"openWhen", "Download", "Openwhen", Type::Int, READ(openWhen), "0", "1", "1"},
        {"autoMin", "Download", "AutoMin", Type::Bool, READ(autoMin), "true", "0", "false"},
        {"speed", "Download", "Speed", Type::Int, READ(speed), "28800", "56600", "56600"},
        {"speedForStartupCheck", "Download", "Speed", Type::Int, READ(speedForStartupCheck), "0", "56600", "56600"},
        {"showDetails", "Download", "ShowDetails", Type::Bool, READ(showDetails), "true", "0", "false"},
        {"autoMinimize", "Download", "AutoMinimize", Type::Bool, READ(autoMinimize), "false", "1", "true"},
        {"autoClose", "Download", "AutoClose", Type::Bool, READ(autoClose), "false", "1", "true"},
        {"autoPaste", "Download", "AutoPaste", Type::Bool, READ(autoPaste), "false", "1", "true"},
        {"promptDone", "Download", "PromptDone", Type::Bool, READ(promptDone), "true", "0", "false"},
        {"deleteType", "Management", "DeleteType", Type::Int, READ(deleteType), "0", "1", "1"},
        {"confirmDelete", "Management", "ConfirmDelete", Type::Bool, READ(confirmDelete), "true", "0", "false"},
        {"confirmCatDelete", "Management", "ConfirmCatDelete", Type::Bool, READ(confirmCatDelete), "true", "0", "false"},
        {"promptIfNotOpened", "Management", "PromptIfNotOpened", Type::Bool, READ(promptIfNotOpened), "true", "0", "false"},
        {"promptDaysText", "Management", "PromptDays", Type::Text, READ(promptDaysText), "\"10\"", "07", "\"07\""},
        {"promptDays", "Management", "PromptDays", Type::Int, READ(promptDays), "10", "07", "7"},
        {"autoDelete", "Management", "AutoDelete", Type::Bool, READ(autoDelete), "false", "1", "true"},
        {"deleteDaysText", "Management", "DeleteDays", Type::Text, READ(deleteDaysText), "\"30\"", "5", "\"5\""},
        {"showMenu", "Management", "Showmenu", Type::Bool, READ(showMenu), "false", "1", "true"},
        {"commandLine", "VirusScanner", "CommandLine", Type::Text, READ(commandLine), "\"\"", "/bin/av", "\"/bin/av\""},
        {"parameters", "VirusScanner", "Parameters", Type::Text, READ(parameters), "\"\"", "-r", "\"-r\""},
        {"scanWhenDone", "VirusScanner", "ScanWhenDone", Type::Bool, READ(scanWhenDone), "false", "1", "true"},
        {"New", "ToolBar", "New", Type::Bool, TOOL(New), "true", "0", "false"},
        {"Delete", "Toolbar", "Delete", Type::Bool, TOOL(Delete), "true", "0", "false"},
        {"Props", "ToolBar", "Props", Type::Bool, TOOL(Props), "true", "0", "false"},
        {"Options", "ToolBar", "Options", Type::Bool, TOOL(Options), "true", "0", "false"},
        {"Report", "ToolBar", "Report", Type::Bool, TOOL(Report), "true", "0", "false"},
        {"Style", "ToolBar", "Style", Type::Bool, TOOL(Style), "true", "0", "false"},
        {"Help", "ToolBar", "Help", Type::Bool, TOOL(Help), "true", "0", "false"},
        {"Browser", "Toolbar", "Browser", Type::Bool, TOOL(Browser), "false", "1", "true"},
        {"Virus", "ToolBar", "Virus", Type::Bool, TOOL(Virus), "false", "1", "true"},
        {"browserCL", "ToolBar", "BrowserCL", Type::Text, READ(browserCL), "\"\"", "/bin/web", "\"/bin/web\""},
        {"virusCL", "Toolbar", "VirusCL", Type::Text, READ(virusCL), "\"\"", "/bin/av", "\"/bin/av\""},
        {"simultaneousDownloads", "Downloads", "Simultaneous", Type::Int, READ(simultaneousDownloads), "3", "7", "7"},
        {"globalSpeedLimit", "Downloads", "SpeedLimit", Type::Int, READ(globalSpeedLimit), "0", "250", "250"},
        {"connectionsPerDownload", "Downloads", "Connections", Type::Int, READ(connectionsPerDownload), "4", "9", "9"},
        {"resumeUnfinishedAtStart", "Downloads", "ResumeAtStart", Type::Bool, READ(resumeUnfinishedAtStart), "true", "0", "false"},
        {"completionNotice", "Downloads", "CompletionNotice", Type::Int, READ(completionNotice), "notice 0", "2", "notice 2"},
        {"notifyFailures", "Downloads", "NotifyFailures", Type::Bool, READ(notifyFailures), "true", "0", "false"},
    };
    return all;
}
// clang-format on

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A settings file holding each reader's key once per section; values[i]
// belongs to readers()[i]. Section headers are written in capitals.
std::string settingsFile(const std::function<std::string(const Reader&)>& value) {
    std::vector<std::pair<std::string, std::string>> sections;  // upper-case name, lines
    for (const Reader& r : readers()) {
        std::string upper = r.section;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const auto& s) { return s.first == upper; });
        if (it == sections.end())
            it = sections.insert(sections.end(), {upper, ""});
        it->second += std::string(r.key) + "=" + value(r) + "\n";
    }
    std::string out;
    for (const auto& [name, lines] : sections)
        out += "[" + name + "]\n" + lines;
    return out;
}

class DlMainTest : public ::testing::Test {
  protected:
    test::TempProfile profile;
};

TEST_F(DlMainTest, EveryReaderHasItsDefaultWhenTheFileIsAbsent) {
    for (const Reader& r : readers()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.read(), r.absent);
    }
    EXPECT_EQ(firstRunRoot(), profile.dir());
    EXPECT_EQ(managementDefaultRoot(), profile.dir());
}

TEST_F(DlMainTest, EmptyValueIsEmptyTextButTheDefaultNumber) {
    writeFile(profile.path("dlmain.ini"), settingsFile([](const Reader&) { return ""; }));
    for (const Reader& r : readers()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.read(), r.type == Type::Text ? "\"\"" : r.absent);
    }
}

TEST_F(DlMainTest, EveryReaderReturnsTheStoredValue) {
    // Sections are in capitals, some keys are spelled as the other windows
    // spell them ("Openwhen", "Showmenu"), and the file is named in another
    // case: all must still be found.
    writeFile(profile.path("DLMain.ini"),
              settingsFile([](const Reader& r) { return std::string(r.stored); }));
    for (const Reader& r : readers()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.read(), r.storedReads);
    }
}

TEST_F(DlMainTest, ReadersThatDifferSeeTheSameKeyDifferently) {
    writeFile(profile.path("dlmain.ini"),
              "[Main]\nScannerPath=/opt/av/scan\nBrowserPath=/usr/bin/web\n"
              "[VirusScanner]\nCommandLine=\n");
    // Present but empty: scanning is off, and the Options dialog shows it empty too.
    EXPECT_EQ(commandLine(), "");
    EXPECT_EQ(commandLineForOptions(), "");
    // Absent: only the Options dialog falls back on the Main paths.
    EXPECT_EQ(virusCL(), "");
    EXPECT_EQ(virusCLForOptions(), "/opt/av/scan");
    EXPECT_EQ(browserCL(), "");
    EXPECT_EQ(browserCLForOptions(), "/usr/bin/web");

    writeFile(profile.path("dlmain.ini"), "[Main]\nScannerPath=/opt/av/scan\n");
    EXPECT_EQ(commandLine(), "");
    EXPECT_EQ(commandLineForOptions(), "/opt/av/scan");

    writeFile(profile.path("dlmain.ini"), "[Management]\nPromptDays=x9\nDeleteDays=ab\n");
    EXPECT_EQ(promptDaysText(), "x9");  // handed on unchanged
    EXPECT_EQ(promptDays(), 10);        // not an integer: the default
    EXPECT_EQ(deleteDaysText(), "ab");
}

TEST_F(DlMainTest, NumbersBeyond32BitsAreInvalidExceptTheSpeed) {
    writeFile(profile.path("dlmain.ini"),
              "[Main]\nViewStyle=4294967297\nNumIcons=-4294967296\n"
              "[Download]\nDefaultSection=2147483648\nSpeed=10000000000\n");
    EXPECT_EQ(viewStyle(), 3);  // not cut down to 1
    EXPECT_EQ(numIcons(), 62);
    EXPECT_EQ(defaultSection(), 0);
    EXPECT_EQ(speed(), 10000000000);  // 10 Gbit/s is a real connection speed
}

struct Writer {
    const char* name;
    std::function<void()> write;
    const char* section;
    const char* key;
    const char* stored;
};

TEST_F(DlMainTest, EveryWriterStoresItsKeyEncoded) {
    // clang-format off
    const Writer writers[] = {
        {"setFirstRun", [] { setFirstRun(false); }, "Main", "FirstRun", "0"},
        {"setViewStyle", [] { setViewStyle(viewStyleValue(ViewStyle::SmallIcons)); }, "Main", "ViewStyle", "4"},
        {"setToolAlign", [] { setToolAlign(toolAlignFromListPosition(0)); }, "Main", "ToolAlign", "1"},
        {"setShowToolLabels", [] { setShowToolLabels(false); }, "Main", "ShowToolLabels", "0"},
        {"setIEPath", [] { setIEPath("/usr/bin/web"); }, "Main", "IEPath", "/usr/bin/web"},
        {"setNSPath", [] { setNSPath("/usr/bin/nav"); }, "Main", "NSPath", "/usr/bin/nav"},
        {"setAutoStart", [] { setAutoStart(false); }, "General", "AutoStart", "0"},
        {"setDetectIE", [] { setDetectIE(true); }, "General", "DetectIE", "1"},
        {"setDetectNS", [] { setDetectNS(false); }, "General", "DetectNS", "0"},
        {"setDownloadDetect", [] { setDownloadDetect(false); }, "Download", "DownloadDetect", "0"},
        {"setDefaultSection", [] { setDefaultSection(-1); }, "Download", "DefaultSection", "-1"},
        {"setDefaultCat", [] { setDefaultCat(2); }, "Download", "DefaultCat", "2"},
        {"setOpenWhen", [] { setOpenWhen(1); }, "Download", "OpenWhen", "1"},
        {"setAutoMin", [] { setAutoMin(false); }, "Download", "AutoMin", "0"},
        {"setSpeed", [] { setSpeed(1500000); }, "Download", "Speed", "1500000"},
        {"setShowDetails", [] { setShowDetails(false); }, "Download", "ShowDetails", "0"},
        {"setAutoMinimize", [] { setAutoMinimize(true); }, "Download", "AutoMinimize", "1"},
        {"setAutoClose", [] { setAutoClose(true); }, "Download", "AutoClose", "1"},
        {"setAutoPaste", [] { setAutoPaste(true); }, "Download", "AutoPaste", "1"},
        {"setPromptDone", [] { setPromptDone(false); }, "Download", "PromptDone", "0"},
        {"setSaveAsDefault", [] { setSaveAsDefault(true); }, "Download", "SaveAsDefault", "1"},
        {"setDeleteType", [] { setDeleteType(1); }, "Management", "DeleteType", "1"},
        {"setConfirmDelete", [] { setConfirmDelete(false); }, "Management", "ConfirmDelete", "0"},
        {"setConfirmCatDelete", [] { setConfirmCatDelete(false); }, "Management", "ConfirmCatDelete", "0"},
        {"setManagementDefaultRoot", [] { setManagementDefaultRoot("/srv/lib/"); }, "Management", "DefaultRoot", "/srv/lib/"},
        {"setPromptIfNotOpened", [] { setPromptIfNotOpened(false); }, "Management", "PromptIfNotOpened", "0"},
        {"setPromptDaysText", [] { setPromptDaysText("07"); }, "Management", "PromptDays", "07"},
        {"setAutoDelete", [] { setAutoDelete(true); }, "Management", "AutoDelete", "1"},
        {"setDeleteDaysText", [] { setDeleteDaysText("5"); }, "Management", "DeleteDays", "5"},
        {"setShowMenu", [] { setShowMenu(true); }, "Management", "ShowMenu", "1"},
        {"setCommandLine", [] { setCommandLine("/opt/av"); }, "VirusScanner", "CommandLine", "/opt/av"},
        {"setParameters", [] { setParameters("-r --quiet"); }, "VirusScanner", "Parameters", "-r --quiet"},
        {"setScanWhenDone", [] { setScanWhenDone(true); }, "VirusScanner", "ScanWhenDone", "1"},
        {"setToolButtonShown", [] { setToolButtonShown(ToolButton::Props, false); }, "ToolBar", "Props", "0"},
        {"setBrowserCL", [] { setBrowserCL("/usr/bin/web"); }, "ToolBar", "BrowserCL", "/usr/bin/web"},
        {"setVirusCL", [] { setVirusCL("/opt/av"); }, "ToolBar", "VirusCL", "/opt/av"},
        {"setSimultaneousDownloads", [] { setSimultaneousDownloads(5); }, "Downloads", "Simultaneous", "5"},
        {"setGlobalSpeedLimit", [] { setGlobalSpeedLimit(512); }, "Downloads", "SpeedLimit", "512"},
        {"setConnectionsPerDownload", [] { setConnectionsPerDownload(2); }, "Downloads", "Connections", "2"},
        {"setResumeUnfinishedAtStart", [] { setResumeUnfinishedAtStart(false); }, "Downloads", "ResumeAtStart", "0"},
        {"setCompletionNotice", [] { setCompletionNotice(CompletionNotice::Notification); }, "Downloads", "CompletionNotice", "1"},
        {"setNotifyFailures", [] { setNotifyFailures(false); }, "Downloads", "NotifyFailures", "0"},
    };
    // clang-format on
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        w.write();
        const std::string path = profile.path("dlmain.ini");
        const std::string bytes = readFile(path);
        // Exactly "key=value" inside the right section of the file.
        const std::string header = std::string("[") + w.section + "]\n";
        const std::size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos) << bytes;
        const std::size_t end = bytes.find("\n[", at + 1);
        const std::string section = bytes.substr(at, end == std::string::npos ? end : end - at);
        EXPECT_NE(section.find(std::string("\n") + w.key + "=" + w.stored + "\n"),
                  std::string::npos)
            << section;
    }
}

TEST_F(DlMainTest, BothSpellingsLandInOneSectionAndKey) {
    // The wizard writes "Toolbar" and "Openwhen"; the Options dialog
    // "ToolBar" and "OpenWhen".
    IniFile wizard(profile.path("dlMain.ini"));
    wizard.writeBool("Toolbar", "Browser", true);
    wizard.writeInteger("Download", "Openwhen", 1);
    setToolButtonShown(ToolButton::Virus, true);
    setOpenWhen(0);
    EXPECT_THAT(file().sectionNames(), ElementsAre("Toolbar", "Download"));
    // One file, named as its first writer named it.
    EXPECT_EQ(file().resolvedPath(), profile.path("dlMain.ini"));
    EXPECT_EQ(readFile(profile.path("dlMain.ini")),
              "[Toolbar]\nBrowser=1\nVirus=1\n[Download]\nOpenwhen=0\n");
    EXPECT_TRUE(toolButtonShown(ToolButton::Browser));
    EXPECT_EQ(openWhen(), 0);
}

TEST_F(DlMainTest, ReadsAreNeverStale) {
    EXPECT_TRUE(downloadDetect());
    setDownloadDetect(false);
    EXPECT_FALSE(downloadDetect());
    writeFile(profile.path("dlmain.ini"), "[Download]\nDownloadDetect=1\n");
    EXPECT_TRUE(downloadDetect());
}

// The downloads list's settings: what each stored text reads as. nullptr is
// an absent key.
TEST_F(DlMainTest, DownloadsSettingsReadAbsentValidOutOfRangeAndGarbage) {
    using CN = CompletionNotice;
    const struct {
        const char* stored;
        std::int64_t simultaneous;
        std::int64_t connections;
        std::int64_t speedLimit;  // KiB/s
        CN notice;
        bool flag;  // ResumeAtStart and NotifyFailures
    } cases[] = {
        {nullptr, 3, 4, 0, CN::MessageBox, true},
        {"", 3, 4, 0, CN::MessageBox, true},
        {"1", 1, 1, 1, CN::Notification, true},
        {"2", 2, 2, 2, CN::Both, true},
        {"0", 1, 1, 0, CN::MessageBox, false},
        {"16", 16, 16, 16, CN::MessageBox, true},
        {"17", 17, 16, 17, CN::MessageBox, true},
        {"20", 20, 16, 20, CN::MessageBox, true},
        {" 7 ", 7, 7, 7, CN::MessageBox, true},
        {"0x0A", 10, 10, 10, CN::MessageBox, true},
        {"21", 20, 16, 21, CN::MessageBox, true},
        {"-4", 1, 1, 0, CN::MessageBox, true},
        {"1048576", 20, 16, 1048576, CN::MessageBox, true},
        {"1048577", 20, 16, 1048576, CN::MessageBox, true},
        // Beyond 32 bits: not cut down to 1 ("Notification") or wrapped to a small count.
        {"4294967297", 20, 16, 1048576, CN::MessageBox, true},
        {"-9223372036854775808", 1, 1, 0, CN::MessageBox, true},
        {"three", 3, 4, 0, CN::MessageBox, true},
        {"2x", 3, 4, 0, CN::MessageBox, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // Keys of the same names in another section are not these.
        std::string text = "[Download]\nSimultaneous=9\nConnections=9\nSpeedLimit=9\n[Downloads]\n";
        if (c.stored)
            for (const char* key : {"Simultaneous", "Connections", "SpeedLimit", "CompletionNotice",
                                    "ResumeAtStart", "NotifyFailures"})
                text += std::string(key) + "=" + c.stored + "\n";
        writeFile(profile.path("dlmain.ini"), text);
        EXPECT_EQ(simultaneousDownloads(), c.simultaneous);
        EXPECT_EQ(connectionsPerDownload(), c.connections);
        EXPECT_EQ(globalSpeedLimit(), c.speedLimit);
        EXPECT_EQ(completionNotice(), c.notice);
        EXPECT_EQ(resumeUnfinishedAtStart(), c.flag);
        EXPECT_EQ(notifyFailures(), c.flag);
    }
}

TEST_F(DlMainTest, DownloadsSettingsRoundTripAndKeepTheirNeighbours) {
    writeFile(profile.path("dlmain.ini"), "[Download]\nSpeed=56600\n[Downloads]\nOther=kept\n");
    for (CompletionNotice n :
         {CompletionNotice::Both, CompletionNotice::Notification, CompletionNotice::MessageBox}) {
        setCompletionNotice(n);
        EXPECT_EQ(completionNotice(), n);
    }
    for (std::int64_t n : {1, 20, 4}) {
        setSimultaneousDownloads(n);
        EXPECT_EQ(simultaneousDownloads(), n);
    }
    for (std::int64_t n : {1, 16, 6}) {
        setConnectionsPerDownload(n);
        EXPECT_EQ(connectionsPerDownload(), n);
    }
    for (std::int64_t n : {kMaxSpeedLimit, std::int64_t{1}, std::int64_t{0}, std::int64_t{300}}) {
        setGlobalSpeedLimit(n);
        EXPECT_EQ(globalSpeedLimit(), n);
    }
    setResumeUnfinishedAtStart(false);
    setNotifyFailures(false);
    EXPECT_FALSE(resumeUnfinishedAtStart());
    EXPECT_FALSE(notifyFailures());
    EXPECT_EQ(readFile(profile.path("dlmain.ini")),
              "[Download]\nSpeed=56600\n[Downloads]\nOther=kept\nCompletionNotice=0\n"
              "Simultaneous=4\nConnections=6\nSpeedLimit=300\nResumeAtStart=0\n"
              "NotifyFailures=0\n");
}

TEST_F(DlMainTest, ViewStyleAndToolAlignEncodings) {
    using VS = ViewStyle;
    EXPECT_EQ(viewStyleFromValue(1), VS::LargeIcons);
    EXPECT_EQ(viewStyleFromValue(2), VS::List);
    EXPECT_EQ(viewStyleFromValue(3), VS::Details);
    EXPECT_EQ(viewStyleFromValue(4), VS::SmallIcons);
    for (std::int64_t v : {0, 5, -1, 100})
        EXPECT_EQ(viewStyleFromValue(v), std::nullopt) << v;
    for (VS s : {VS::LargeIcons, VS::List, VS::Details, VS::SmallIcons}) {
        EXPECT_EQ(viewStyleFromValue(viewStyleValue(s)), s);
    }

    using TA = ToolAlign;
    EXPECT_EQ(toolAlignFromValue(1), TA::Left);
    EXPECT_EQ(toolAlignFromValue(2), TA::Right);
    EXPECT_EQ(toolAlignFromValue(3), TA::Top);
    EXPECT_EQ(toolAlignFromValue(4), TA::Bottom);
    for (std::int64_t v : {0, 5, -3})
        EXPECT_EQ(toolAlignFromValue(v), std::nullopt) << v;
    // The Options list "Left", "Right", "Top", "Bottom".
    EXPECT_EQ(toolAlignListPosition(toolAlignValue(TA::Left)), 0);
    EXPECT_EQ(toolAlignListPosition(toolAlignValue(TA::Bottom)), 3);
    EXPECT_EQ(toolAlignListPosition(toolAlign()), 2);  // absent: "Top"
    EXPECT_EQ(toolAlignFromListPosition(1), toolAlignValue(TA::Right));
}

}  // namespace
}  // namespace fm::dlmain
