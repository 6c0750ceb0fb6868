#include "intercept/binary_check_handler.h"

#include <QPointer>
#include <QtGlobal>
#include <thread>

#include "intercept/binary_check.h"
#include "core/prompter.h"

namespace fm {

struct BinaryCheckHandler::Check {
    BinaryCheckBlock block;
    TrayChannelServer::Reply reply;
    std::string url;
    HeadCancel cancel;
    std::thread worker;

    explicit Check(const TrayChannelServer::Reply& r) : reply(r) {}
};

BinaryCheckHandler::BinaryCheckHandler(Prompter& prompter, QObject* parent)
    : QObject(parent), prompter_(prompter) {}

BinaryCheckHandler::~BinaryCheckHandler() {
    for (auto& check : checks_)
        check->cancel.cancel();
    for (auto& check : checks_) {
        if (check->worker.joinable())
            check->worker.join();
        // The sender is released with its block untouched: it reads "no".
        check->block.close();
        check->reply();
    }
}

void BinaryCheckHandler::install(TrayChannelServer& channel) {
    QPointer<BinaryCheckHandler> self(this);
    channel.registerHandler(TrayMessage::BinaryCheck,
                            [self](const std::string&, const TrayChannelServer::Reply& reply) {
                                if (self)
                                    self->handle(reply);
                                else
                                    reply();  // the program is ending; the sender reads no
                            });
}

void BinaryCheckHandler::handle(const TrayChannelServer::Reply& reply) {
    auto check = std::make_unique<Check>(reply);
    switch (check->block.open()) {
        case BinaryCheckBlock::OpenResult::Opened:
            break;
        case BinaryCheckBlock::OpenResult::Missing:
            // The sender is released first: the message box waits for the user.
            reply();
            reportMissingBlock(check->block.error());
            return;
        case BinaryCheckBlock::OpenResult::Unusable:
            // Nothing is read or written; the sender finds its block as it left it.
            qWarning("Fetchmoor: binary check refused: %s", check->block.error().c_str());
            reply();
            return;
    }
    check->url = check->block.url();
    if (auto answer = decideWithoutRequest(check->url)) {
        Check* raw = check.get();
        checks_.push_back(std::move(check));
        finish(raw, *answer);
        return;
    }
    Check* raw = check.get();
    checks_.push_back(std::move(check));
    // The handler outlives the thread: its destructor cancels and joins it.
    raw->worker = std::thread([this, raw, url = raw->url, caFile = caFile_] {
        const bool download = decideFromHead(httpHead(url, &raw->cancel, caFile));
        // Back on the UI thread; Qt drops the call when the handler is gone by then.
        QMetaObject::invokeMethod(
            this, [this, raw, download] { finish(raw, download); }, Qt::QueuedConnection);
    });
}

void BinaryCheckHandler::reportMissingBlock(const std::string& error) {
    // The box runs a nested event loop in which more requests arrive; each
    // would stack a box of its own (thousands from a misbehaving sender).
    if (missingShown_) {
        ++missingMeanwhile_;
        return;
    }
    missingShown_ = true;
    std::string text = error;
    for (;;) {
        prompter_.message(text);
        if (missingMeanwhile_ == 0)
            break;
        const int more = missingMeanwhile_;
        missingMeanwhile_ = 0;
        text = error + "\r\r" +
               (more == 1 ? std::string("1 more request failed the same way")
                          : std::to_string(more) + " more requests failed the same way") +
               " while the previous message was shown.";
    }
    missingShown_ = false;
}

void BinaryCheckHandler::finish(Check* check, bool download) {
    check->block.setAnswer(download);
    check->block.close();
    check->reply();
    if (check->worker.joinable())
        check->worker.join();  // it has posted its result and is ending
    const QString url = QString::fromStdString(check->url);
    checks_.remove_if([check](const auto& c) { return c.get() == check; });
    emit checkAnswered(url, download);
}

}  // namespace fm
