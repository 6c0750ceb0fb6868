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

// The name the dialog offers: the browser's decision, else the address's last path segment
// without query and fragment, decoded. The FTP transfer's name and the URL base are as before.
TEST(OfferedName, BrowsersDecisionThenTheAddress) {
    const struct {
        std::string url, browserName, offered;
        bool browserNamed;
    } cases[] = {
        {"http://h/dl/download.php?id=3", "", "download.php", false},
        {"http://h/dl/caf%C3%A9%20menu.bin", "", "caf\xC3\xA9 menu.bin", false},
        {"http://h/dl/download.php?id=3", "report.pdf", "report.pdf", true},
        {"http://h/dl/x.bin", "/home/u/Downloads/y.bin", "y.bin", true},
        {"http://h/dl/x.bin", "..", "x.bin", false},
        {"http://h/dl/", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " / " + c.browserName);
        BrowserContext context;
        context.fileName = c.browserName;
        const std::string payload =
            "http\r" + c.url + "\rdesc" + std::string(1, '\0') + encodeBrowserContext(context);
        const PreparedDownload p = prepareDownload(payload);
        EXPECT_EQ(p.fileName, c.offered);
        EXPECT_EQ(p.browserNamed, c.browserNamed);
        EXPECT_EQ(p.fields.description, "desc");
        EXPECT_EQ(p.targetFileName, targetFileNameOf(c.url));
    }
}

// The context rides after the zero byte that ends the text: a reader of the text alone, and
// every sender without one, are untouched by it.
TEST(BrowserContextLines, RoundTripAfterTheText) {
    BrowserContext context{"a=1; b=2", "http://site/page", "Browser/9 (X11)", "f.bin", ""};
    const std::string payload =
        std::string("http\rhttp://h/f\rdesc") + '\0' + encodeBrowserContext(context);
    EXPECT_EQ(interceptText(payload), "http\rhttp://h/f\rdesc");
    const BrowserContext back = browserContextOf(payload);
    EXPECT_EQ(back.cookie, context.cookie);
    EXPECT_EQ(back.referer, context.referer);
    EXPECT_EQ(back.userAgent, context.userAgent);
    EXPECT_EQ(back.fileName, context.fileName);
    EXPECT_TRUE(browserContextOf(std::string("http\rhttp://h/f\rdesc") + '\0').empty());
    EXPECT_TRUE(browserContextOf("http\rhttp://h/f\rdesc Cookie: a=1\n").empty());
    EXPECT_EQ(encodeBrowserContext({}), "");
    EXPECT_THROW(encodeBrowserContext({"a=1\r\nX-Evil: 1", "", "", "", ""}), std::invalid_argument);
}

// A checksum rides with the context, in any order among its lines; a reader of the text alone,
// every sender without it, and text before the zero byte that merely looks like it are not
// affected.
TEST(BrowserContextLines, ChecksumComesAlongOnlyAfterTheText) {
    const std::string text = "http\rhttp://h/f.iso\rdesc";
    const std::string sha = "sha256:" + std::string(64, 'a');
    struct Case {
        std::string payload;
        std::string checksum;
        std::string cookie;
    };
    const Case cases[] = {
        {text + '\0' + "Checksum: " + sha + "\n", sha, ""},
        {text + '\0' + "Cookie: s=1\nX-Later: 2\nChecksum: md5:00ff\nReferer: http://p/\n",
         "md5:00ff", "s=1"},
        {text + '\0' + "Cookie: s=1\n", "", "s=1"},  // a sender of before
        {text + '\0', "", ""},
        {text, "", ""},  // the oldest senders: no zero byte at all
        {text + "\rChecksum: " + sha + "\n", "", ""},
        {text + '\0' + "checksum: " + sha + "\nChecksum:" + sha + "\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const PreparedDownload p = prepareDownload(c.payload);
        EXPECT_EQ(p.context.checksum, c.checksum);
        EXPECT_EQ(p.context.cookie, c.cookie);
        EXPECT_EQ(p.fields.url, "http://h/f.iso");
        EXPECT_EQ(p.fileName, "f.iso");
    }
    BrowserContext context;
    context.checksum = sha;
    EXPECT_FALSE(context.empty());
    EXPECT_EQ(encodeBrowserContext(context), "Checksum: " + sha + "\n");
    EXPECT_EQ(browserContextOf(text + '\0' + encodeBrowserContext(context)).checksum, sha);
    context.checksum = "sha256:a\nCookie: x=1";
    EXPECT_THROW(encodeBrowserContext(context), std::invalid_argument);
}

// The cookie is bound to the origin of the address handed over (the download's address may
// be redirected later); the user name and password are no part of it.
TEST(BrowserContextLines, CookieIsBoundToTheOriginHandedOver) {
    const PreparedDownload p = prepareDownload(
        std::string("IE\rHTTPS://user:pw@Example.com/f.zip\rdesc") + '\0' + "Cookie: s=1\n");
    EXPECT_EQ(p.context.cookie, "s=1");
    EXPECT_EQ(p.context.cookieOrigin, "https://example.com:443");
    EXPECT_EQ(encodeBrowserContext(p.context), "Cookie: s=1\n") << "not sent on the wire";
}

TEST(UnfetchableAddresses, AreNamedInPlainWords) {
    for (const char* ok : {"http://h/a", "HTTPS://h/a", "ftp://h/a"})
        EXPECT_EQ(unfetchableAddressMessage(ok), "") << ok;
    for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "gopher://h/1",
                            "\\\\server\\share\\f.exe", "http:/h", "", "h/a.zip"})
        EXPECT_EQ(unfetchableAddressMessage(bad),
                  "Fetchmoor cannot download \"" + std::string(bad) +
                      "\": only http, https and ftp addresses can be fetched.")
            << bad;
}

TEST(CommandLine, ShowsFirstThenSecondArgument) {
    test::TempProfile profile;
    EXPECT_TRUE(commandLineMessages({}).empty());
    EXPECT_EQ(commandLineMessages({"one"}), (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(commandLineMessages({"one", "two", "three"}),
              (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace fm
