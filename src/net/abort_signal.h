// A flag another thread raises to end a request at once, with a descriptor that becomes
// readable when it is raised so that a thread waiting on sockets wakes up.
#pragma once

#include <atomic>

namespace fm {

class AbortSignal {
  public:
    AbortSignal();
    ~AbortSignal();
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    // Raises the flag and wakes the descriptor; safe from any thread, any number of times.
    void abort();
    bool raised() const { return abortRequested.load(); }

    std::atomic<bool> abortRequested{false};
    int wakeFd = -1;  // an eventfd that becomes readable on abort; -1 when none could be made
};

}  // namespace fm
