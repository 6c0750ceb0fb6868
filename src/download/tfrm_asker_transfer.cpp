// The download dialog drives its transfer: "&Download" and "&Abort", closing,
// and the transfer's events, which the worker queues and this thread drains
// in order.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "core/dlmain.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "download/asker_settings.h"
#include "download/checksum.h"
#include "download/download_list.h"
#include "download/tfrm_asker.h"
#include "download/tfrm_asker_relay.h"
#include "download/widgets/activity_indicator.h"
#include "download/widgets/block_progress_bar.h"
#include "download/widgets/speed_gauge.h"
#include "library/names.h"
#include "platform/qt_strings.h"

namespace fm {

// --- starting, aborting, ending ---

void TfrmAsker::cmdOKClick() {
    if (cmdOK_->text() != QString::fromLatin1(kDownloadCaption)) {
        AbortDownload();
        return;
    }
    progress_.reset();
    dg_->setValue(0);
    lbldlbytes_->setText(QStringLiteral("0"));
    machine_.begin();
    setButtonState();

    const std::string problem =
        startProblem(fromQ(cbCategory_->currentText()), fromQ(edtName_->text()));
    if (!problem.empty()) {
        bringToFront();
        prompter_.message(problem);
        AbortDownload();
        return;
    }
    // A checksum that cannot be checked would only fail the download at its end.
    if (const auto checksumRefusal = checksumProblem(fromQ(edtChecksum_->text()))) {
        bringToFront();
        pages_->setCurrentWidget(edtChecksum_->parentWidget());
        prompter_.message(*checksumRefusal);
        AbortDownload();
        edtChecksum_->setFocus();
        return;
    }
    SetDetailsState(false);
    try {
        // The file's record goes with the download, which writes it once it writes the file.
        SaveSettings();
        targetPath_ =
            askerFolderDirectory(cbSection_->currentIndex(), fromQ(cbCategory_->currentText())) +
            fromQ(edtName_->text());
    } catch (const std::exception& e) {
        // A refused write or a section without a directory: nothing is fetched,
        // and the user learns why instead of facing an "&Abort" that does nothing.
        bringToFront();
        prompter_.message(e.what());
        AbortDownload();
        return;
    }
    if (cbMinimize_->isChecked())
        showMinimized();
    startTransfer();
}

DownloadList& TfrmAsker::downloads() {
    if (!downloads_) {
        ownDownloads_ = std::make_unique<DownloadList>(
            std::string(),
            [this](std::function<void()> call) {
                QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
            },
            clock_, options_);
        // Nobody else ends this list's downloads: what the file's record asks for runs here.
        DownloadList::Events events;
        events.finished = [this](const DownloadItem& item, bool) {
            try {
                finishCompletedDownload(item, shell_, prompter_, clock_,
                                        hooks_.libraryView ? hooks_.libraryView() : nullptr);
            } catch (const std::exception& e) {
                addLog(e.what());
            }
        };
        ownDownloads_->setEvents(std::move(events));
        downloads_ = ownDownloads_.get();
    }
    return *downloads_;
}

bool TfrmAsker::transferBusy() const {
    if (!downloadId_ || !downloads_)
        return false;
    const auto item = downloads_->item(downloadId_);
    return item && (item->state == DownloadState::Running || item->state == DownloadState::Queued);
}

void TfrmAsker::watch(DownloadList& list, const DownloadItem& item) {
    setDownloadList(list);
    DownloadPrefill p;
    p.protocolTag = item.protocolTag;
    p.url = item.url;
    p.targetFileName = item.targetFileName;
    p.urlBase = item.urlBase;
    p.fileName = item.fileName;
    p.section = item.section;
    p.folder = item.folder;
    prefill(p);
    edtChecksum_->setText(fromWireText(item.checksum));
    edtChecksum_->setCursorPosition(0);
    nameChosen_ = true;
    downloadId_ = item.id;
    {
        // Shows the download's limit; nothing to hand back to the list.
        const QSignalBlocker quiet(seSpeedLimit_);
        seSpeedLimit_->setValue(static_cast<int>((item.speedLimit + 1023) / 1024));
    }
    if (item.state != DownloadState::Running && item.state != DownloadState::Queued)
        return;
    ++generation_;
    relay_ = std::make_unique<Relay>(*this, generation_);
    list.attach(item.id, relay_.get());
    machine_.begin();
    setButtonState();
    SetDetailsState(false);
    targetPath_ = item.path();
    if (item.state == DownloadState::Running) {
        TransferStart(transferProtocolTag(item.protocolTag) == "http" ? TransferProtocol::Http
                                                                      : TransferProtocol::Ftp,
                      item.path());
        DocBegin(item.size, item.written);
    }
}

void TfrmAsker::startTransfer() {
    DownloadOrder request = order_;
    request.fileName = fromQ(edtName_->text());
    const auto slash = targetPath_.find_last_of('/');
    request.folderDirectory = targetPath_.substr(0, slash + 1);
    request.nameChosen = nameChosen_;
    request.speedLimit = std::int64_t{seSpeedLimit_->value()} * 1024;
    if (const auto expected = parseChecksum(fromQ(edtChecksum_->text())))
        request.checksum = checksumText(*expected);
    // The list builds the transfer's request (proxy, connections, resume) when it starts it.

    machine_.aborted = false;
    machine_.endedEarly = false;
    machine_.redirectSeen = false;
    machine_.ftpCompletionShown = false;
    runningProtocol_ = transferProtocolTag(request.protocolTag) == "http" ? TransferProtocol::Http
                                                                          : TransferProtocol::Ftp;
    if (runningProtocol_ == TransferProtocol::Http) {
        lblPacketSizeCaption_->show();
        lblPacketSize_->show();
    }
    pages_->setCursor(Qt::BusyCursor);

    ++generation_;
    if (downloadId_)
        downloads().detach(downloadId_, relay_.get());
    relay_ = std::make_unique<Relay>(*this, generation_);
    const std::uint64_t id =
        downloads().add(request, fromQ(cbSection_->currentText()),
                        fromQ(cbCategory_->currentText()), relay_.get(), currentRecord());
    downloadId_ = id;
    if (const auto item = downloads().item(id)) {
        // The list gives the next free name when another download holds this one: the dialog
        // shows the name the file is written under.
        if (item->fileName != request.fileName) {
            edtName_->setText(fromWireText(item->fileName));
            targetPath_ = item->path();
        }
        if (item->state == DownloadState::Queued)
            addLog(kQueuedLogLine);
    }
}

void TfrmAsker::seSpeedLimitChange(int kibPerSecond) {
    // A download under way slows or speeds up at once; one not started yet takes the value
    // when it starts.
    if (transferBusy())
        downloads_->setSpeedLimit(downloadId_, std::int64_t{kibPerSecond} * 1024);
}

void TfrmAsker::AbortDownload() {
    // The list stops the worker at once (an abort wakes it from its sockets
    // and answers a pending question No) and joins it.
    showTransferStopped(true);
}

void TfrmAsker::showTransferStopped(bool stopTheList) {
    gActive_->setActive(false);
    machine_.abortDownload();
    if (stopTheList && downloadId_)
        downloads().abort(downloadId_);
    tmrDLSpeed_->stop();
    pages_->unsetCursor();
    setButtonState();
    SetDetailsState(true);
}

void TfrmAsker::EndDownload() {
    gActive_->setActive(false);
    machine_.endDownload();
    setButtonState();
    SetDetailsState(true);
    if (progress_.atMaximum())
        lblETA_->setText(QStringLiteral("Complete"));
}

void TfrmAsker::closeEvent(QCloseEvent* event) {
    // FormCloseQuery. A running download goes on in the program's downloads
    // list without its dialog; a dialog that runs its own cannot let it go.
    if (!machine_.mayClose()) {
        if (ownDownloads_ || !transferBusy()) {
            event->ignore();
            bringToFront();
            prompter_.message(kBusyMessage);
            return;
        }
        downloads().detach(downloadId_, relay_.get());
        closing_ = true;
        tmrDLSpeed_->stop();
        event->accept();
        return;
    }
    AbortDownload();
    EndDownload();
    // FormClose. A file's record is its download's: closing without one leaves it alone.
    if (cbDefault_->isChecked()) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            prompter_.message(e.what());
        }
    }
    closing_ = true;
    tmrDLSpeed_->stop();
    event->accept();
}

