// The speed limiter over simulated time: connections that ask for pieces as a transfer's
// worker does (again after retryAfter() when refused, or when the network has brought the
// next piece), and the bytes each was given within windows of the simulated clock.
#include "download/speed_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_profile.h"

namespace fm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

// A steady clock the test moves by hand; it may be read from any thread.
class FakeClock {
  public:
    Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks_.load())); }
    void set(Clock::time_point t) { ticks_.store(t.time_since_epoch().count()); }
    void advance(Clock::duration d) { ticks_.fetch_add(d.count()); }
    SpeedLimiter::Now function() {
        return [this] { return now(); };
    }

  private:
    // Not at zero, so nothing can mistake the start for an unset time.
    std::atomic<Clock::rep> ticks_{std::chrono::duration_cast<Clock::duration>(1000s).count()};
};

// Downloads whose connections ask for pieces in simulated time.
class Simulation {
  public:
    struct Connection {
        int download;
        int index;
        std::size_t piece;
        std::int64_t network;  // bytes per second the server sends; 0: as fast as allowed
        Clock::time_point next;
        bool active = true;
        std::vector<std::pair<Clock::time_point, std::size_t>> taken;
        // Received and not yet taken: the socket's buffer, which fills on while the
        // connection waits.
        double buffered = 0;
        Clock::time_point filledAt{};
    };
    static constexpr double kSocketBuffer = 256 * 1024;

    Simulation() : limiter(std::make_shared<SpeedLimiter>(clock.function())), start(clock.now()) {}

    // A download of `connections` connections receiving pieces of `piece` bytes; returns its
    // number. `network` slows each connection as a slow server would.
    int download(std::int64_t ownLimit, int connections, std::size_t piece,
                 std::int64_t network = 0) {
        flows.push_back(limiter->join(ownLimit));
        flows.back()->setConnections(connections);
        const int number = static_cast<int>(flows.size()) - 1;
        for (int i = 0; i < connections; ++i)
            conns.push_back({number, i, piece, network, clock.now(), true, {}, 0, clock.now()});
        return number;
    }
    Connection& connection(int download, int index) {
        for (Connection& c : conns)
            if (c.download == download && c.index == index)
                return c;
        throw std::logic_error("no such connection");
    }
    // The download stops asking (paused) or leaves the limiter (ended).
    void stop(int download, bool leave) {
        for (Connection& c : conns)
            if (c.download == download)
                c.active = false;
        if (leave)
            flows[static_cast<std::size_t>(download)].reset();
    }

    // Runs every connection up to `seconds` after the start.
    void runUntil(double seconds) {
        const Clock::time_point end = at(seconds);
        for (;;) {
            Connection* due = nullptr;
            for (Connection& c : conns)
                if (c.active && (!due || c.next < due->next))
                    due = &c;
            if (!due || due->next >= end)
                break;
            clock.set(due->next);
            const auto piece = static_cast<double>(due->piece);
            const auto network = static_cast<double>(due->network);
            if (due->network > 0) {
                due->buffered =
                    std::min(std::max(kSocketBuffer, piece),
                             due->buffered + network * secondsOf(due->next - due->filledAt));
                due->filledAt = due->next;
            }
            SpeedLimiter::Flow& flow = *flows[static_cast<std::size_t>(due->download)];
            if (flow.admit(due->index, due->piece)) {
                due->taken.emplace_back(due->next, due->piece);
                if (due->network > 0) {
                    due->buffered -= piece;
                    // The next piece is in once the server has sent what is missing of it.
                    due->next +=
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            std::max(0.0, piece - due->buffered) / network));
                }
            } else {
                const auto wait = flow.retryAfter(due->index);
                // The contract the transfers rely on: a refused connection is told to wait
                // a while, never long.
                ASSERT_GT(wait, 0ms);
                ASSERT_LE(wait, 100ms);
                due->next += wait;
            }
        }
        clock.set(end);
    }

    static double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    Clock::time_point at(double seconds) const {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    // Bytes per second a connection was given within [from, to) seconds.
    double rate(const Connection& c, double from, double to) const {
        std::int64_t bytes = 0;
        for (const auto& [when, size] : c.taken)
            if (when >= at(from) && when < at(to))
                bytes += static_cast<std::int64_t>(size);
        return static_cast<double>(bytes) / (to - from);
    }
    double rate(int download, double from, double to) const {
        double sum = 0;
        for (const Connection& c : conns)
            if (c.download == download)
                sum += rate(c, from, to);
        return sum;
    }

    FakeClock clock;
    std::shared_ptr<SpeedLimiter> limiter;
    std::vector<std::shared_ptr<SpeedLimiter::Flow>> flows;
    std::vector<Connection> conns;
    Clock::time_point start;
};

