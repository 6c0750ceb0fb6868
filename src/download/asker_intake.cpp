/*
 * Opens download dialogs for intercept requests of the tray channel, typed addresses, prefills
 * from other windows and downloads of the list. Every path goes through createDialog, which hands
 * the new dialog the intake's hooks, options and download list, and records it in dialogs_.
 * dialogFor and mostRecentOpen walk that record and skip dialogs already deleted. The free
 * functions at the end serve callers that have no long-lived intake.
 */
#include "download/asker_intake.h"

#include <algorithm>

#include "core/prompter.h"
#include "download/download_list.h"
#include "intercept/intake.h"
#include "intercept/tray_channel_server.h"

namespace fm {

AskerIntake::AskerIntake(Prompter& prompter, Shell& shell, const Clock& clock, AskerHooks hooks,
                         TransferOptions options, QObject* parent)
    : QObject(parent),
      prompter_(prompter),
      shell_(shell),
      clock_(clock),
      hooks_(std::move(hooks)),
      options_(std::move(options)) {}

void AskerIntake::listen(TrayChannelServer& channel) {
    // The reply goes out only after openIntercepted returns. So the sender hears back once the
    // dialog is shown, or once the refusal message has been given, since a refused request is
    // answered too.
    channel.registerHandler(
        TrayMessage::InterceptRequest,
        [this](const std::string& payload, const TrayChannelServer::Reply& reply) {
            openIntercepted(payload);
            reply();
        });
}

TfrmAsker* AskerIntake::createDialog() {
    // A QPointer turns null when its dialog is deleted. Pruning here keeps the vector from growing
    // with every closed dialog.
    std::erase_if(dialogs_, [](const QPointer<TfrmAsker>& d) { return d.isNull(); });
    auto* asker = new TfrmAsker(prompter_, shell_, clock_, options_);
    asker->setHooks(hooks_);
    if (downloads_)
        asker->setDownloadList(*downloads_);
    dialogs_.emplace_back(asker);
    return asker;
}

TfrmAsker* AskerIntake::openIntercepted(const std::string& payload) {
    // An address no transfer can fetch is refused at once, not taken the FTP way.
    const std::string refusal =
        unfetchableAddressMessage(splitInterceptFields(interceptText(payload)).url);
    if (!refusal.empty()) {
        prompter_.message(refusal);
        return nullptr;
    }
    TfrmAsker* asker = createDialog();
    asker->setPrepared(prepareDownload(payload));
    asker->SetDefaults();
    asker->show();
    return asker;
}

TfrmAsker* AskerIntake::openPrefilled(const DownloadPrefill& prefill) {
    TfrmAsker* asker = createDialog();
    asker->prefill(prefill);
    asker->show();
    return asker;
}

TfrmAsker* AskerIntake::openAddress(const std::string& url) {
    // "IE" takes the protocol from the address itself.
    return openIntercepted("IE\r" + url + "\r");
}

TfrmAsker* AskerIntake::dialogFor(std::uint64_t downloadId) const {
    // Returns the first match in opening order.
    for (const QPointer<TfrmAsker>& dialog : dialogs_)
        if (dialog && dialog->downloadId() == downloadId)
            return dialog;
    return nullptr;
}

TfrmAsker* AskerIntake::showDownload(std::uint64_t downloadId) {
    TfrmAsker* asker = dialogFor(downloadId);
    // When no dialog shows it, a new one follows the list's item. The result is null when no list
    // was set or the id is not in it.
    if (!asker) {
        if (!downloads_)
            return nullptr;
        const std::optional<DownloadItem> item = downloads_->item(downloadId);
        if (!item)
            return nullptr;
        asker = createDialog();
        asker->watch(*downloads_, *item);
    }
    asker->show();
    // Only the minimized bit is cleared, so a maximized dialog stays maximized.
    asker->setWindowState(asker->windowState() & ~Qt::WindowMinimized);
    asker->raise();
    asker->activateWindow();
    return asker;
}

TfrmAsker* AskerIntake::mostRecentOpen() const {
    // Walks newest first; a dialog that still exists but is hidden is passed over.
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return nullptr;
}

void AskerIntake::folderCreated(int sectionIndex) {
    if (TfrmAsker* asker = mostRecentOpen())
        asker->selectNewFolder(sectionIndex);
}

// --- without an intake (tests, benchmarks) and the command line ---

TfrmAsker* openInterceptedDownload(const std::string& payload, Prompter& prompter, Shell& shell,
                                   const Clock& clock, TransferOptions options, AskerHooks hooks) {
    // The intake is local, but the dialog it opens outlives it, so the references passed in must
    // outlive that dialog.
    AskerIntake intake(prompter, shell, clock, std::move(hooks), std::move(options));
    return intake.openIntercepted(payload);
}

void DoCommandLine(Prompter& prompter, const std::vector<std::string>& arguments) {
    // Each message is shown in its own box, in order.
    for (const std::string& text : commandLineMessages(arguments))
        prompter.message(text);
}

}  // namespace fm
