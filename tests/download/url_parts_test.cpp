// The server an address reaches, as kept connections are matched to downloads, and the
// password an address may carry.
#include <gtest/gtest.h>

#include "net/url_parts.h"

namespace fm::detail {
namespace {

TEST(OriginOf, NamesTheServerWhateverTheSpelling) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"HTTP://Example.COM/a/b.iso", "http://example.com:80"},
        {"http://example.com:80/", "http://example.com:80"},
        {"https://user:secret@example.com/x?y#z", "https://example.com:443"},
        {"https://example.com:8443/x", "https://example.com:8443"},
        {"http://127.0.0.1:4000/f.bin", "http://127.0.0.1:4000"},
        {"no address at all", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(originOf(c.url), c.origin) << c.url;
}

// A password is taken out of an address and put back exactly as written; the user name (read
// as written, the key a kept password is found by) and everything else stay, and an '@' or ':'
// elsewhere in the address is not taken for one.
TEST(Password, ComesOutOfTheAddressAndGoesBackAsWritten) {
    const struct {
        const char* url;
        const char* password;
        const char* without;
        const char* user;
    } cases[] = {
        {"https://user:pass@example.com/a.iso", "pass", "https://user@example.com/a.iso", "user"},
        {"ftp://user:p%40ss:w@host:2121/dir/", "p%40ss:w", "ftp://user@host:2121/dir/", "user"},
        {"http://user:p@ss@host/x", "p@ss", "http://user@host/x", "user"},
        {"http://:secret@host/x", "secret", "http://@host/x", ""},
        {"http://user@host/x", "", "http://user@host/x", "user"},
        {"http://host:8080/a:b@c?d=e:f@g#h@i", "", "http://host:8080/a:b@c?d=e:f@g#h@i", ""},
        {"http://host?u=http://a:b@c", "", "http://host?u=http://a:b@c", ""},
        {"not an address a:b@c", "", "not an address a:b@c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(passwordOf(c.url), c.password);
        EXPECT_EQ(withoutPassword(c.url), c.without);
        EXPECT_EQ(withPassword(c.without, c.password), c.url);
        EXPECT_EQ(userOf(c.url), c.user);
    }
    // It goes only where a user name is and no password is yet.
    EXPECT_EQ(withPassword("http://host/x", "pw"), "http://host/x");
    EXPECT_EQ(withPassword("http://u:old@host/x", "pw"), "http://u:old@host/x");
}

}  // namespace
}  // namespace fm::detail
