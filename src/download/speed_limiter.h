// Bandwidth shared between transfers: one global limit over every download that holds the
// limiter, and a limit of each download's own, each download's share divided evenly between
// its connections. Thread-safe: every transfer's worker asks from its own thread.
//
// A connection asks before it hands a received piece on (admit). A piece is taken whole, so a
// bucket may fall into debt by one piece; a connection refused waits (its transfer pauses the
// socket) and asks again after retryAfter(). Limits can change at any time and hold within a
// second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace fm {

class SpeedLimiter : public std::enable_shared_from_this<SpeedLimiter> {
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    explicit SpeedLimiter(Now now = [] { return std::chrono::steady_clock::now(); });
    ~SpeedLimiter();
    SpeedLimiter(const SpeedLimiter&) = delete;
    SpeedLimiter& operator=(const SpeedLimiter&) = delete;

    // Bytes per second over all downloads; 0: none.
    void setGlobalLimit(std::int64_t bytesPerSecond);
    std::int64_t globalLimit() const;

    // One download's part of the limiter; it leaves when the last reference goes.
    class Flow {
      public:
        virtual ~Flow() = default;
        // The download's own limit, bytes per second; 0: none.
        virtual void setLimit(std::int64_t bytesPerSecond) = 0;
        virtual std::int64_t limit() const = 0;
        // The download now uses this many connections (at least 1), which share its rate.
        virtual void setConnections(int count) = 0;
        // Asks to take a piece of `bytes` for connection `connection` (0 .. count-1). True:
        // taken; false: the connection waits and asks again after retryAfter().
        virtual bool admit(int connection, std::size_t bytes) = 0;
        // How long a refused connection waits before it asks again (at most 100 ms).
        virtual std::chrono::milliseconds retryAfter(int connection) const = 0;
    };
    std::shared_ptr<Flow> join(std::int64_t downloadLimit);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace fm
