#include "core/serial_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fm {
namespace {

// Jobs given from several threads run one at a time, each thread's in its order; a job that
// throws does not stop the ones behind it; waitIdle returns only once all given have run.
TEST(SerialWorker, RunsJobsOneAtATimeInOrderPastAFailingOne) {
    SerialWorker worker;
    std::vector<std::pair<int, int>> ran;  // touched only by the worker
    std::atomic<int> inside{0};
    bool overlapped = false;
    std::vector<std::thread> givers;
    for (int t = 0; t < 3; ++t)
        givers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (i == 50)
                    worker.run([] { throw std::runtime_error("disk full"); });
                worker.run([&, t, i] {
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    ran.emplace_back(t, i);
                    inside.fetch_sub(1);
                });
            }
        });
    for (auto& g : givers)
        g.join();
    worker.waitIdle();
    ASSERT_EQ(ran.size(), 600u);
    EXPECT_FALSE(overlapped);
    std::vector<int> next(3, 0);
    for (const auto& [t, i] : ran) {
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

// What was given before the worker goes is written all the same: nothing handed over is lost
// at shutdown.
TEST(SerialWorker, RunsEverythingGivenBeforeItGoes) {
    std::atomic<int> ran{0};
    {
        SerialWorker worker;
        worker.run([] { std::this_thread::yield(); });
        for (int i = 0; i < 100; ++i)
            worker.run([&] { ++ran; });
    }
    EXPECT_EQ(ran, 100);
}

}  // namespace
}  // namespace fm
