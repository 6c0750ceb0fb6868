#include "download/speed_limiter.h"

#include <atomic>

namespace fm {

// No limit is enforced yet: every piece is taken.
struct SpeedLimiter::State {
    std::atomic<std::int64_t> global{0};
};

namespace {
class OpenFlow final : public SpeedLimiter::Flow {
  public:
    explicit OpenFlow(std::int64_t limit) : limit_(limit) {}
    void setLimit(std::int64_t bytesPerSecond) override { limit_ = bytesPerSecond; }
    std::int64_t limit() const override { return limit_; }
    void setConnections(int) override {}
    bool admit(int, std::size_t) override { return true; }
    std::chrono::milliseconds retryAfter(int) const override {
        return std::chrono::milliseconds(10);
    }

  private:
    std::atomic<std::int64_t> limit_;
};
}  // namespace

SpeedLimiter::SpeedLimiter(Now) : state_(std::make_shared<State>()) {}
SpeedLimiter::~SpeedLimiter() = default;
void SpeedLimiter::setGlobalLimit(std::int64_t bytesPerSecond) {
    state_->global = bytesPerSecond;
}
std::int64_t SpeedLimiter::globalLimit() const {
    return state_->global;
}
std::shared_ptr<SpeedLimiter::Flow> SpeedLimiter::join(std::int64_t downloadLimit) {
    return std::make_shared<OpenFlow>(downloadLimit);
}

}  // namespace fm
