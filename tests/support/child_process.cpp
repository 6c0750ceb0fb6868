/*
 * Starts a test program with fork and execve in its own process group, with standard input from
 * /dev/null and standard output and error in a log file, then watches and reaps it. running()
 * polls with WNOHANG; once it reaps the child, it records the exit code and SIGKILLs what is left
 * of the group. stop() and kill() call running() first, so a child that is already reaped is never
 * signalled. runToEnd wraps one ChildProcess around a temporary log file. findProgram searches
 * PATH.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fm::test {

namespace {

// Builds the null-terminated char* array that execve expects. The pointers point into `strings`,
// so that vector must stay alive and unresized until execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& logPath,
                           int passFd)
    : logPath_(logPath) {
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls (the test may run threads).
    std::vector<std::string> args = argv, vars = env;
    // The copies live in this constructor's frame, so argp and envp stay valid in the child up to
    // execve.
    std::vector<char*> argp = pointers(args), envp = pointers(vars);
    // O_CLOEXEC closes these originals at exec; only the dup2 copies on descriptors 0 to 2 reach
    // the program.
    const int out = ::open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before fork. If the parent dies before PR_SET_PDEATHSIG takes effect, getppid no
    // longer matches and the child exits with 127.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (passFd >= 0)
            ::dup2(passFd, 3);  // dup2 clears close-on-exec on the copy
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    // When fork fails, pid_ stays -1, so started() and running() both report false.
    if (pid_ > 0)
        ::setpgid(pid_, pid_);  // also here, so a group kill right away reaches it
    ::close(out);
    ::close(in);
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // r is 0 while the child still runs. Otherwise it is the pid (reaped) or -1. A death by signal
    // or a waitpid error leaves exitCode_ at -1.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    exitCode_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Its group may outlive it (a browser's helpers): they go now.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    exited_ = true;
    return false;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (!running())
        return;
    ::kill(-pid_, SIGTERM);
    // A grace of 0 checks once, then times out at once. In that case SIGKILL and a blocking
    // waitpid reap the child here.
    if (!waitUntil([&] { return !running(); }, grace, std::chrono::milliseconds(20))) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        exited_ = true;
    }
}

void ChildProcess::kill() {
    if (!running())
        return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exited_ = true;
}

// With an empty logPath the stream does not open, and the result is empty.
std::string ChildProcess::log() const {
    std::ifstream in(logPath_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout) {
    // mkstemp only reserves a unique name. The child's open then truncates and reuses that file.
    char pattern[] = "/tmp/fetchmoor-run-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0)
        ::close(fd);
    RunResult result;
    {
        ChildProcess child(argv, env, pattern);
        // exitCode is set only if the child ends within the timeout; otherwise it stays -1.
        if (waitUntil([&] { return !child.running(); }, timeout, std::chrono::milliseconds(5)))
            result.exitCode = child.exitCode();
        // Ends a child that ran past the timeout at once, so the log read next is complete.
        child.stop(std::chrono::milliseconds(0));
        result.output = child.log();
    }
    ::unlink(pattern);
    return result;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to this list. Empty entries, as in "a::b", are skipped rather than
    // meaning the current directory.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace fm::test
