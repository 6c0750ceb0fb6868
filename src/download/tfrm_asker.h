// The download dialog "Download a File": one per download, modeless, deleted
// when closed. The user picks section, folder and record options; "&Download"
// writes the defaults and hands the download, with the file's record, to the
// downloads list, which writes the record once the file is being written.
// The transfer's events come back to this thread through an EventQueue (see
// drainEvents), so a message box shown by one event holds the later ones
// back, as the completion message must.
//
// tfrm_asker.cpp builds the dialog and has its window handlers,
// tfrm_asker_place.cpp the prepared download, the section and folder choice
// and the saved settings, tfrm_asker_transfer.cpp drives the transfer and
// handles its events.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/event_queue.h"
#include "download/asker_state.h"
#include "download/download_order.h"
#include "download/transfer_engine.h"
#include "intercept/intake.h"
#include "library/download_prefill.h"
#include "library/records.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace fm {

class ActivityIndicator;
class DownloadList;
struct DownloadItem;
class BlockProgressBar;
class Clock;
class LibraryView;
class Prompter;
class Shell;
class SpeedGauge;
struct AskerSettings;

// What the dialog needs of other windows, handed in by whoever creates it
// (the program wires them to the tray's long-lived windows at start-up).
// An empty function does nothing; empty windowTitles asks the desktop.
struct AskerHooks {
    std::function<void()> showLibraryWindow;            // "&View Manager"
    std::function<void()> showDownloads;                // "Do&wnloads": the Downloads window
    std::function<void()> newSection;                   // New Section dialog, modal
    std::function<void(int sectionIndex)> newFolder;    // New Folder dialog for that sidebar page
    std::function<LibraryView*()> libraryView;          // for the virus-scan date; may be null
    std::function<void(bool detect)> detectionChanged;  // "&Enable Download Detection" clicked
    // Titles of the top-level windows, top to bottom (FindPartialWindow).
    std::function<std::vector<std::string>()> windowTitles;
};

class TfrmAsker : public QDialog {
    Q_OBJECT
  public:
    TfrmAsker(Prompter& prompter, Shell& shell, const Clock& clock, TransferOptions options = {},
              QWidget* parent = nullptr);
    ~TfrmAsker() override;

    // Set before the dialog is shown.
    void setHooks(AskerHooks hooks) { hooks_ = std::move(hooks); }

    // --- the prepared download (intake and the library window's Source link) ---
    void setPrepared(const PreparedDownload& prepared);
    // Everything a window asks the dialog to start with: the address, the
    // name, the defaults, the section and folder by name, and where it was
    // opened from. Call before show().
    void prefill(const DownloadPrefill& p);
    // Also keeps the record's file name: a server's name never renames a library file.
    void setOpenedFromLibrary(bool on) {
        openedFromLibrary_ = on;
        nameChosen_ = nameChosen_ || on;
    }
    const std::string& downloadUrl() const { return order_.url; }
    const std::string& protocolTag() const { return order_.protocolTag; }
    const std::string& targetFileName() const { return order_.targetFileName; }
    const std::string& urlBase() const { return order_.urlBase; }
    const std::string& targetPath() const { return targetPath_; }
    const AskerMachine& machine() const { return machine_; }
    // Queued or running in the downloads list.
    bool transferBusy() const;
    // The list that runs this dialog's downloads; set before the first one
    // starts. Without one the dialog keeps a list of its own, stored nowhere.
    void setDownloadList(DownloadList& list) { downloads_ = &list; }
    std::uint64_t downloadId() const { return downloadId_; }
    // Shows a download of the list that has no dialog (the Downloads window's
    // "Show Dialog"): the dialog is filled from it and, while it runs, follows
    // it as if it had started it. Call instead of prefill, before show().
    void watch(DownloadList& list, const DownloadItem& item);

    // --- operations named as in the design ---
    void SetDefaults();
    void SetDefaultPlace();
    void cbSectionChange();
    void SaveSettings();
    void SetDetailsState(bool enabled);
    void FormShow();
    void cmdOKClick();
    void AbortDownload();
    void EndDownload();
    void NewSectCat(bool section);
    void Button2Click();
    void cbDetailsClick();
    void cbEnableDetectClick();
    void cbDefaultClick();
    void cmdBookMarksClick();
    void cmdViewManagerClick();
    // Ctrl+N / Ctrl+S / Ctrl+B, F1. True when the key was consumed.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The speed timer's tick (every 5000 ms while a transfer runs).
    void tmrDLSpeedTimer();

  public slots:
    // MSG_SELECT_NEW_FOLDER: a folder was made in the library window. While
    // this dialog is visible, select the section (index from 0) and its last
    // folder.
    void selectNewFolder(int sectionIndex);

  public:
    // The millisecond tick count of the statistics; replaceable in tests.
    void setTickSource(std::function<std::int64_t()> ticks) { ticks_ = std::move(ticks); }
    // The transfer's events, as the dialog handles them (public for tests that
    // feed figures without a server).
    void TransferStart(TransferProtocol protocol, const std::string& localPath);
    void DocBegin(std::int64_t maximum, std::int64_t value);
    void DocData(std::int64_t bytesInFile, std::int64_t packet);
    // The server named the file: edtName follows until the user edits it.
    void FileNameLearnt(const std::string& name);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

