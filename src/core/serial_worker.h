// Jobs run one after another on a thread of their own, in the order given: the
// work of an owner on the window's thread that may take as long as something
// else likes (a durable write, which waits for the disk; a call to a desktop
// service, which may take seconds to start).
//
// A job runs on the worker; it reports back through whatever its owner uses to
// reach its own thread. The destructor runs every job already given, then
// joins, so nothing handed over is dropped at shutdown.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fm {

class SerialWorker {
  public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Any thread. A job that throws is taken to have failed silently: jobs catch and report
    // their own errors.
    void run(std::function<void()> job);
    // Blocks until every job given before this call has run (tests, shutdown).
    void waitIdle();

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t given_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace fm
