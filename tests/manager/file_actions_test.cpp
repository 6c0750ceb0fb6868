#include "manager/file_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fm {
namespace {

TEST(FileMenu, CaptionsForOneAndSeveralFiles) {
    for (int n : {0, 1}) {
        const FileMenuCaptions c = fileMenuCaptions(n);
        EXPECT_EQ(c.open, "&Open File");
        EXPECT_EQ(c.del, "&Delete File");
        EXPECT_EQ(c.scan, "&Scan for Viruses");
    }
    const FileMenuCaptions c = fileMenuCaptions(2);
    EXPECT_EQ(c.open, "&Open Files");
    EXPECT_EQ(c.del, "&Delete Selected Files");
    EXPECT_EQ(c.scan, "&Scan Folder for Viruses");
}

TEST(FileMenu, DeleteQuestionsForOneAndThreeFiles) {
    const std::vector<std::string> one = {"x.zip"};
    const std::vector<std::string> three = {"a", "b", "c"};
    EXPECT_EQ(fileDeleteQuestion(true, one), "Are you sure you want to move x.zip to the Trash?");
    EXPECT_EQ(fileDeleteQuestion(true, three),
              "Are you sure you want to move these 3 files to the Trash?");
    EXPECT_EQ(fileDeleteQuestion(false, one),
              "Are you sure you want to permanently delete x.zip ?");
    EXPECT_EQ(fileDeleteQuestion(false, three),
              "Are you sure you want to permanently delete these 3 files ?");
}

TEST(SourceLink, PlansForTheSourceText) {
    struct Case {
        std::string source;
        bool download;
        std::string protocol, fileName, urlBase;
    };
    const std::vector<Case> cases = {
        {"ftp://host/pub/tool.exe", true, "ftp", "tool.exe", "ftp://host/pub/"},
        {"http://host/a/b/Setup.ZIP", true, "http", "Setup.ZIP", "http://host/a/b/"},
        // https is the HTTP transfer over TLS.
        {"https://host/dl/app.exe", true, "http", "app.exe", "https://host/dl/"},
        {"FTP://host/x.zip", true, "http", "x.zip", "FTP://host/"},
        {"http://host/page.html", false, "", "", ""},
        // The file name occurs earlier in the address: the host keeps it.
        {"http://a.zip/a.zip", true, "http", "a.zip", "http://a.zip/"},
        // A full stop before the last colon does not make an extension.
        {"http://host.exe:8080/file", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        const SourceLinkPlan plan = sourceLinkPlan(c.source);
        EXPECT_EQ(plan.download, c.download) << c.source;
        if (!c.download)
            continue;
        EXPECT_EQ(plan.url, c.source);
        EXPECT_EQ(plan.protocolTag, c.protocol) << c.source;
        EXPECT_EQ(plan.fileName, c.fileName) << c.source;
        EXPECT_EQ(plan.targetFileName, c.fileName) << c.source;
        EXPECT_EQ(plan.urlBase, c.urlBase) << c.source;
    }
}

TEST(SourceLink, AddressGivenToTheDesktop) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/page.html", "http://host/page.html"},
        {"ftp://host/pub/readme.txt", "ftp://host/pub/readme.txt"},
        {"https://host/page.html", "https://host/page.html"},
        {"www.example.org/page.html", "http://www.example.org/page.html"},
        {"ftp.example.org/pub/readme.txt", "ftp://ftp.example.org/pub/readme.txt"},
        // Only the exact beginnings name a scheme.
        {"WWW.example.org/", "WWW.example.org/"},
        {"ftpserver/readme.txt", "ftpserver/readme.txt"},
        {"wwwroot/index.html", "wwwroot/index.html"},
    };
    for (const auto& [source, address] : cases)
        EXPECT_EQ(sourceAddress(source), address) << source;
}

TEST(Toolbar, SeparatorsAndWidth) {
    ToolbarButtons defaults;
    EXPECT_TRUE(separator2Shown(defaults));
    EXPECT_FALSE(separator3Shown(defaults));
    EXPECT_EQ(properWidth(defaults), 56);

    ToolbarButtons reportAndOptions{false, false, false, false, true, false, false, true, false};
    EXPECT_FALSE(separator2Shown(reportAndOptions));
    EXPECT_FALSE(separator3Shown(reportAndOptions));
    EXPECT_EQ(properWidth(reportAndOptions), 43);

    ToolbarButtons none{false, false, false, false, false, false, false, false, false};
    EXPECT_FALSE(none.any());
    EXPECT_EQ(properWidth(none), std::nullopt);

    ToolbarButtons tools{false, false, false, false, false, true, true, false, true};
    EXPECT_FALSE(separator2Shown(tools));
    EXPECT_TRUE(separator3Shown(tools));
    EXPECT_EQ(properWidth(tools), 47);
}

}  // namespace
}  // namespace fm
