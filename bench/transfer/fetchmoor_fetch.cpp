// fetchmoor-fetch: downloads URLs with the program's transfer engine, for the transfer
// benchmarks.
//
// Usage: fetchmoor-fetch [options] URL OUTPUT_FILE [URL OUTPUT_FILE ...]
//   --buffer BYTES       libcurl's receive buffer
//   --connections N      connections per download (segments), default 1
//   --limit BPS          a global limit in bytes per second over all downloads
//   --parallel           run the downloads at once (default: one after another, as a queue)
//   --duration SECONDS   stop every download after this long and print the bytes fetched
// Output files are fetched afresh: an output path that already exists is refused, whatever it
// is, since removing it could take a device, a pipe or someone's file (remove it first).
// Prints the bytes in each file, one line per download; with --duration the total bytes
// fetched in that time.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/speed_limiter.h"
#include "download/transfer_engine.h"

namespace {

class QuietObserver : public fm::TransferObserver {
  public:
    void onLogLine(const std::string&) override {}
    void onRedirect(const std::string&, const std::string&) override {}
    void onFtpHandover(const fm::FtpHandover&) override {}
    void onTransferStart(fm::TransferProtocol, const std::string&) override {}
    void onDocumentBegin(fm::TransferSize, fm::TransferSize value) override { bytes = value; }
    void onProgress(fm::TransferSize value, fm::TransferSize) override { bytes = value; }
    void onCompleted(const std::string&, fm::TransferSize size) override { bytes = size; }
    void onDocumentEnd() override {}
    void onQuestion(fm::TransferQuestion) override {}
    void onFinished(const fm::TransferOutcome& outcome) override {
        std::lock_guard lock(mutex);
        result = outcome;
        done = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
    std::atomic<fm::TransferSize> bytes{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    fm::TransferOutcome result;
};

fm::TransferRequest requestFor(const std::string& url, const std::string& output, int connections) {
    const auto slash = output.rfind('/');
    fm::TransferRequest request;
    request.url = url;
    request.protocolTag = url.rfind("ftp:", 0) == 0 ? "ftp" : "http";
    request.folderDirectory = slash == std::string::npos ? "./" : output.substr(0, slash + 1);
    request.fileName = slash == std::string::npos ? output : output.substr(slash + 1);
    request.targetFileName = url.substr(url.rfind('/') + 1);
    request.urlBase = url.substr(0, url.rfind('/') + 1);
    request.connections = connections;
    return request;
}

// Why an output path cannot be fetched to afresh; nothing when nothing is there.
std::optional<std::string> outputProblem(const std::string& output) {
    struct stat st {};
    if (::lstat(output.c_str(), &st) != 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional<std::string>(output + ": " + std::strerror(errno));
    const char* what = S_ISREG(st.st_mode)   ? "a file"
                       : S_ISLNK(st.st_mode) ? "a symbolic link"
                       : S_ISDIR(st.st_mode) ? "a directory"
                                             : "a device, pipe or socket";
    return output + " already exists (" + what +
           "); it is left alone: remove it or choose another output path";
}

}  // namespace

int main(int argc, char** argv) {
    fm::TransferOptions options;
    int connections = 1;
    bool parallel = false;
    double duration = 0;
    std::vector<std::pair<std::string, std::string>> jobs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--buffer" && i + 1 < argc) {
            options.receiveBufferSize = std::atol(argv[++i]);
        } else if (arg == "--connections" && i + 1 < argc) {
            connections = std::atoi(argv[++i]);
        } else if (arg == "--limit" && i + 1 < argc) {
            options.limiter = std::make_shared<fm::SpeedLimiter>();
            options.limiter->setGlobalLimit(std::atoll(argv[++i]));
        } else if (arg == "--parallel") {
            parallel = true;
        } else if (arg == "--duration" && i + 1 < argc) {
            duration = std::atof(argv[++i]);
        } else if (i + 1 < argc) {
            jobs.emplace_back(arg, argv[++i]);
        } else {
            jobs.clear();
            break;
        }
    }
    if (jobs.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--buffer BYTES] [--connections N] [--limit BPS] [--parallel] "
                     "[--duration S] URL OUTPUT_FILE [URL OUTPUT_FILE ...]\n",
                     argv[0]);
        return 2;
    }
    int refused = 0;
    for (const auto& job : jobs)
        if (const auto problem = outputProblem(job.second)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], problem->c_str());
            ++refused;
        }
    if (refused > 0)
        return 2;
    if (!options.limiter)
        options.limiter = std::make_shared<fm::SpeedLimiter>();

    std::vector<std::unique_ptr<QuietObserver>> observers;
    std::vector<std::unique_ptr<fm::Transfer>> transfers;
    int failures = 0;
    auto finish = [&](std::size_t i) {
        observers[i]->wait();
        const fm::TransferOutcome& r = observers[i]->result;
        if (r.result != fm::TransferResult::Completed &&
            !(duration > 0 && r.result == fm::TransferResult::Aborted)) {
            std::fprintf(stderr, "download failed: %d %s\n", r.status, r.reason.c_str());
            ++failures;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        observers.push_back(std::make_unique<QuietObserver>());
        transfers.push_back(std::make_unique<fm::Transfer>(options));
        transfers[i]->start(requestFor(jobs[i].first, jobs[i].second, connections), *observers[i]);
        if (!parallel && duration <= 0)
            finish(i);
    }
    if (duration > 0) {
        std::this_thread::sleep_until(started + std::chrono::duration<double>(duration));
        fm::TransferSize total = 0;
        for (auto& o : observers)
            total += o->bytes;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (auto& t : transfers)
            t->abort();
        std::printf("%lld bytes in %.3f s\n", static_cast<long long>(total), seconds);
    }
    if (parallel || duration > 0)
        for (std::size_t i = 0; i < jobs.size(); ++i)
            finish(i);
    if (duration <= 0)
        for (auto& o : observers)
            std::printf("%lld\n", static_cast<long long>(o->result.bytesInFile));
    return failures == 0 ? 0 : 1;
}
