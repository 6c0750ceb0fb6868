#include "core/event_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace fm {
namespace {

// Several workers push at once: every event arrives once, and each worker's
// events arrive in the order it pushed them.
TEST(EventQueue, KeepsEachWorkersOrderAcrossThreads) {
    constexpr int kWorkers = 4;
    constexpr int kEach = 5000;
    EventQueue<std::pair<int, int>> queue;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&queue, w] {
            for (int i = 0; i < kEach; ++i)
                queue.push({w, i});
        });
    std::vector<int> next(kWorkers, 0);
    int seen = 0;
    bool ordered = true;
    // Drained while the workers still push, as the window does.
    auto drainOnce = [&] {
        queue.drain([&](const std::pair<int, int>& e) {
            ordered = ordered && e.second == next[e.first];
            next[e.first] = e.second + 1;
            ++seen;
        });
    };
    while (seen < kWorkers * kEach) {
        drainOnce();
        std::this_thread::yield();
    }
    for (std::thread& t : workers)
        t.join();
    drainOnce();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(seen, kWorkers * kEach);
    EXPECT_TRUE(queue.empty());
}

// A handler that runs the event loop (a message box) re-enters drain: the
// nested drain handles nothing, the later events wait for the box to close
// and then come in order, including those pushed meanwhile.
TEST(EventQueue, NestedDrainHoldsLaterEventsBack) {
    EventQueue<int> queue;
    std::vector<int> handled;
    std::function<void(int)> handle;
    bool nestedResult = true;
    handle = [&](int e) {
        handled.push_back(e);
        if (e == 1) {
            EXPECT_TRUE(queue.draining());
            queue.push(4);
            nestedResult = queue.drain(handle);
            EXPECT_EQ(handled, (std::vector<int>{1}));
        }
    };
    for (int e : {1, 2, 3})
        queue.push(e);
    EXPECT_TRUE(queue.drain(handle));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(queue.draining());
    // The queue takes events again afterwards.
    queue.push(5);
    EXPECT_TRUE(queue.drain(handle));
    EXPECT_EQ(handled.back(), 5);
}

// The owner is deleted by an event (the dialog closed from its completion
// message): the drain stops without touching the queue, and nothing after it
// is handled.
TEST(EventQueue, OwnerDeletedDuringAnEventStopsTheDrain) {
    auto queue = std::make_optional<EventQueue<int>>();
    std::vector<int> handled;
    for (int e : {1, 2, 3})
        queue->push(e);
    const bool finished = queue->drain([&](int e) {
        handled.push_back(e);
        if (e == 2)
            queue.reset();
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(handled, (std::vector<int>{1, 2}));
}

// Events that own resources are released with the queue, drained or not.
TEST(EventQueue, DropsWhatIsLeftWhenDestroyed) {
    auto token = std::make_shared<int>(0);
    {
        EventQueue<std::shared_ptr<int>> queue;
        queue.push(token);
        queue.push(token);
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace fm