// --- the transfer's events ---

void TfrmAsker::post(std::uint64_t generation, bool logOnly, Event event) {
    events_.push({generation, logOnly, std::move(event)});
    QMetaObject::invokeMethod(this, &TfrmAsker::drainEvents, Qt::QueuedConnection);
}

void TfrmAsker::drainEvents() {
    // A handler that shows a message box lets the loop run; later events
    // wait behind it as they would behind a modal box of the client. One that
    // closes the dialog ends the drain (the queue goes with the dialog).
    events_.drain([this](QueuedEvent& event) {
        // Events of an earlier, aborted download only add their log lines.
        if (event.generation == generation_ || event.logOnly)
            event.run(*this);
    });
}

void TfrmAsker::addLog(const std::string& line) {
    lstLog_->addItem(fromWireText(line));
    lstLog_->setCurrentRow(lstLog_->count() - 1);
}

void TfrmAsker::HttpLocationChange(const std::string& url, const std::string& tag) {
    // HttpHeaderData's "Location:" and HttpLocationChange.
    machine_.redirectSeen = true;
    order_.url = url;
    order_.protocolTag = tag;
    edtSource_->setEditText(fromWireText(url));
}

void TfrmAsker::HttpFtpHandover(const fm::FtpHandover& handover) {
    order_.url = handover.url;
    order_.protocolTag = "ftp";
    order_.urlBase = handover.urlBase;
    order_.targetFileName = handover.targetFileName;
    runningProtocol_ = TransferProtocol::Ftp;
    edtSource_->setEditText(fromWireText(handover.urlBase + handover.targetFileName));
}

