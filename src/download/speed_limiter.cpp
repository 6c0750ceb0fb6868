#include "download/speed_limiter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace fm {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The most a bucket saves up while nobody takes from it, in seconds of its rate: enough that
// a connection coming back a little late loses nothing, small enough that a changed limit is
// felt at once.
constexpr double kBurstSeconds = 0.1;
// A refused connection counts as waiting for this long after it last asked; one that stopped
// asking (its download paused or ended) then no longer holds its turn.
constexpr milliseconds kWaitingFor{300};
constexpr milliseconds kShortestRetry{1};
constexpr milliseconds kLongestRetry{100};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Bytes that may be taken, refilled at `rate` bytes per second. A piece is taken whenever
// the bucket is not in debt, so it may fall below zero by one piece; the debt is paid back
// before the next one.
struct Bucket {
    std::int64_t rate = 0;  // 0: no limit
    double tokens = 0;
    Clock::time_point last{};

    double burst() const { return static_cast<double>(rate) * kBurstSeconds; }

    void refill(Clock::time_point now) {
        if (rate > 0 && now > last)
            tokens = std::min(burst(), tokens + static_cast<double>(rate) * seconds(now - last));
        last = std::max(last, now);
    }

    void setRate(std::int64_t newRate, Clock::time_point now) {
        newRate = std::max<std::int64_t>(0, newRate);
        refill(now);
        if (newRate == rate)
            return;
        if (rate == 0 || newRate == 0) {
            tokens = 0;
        } else if (tokens < 0) {
            // A debt is paid back at whichever rate ends it sooner: a lowered limit does not
            // lengthen a wait already begun, a raised one shortens it.
            tokens *= std::min(1.0, static_cast<double>(newRate) / static_cast<double>(rate));
        }
        rate = newRate;
        tokens = std::min(tokens, burst());
    }

    // How long until the debt is paid.
    Clock::duration untilPaid() const {
        if (rate <= 0 || tokens >= 0)
            return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(-tokens / static_cast<double>(rate)));
    }
    // How long until a piece of `bytes` taken first has been paid for too.
    Clock::duration untilCovers(double bytes) const {
        if (rate <= 0)
            return Clock::duration::zero();
        const double missing = bytes - tokens;
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::max(0.0, missing) / static_cast<double>(rate)));
    }
};

// Fair shares are kept as in start-time fair queuing: each party carries the tag at which its
// taking so far ends, counted in bytes from a clock of its group that moves with every piece
// taken. The party with the lowest tag among those waiting goes first, so parties that keep
// asking take equal bytes, and one that asks for less leaves the rest to the others. A
// party returning from a pause starts at the group's clock: it saves nothing up.
struct Party {
    std::int64_t finish = 0;
    bool waiting = false;
    Clock::time_point askedAt{};
    std::size_t pending = 0;  // the piece it waits to take

    std::int64_t start(std::int64_t groupClock) const { return std::max(groupClock, finish); }
    bool stillWaiting(Clock::time_point now) const {
        return waiting && now - askedAt <= kWaitingFor;
    }
};

struct Connection : Party {
    milliseconds retry{kShortestRetry};
};

struct FlowState {
    Bucket own;
    std::vector<Connection> connections;
    std::int64_t clock = 0;  // of its connections' tags
    Party share;             // this download among all downloads
};

milliseconds retryWithin(Clock::duration wait) {
    const auto ms = std::chrono::ceil<milliseconds>(wait);
    return std::clamp(ms, kShortestRetry, kLongestRetry);
}

// What every download of one limiter shares; one mutex guards it all, since a piece is
// weighed against the global bucket and the download's own in one step.
struct LimiterState {
    explicit LimiterState(SpeedLimiter::Now now) : now(std::move(now)) {}
    const SpeedLimiter::Now now;
    mutable std::mutex mutex;
    Bucket global;
    std::int64_t clock = 0;  // of the downloads' tags
    std::vector<FlowState*> flows;
};

}  // namespace

struct SpeedLimiter::State : LimiterState {
    using LimiterState::LimiterState;
};

namespace {

class LimitedFlow final : public SpeedLimiter::Flow {
  public:
    LimitedFlow(std::shared_ptr<LimiterState> state, std::int64_t limit);
    ~LimitedFlow() override;

    void setLimit(std::int64_t bytesPerSecond) override;
    std::int64_t limit() const override;
    void setConnections(int count) override;
    bool admit(int connection, std::size_t bytes) override;
    std::chrono::milliseconds retryAfter(int connection) const override;

  private:
    bool refuse(Connection& c, Clock::duration wait);

    std::shared_ptr<LimiterState> state_;
    FlowState flow_;
};

}  // namespace

