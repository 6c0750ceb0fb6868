// Downloads one file over several connections and waits for its end: the process a test
// kills with SIGKILL in the middle of a segmented download.
// Usage: segment_fetch_child <url> <folder/> <name> <connections> <receive buffer bytes>
#include <cstdlib>
#include <iostream>

#include "download/transfer_engine.h"

namespace {
class Quiet : public fm::TransferObserver {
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
    void onFinished(const fm::TransferOutcome&) override {}
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: segment_fetch_child url folder/ name connections buffer\n";
        return 2;
    }
    fm::TransferOptions options;
    options.receiveBufferSize = std::atol(argv[5]);
    options.retryWaits.clear();
    fm::TransferRequest request;
    request.url = argv[1];
    request.protocolTag = "http";
    request.folderDirectory = argv[2];
    request.fileName = argv[3];
    request.targetFileName = argv[3];
    request.connections = std::atoi(argv[4]);
    Quiet quiet;
    fm::Transfer transfer(options);
    transfer.start(request, quiet);
    transfer.wait();
    return 0;
}
