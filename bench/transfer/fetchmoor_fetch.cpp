// fetchmoor-fetch: downloads one URL with the program's transfer engine, for the
// transfer benchmark. Usage: fetchmoor-fetch [--buffer BYTES] URL OUTPUT_FILE
// The output file is fetched afresh (an existing one is removed first).
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "download/transfer_engine.h"

namespace {

class QuietObserver : public fm::TransferObserver {
  public:
    void onLogLine(const std::string&) override {}
    void onRedirect(const std::string&, const std::string&) override {}
    void onFtpHandover(const fm::FtpHandover&) override {}
    void onTransferStart(fm::TransferProtocol, const std::string&) override {}
    void onDocumentBegin(fm::TransferSize, fm::TransferSize) override {}
    void onProgress(fm::TransferSize, fm::TransferSize) override {}
    void onCompleted(const std::string&, fm::TransferSize) override {}
    void onDocumentEnd() override {}
    void onQuestion(fm::TransferQuestion) override {}
    void onFinished(const fm::TransferOutcome& outcome) override {
        std::lock_guard lock(mutex);
        result = outcome;
        done = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    fm::TransferOutcome result;
};

}  // namespace

int main(int argc, char** argv) {
    fm::TransferOptions options;
    int arg = 1;
    if (argc > 2 && std::string(argv[1]) == "--buffer") {
        options.receiveBufferSize = std::atol(argv[2]);
        arg = 3;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--buffer BYTES] URL OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    const std::string url = argv[arg];
    const std::string output = argv[arg + 1];
    const auto slash = output.rfind('/');
    fm::TransferRequest request;
    request.url = url;
    request.protocolTag = url.rfind("ftp:", 0) == 0 ? "ftp" : "http";
    request.folderDirectory = slash == std::string::npos ? "./" : output.substr(0, slash + 1);
    request.fileName = slash == std::string::npos ? output : output.substr(slash + 1);
    request.targetFileName = url.substr(url.rfind('/') + 1);
    request.urlBase = url.substr(0, url.rfind('/') + 1);
    ::unlink(output.c_str());

    QuietObserver observer;
    fm::Transfer transfer(options);
    transfer.start(request, observer);
    std::unique_lock lock(observer.mutex);
    observer.changed.wait(lock, [&] { return observer.done; });
    if (observer.result.result != fm::TransferResult::Completed) {
        std::fprintf(stderr, "download failed: %d %s\n", observer.result.status,
                     observer.result.reason.c_str());
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(observer.result.bytesInFile));
    return 0;
}
