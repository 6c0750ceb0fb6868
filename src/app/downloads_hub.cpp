#include "app/downloads_hub.h"

#include <QTimer>

#include "app/tfrm_downloads.h"
#include "app/tfrm_new_download.h"
#include "app/tfrm_tray.h"
#include "core/human_units.h"
#include "core/notifier.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "download/asker_intake.h"
#include "download/asker_state.h"
#include "download/download_list.h"
#include "intercept/intake.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "manager/desktop_file_menu.h"
#include "platform/qt_strings.h"

namespace fm {

namespace {

constexpr int kTickInterval = 1000;  // ms: tool tip and the list's regular write

std::string placeWords(const DownloadItem& item) {
    if (item.section.empty())
        return item.directory;
    return item.section + " / " + item.folder;
}

}  // namespace

DownloadsHub::DownloadsHub(TfrmTray& tray, AskerIntake& intake, DownloadList& list,
                           Prompter& prompter, Shell& shell, Notifier* notifier)
    : QObject(&tray),
      tray_(tray),
      intake_(intake),
      list_(list),
      prompter_(prompter),
      shell_(shell),
      notifier_(notifier),
      noticeChoice_([] { return DownloadNoticeChoice{}; }),
      timer_(new QTimer(this)) {
    intake_.setDownloadList(list_);
    DownloadList::Events events;
    events.finished = [this](const DownloadItem& item, bool watched) { finished(item, watched); };
    events.changed = [this] {
        // Coalesced: the tick takes the new state within a second.
        if (!timer_->isActive())
            timer_->start();
    };
    list_.setEvents(std::move(events));
    timer_->setInterval(kTickInterval);
    connect(timer_, &QTimer::timeout, this, &DownloadsHub::tick);
    timer_->start();
    connect(&tray_, &TfrmTray::downloadsRequested, this, &DownloadsHub::showDownloads);
    connect(&tray_, &TfrmTray::newDownloadRequested, this, [this] { newDownload(); });
}

DownloadsHub::~DownloadsHub() {
    list_.setEvents({});
}

void DownloadsHub::showDownloads() {
    if (!window_) {
        window_ = new TfrmDownloads(list_, prompter_, shell_, &tray_);
        connect(window_, &TfrmDownloads::newDownloadRequested, this,
                [this] { newDownload(window_); });
        connect(window_, &TfrmDownloads::addressDropped, this, &DownloadsHub::openAddress);
        connect(window_, &TfrmDownloads::showDialogRequested, this, &DownloadsHub::showDialog);
    }
    window_->show();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

void DownloadsHub::newDownload(QWidget* over) {
    TfrmNewDownload box(prompter_, over ? over : &tray_);
    if (box.exec() == QDialog::Accepted)
        openAddress(box.address());
}

void DownloadsHub::openAddress(const QString& url) {
    intake_.openAddress(fromQ(url));
}

void DownloadsHub::showDialog(quint64 id) {
    intake_.showDownload(id);
}

void DownloadsHub::resumeIncomplete(const QString& section, const QString& folder,
                                    const QString& fileName) {
    const std::string name = fromQ(fileName);
    std::string directory;
    std::string source;
    try {
        const Catalogue catalogue;
        const int number = catalogue.headerNumber(fromQ(section));
        directory = catalogue.folderDirectory(number, fromQ(folder));
        source = readRecordKey(catalogue.folderInfoFile(fromQ(section), fromQ(folder)), name,
                               rec::kSource, "");
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        return;
    }
    if (const auto id = list_.findByPath(directory + name)) {
        list_.resume(*id);
        return;
    }
    if (source.empty() || !unfetchableAddressMessage(source).empty()) {
        prompter_.message("Fetchmoor cannot resume \"" + name +
                          "\": its record does not say where it came from. Start it again "
                          "from the page you found it on.");
        return;
    }
    list_.add(DownloadOrder::ofAddress(source, directory, name), fromQ(section), fromQ(folder));
}

void DownloadsHub::tick() {
    list_.saveIfDue();
    const DownloadList::Totals totals = list_.totals();
    QString summary;
    if (totals.running > 0) {
        summary = totals.running == 1
                      ? QStringLiteral("Fetchmoor: 1 download running")
                      : QStringLiteral("Fetchmoor: %1 downloads running").arg(totals.running);
        if (totals.size > 0)
            summary += QStringLiteral(", %1% of %2")
                           .arg(totals.written * 100 / totals.size)
                           .arg(fromWireText(humanSize(totals.size)));
        summary += QStringLiteral(" at ") + fromWireText(humanSpeed(totals.speed));
        if (totals.queued > 0)
            summary += QStringLiteral("; %1 queued").arg(totals.queued);
    }
    tray_.setDownloadsSummary(summary);
    if (totals.running == 0 && !window_)
        timer_->setInterval(kTickInterval * 5);
    else
        timer_->setInterval(kTickInterval);
}

void DownloadsHub::openFile(const DownloadItem& item) {
    if (!shell_.openDocument(item.path()))
        prompter_.message("Fetchmoor could not open \"" + item.path() +
                          "\": no program is set to open files of this kind.");
}

void DownloadsHub::showInFolder(const DownloadItem& item) {
    if (!desktop::showInFileManager({fromWireText(item.path())}) &&
        !shell_.openDocument(item.directory))
        prompter_.message("Fetchmoor could not open the folder \"" + item.directory + "\".");
}

void DownloadsHub::finished(const DownloadItem& item, bool watched) {
    tellEnd(item, watched);
    // Here rather than in a dialog: a download nobody watches gets them too, and once.
    try {
        finishCompletedDownload(item, shell_, prompter_, intake_.clock(), intake_.libraryView());
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void DownloadsHub::tellEnd(const DownloadItem& item, bool watched) {
    tick();
    const DownloadNoticeChoice choice = noticeChoice_();
    const bool failed = item.state == DownloadState::Failed;
    const bool notify = failed ? choice.notificationOnFailure : choice.notificationOnCompletion;
    bool notified = false;
    if (notify && notifier_) {
        Notification n;
        n.failure = failed;
        n.summary = failed ? "Download failed" : "Download complete";
        n.body = item.fileName + (failed ? "\n" + item.message : "\nin " + placeWords(item));
        if (failed)
            n.actions = {{"retry", "Retry"}, {"show", "Show in Folder"}};
        else
            n.actions = {{"open", "Open"}, {"show", "Show in Folder"}};
        const std::uint64_t id = item.id;
        const QPointer<DownloadsHub> self(this);
        notified = notifier_->notify(n, [self, id](const std::string& key) {
            if (!self)
                return;
            const std::optional<DownloadItem> now = self->list_.item(id);
            if (!now)
                return;
            if (key == "open")
                self->openFile(*now);
            else if (key == "show")
                self->showInFolder(*now);
            else if (key == "retry")
                self->list_.resume(id);
        });
    }
    // A watched download's dialog has shown its own message box already.
    if (watched)
        return;
    if (failed) {
        if (!notified)
            prompter_.message(item.message.empty() ? "The download of " + item.fileName + " failed."
                                                   : item.message);
        return;
    }
    if (choice.messageBoxOnCompletion || (notify && !notified))
        prompter_.message("\"" + item.fileName + "\" has finished downloading to " +
                          placeWords(item) + ".");
}

}  // namespace fm
