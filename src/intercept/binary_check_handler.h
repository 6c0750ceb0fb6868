// The program's answer to message 0x07E8: the binary-content check.
//
// The block is opened on the UI thread, the HEAD request runs on a thread of
// its own so the windows stay responsive, and the answer byte is written back
// on the UI thread before the request's reply frame goes out: the sender reads
// the answer once its request returns. Several checks may run at once, each
// with its own view of the block.
#pragma once

#include <QObject>
#include <QString>
#include <list>
#include <memory>
#include <string>

#include "intercept/tray_channel_server.h"

namespace fm {

class Prompter;

class BinaryCheckHandler : public QObject {
    Q_OBJECT
  public:
    // The prompter shows a missing block; it must outlive this object.
    explicit BinaryCheckHandler(Prompter& prompter, QObject* parent = nullptr);
    // Cancels the checks still running, waits for their threads and releases
    // their senders without an answer.
    ~BinaryCheckHandler() override;

    // Answers 0x07E8 on the channel from now on.
    void install(TrayChannelServer& channel);
    // One request: open the block, decide, write the answer, release, reply.
    void handle(const TrayChannelServer::Reply& reply);

    // Trusted authorities instead of the system's, for tests of https addresses.
    void setCaFile(std::string caFile) { caFile_ = std::move(caFile); }
    int runningChecks() const { return static_cast<int>(checks_.size()); }

  signals:
    // The answer byte for this address has been written and the reply sent.
    void checkAnswered(const QString& url, bool download);

  private:
    struct Check;
    void finish(Check* check, bool download);

    void reportMissingBlock(const std::string& error);

    Prompter& prompter_;
    std::string caFile_;
    // One message box about a missing block at a time: the requests that
    // fail meanwhile are counted, and the next box says how many.
    bool missingShown_ = false;
    int missingMeanwhile_ = 0;
    std::list<std::unique_ptr<Check>> checks_;
};

}  // namespace fm
