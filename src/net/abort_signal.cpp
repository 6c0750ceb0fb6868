#include "net/abort_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace fm {

AbortSignal::AbortSignal() {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

AbortSignal::~AbortSignal() {
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void AbortSignal::abort() {
    abortRequested.store(true);
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter still leaves the descriptor readable, which is all that matters.
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

}  // namespace fm