void TfrmAsker::TransferStart(TransferProtocol protocol, const std::string& localPath) {
    runningProtocol_ = protocol;
    if (!localPath.empty())
        targetPath_ = localPath;
    progress_.transferStart(ticks_());
    tmrDLSpeed_->start();
    gActive_->setActive(true);
    if (protocol == TransferProtocol::Http) {
        lblPacketSizeCaption_->show();
        lblPacketSize_->show();
    }
}

void TfrmAsker::DocBegin(std::int64_t maximum, std::int64_t value) {
    progress_.documentBegin(maximum, value);
    // No size from the server: "?" for the size and the time left, and the bar shows
    // activity instead of a share.
    dg_->setActivity(!progress_.sizeKnown());
    dg_->setRange(0, progress_.maximum());
    dg_->setValue(progress_.value());
    lbldlbytes_->setText(QString::number(value));
    lblFileSize_->setText(progress_.sizeKnown() ? fromWireText(bytesText(maximum))
                                                : QStringLiteral("?"));
    if (!progress_.sizeKnown())
        lblETA_->setText(QStringLiteral("?"));
}

void TfrmAsker::FileNameLearnt(const std::string& name) {
    const std::string old = fromQ(edtName_->text());
    if (nameChosen_ || name == old)
        return;
    edtName_->setText(fromWireText(name));
    const auto slash = targetPath_.find_last_of('/');
    targetPath_ = targetPath_.substr(0, slash + 1) + name;
}

void TfrmAsker::DocData(std::int64_t bytesInFile, std::int64_t packet) {
    if (runningProtocol_ == TransferProtocol::Http)
        lblPacketSize_->setText(QString::number(packet));
    progress_.progress(bytesInFile);
    lbldlbytes_->setText(QString::number(bytesInFile));
    if (dg_->maximum() != progress_.maximum() && progress_.sizeKnown())
        dg_->setRange(0, progress_.maximum());
    dg_->setValue(progress_.value());
}

