// The intake of intercept requests: field split, file name, URL base, protocol tag.
#include "intercept/intake.h"

#include <gtest/gtest.h>

#include "support/temp_profile.h"

namespace fm {
namespace {

struct SplitCase {
    const char* name;
    std::string payload;
    std::string tag, url, description;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {
    test::TempProfile profile_;
};

TEST_P(SplitTest, SplitsAtTheFirstTwoCarriageReturns) {
    const auto& c = GetParam();
    const InterceptFields f = splitInterceptFields(interceptText(c.payload));
    EXPECT_EQ(f.browserTag, c.tag);
    EXPECT_EQ(f.url, c.url);
    EXPECT_EQ(f.description, c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, SplitTest,
    ::testing::Values(SplitCase{"Three", "IE\rhttp://h/a.zip\rA file", "IE", "http://h/a.zip",
                                "A file"},
                      SplitCase{"NoCarriageReturn", "just text", "", "", "just text"},
                      SplitCase{"OneCarriageReturn", "http\rrest of it", "http", "", "rest of it"},
                      SplitCase{"DescriptionKeepsBreaks", "ftp\rftp://h/f\rline1\rline2\r", "ftp",
                                "ftp://h/f", "line1\rline2\r"},
                      SplitCase{"EndsAtZeroByte", std::string("http\rhttp://h/x\rd\0garbage", 24),
                                "http", "http://h/x", "d"},
                      SplitCase{"EightBitBytesKept", "IE\rhttp://h/\xe9t\xe9.zip\r\xff\xfe", "IE",
                                "http://h/\xe9t\xe9.zip", "\xff\xfe"},
                      SplitCase{"Empty", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
    const char* name;
    std::string browserTag, url;
    std::string fileName, urlBase, protocol;
};

class UrlTest : public ::testing::TestWithParam<UrlCase> {
    test::TempProfile profile_;
};

TEST_P(UrlTest, DerivesNameBaseAndProtocol) {
    const auto& c = GetParam();
    const PreparedDownload p = prepareDownload(c.browserTag + "\r" + c.url + "\rdesc");
    EXPECT_EQ(p.fields.url, c.url);
    EXPECT_EQ(p.targetFileName, c.fileName);
    EXPECT_EQ(p.urlBase, c.urlBase);
    EXPECT_EQ(p.protocolTag, c.protocol);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTest,
    ::testing::Values(
        UrlCase{"Plain", "IE", "http://host/pub/setup.exe", "setup.exe", "http://host/pub/",
                "http"},
        UrlCase{"QueryCharactersRemoved", "IE", "http://host/cgi/get.cgi?f=a.zip", "get.cgif=a.zip",
                "http://host/cgi/get.cgi?f=a.zip", "http"},
        UrlCase{"AllForbiddenRemoved", "http", "http://h/a*b\"c<d>e|f", "abcdef",
                "http://h/a*b\"c<d>e|f", "http"},
        UrlCase{"TrailingSlashGivesEmptyName", "IE", "http://host/dir/", "", "http://host/dir/",
                "http"},
        UrlCase{"HostNamedLikeTheFileKeepsItsName", "IE", "http://setup.exe.example/setup.exe",
                "setup.exe", "http://setup.exe.example/", "http"},
        UrlCase{"DirectoryNamedLikeTheFile", "IE", "ftp://h/pub/pub", "pub", "ftp://h/pub/", "ftp"},
        UrlCase{"PortIsNotTheName", "IE", "ftp://127.0.0.1:2121/pub/a.bin", "a.bin",
                "ftp://127.0.0.1:2121/pub/", "ftp"},
        UrlCase{"BackslashCounts", "IE", "http://h/dir\\file.txt", "file.txt", "http://h/dir\\",
                "http"},
        UrlCase{"ColonAfterLastSlash", "IE", "http://h/x/a:b.txt", "b.txt",
                "http://h/x/a:", "http"},
        UrlCase{"LowerCaseIeIsTheTagItself", "ie", "http://h/a.zip", "a.zip", "http://h/", "ie"},
        UrlCase{"BrowserTagWins", "ftp", "http://h/a.zip", "a.zip", "http://h/", "ftp"},
        UrlCase{"IeWithoutSlash", "IE", "nothing", "nothing", "", ""},
        UrlCase{"IeHttps", "IE", "https://h/a.zip", "a.zip", "https://h/", "https"},
        UrlCase{"EmptyUrl", "IE", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ShowsFirstThenSecondArgument) {
    test::TempProfile profile;
    EXPECT_TRUE(commandLineMessages({}).empty());
    EXPECT_EQ(commandLineMessages({"one"}), (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(commandLineMessages({"one", "two", "three"}),
              (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace fm
