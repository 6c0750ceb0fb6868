// The present moment, replaceable in tests.
#pragma once

#include <ctime>

namespace fm {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() const = 0;
};

class SystemClock : public Clock {
public:
    std::time_t now() const override { return std::time(nullptr); }
};

}  // namespace fm