// Within `percent` % of `expected`.
::testing::AssertionResult near(double actual, double expected, double percent = 3) {
    if (std::abs(actual - expected) <= expected * percent / 100)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual << " B/s is not within " << percent << "% of " << expected << " B/s";
}

class SpeedLimiterTest : public ::testing::Test {
  protected:
    test::TempProfile profile;
    Simulation sim;
};

TEST_F(SpeedLimiterTest, OneDownloadHoldsItsLimitAndSharesItEvenlyBetweenConnections) {
    const struct {
        const char* name;
        bool global;  // the limit is the global one, else the download's own
        std::int64_t limit;
        int connections;
        std::size_t piece;
    } cases[] = {
        {"own, 1 connection, small pieces", false, 100 * KiB, 1, 16 * KiB},
        {"own, 4 connections", false, 1 * MiB, 4, 64 * KiB},
        {"own, 16 connections", false, 4 * MiB, 16, 16 * KiB},
        {"own, 16 connections, whole pieces", false, 16 * MiB, 16, 512 * KiB},
        {"global, 1 connection", true, 100 * KiB, 1, 16 * KiB},
        {"global, 4 connections", true, 1 * MiB, 4, 64 * KiB},
        {"global, 16 connections", true, 4 * MiB, 16, 16 * KiB},
        {"global, 16 connections, odd pieces", true, 3 * MiB, 16, 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation s;
        s.limiter->setGlobalLimit(c.global ? c.limit : 0);
        const int d = s.download(c.global ? 0 : c.limit, c.connections, c.piece);
        s.runUntil(21);
        EXPECT_TRUE(near(s.rate(d, 1, 21), static_cast<double>(c.limit)));
        for (int i = 0; i < c.connections; ++i)
            EXPECT_TRUE(near(s.rate(s.connection(d, i), 1, 21),
                             static_cast<double>(c.limit) / c.connections, 5))
                << "connection " << i;
    }
}

TEST_F(SpeedLimiterTest, TheGlobalLimitIsSharedEvenlyWhateverEachDownloadsConnections) {
    sim.limiter->setGlobalLimit(3 * MiB);
    const int one = sim.download(0, 1, 16 * KiB);
    const int four = sim.download(0, 4, 64 * KiB);
    const int sixteen = sim.download(0, 16, 32 * KiB);
    sim.runUntil(21);
    for (int d : {one, four, sixteen})
        EXPECT_TRUE(near(sim.rate(d, 1, 21), 1 * MiB)) << "download " << d;
}

TEST_F(SpeedLimiterTest, TwoDownloadsStartedApartConvergeOnEqualShares) {
    sim.limiter->setGlobalLimit(2 * MiB);
    const int first = sim.download(0, 4, 64 * KiB);
    sim.runUntil(5);
    EXPECT_TRUE(near(sim.rate(first, 1, 5), 2 * MiB));
    // The first download's five seconds alone give the second no claim, nor take one away.
    const int second = sim.download(0, 2, 16 * KiB);
    sim.runUntil(25);
    EXPECT_TRUE(near(sim.rate(first, 6, 25), 1 * MiB));
    EXPECT_TRUE(near(sim.rate(second, 6, 25), 1 * MiB));
}

TEST_F(SpeedLimiterTest, WhatOneTakesBelowItsShareGoesToTheOthers) {
    sim.limiter->setGlobalLimit(2 * MiB);
    const int ownLimit = sim.download(256 * KiB, 2, 16 * KiB);
    const int slowServer = sim.download(0, 1, 16 * KiB, 300 * KiB);
    const int greedy = sim.download(0, 4, 64 * KiB);
    // Within one download: a slow connection leaves its part to the others.
    const int mixed = sim.download(512 * KiB, 4, 16 * KiB);
    sim.connection(mixed, 0).network = 100 * KiB;
    sim.runUntil(21);
    EXPECT_TRUE(near(sim.rate(ownLimit, 1, 21), 256 * KiB));
    EXPECT_TRUE(near(sim.rate(slowServer, 1, 21), 300 * KiB));
    EXPECT_TRUE(near(sim.rate(mixed, 1, 21), 512 * KiB));
    EXPECT_TRUE(near(sim.rate(sim.connection(mixed, 0), 1, 21), 100 * KiB));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(near(sim.rate(sim.connection(mixed, i), 1, 21), (512 - 100) * KiB / 3.0, 5));
    EXPECT_TRUE(near(sim.rate(greedy, 1, 21), 2 * MiB - 256 * KiB - 300 * KiB - 512 * KiB));
}

TEST_F(SpeedLimiterTest, APausedOrEndedDownloadLeavesItsShareWithinASecond) {
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "ended" : "paused");
        Simulation s;
        s.limiter->setGlobalLimit(2 * MiB);
        const int stopping = s.download(0, 4, 64 * KiB);
        const int staying = s.download(0, 4, 64 * KiB);
        s.runUntil(5);
        EXPECT_TRUE(near(s.rate(staying, 1, 5), 1 * MiB));
        s.stop(stopping, leave);
        s.runUntil(16);
        EXPECT_TRUE(near(s.rate(staying, 6, 16), 2 * MiB));
    }
}

