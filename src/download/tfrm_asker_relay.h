// The download dialog's observer of its transfer: forwards the worker's calls
// into the dialog's event queue. Seen by the files that make and own it.
#pragma once

#include "download/tfrm_asker.h"

namespace fm {

// Each Relay belongs to one generation and is called on the worker thread. Every callback copies
// its arguments into a closure that is posted to the dialog's queue and run later on the dialog's
// thread. Because every event carries gen_, drainEvents drops the events of a download that has
// since been replaced, except its log lines.
class TfrmAsker::Relay : public TransferObserver {
  public:
    Relay(TfrmAsker& owner, std::uint64_t generation) : owner_(owner), gen_(generation) {}

    void onLogLine(const std::string& line) override {
        // Marked log-only, so the line is still shown after a newer download has raised the
        // generation.
        owner_.post(gen_, true, [line](TfrmAsker& a) { a.addLog(line); });
    }
    void onRedirect(const std::string& url, const std::string& tag) override {
        owner_.post(gen_, false, [url, tag](TfrmAsker& a) { a.HttpLocationChange(url, tag); });
    }
    void onFileName(const std::string& name) override {
        owner_.post(gen_, false, [name](TfrmAsker& a) { a.FileNameLearnt(name); });
    }
    void onFtpHandover(const fm::FtpHandover& h) override {
        // Recorded on the worker so that a later onCompleted reports the completion as FTP after
        // an HTTP-to-FTP handover.
        protocol_ = TransferProtocol::Ftp;
        owner_.post(gen_, false, [h](TfrmAsker& a) { a.HttpFtpHandover(h); });
    }
    void onTransferStart(TransferProtocol p, const std::string& path) override {
        protocol_ = p;
        owner_.post(gen_, false, [p, path](TfrmAsker& a) { a.TransferStart(p, path); });
    }
    void onDocumentBegin(TransferSize maximum, TransferSize value) override {
        owner_.post(gen_, false, [=](TfrmAsker& a) { a.DocBegin(maximum, value); });
    }
    void onProgress(TransferSize bytes, TransferSize packet) override {
        owner_.post(gen_, false, [=](TfrmAsker& a) { a.DocData(bytes, packet); });
    }
    void onCompleted(const std::string& path, TransferSize size) override {
        // Copied now, on the worker: the closure runs later on the dialog's thread, where
        // protocol_ is never read.
        const TransferProtocol p = protocol_;
        owner_.post(gen_, false, [=](TfrmAsker& a) { a.Completed(p, path, size); });
    }
    void onDocumentEnd() override {
        owner_.post(gen_, false, [](TfrmAsker& a) { a.DocEnd(); });
    }
    void onQuestion(TransferQuestion q) override {
        owner_.post(gen_, false, [q](TfrmAsker& a) { a.Question(q); });
    }
    void onFinished(const TransferOutcome& outcome) override {
        owner_.post(gen_, false, [outcome](TfrmAsker& a) { a.Finished(outcome); });
    }

  private:
    TfrmAsker& owner_;
    std::uint64_t gen_;
    TransferProtocol protocol_ = TransferProtocol::Http;  // touched by the worker only
};

}  // namespace fm
