// Where download dialogs come from: intercept requests of the tray channel and
// other windows' requests each open a new dialog with the program's hooks,
// and the intake keeps track of the dialogs still open.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "download/tfrm_asker.h"
#include "download/transfer_engine.h"
#include "library/download_prefill.h"

namespace fm {

class Clock;
class DownloadList;
class Prompter;
class Shell;
class TrayChannelServer;

class AskerIntake : public QObject {
    Q_OBJECT
  public:
    // The references must outlive the intake and every dialog it opens.
    AskerIntake(Prompter& prompter, Shell& shell, const Clock& clock, AskerHooks hooks = {},
                TransferOptions options = {}, QObject* parent = nullptr);

    // Given to the dialogs opened from now on.
    void setHooks(AskerHooks hooks) { hooks_ = std::move(hooks); }
    // The list that runs the downloads of the dialogs opened from now on; it
    // must outlive them. Without one each dialog keeps its own.
    void setDownloadList(DownloadList& list) { downloads_ = &list; }
    // What the end of a download of the list works with, whoever watches it.
    const Clock& clock() const { return clock_; }
    LibraryView* libraryView() const { return hooks_.libraryView ? hooks_.libraryView() : nullptr; }
    // Answers 0x004A on the channel: each request gets a new download dialog,
    // and its reply frame goes out once that dialog is shown. The channel
    // must not outlive the intake.
    void listen(TrayChannelServer& channel);

    // A new dialog with the hooks, not yet shown.
    TfrmAsker* createDialog();
    // An intercept request's payload: an address no transfer can fetch is
    // refused with a message (null); else a new dialog, filled, given its
    // defaults and shown.
    TfrmAsker* openIntercepted(const std::string& payload);
    // An address typed, pasted or dropped: opened as a browser's hand-over
    // would be (refused with a message when no transfer can fetch it).
    TfrmAsker* openAddress(const std::string& url);
    // The open dialog that shows a download of the list; null when none.
    TfrmAsker* dialogFor(std::uint64_t downloadId) const;
    // A dialog for a download of the list: the one showing it, else a new one
    // that follows it.
    TfrmAsker* showDownload(std::uint64_t downloadId);
    // The most recently opened dialog still on screen; null when none.
    TfrmAsker* mostRecentOpen() const;

  public slots:
    // A window asks for a download (the library window's Source link): a new
    // dialog, prefilled and shown.
    TfrmAsker* openPrefilled(const fm::DownloadPrefill& prefill);
    // A folder was made in the library window: the most recently opened
    // dialog still open selects it.
    void folderCreated(int sectionIndex);

  private:
    Prompter& prompter_;
    Shell& shell_;
    const Clock& clock_;
    AskerHooks hooks_;
    TransferOptions options_;
    DownloadList* downloads_ = nullptr;
    // In the order they were opened; a closed dialog deletes itself.
    std::vector<QPointer<TfrmAsker>> dialogs_;
};

}  // namespace fm
