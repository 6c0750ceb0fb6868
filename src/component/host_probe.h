// Starts a native-messaging host as a browser does (its own process group,
// the message on its standard input in the browser's framing, the reply read
// from its standard output) and reports what came back within a time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace fm {

struct HostProbe {
    enum class Outcome {
        Answered,            // reply holds one message
        CannotStart,         // detail says why (exec failed, no pipes)
        NoAnswer,            // nothing within the time limit
        EndedWithoutAnswer,  // the host closed its output first; detail says how it ended
        BadReply,            // a frame that is too large or cut off
    };
    Outcome outcome = Outcome::CannotStart;
    std::string reply;
    std::string detail;
};

// Runs program with args (argv[1]...), in the program's own directory, with
// its standard error discarded. The host is ended (killed when it lingers)
// before this returns.
HostProbe probeHost(const std::string& program, const std::vector<std::string>& args,
                    const std::string& message, std::chrono::milliseconds timeout);

}  // namespace fm