TEST_F(SpeedLimiterTest, AChangedLimitHoldsFromASecondLater) {
    const struct {
        const char* name;
        bool global;
        std::int64_t before, after;  // 0: none
    } cases[] = {
        {"own lowered", false, 4 * MiB, 100 * KiB},
        {"own raised", false, 100 * KiB, 2 * MiB},
        {"own set", false, 0, 300 * KiB},
        {"global lowered", true, 4 * MiB, 100 * KiB},
        {"global raised", true, 100 * KiB, 2 * MiB},
        {"global set", true, 0, 300 * KiB},
    };
    // Servers that send 8 MiB/s: without a limit, that is what a download gets.
    constexpr std::int64_t kNetwork = 2 * MiB;  // per connection
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool lifted : {false, true}) {
            Simulation s;
            s.limiter->setGlobalLimit(c.global ? c.before : 0);
            const int d = s.download(c.global ? 0 : c.before, 4, 16 * KiB, kNetwork);
            s.runUntil(5);
            const double expectedBefore = c.before ? c.before : 4 * kNetwork;
            EXPECT_TRUE(near(s.rate(d, 1, 5), expectedBefore));
            // Lifted: back to no limit, the same case the other way round.
            const std::int64_t after = lifted ? 0 : c.after;
            if (c.global)
                s.limiter->setGlobalLimit(after);
            else
                s.flows[0]->setLimit(after);
            s.runUntil(16);
            const double expectedAfter = after ? after : 4 * kNetwork;
            EXPECT_TRUE(near(s.rate(d, 6, 16), expectedAfter)) << "lifted " << lifted;
        }
    }
    // A lowered limit does not stretch a wait already begun: a whole piece taken at 1 MiB/s
    // waits its half second, not the eight it would be worth at the new limit.
    for (bool global : {false, true}) {
        SCOPED_TRACE(global ? "global" : "own");
        FakeClock clock;
        SpeedLimiter limiter(clock.function());
        limiter.setGlobalLimit(global ? 1 * MiB : 0);
        const auto flow = limiter.join(global ? 0 : 1 * MiB);
        ASSERT_TRUE(flow->admit(0, 512 * KiB));
        clock.advance(100ms);
        if (global)
            limiter.setGlobalLimit(64 * KiB);
        else
            flow->setLimit(64 * KiB);
        EXPECT_FALSE(flow->admit(0, 512 * KiB));
        clock.advance(350ms);
        EXPECT_FALSE(flow->admit(0, 512 * KiB));
        clock.advance(100ms);
        EXPECT_TRUE(flow->admit(0, 512 * KiB));
    }
    Simulation s;
    const auto flow = s.limiter->join(5 * KiB);
    EXPECT_EQ(flow->limit(), 5 * KiB);
    flow->setLimit(7 * KiB);
    s.limiter->setGlobalLimit(9 * KiB);
    EXPECT_EQ(flow->limit(), 7 * KiB);
    EXPECT_EQ(s.limiter->globalLimit(), 9 * KiB);
}

