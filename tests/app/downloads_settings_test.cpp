// What the Options' downloads settings change at start-up and after OK: the list's
// running count, connections and proxy, and the limiter's global limit.
#include "app/downloads_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/clock.h"
#include "download/download_list.h"
#include "download/speed_limiter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

class FixedClock : public Clock {
  public:
    std::time_t now() const override { return 1700000000; }
};

TEST(DownloadsSettingsTest, StoredSettingsReachTheListAndTheLimiter) {
    const struct {
        const char* stored;  // the [Downloads] section
        int running, connections;
        std::int64_t globalLimit;  // bytes per second
        const char* proxy;         // [Download] Proxy
    } cases[] = {
        {"", 3, 4, 0, ""},
        {"Simultaneous=5\nConnections=8\nSpeedLimit=300\n", 5, 8, 300 * 1024,
         "http://proxy.test:3128"},
        {"Simultaneous=0\nConnections=0\nSpeedLimit=-1\n", 1, 1, 0, ""},
        {"Simultaneous=99\nConnections=99\nSpeedLimit=9999999\n", 20, 16, 1024LL * 1024 * 1024, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        test::TempProfile profile;
        std::ofstream(profile.path("dlmain.ini"))
            << "[Downloads]\n"
            << c.stored << "[Download]\nProxy=" << c.proxy << "\n";
        FixedClock clock;
        auto limiter = std::make_shared<SpeedLimiter>();
        TransferOptions options;
        options.limiter = limiter;
        DownloadList list(
            "", [](std::function<void()> call) { call(); }, clock, options);
        // Values from before are replaced, whatever they were.
        limiter->setGlobalLimit(12345);
        list.setConnections(2);
        list.setProxy("http://earlier.test:8080");
        applyDownloadsSettings(list, *limiter);
        EXPECT_EQ(list.maxRunning(), c.running);
        EXPECT_EQ(list.connections(), c.connections);
        EXPECT_EQ(limiter->globalLimit(), c.globalLimit);
        EXPECT_EQ(list.proxy(), c.proxy);
    }
}

}  // namespace
}  // namespace fm
