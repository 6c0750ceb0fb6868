// Programs started by end-to-end tests: each in its own process group, with
// exactly the environment given, killed with its children when the test ends
// (and by the kernel when the test itself is killed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace fm::test {

class ChildProcess {
  public:
    // argv[0] is a path. Standard output and error go to logPath (or nowhere
    // when it is empty). passFd >= 0 becomes the child's descriptor 3.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& logPath = {}, int passFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 || exited_; }
    // False once it has ended (it is reaped then).
    bool running();
    // The exit code once it has ended normally, -1 otherwise.
    int exitCode() const { return exitCode_; }
    // SIGTERM to the whole group, then SIGKILL when it has not ended in time.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // SIGKILL to the whole group at once, as a crash or `kill -9` ends it.
    void kill();
    // What it wrote so far.
    std::string log() const;

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string logPath_;
};

struct RunResult {
    int exitCode = -1;   // -1: did not end in time (then killed) or did not start
    std::string output;  // standard output and error
};

// Runs a program to its end.
RunResult runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits for a condition, checking it every `every`, until the deadline.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds every = std::chrono::milliseconds(50));

// The absolute path of a program found on PATH, or empty.
std::string findProgram(const std::string& name);

}  // namespace fm::test

#include <thread>

template <class Condition>
bool fm::test::waitUntil(Condition condition, std::chrono::milliseconds deadline,
                         std::chrono::milliseconds every) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(every);
    }
}