TEST_F(SpeedLimiterTest, AnIdleLimiterSavesUpNoMoreThanAFractionOfASecond) {
    const struct {
        const char* name;
        bool global;
        std::int64_t limit, loweredTo;  // loweredTo 0: kept
    } cases[] = {
        {"own", false, 1 * MiB, 0},
        {"global", true, 1 * MiB, 0},
        {"own lowered while idle", false, 10 * MiB, 100 * KiB},
        {"global lowered while idle", true, 10 * MiB, 100 * KiB},
    };
    constexpr std::size_t kPiece = 1 * KiB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        SpeedLimiter limiter(clock.function());
        limiter.setGlobalLimit(c.global ? c.limit : 0);
        const auto flow = limiter.join(c.global ? 0 : c.limit);
        clock.advance(10s);
        if (c.loweredTo) {
            if (c.global)
                limiter.setGlobalLimit(c.loweredTo);
            else
                flow->setLimit(c.loweredTo);
        }
        // Everything one instant gives after ten idle seconds.
        std::int64_t burst = 0;
        while (flow->admit(0, kPiece))
            burst += kPiece;
        const std::int64_t rate = c.loweredTo ? c.loweredTo : c.limit;
        EXPECT_GT(burst, 0);
        EXPECT_LE(burst, rate / 5 + static_cast<std::int64_t>(kPiece));
    }
}

TEST_F(SpeedLimiterTest, NoLimitAdmitsEverything) {
    FakeClock clock;
    SpeedLimiter limiter(clock.function());
    const auto flow = limiter.join(0);
    flow->setConnections(16);
    // Ten thousand whole pieces in one instant: about 5 GB.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(flow->admit(i % 16, 512 * KiB)) << i;
    // A limit set and lifted again leaves nothing behind.
    flow->setLimit(1 * KiB);
    EXPECT_TRUE(flow->admit(0, 512 * KiB));
    EXPECT_FALSE(flow->admit(0, 512 * KiB));
    flow->setLimit(0);
    EXPECT_TRUE(flow->admit(0, 512 * KiB));
    EXPECT_TRUE(flow->admit(1, 512 * KiB));
    EXPECT_EQ(limiter.globalLimit(), 0);
    // Nothing asked of an empty piece.
    flow->setLimit(1 * KiB);
    EXPECT_TRUE(flow->admit(0, 0));
}

TEST_F(SpeedLimiterTest, WorkersOfManyDownloadsNeverTakeMoreThanTheLimit) {
    FakeClock clock;
    auto limiter = std::make_shared<SpeedLimiter>(clock.function());
    constexpr std::int64_t kLimit = 1 * MiB;
    constexpr std::size_t kPiece = 8 * KiB;
    limiter->setGlobalLimit(kLimit);
    constexpr int kDownloads = 4, kConnections = 4;
    std::vector<std::shared_ptr<SpeedLimiter::Flow>> flows;
    for (int i = 0; i < kDownloads; ++i) {
        flows.push_back(limiter->join(i == 0 ? 256 * KiB : 0));
        flows.back()->setConnections(kConnections);
    }
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> taken{0};
    std::vector<std::thread> workers;
    for (int d = 0; d < kDownloads; ++d)
        for (int c = 0; c < kConnections; ++c)
            workers.emplace_back([&, d, c] {
                while (!stop.load()) {
                    if (flows[static_cast<std::size_t>(d)]->admit(c, kPiece))
                        taken.fetch_add(kPiece);
                    else
                        (void)flows[static_cast<std::size_t>(d)]->retryAfter(c);
                }
            });
    // Two simulated seconds in 1 ms steps while the workers ask as fast as they can; another
    // download joins and leaves meanwhile, and the limit is halved for the last half second.
    std::shared_ptr<SpeedLimiter::Flow> passing;
    for (int step = 0; step < 2000; ++step) {
        clock.advance(1ms);
        if (step == 500)
            passing = limiter->join(0);
        if (step == 1000)
            passing.reset();
        if (step == 1500)
            limiter->setGlobalLimit(kLimit / 2);
    }
    stop.store(true);
    for (std::thread& t : workers)
        t.join();
    // At most what the limit allows over those seconds, the stored burst and one piece each.
    const std::int64_t allowed = kLimit * 3 / 2 + kLimit / 4 + kLimit / 5 +
                                 kDownloads * kConnections * static_cast<std::int64_t>(kPiece);
    EXPECT_GT(taken.load(), 0);
    EXPECT_LE(taken.load(), allowed);
}

}  // namespace
}  // namespace fm
