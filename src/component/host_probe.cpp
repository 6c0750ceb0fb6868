#include "component/host_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "component/native_messaging.h"

namespace fm {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
  public:
    Fd() = default;
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// A host that has gone away must not end us with SIGPIPE: the signal is
// blocked for this thread during the write and a pending one is taken back.
bool writeAllNoSignal(int fd, const std::string& bytes) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

enum class ReadResult { Done, End, TimedOut, Failed };

// Reads exactly n bytes unless the deadline passes or the pipe ends first.
ReadResult readExactly(int fd, char* out, std::size_t n, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ReadResult::TimedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadResult::Failed;
        if (ready == 0)
            return ReadResult::TimedOut;
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return ReadResult::Failed;
        if (r == 0)
            return got == 0 ? ReadResult::End : ReadResult::Failed;
        got += static_cast<std::size_t>(r);
    }
    return ReadResult::Done;
}

std::string howItEnded(int status) {
    if (WIFEXITED(status))
        return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("it was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    return "it ended";
}

// Waits for the host to end by itself for a short while, then kills its group.
int reap(pid_t pid, std::chrono::milliseconds grace) {
    int status = 0;
    const auto deadline = Clock::now() + grace;
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return status;
        const timespec step{0, 10 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

HostProbe probeHost(const std::string& program, const std::vector<std::string>& args,
                    const std::string& message, std::chrono::milliseconds timeout) {
    HostProbe result;
    Fd toHostRead, toHostWrite, fromHostRead, fromHostWrite, execErrRead, execErrWrite;
    if (!makePipe(toHostRead, toHostWrite) || !makePipe(fromHostRead, fromHostWrite) ||
        !makePipe(execErrRead, execErrWrite)) {
        result.detail = std::string("no pipe could be made: ") + std::strerror(errno);
        return result;
    }

    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto slash = program.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : program.substr(0, slash + 1);

    const pid_t pid = ::fork();
    if (pid < 0) {
        result.detail = std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (::dup2(toHostRead.get(), STDIN_FILENO) < 0 ||
            ::dup2(fromHostWrite.get(), STDOUT_FILENO) < 0 ||
            (devNull >= 0 && ::dup2(devNull, STDERR_FILENO) < 0) || ::chdir(dir.c_str()) != 0) {
            const int e = errno;
            (void)!::write(execErrWrite.get(), &e, sizeof e);
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        const int e = errno;
        (void)!::write(execErrWrite.get(), &e, sizeof e);
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also done by the child; whichever comes first
    toHostRead.reset();
    fromHostWrite.reset();
    execErrWrite.reset();

    int execErrno = 0;
    ssize_t n;
    while ((n = ::read(execErrRead.get(), &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof execErrno)) {
        reap(pid, std::chrono::milliseconds(1000));
        result.detail = std::strerror(execErrno);
        return result;
    }

    const std::uint32_t length = static_cast<std::uint32_t>(message.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame += message;
    writeAllNoSignal(toHostWrite.get(), frame);  // a host that ended shows below

    const auto deadline = Clock::now() + timeout;
    std::uint32_t announced = 0;
    ReadResult r = readExactly(fromHostRead.get(), reinterpret_cast<char*>(&announced),
                               sizeof announced, deadline);
    if (r == ReadResult::Done) {
        if (announced > kMaxNativeMessage) {
            result.outcome = HostProbe::Outcome::BadReply;
            result.detail = "it announced a reply of " + std::to_string(announced) + " bytes";
        } else {
            result.reply.resize(announced);
            r = readExactly(fromHostRead.get(), result.reply.data(), announced, deadline);
            if (r == ReadResult::Done) {
                result.outcome = HostProbe::Outcome::Answered;
            } else {
                result.outcome = r == ReadResult::TimedOut ? HostProbe::Outcome::NoAnswer
                                                           : HostProbe::Outcome::BadReply;
                result.detail = "its reply was cut off";
                result.reply.clear();
            }
        }
    } else if (r == ReadResult::TimedOut) {
        result.outcome = HostProbe::Outcome::NoAnswer;
    } else {
        result.outcome = HostProbe::Outcome::EndedWithoutAnswer;
    }

    // The browser ends a conversation by closing the host's input.
    toHostWrite.reset();
    fromHostRead.reset();
    const bool stuck = result.outcome == HostProbe::Outcome::NoAnswer;
    const int status = reap(pid, std::chrono::milliseconds(stuck ? 0 : 2000));
    if (result.outcome == HostProbe::Outcome::EndedWithoutAnswer)
        result.detail = howItEnded(status);
    return result;
}

}  // namespace fm
