// Speed limits on real transfers from a loopback server: the bytes that arrive over time stay
// within the limit, whether one connection or several carry them and however many downloads
// share a global limit. Measured over bytes and their times, never a fixed wait: a loaded
// machine only makes the rate lower, so the upper bound is exact and the lower one generous.
#include <chrono>
#include <filesystem>
#include <memory>

#include "download/range_server.h"
#include "download/speed_limiter.h"
#include "download/transfer_test_support.h"

namespace fm::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMiB = 1024 * 1024;

// Notes when the bytes passed a mark and when the download ended.
class TimedObserver : public RecordingObserver {
  public:
    explicit TimedObserver(TransferSize mark) : mark_(mark) {}
    void onProgress(TransferSize bytes, TransferSize packet) override {
        if (bytes >= mark_ && markAt_ == Clock::time_point{}) {
            markAt_ = Clock::now();
            markBytes_ = bytes;
        }
        RecordingObserver::onProgress(bytes, packet);
    }
    void onCompleted(const std::string& path, TransferSize size) override {
        endAt_ = Clock::now();
        RecordingObserver::onCompleted(path, size);
    }
    // Bytes per second from the mark to the end.
    double rate(TransferSize size) const {
        const double seconds = std::chrono::duration<double>(endAt_ - markAt_).count();
        return seconds > 0 ? static_cast<double>(size - markBytes_) / seconds : 0;
    }

  private:
    TransferSize mark_;
    Clock::time_point markAt_{};
    Clock::time_point endAt_{};
    TransferSize markBytes_ = 0;
};

class SpeedLimitTransferTest : public TransferFixture {
  protected:
    HttpTestServer server{
        [this](const HttpRequestSeen& r, HttpExchange& e) { serveRanges(r, e, file); }};
    RangeFile file;
};

TEST_F(SpeedLimitTransferTest, OwnAndGlobalLimitsHoldWithinTenPercent) {
    struct Case {
        const char* name;
        int downloads;
        int connections;
        std::int64_t ownLimit;
        std::int64_t globalLimit;
    };
    const Case cases[] = {
        {"own limit, one connection", 1, 1, 3 * kMiB, 0},
        {"own limit, four segments", 1, 4, 3 * kMiB, 0},
        {"global limit over two downloads", 2, 4, 0, 4 * kMiB},
    };
    file.size = 6 * kMiB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto limiter = std::make_shared<SpeedLimiter>();
        limiter->setGlobalLimit(c.globalLimit);
        TransferOptions options = oneAttempt();
        options.limiter = limiter;
        std::vector<std::unique_ptr<TimedObserver>> observers;
        std::vector<std::unique_ptr<Transfer>> transfers;
        for (int i = 0; i < c.downloads; ++i) {
            const std::string name = "limited" + std::to_string(i) + ".bin";
            std::filesystem::remove(folder + name);
            TransferRequest r = request(server.url("/" + name), name);
            r.connections = c.connections;
            r.speedLimit = c.ownLimit;
            observers.push_back(std::make_unique<TimedObserver>(kMiB));
            transfers.push_back(std::make_unique<Transfer>(options));
            transfers.back()->start(r, *observers.back());
        }
        double total = 0;
        for (int i = 0; i < c.downloads; ++i) {
            ASSERT_EQ(observers[i]->waitFinished().result, TransferResult::Completed)
                << observers[i]->dump();
            EXPECT_TRUE(readFile(folder + "limited" + std::to_string(i) + ".bin") ==
                        patternBytes(0, file.size));
            total += observers[i]->rate(file.size);
        }
        const double limit = static_cast<double>(c.globalLimit ? c.globalLimit : c.ownLimit);
        EXPECT_LE(total, limit * 1.10) << "rate " << total / kMiB << " MiB/s";
        EXPECT_GE(total, limit * 0.5) << "rate " << total / kMiB << " MiB/s";
    }
}

TEST_F(SpeedLimitTransferTest, ALimitSetWhileRunningHoldsFromASecondLater) {
    file.size = 40 * kMiB;
    file.pause = std::chrono::microseconds(100);  // about 150 MB/s: the limit decides
    TimedObserver obs(0);
    Transfer t(oneAttempt());
    TransferRequest r = request(server.url("/late.bin"), "late.bin");
    r.connections = 4;
    t.start(r, obs);
    ASSERT_TRUE(obs.waitForProgress(4 * kMiB)) << obs.dump();
    t.setSpeedLimit(2 * kMiB);
    const auto setAt = Clock::now();
    // From a second after the change, bytes arrive at the new rate.
    ASSERT_TRUE(obs.waitForProgress(0));
    while (Clock::now() - setAt < std::chrono::seconds(1))
        obs.waitForProgress(obs.lastProgress() + 1);
    const TransferSize from = obs.lastProgress();
    const auto fromAt = Clock::now();
    ASSERT_TRUE(obs.waitForProgress(from + 3 * kMiB)) << obs.dump();
    const double seconds = std::chrono::duration<double>(Clock::now() - fromAt).count();
    const double rate = static_cast<double>(obs.lastProgress() - from) / seconds;
    t.abort();
    obs.waitFinished();
    EXPECT_LE(rate, 2.0 * kMiB * 1.10) << "rate " << rate / kMiB << " MiB/s";
}

}  // namespace
}  // namespace fm::test