  private:
    class Relay;
    using Event = std::function<void(TfrmAsker&)>;
    struct QueuedEvent {
        std::uint64_t generation = 0;  // the download it belongs to
        bool logOnly = false;          // a log line, kept even from an aborted download
        Event run;
    };

    void buildDownloadPage(QWidget* page);
    void buildAdvancedPage(QWidget* page);
    // The download's own speed limit, a row whose top is at `top` on the Advanced page;
    // returns the first free y below it.
    // Returns where the row's controls end on the right.
    int buildSpeedLimitRow(QWidget* page, int top);
    // The expected checksum, beside the speed limit from `left` on.
    void buildChecksum(QWidget* page, int top, int left);
    void seSpeedLimitChange(int kibPerSecond);
    void addLog(const std::string& line);
    void setButtonState();
    AskerSettings currentSettings() const;
    // While a download runs its section and folder cannot change.
    bool placeFixed() const;
    DownloadRecord currentRecord() const;
    void startTransfer();
    // AbortDownload's look: the buttons, the gauges, the fields; and the list's transfer
    // stopped when `stopTheList`.
    void showTransferStopped(bool stopTheList);
    void bringToFront();
    void showStatisticsIdle();

    // Events from the worker, in order; run one after the other on this thread.
    void post(std::uint64_t generation, bool logOnly, Event event);
    void drainEvents();
    void HttpLocationChange(const std::string& url, const std::string& tag);
    void HttpFtpHandover(const fm::FtpHandover& handover);
    void Completed(TransferProtocol protocol, const std::string& path, std::int64_t size);
    void DocEnd();
    void Question(TransferQuestion question);
    void Finished(const TransferOutcome& outcome);

    bool textRoomGiven_ = false;
    Prompter& prompter_;
    Shell& shell_;
    const Clock& clock_;
    AskerHooks hooks_;

    // The prepared download's address and browser context (in memory only); the place, name
    // and choices are the edits', read when it starts.
    DownloadOrder order_;
    std::string targetPath_;
    bool openedFromLibrary_ = false;
    // The name in edtName was chosen (typed by the user, decided by the browser): the server's
    // does not replace it.
    bool nameChosen_ = false;
    TransferProtocol runningProtocol_ = TransferProtocol::Http;

    AskerMachine machine_;
    AskerProgress progress_;
    std::int64_t connectionSpeed_ = 28800;
    std::function<std::int64_t()> ticks_;

    DownloadList& downloads();
    TransferOptions options_;
    DownloadList* downloads_ = nullptr;
    std::unique_ptr<DownloadList> ownDownloads_;
    std::uint64_t downloadId_ = 0;
    std::unique_ptr<Relay> relay_;
    std::uint64_t generation_ = 0;
    EventQueue<QueuedEvent> events_;
    bool closing_ = false;
    std::shared_ptr<bool> alive_;

    // Controls, named as their objectName.
    QTabWidget* pages_;
    QLineEdit* edtDesc_;
    QLineEdit* edtName_;
    QComboBox* edtSource_;
    QPushButton* cmdBookMarks_;
    QComboBox* cbOpenWhen_;
    QComboBox* cbSection_;
    QPushButton* cmdSection_;
    QComboBox* cbCategory_;
    QPushButton* cmdFolder_;
    QPushButton* cmdViewManager_;
    QPushButton* cmdDownloads_;
    QPushButton* cmdOK_;
    QPushButton* exitButton_;
    SpeedGauge* gSpeed_;
    ActivityIndicator* gActive_;
    BlockProgressBar* dg_;
    QLabel* lblPercent_;
    QLabel* lblSpeed_;
    QLabel* lblFileSize_;
    QLabel* lbldlbytes_;
    QLabel* lblPacketSizeCaption_;
    QLabel* lblPacketSize_;
    QLabel* lblAverage_;
    QLabel* lblETA_;
    QCheckBox* cbPaste_;
    QCheckBox* cbPrompt_;
    QLineEdit* meDays_;
    QCheckBox* cbAutoDelete_;
    QLineEdit* meDeleteDays_;
    QCheckBox* cbAutoScan_;
    QCheckBox* cbMinimize_;
    QCheckBox* cbClose_;
    QCheckBox* cbDetails_;
    QCheckBox* cbPromptDone_;
    QCheckBox* cbEnableDetect_;
    QCheckBox* cbDefault_;
    QSpinBox* seSpeedLimit_;
    QListWidget* lstLog_;
    QMenu* pmBookMarks_;
    QTimer* tmrDLSpeed_;
    // The checksum the file must have ("Advanced Settings"); empty: none.
    QLineEdit* edtChecksum_;
};

// Opens a download dialog for an intercept request's payload, as
// AskerIntake::openIntercepted does, for callers without an intake.
TfrmAsker* openInterceptedDownload(const std::string& payload, Prompter& prompter, Shell& shell,
                                   const Clock& clock, TransferOptions options = {},
                                   AskerHooks hooks = {});

// DoCommandLine: the first argument in a message box, then the second.
void DoCommandLine(Prompter& prompter, const std::vector<std::string>& arguments);

}  // namespace fm
