// The server an address reaches, as kept connections are matched to downloads.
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

}  // namespace
}  // namespace fm::detail
