// The proxy an ftp:// address goes through, from the Options and the environment.
#include "download/ftp_proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace fm {
namespace {

TEST(FtpProxyTest, ChoosesTheOptionsThenFtpProxyThenAllProxyUnlessNoProxyExempts) {
    struct Case {
        std::string host;
        std::string options;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ftp.example.org", "", {}, ""},
        {"ftp.example.org", "http://opt:3128", {{"ftp_proxy", "http://env:1"}}, "http://opt:3128"},
        {"ftp.example.org",
         "",
         {{"ftp_proxy", "http://f:1"}, {"all_proxy", "http://a:2"}},
         "http://f:1"},
        {"ftp.example.org", "", {{"FTP_PROXY", "http://F:1"}}, "http://F:1"},
        {"ftp.example.org",
         "",
         {{"ftp_proxy", "http://f:1"}, {"FTP_PROXY", "http://F:1"}},
         "http://f:1"},
        {"ftp.example.org", "", {{"all_proxy", "http://a:2"}}, "http://a:2"},
        {"ftp.example.org", "", {{"ALL_PROXY", "http://A:2"}}, "http://A:2"},
        // http_proxy is for http:// addresses only.
        {"ftp.example.org", "", {{"http_proxy", "http://h:1"}}, ""},
        // no_proxy exempts the host from every proxy, the Options' included (as libcurl does
        // for HTTP downloads).
        {"ftp.example.org", "http://opt:3128", {{"no_proxy", "example.org"}}, ""},
        {"ftp.example.org", "", {{"ftp_proxy", "http://f:1"}, {"no_proxy", "*"}}, ""},
        {"ftp.example.org", "", {{"ftp_proxy", "http://f:1"}, {"NO_PROXY", ".example.org"}}, ""},
        {"FTP.Example.ORG", "", {{"ftp_proxy", "http://f:1"}, {"no_proxy", "example.org"}}, ""},
        {"ftp.example.org",
         "",
         {{"ftp_proxy", "http://f:1"}, {"no_proxy", "a.net, ftp.example.org"}},
         ""},
        {"127.0.0.1", "", {{"ftp_proxy", "http://f:1"}, {"no_proxy", "localhost,127.0.0.1"}}, ""},
        // A suffix matches at a dot only, and "*" only alone.
        {"ftp.badexample.org",
         "",
         {{"ftp_proxy", "http://f:1"}, {"no_proxy", "example.org"}},
         "http://f:1"},
        {"ftp.example.org",
         "",
         {{"ftp_proxy", "http://f:1"}, {"no_proxy", "*.example.org"}},
         "http://f:1"},
        {"example.org",
         "",
         {{"ftp_proxy", "http://f:1"}, {"no_proxy", "ftp.example.org"}},
         "http://f:1"},
        {"ftp.example.org", "", {{"ftp_proxy", "http://f:1"}, {"no_proxy", ""}}, "http://f:1"},
    };
    for (const auto& c : cases) {
        const auto read = [&](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? std::string() : it->second;
        };
        std::string context = c.host + " / options '" + c.options + "' /";
        for (const auto& [name, value] : c.environment)
            context += " " + name + "=" + value;
        EXPECT_EQ(ftpProxyFor(c.host, c.options, read), c.expected) << context;
    }
}

TEST(FtpProxyTest, CredentialsAreLeftOutOfTheLoggedProxyAndOnlyHttpProxiesQualify) {
    EXPECT_EQ(proxyWithoutCredentials("http://user:pa@ss@proxy:3128/"), "http://proxy:3128/");
    EXPECT_EQ(proxyWithoutCredentials("user:pw@proxy:3128"), "proxy:3128");
    EXPECT_EQ(proxyWithoutCredentials("http://proxy:3128/a@b"), "http://proxy:3128/a@b");
    EXPECT_EQ(proxyWithoutCredentials("http://proxy:3128"), "http://proxy:3128");

    EXPECT_TRUE(isHttpProxy("proxy:3128"));
    EXPECT_TRUE(isHttpProxy("HTTP://proxy:3128"));
    EXPECT_TRUE(isHttpProxy("https://proxy"));
    EXPECT_FALSE(isHttpProxy("socks5://proxy:1080"));
    EXPECT_FALSE(isHttpProxy("socks5h://proxy:1080"));
}

}  // namespace
}  // namespace fm
