// Events from a worker thread to the thread that owns a window, in order.
//
// push() may be called from any thread. drain() runs on the owning thread and
// hands every queued event, oldest first, to a handler. Only one drain runs at
// a time: a handler that lets the event loop run (a message box) and so
// re-enters drain() finds it busy, and the events behind it wait until the
// handler returns, as they would behind a modal box. A handler may destroy
// the queue's owner, and with it the queue: the drain then stops at once and
// the events left are dropped.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace fm {

template <class Event>
class EventQueue {
  public:
    EventQueue() : state_(std::make_shared<State>()) {}
    ~EventQueue() {
        std::lock_guard lock(state_->mutex);
        state_->gone = true;
    }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Any thread.
    void push(Event event) {
        std::lock_guard lock(state_->mutex);
        state_->events.push_back(std::move(event));
    }

    // The owning thread. Runs handle(event) for each event queued, including
    // those pushed while draining. False when another drain was already
    // running (nothing was handled) or the queue went away during a handler.
    template <class Handler>
    bool drain(Handler&& handle) {
        // Held so that the state outlives a handler that destroys the queue.
        const std::shared_ptr<State> state = state_;
        if (state->draining)
            return false;
        state->draining = true;
        for (;;) {
            Event event;
            {
                std::lock_guard lock(state->mutex);
                if (state->gone)
                    return false;
                if (state->events.empty())
                    break;
                event = std::move(state->events.front());
                state->events.pop_front();
            }
            handle(event);
        }
        state->draining = false;
        return true;
    }

    bool draining() const { return state_->draining; }
    bool empty() const {
        std::lock_guard lock(state_->mutex);
        return state_->events.empty();
    }

  private:
    struct State {
        std::mutex mutex;
        std::deque<Event> events;  // guarded by mutex
        bool gone = false;         // guarded by mutex
        bool draining = false;     // the owning thread only
    };
    std::shared_ptr<State> state_;
};

}  // namespace fm