SpeedLimiter::SpeedLimiter(Now now) : state_(std::make_shared<State>(std::move(now))) {
    state_->global.last = state_->now();
}

SpeedLimiter::~SpeedLimiter() = default;

void SpeedLimiter::setGlobalLimit(std::int64_t bytesPerSecond) {
    std::lock_guard lock(state_->mutex);
    state_->global.setRate(bytesPerSecond, state_->now());
}

std::int64_t SpeedLimiter::globalLimit() const {
    std::lock_guard lock(state_->mutex);
    return state_->global.rate;
}

std::shared_ptr<SpeedLimiter::Flow> SpeedLimiter::join(std::int64_t downloadLimit) {
    return std::make_shared<LimitedFlow>(state_, downloadLimit);
}

namespace {

LimitedFlow::LimitedFlow(std::shared_ptr<LimiterState> state, std::int64_t limit)
    : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    flow_.own.last = state_->now();
    flow_.own.setRate(limit, flow_.own.last);
    flow_.connections.resize(1);
    state_->flows.push_back(&flow_);
}

LimitedFlow::~LimitedFlow() {
    std::lock_guard lock(state_->mutex);
    std::erase(state_->flows, &flow_);
}

void LimitedFlow::setLimit(std::int64_t bytesPerSecond) {
    std::lock_guard lock(state_->mutex);
    flow_.own.setRate(bytesPerSecond, state_->now());
}

std::int64_t LimitedFlow::limit() const {
    std::lock_guard lock(state_->mutex);
    return flow_.own.rate;
}

void LimitedFlow::setConnections(int count) {
    std::lock_guard lock(state_->mutex);
    flow_.connections.resize(static_cast<std::size_t>(std::max(1, count)));
}

bool LimitedFlow::refuse(Connection& c, Clock::duration wait) {
    c.waiting = true;
    c.retry = retryWithin(wait);
    return false;
}

bool LimitedFlow::admit(int connection, std::size_t bytes) {
    std::lock_guard lock(state_->mutex);
    Bucket& global = state_->global;
    if (bytes == 0 || (flow_.own.rate == 0 && global.rate == 0))
        return true;
    const Clock::time_point now = state_->now();
    global.refill(now);
    flow_.own.refill(now);

    const auto index = static_cast<std::size_t>(std::max(0, connection));
    if (index >= flow_.connections.size())
        flow_.connections.resize(index + 1);
    Connection& me = flow_.connections[index];
    me.askedAt = now;
    me.pending = bytes;

    // The download's rate is shared between its connections: one that has taken more waits
    // while another that has taken less is waiting too.
    const Bucket& narrowest =
        flow_.own.rate > 0 && (global.rate == 0 || flow_.own.rate < global.rate) ? flow_.own
                                                                                 : global;
    const std::int64_t myStart = me.start(flow_.clock);
    for (const Connection& other : flow_.connections)
        if (&other != &me && other.stillWaiting(now) && other.start(flow_.clock) < myStart)
            return refuse(me, narrowest.untilCovers(static_cast<double>(other.pending)));

    if (flow_.own.rate > 0 && flow_.own.tokens < 0)
        return refuse(me, flow_.own.untilPaid());

    // The global rate is shared the same way between downloads.
    const std::int64_t flowStart = flow_.share.start(state_->clock);
    if (global.rate > 0) {
        flow_.share.askedAt = now;
        flow_.share.pending = bytes;
        if (global.tokens < 0) {
            flow_.share.waiting = true;
            return refuse(me, global.untilPaid());
        }
        for (const FlowState* other : state_->flows)
            if (other != &flow_ && other->share.stillWaiting(now) &&
                other->share.start(state_->clock) < flowStart) {
                flow_.share.waiting = true;
                return refuse(me, global.untilCovers(static_cast<double>(other->share.pending)));
            }
    }

    const auto taken = static_cast<std::int64_t>(bytes);
    me.waiting = false;
    me.finish = myStart + taken;
    flow_.clock = myStart;
    if (flow_.own.rate > 0)
        flow_.own.tokens -= static_cast<double>(taken);
    if (global.rate > 0) {
        global.tokens -= static_cast<double>(taken);
        flow_.share.waiting = false;
        flow_.share.finish = flowStart + taken;
        state_->clock = flowStart;
    }
    return true;
}

std::chrono::milliseconds LimitedFlow::retryAfter(int connection) const {
    std::lock_guard lock(state_->mutex);
    const auto index = static_cast<std::size_t>(std::max(0, connection));
    if (index >= flow_.connections.size())
        return kShortestRetry;
    return flow_.connections[index].retry;
}

}  // namespace

}  // namespace fm