void TfrmAsker::showStatisticsIdle() {
    tmrDLSpeed_->stop();
    lblPercent_->setText(QString::fromLatin1(kPotentialSpeedSuffix));
    gSpeed_->setValue(0);
    pages_->unsetCursor();
}

void TfrmAsker::tmrDLSpeedTimer() {
    const SpeedTickFigures f = progress_.tick(ticks_(), connectionSpeed_);
    lblSpeed_->setText(fromWireText(f.speed));
    gSpeed_->setValue(f.needle);
    lblPercent_->setText(fromWireText(f.percent));
    if (f.hasEtaAndAverage) {
        lblETA_->setText(progress_.sizeKnown() ? fromWireText(f.eta) : QStringLiteral("?"));
        lblAverage_->setText(fromWireText(f.average));
    }
}

void TfrmAsker::Completed(TransferProtocol protocol, const std::string& path, std::int64_t size) {
    // A size the server never named is known now.
    if (!progress_.sizeKnown())
        lblFileSize_->setText(fromWireText(bytesText(size)));
    progress_.completed(size);
    dg_->setActivity(false);
    dg_->setRange(0, size);
    dg_->setValue(size);
    lbldlbytes_->setText(QString::number(size));
    if (!path.empty())
        targetPath_ = path;
    if (protocol == TransferProtocol::Ftp) {
        // FTPDone
        if (machine_.ftpCompletionShown)
            return;
        machine_.ftpCompletionShown = true;
        showStatisticsIdle();
        if (machine_.aborted)
            return;
    } else {
        // HttpDone
        showStatisticsIdle();
        addLog(receivedLine(size));
    }
    bringToFront();
    const std::string section = fromQ(cbSection_->currentText());
    const std::string folder = fromQ(cbCategory_->currentText());
    const std::weak_ptr<bool> alive = alive_;
    // The user may have chosen a desktop notification instead of the box.
    bool boxWanted = true;
    try {
        boxWanted = dlmain::completionNotice() != dlmain::CompletionNotice::Notification;
    } catch (const std::exception&) {
    }
    if (cbPromptDone_->isChecked() && boxWanted) {
        prompter_.message(completionMessage(lastPathComponent(targetPath_), section, folder));
        if (alive.expired())
            return;
    }
    // The scan and the opening the record asks for are the list's, for every download.
    if (protocol == TransferProtocol::Ftp)
        lstLog_->setCurrentRow(lstLog_->count() - 1);
}

void TfrmAsker::DocEnd() {
    EndDownload();
}

void TfrmAsker::Question(TransferQuestion question) {
    const QuestionText q = questionText(question);
    bringToFront();
    const PromptAnswer answer =
        prompter_.ask(q.caption, q.text, PromptIcon::Question, PromptButtons::YesNo,
                      q.defaultYes ? PromptAnswer::Yes : PromptAnswer::No);
    downloads().answer(downloadId_, answer == PromptAnswer::Yes);
}

void TfrmAsker::Finished(const TransferOutcome& outcome) {
    machine_.endedEarly = outcome.endedEarly;
    machine_.aborted = outcome.aborted;
    gActive_->setActive(false);
    tmrDLSpeed_->stop();
    pages_->unsetCursor();
    switch (outcome.result) {
        case TransferResult::Completed: {
            if (machine_.transferring())
                EndDownload();
            if (cbClose_->isChecked() && !outcome.endedEarly && !closing_)
                Button2Click();
            break;
        }
        // The transfer has ended: stopping the list's entry now would overtake the end the
        // list is about to record (its state, its message, the file's record).
        case TransferResult::Declined:
            showTransferStopped(false);
            EndDownload();
            break;
        case TransferResult::Aborted:
            if (machine_.transferring())
                showTransferStopped(false);
            break;
        case TransferResult::Failed:
        case TransferResult::TimedOut:
            showTransferStopped(false);
            if (!outcome.messageBox.empty() && !closing_) {
                bringToFront();
                prompter_.message(outcome.messageBox);
            }
            break;
    }
}

}  // namespace fm
