// The download dialog's construction and its window handlers: the two pages,
// the statistics area, the keys, showing and the smaller buttons.
#include "download/tfrm_asker.h"
#include "download/download_list.h"
#include "download/tfrm_asker_relay.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "core/dlmain.h"
#include "core/prompter.h"
#include "download/asker_settings.h"
#include "download/bookmarks.h"
#include "download/checksum.h"
#include "download/widgets/activity_indicator.h"
#include "download/widgets/block_progress_bar.h"
#include "download/widgets/speed_gauge.h"
#include "platform/qt_strings.h"
#include "platform/window_titles.h"
#include "ui/help_window.h"
#include "ui/text_room.h"

namespace fm {

namespace {

// Interval of the download-speed timer, in milliseconds, so it fires every 5 seconds; the
// constructor only sets it and does not start the timer.
constexpr int kSpeedTimerInterval = 5000;

// Draws the 16×16 icon for the main button: a red cross when abort is true, otherwise a green
// downward arrow made of a short bar and a triangle whose tip is at the bottom centre.
QIcon glyph(bool abort) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (abort) {
        p.setPen(QPen(QColor(210, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(4, 4, 12, 12);
        p.drawLine(12, 4, 4, 12);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 150, 20));
        p.drawRect(6, 2, 4, 7);
        const QPointF arrow[3] = {{2, 8}, {14, 8}, {8, 14}};
        p.drawPolygon(arrow, 3);
    }
    return QIcon(pm);
}

// Milliseconds since the first call; the constructor hands it to ticks_ as the dialog's tick
// source.
std::int64_t steadyMs() {
    // A function-local static is initialised once, on the first call, and C++11 makes that
    // initialisation thread-safe. The first call therefore returns about 0, and later calls count
    // up from that moment.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Makes a label drawn in lime green, to suit the black statistics panel; the object name is set
// only when one is given.
QLabel* limeLabel(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(50, 255, 50));
    label->setPalette(pal);
    return label;
}

}  // namespace

// Builds every widget first and sizes the window afterwards, because setButtonState and the later
// handlers dereference cmdOK_, exitButton_ and the other members created by the page builders.
TfrmAsker::TfrmAsker(Prompter& prompter, Shell& shell, const Clock& clock, TransferOptions options,
                     QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      shell_(shell),
      clock_(clock),
      ticks_(steadyMs),
      options_(std::move(options)),
      alive_(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("frmAsker"));
    // Closing the dialog deletes it, so Button2Click ends the dialog's life and the destructor's
    // detach runs.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Download a File"));
    setModal(false);

    // The tab pages fill the top 304 pixels; the log list below starts at y 308.
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    pages_->setGeometry(0, 0, kAskerClientWidth, 304);
    auto* pageDownload = new QWidget;
    pageDownload->setObjectName(QStringLiteral("tsDownload"));
    auto* pageAdvanced = new QWidget;
    pageAdvanced->setObjectName(QStringLiteral("tsAdvanced"));
    pages_->addTab(pageDownload, QStringLiteral("Download"));
    pages_->addTab(pageAdvanced, QStringLiteral("Advanced Settings"));
    buildDownloadPage(pageDownload);
    buildAdvancedPage(pageAdvanced);

    // The download log sits below the tabs, outside them, so it stays visible on both pages.
    lstLog_ = new QListWidget(this);
    lstLog_->setObjectName(QStringLiteral("lstLog"));
    lstLog_->setGeometry(5, 308, 500, 91);
    lstLog_->setStyleSheet(
        QStringLiteral("QListWidget { background: black; color: lime; }"
                       "QListWidget::item:selected { background: #004000; color: lime; }"));
    lstLog_->setUniformItemSizes(true);

    // The timer is parented to the dialog, so it is destroyed with it.
    tmrDLSpeed_ = new QTimer(this);
    tmrDLSpeed_->setObjectName(QStringLiteral("tmrDLSpeed"));
    tmrDLSpeed_->setInterval(kSpeedTimerInterval);
    connect(tmrDLSpeed_, &QTimer::timeout, this, &TfrmAsker::tmrDLSpeedTimer);

    pmBookMarks_ = new QMenu(this);
    pmBookMarks_->setObjectName(QStringLiteral("pmBookMarks"));

    // The window is fixed-size; its height comes from askerClientHeight, here for the headers box
    // checked, which matches cbDetails_'s initial state.
    setFixedSize(kAskerClientWidth, askerClientHeight(true));
    // Sets the main button's caption, icon and the Exit button's enabled state from machine_
    // before the first showing.
    setButtonState();

    // The form sees keys before its controls.
    qApp->installEventFilter(this);
}

// Setting the shared flag to false lets any holder of a copy of alive_ see that the dialog is
// gone, even though it cannot see the dialog itself.
TfrmAsker::~TfrmAsker() {
    *alive_ = false;
    // The filter is registered on the application object, which outlives the dialog; without this
    // step, key presses would reach a destroyed object.
    qApp->removeEventFilter(this);
    // The download goes on in the list; its worker stops posting into our
    // queue, which goes with us.
    if (downloadId_ && downloads_)
        downloads_->detach(downloadId_, relay_.get());
}

// Lays out the Download page at fixed pixel positions. Labels and edits share the 282-pixel left
// column, and the buttons and statistics panel take the right column from x 298.
void TfrmAsker::buildDownloadPage(QWidget* page) {
    // Creates a 16-pixel-high caption; the width defaults to the left column's 282.
    auto label = [page](const QString& text, int x, int y, int w = 282) {
        auto* l = new QLabel(text, page);
        l->setGeometry(x, y, w, 16);
        return l;
    };
    // Sets the object name and, when a hint is given, the tooltip.
    auto named = [](QWidget* w, const char* name, const char* hint = nullptr) {
        w->setObjectName(QString::fromLatin1(name));
        if (hint)
            w->setToolTip(QString::fromLatin1(hint));
    };

    label(QStringLiteral("Download Description"), 8, 6);
    edtDesc_ = new QLineEdit(page);
    named(edtDesc_, "edtDesc",
          "Type a brief description of the file to be downloaded in this box.");
    edtDesc_->setGeometry(8, 22, 282, 22);

    label(QStringLiteral("Specify a filename for this download."), 8, 48);
    edtName_ = new QLineEdit(page);
    named(edtName_, "edtName", "You can modify the filename by editing this box");
    edtName_->setGeometry(8, 64, 282, 22);
    // A name the user typed is the file's name: the server's does not replace it.
    connect(edtName_, &QLineEdit::textEdited, this, [this] { nameChosen_ = true; });

    label(QStringLiteral("File Source"), 8, 90);
    // Editable, so any URL can be typed in as well as picked.
    edtSource_ = new QComboBox(page);
    edtSource_->setEditable(true);
    named(edtSource_, "edtSource");
    edtSource_->setGeometry(8, 106, 202, 22);
    cmdBookMarks_ = new QPushButton(QStringLiteral("Bookmarks"), page);
    named(cmdBookMarks_, "cmdBookMarks", "Click here to access your web browser's bookmark list");
    cmdBookMarks_->setFlat(true);
    cmdBookMarks_->setGeometry(212, 105, 78, 24);
    connect(cmdBookMarks_, &QPushButton::clicked, this, &TfrmAsker::cmdBookMarksClick);

    label(QStringLiteral("Open it when:"), 8, 132);
    cbOpenWhen_ = new QComboBox(page);
    named(cbOpenWhen_, "cbOpenWhen",
          "Specify whether or not to open this file immediately after it is downloaded.");
    cbOpenWhen_->addItems({QStringLiteral("I'll do it manually"),
                           QStringLiteral("Immediately after it is downloaded")});
    cbOpenWhen_->setGeometry(8, 148, 282, 22);

    label(QStringLiteral("Place in what Section?"), 8, 174);
    cbSection_ = new QComboBox(page);
    named(cbSection_, "cbSection", "Specify a section to place this new file under");
    cbSection_->setGeometry(8, 190, 192, 22);
    // activated is emitted only for a choice made by the user, not for a programmatic index
    // change, so filling the list does not run cbSectionChange.
    connect(cbSection_, &QComboBox::activated, this, [this] { cbSectionChange(); });
    cmdSection_ = new QPushButton(QStringLiteral("New Section"), page);
    named(cmdSection_, "cmdSection", "Click here to create a new section (Ctrl+S)");
    cmdSection_->setFlat(true);
    cmdSection_->setGeometry(202, 189, 88, 24);
    connect(cmdSection_, &QPushButton::clicked, this, [this] { NewSectCat(true); });

    label(QStringLiteral("Place in what Folder?"), 8, 216);
    cbCategory_ = new QComboBox(page);
    named(cbCategory_, "cbCategory", "Choose a specific folder where this file will reside");
    cbCategory_->setGeometry(8, 232, 192, 22);
    cmdFolder_ = new QPushButton(QStringLiteral("New Folder"), page);
    named(cmdFolder_, "cmdFolder", "Click here to create a new folder (Ctrl+F)");
    cmdFolder_->setFlat(true);
    cmdFolder_->setGeometry(202, 231, 88, 24);
    connect(cmdFolder_, &QPushButton::clicked, this, [this] { NewSectCat(false); });

    cmdViewManager_ = new QPushButton(QStringLiteral("&View Manager"), page);
    named(cmdViewManager_, "cmdViewManager");
    cmdViewManager_->setGeometry(298, 240, 96, 26);
    connect(cmdViewManager_, &QPushButton::clicked, this, &TfrmAsker::cmdViewManagerClick);
    cmdDownloads_ = new QPushButton(QStringLiteral("Do&wnloads"), page);
    named(cmdDownloads_, "cmdDownloads", "Show every download, running, queued or finished");
    cmdDownloads_->setAutoDefault(false);
    cmdDownloads_->setGeometry(398, 212, 96, 26);
    // Does nothing when no showDownloads hook is set.
    connect(cmdDownloads_, &QPushButton::clicked, this, [this] {
        if (hooks_.showDownloads)
            hooks_.showDownloads();
    });
    // Only this button is default and auto-default; the others have autoDefault off, so Enter
    // still presses Download while one of them has focus.
    cmdOK_ = new QPushButton(glyph(false), QString::fromLatin1(kDownloadCaption), page);
    named(cmdOK_, "cmdOK");
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdOK_->setGeometry(298, 212, 96, 26);
    connect(cmdOK_, &QPushButton::clicked, this, &TfrmAsker::cmdOKClick);
    exitButton_ = new QPushButton(QStringLiteral("&Exit"), page);
    named(exitButton_, "Button2");
    exitButton_->setAutoDefault(false);
    exitButton_->setGeometry(398, 240, 96, 26);
    connect(exitButton_, &QPushButton::clicked, this, &TfrmAsker::Button2Click);

    // The statistics area: lime on black.
    auto* stats = new QWidget(page);
    // Drawn with a filled black window background so that the lime labels on it are readable.
    stats->setObjectName(QStringLiteral("pnlStatistics"));
    stats->setGeometry(298, 6, 196, 200);
    stats->setAutoFillBackground(true);
    QPalette pal = stats->palette();
    pal.setColor(QPalette::Window, Qt::black);
    stats->setPalette(pal);
    // The panel's font is 1.5 points smaller but never below 6.5: 9 pt gives 7.5, and 7 pt gives
    // 6.5. A pixel-sized font reports -1 points, which also gives 6.5.
    QFont small = stats->font();
    small.setPointSizeF(std::max(6.5, small.pointSizeF() - 1.5));
    stats->setFont(small);

    // The gauge's scale marks are set in FormShow from the connection speed, not here.
    gSpeed_ = new SpeedGauge(stats);
    gSpeed_->setObjectName(QStringLiteral("gSpeed"));
    gSpeed_->setGeometry(4, 4, 84, 84);
    gActive_ = new ActivityIndicator(stats);
    gActive_->setObjectName(QStringLiteral("gActive"));
    gActive_->setGeometry(94, 8, 22, 22);
    dg_ = new BlockProgressBar(stats);
    dg_->setObjectName(QStringLiteral("dg"));
    dg_->setGeometry(170, 4, 20, 178);
    auto* progressCaption = limeLabel(stats, QStringLiteral("Progress"));
    progressCaption->setGeometry(146, 183, 50, 14);
    progressCaption->setAlignment(Qt::AlignCenter);

    // Starts with kPotentialSpeedSuffix as its text.
    lblPercent_ = limeLabel(stats, QString::fromLatin1(kPotentialSpeedSuffix), "lblPercent");
    lblPercent_->setGeometry(4, 90, 162, 14);
    // One statistics row: a caption and a pointer to the member that receives the value label, so
    // a single loop creates and stores all six.
    struct Row {
        const char* caption;
        QLabel** value;
        const char* name;
        const char* initial;
    };
    // Value labels start with a placeholder until a transfer reports figures.
    const Row rows[] = {
        {"Speed:", &lblSpeed_, "lblSpeed", "?"},
        {"Download Size:", &lblFileSize_, "lblFileSize", "?"},
        {"Bytes So Far:", &lbldlbytes_, "lbldlbytes", "0"},
        {"Packet Size:", &lblPacketSize_, "lblPacketSize", "N/A"},
        {"Average BPS:", &lblAverage_, "lblAverage", "?"},
        {"Time to arrival:", &lblETA_, "lblETA", "?"},
    };
    // The values start where the widest caption ends, in this font.
    int captionWidth = 74;
    // The caption column is 74 pixels or the widest caption plus 2, whichever is more, measured in
    // the smaller panel font.
    for (const Row& row : rows)
        captionWidth = std::max(
            captionWidth, QFontMetrics(small).horizontalAdvance(QLatin1String(row.caption)) + 2);
    // Rows are 15 pixels apart from y 106, so the six rows occupy y 106 to 195.
    int y = 106;
    for (const Row& row : rows) {
        QLabel* caption = limeLabel(stats, QString::fromLatin1(row.caption));
        caption->setGeometry(4, y, captionWidth, 14);
        *row.value = limeLabel(stats, QString::fromLatin1(row.initial), row.name);
        (*row.value)->setGeometry(4 + captionWidth, y, 88, 14);
        // The Packet Size caption is kept in a member so that it can be hidden and shown together
        // with its value.
        if (row.value == &lblPacketSize_) {
            lblPacketSizeCaption_ = caption;
            caption->setObjectName(QStringLiteral("lblPacketSizeCaption"));
        }
        // Advances to the next row.
        y += 15;
    }
    // Shown when an HTTP transfer starts.
    lblPacketSizeCaption_->hide();
    // Both the caption and the value stay hidden until shown, as the preceding comment says.
    lblPacketSize_->hide();
}

// Lays out the Advanced Settings page: four group boxes of check boxes and day edits, then one row
// holding the speed limit and the checksum.
void TfrmAsker::buildAdvancedPage(QWidget* page) {
    auto box = [page](const QString& title, int x, int y, int w, int h) {
        auto* g = new QGroupBox(title, page);
        g->setGeometry(x, y, w, h);
        return g;
    };
    // Creates a 20-pixel-high check box inside the given parent, which is a group box here, with
    // an optional tooltip.
    auto check = [this](QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                        const char* hint = nullptr) {
        auto* c = new QCheckBox(text, parent);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(x, y, w, 20);
        if (hint)
            c->setToolTip(QString::fromLatin1(hint));
        (void)this;
        return c;
    };
    // A day-count edit that starts at 10 and accepts at most two digits, 0 to 99, right-aligned.
    auto dayEdit = [](QWidget* parent, const char* name, const char* hint, int x, int y) {
        auto* e = new QLineEdit(QStringLiteral("10"), parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setToolTip(QString::fromLatin1(hint));
        e->setMaxLength(2);
        e->setValidator(new QIntValidator(0, 99, e));
        e->setGeometry(x, y, 28, 20);
        e->setAlignment(Qt::AlignRight);
        return e;
    };

    QGroupBox* info = box(QStringLiteral("Download Information"), 6, 4, 490, 44);
    // The check box spans the whole group box because its caption is long.
    cbPaste_ = check(info, "cbPaste",
                     QStringLiteral("When this screen appears paste the contents of the clipboard "
                                    "into Download Description area"),
                     8, 18, 476);

    QGroupBox* automated = box(QStringLiteral("Automated Actions"), 6, 52, 490, 92);
    cbPrompt_ = check(automated, "cbPrompt", QStringLiteral("Prompt me in"), 8, 18, 100,
                      "Check this box to have Fetchmoor prompt you if you have not opened this "
                      "file in the specified number of days");
    meDays_ = dayEdit(automated, "meDays",
                      "Specify the number of days before Fetchmoor will prompt you if you have "
                      "not yet opened this file",
                      110, 18);
    auto* daysText = new QLabel(
        QStringLiteral("days if I have not yet opened, run, or installed this file."), automated);
    daysText->setGeometry(142, 20, 340, 16);
    cbAutoDelete_ =
        check(automated, "cbAutoDelete", QStringLiteral("Automatically delete this file after"), 8,
              42, 220,
              "Check this box if you want Fetchmoor to delete this file after the specified "
              "number of days");
    meDeleteDays_ = dayEdit(automated, "meDeleteDays",
                            "Specify the number of days Fetchmoor will wait before deleting this "
                            "file",
                            230, 42);
    auto* deleteText = new QLabel(QStringLiteral("days whether I've opened it or not."), automated);
    deleteText->setGeometry(262, 44, 222, 16);
    cbAutoScan_ = check(automated, "cbAutoScan",
                        QStringLiteral("Automatically scan this file for viruses after it is "
                                       "completely downloaded"),
                        8, 66, 476,
                        "Check this box to have this file scanned when it is finished "
                        "downloading if you have a virus scanner configured.");
    cbAutoScan_->setEnabled(false);

    QGroupBox* screen = box(QStringLiteral("This Screen"), 6, 148, 200, 92);
    cbMinimize_ =
        check(screen, "cbMinimize", QStringLiteral("Auto-Minimize on Download"), 8, 18, 186);
    cbClose_ = check(screen, "cbClose", QStringLiteral("Auto-Exit when complete"), 8, 42, 186);
    cbDetails_ = check(screen, "cbDetails", QStringLiteral("Display Download Headers"), 8, 66, 186);
    // Headers are shown by default, which matches the height the constructor gave the window.
    cbDetails_->setChecked(true);
    connect(cbDetails_, &QCheckBox::clicked, this, &TfrmAsker::cbDetailsClick);

    QGroupBox* general = box(QStringLiteral("General"), 212, 148, 284, 92);
    cbPromptDone_ = check(general, "cbPromptDone",
                          QStringLiteral("Prompt me when downloads are complete"), 8, 18, 270);
    // These General options start checked.
    cbPromptDone_->setChecked(true);
    cbEnableDetect_ =
        check(general, "cbEnableDetect", QStringLiteral("&Enable Download Detection"), 8, 42, 270,
              "Check this box to have Fetchmoor automatically detect all downloads");
    cbEnableDetect_->setChecked(true);
    connect(cbEnableDetect_, &QCheckBox::clicked, this, &TfrmAsker::cbEnableDetectClick);
    cbDefault_ =
        check(general, "cbDefault", QStringLiteral("&Save these as default settings"), 8, 66, 270,
              "Check this box if you wish the settings displayed on this screen to be "
              "saved as default");
    cbDefault_->setChecked(true);
    connect(cbDefault_, &QCheckBox::clicked, this, &TfrmAsker::cbDefaultClick);

    // The speed-limit row returns the x where it ends, and the checksum field starts there on the
    // same line at y 246.
    const int left = buildSpeedLimitRow(page, 246);
    buildChecksum(page, 246, left);
}

// Places the caption, then the spin box just after it, and returns the first free x 16 pixels to
// the right of the box.
int TfrmAsker::buildSpeedLimitRow(QWidget* page, int top) {
    auto* caption = new QLabel(QStringLiteral("Speed limit (KiB/s, 0 = none):"), page);
    caption->setObjectName(QStringLiteral("lblSpeedLimit"));
    // The caption is sized to its own text plus 8 pixels, so a translated or larger-font text does
    // not clip.
    const int captionWidth = caption->fontMetrics().horizontalAdvance(caption->text()) + 8;
    caption->setGeometry(8, top + 3, captionWidth, 16);
    seSpeedLimit_ = new QSpinBox(page);
    seSpeedLimit_->setObjectName(QStringLiteral("seSpeedLimit"));
    seSpeedLimit_->setToolTip(
        QStringLiteral("The most this download may take, in KiB per second; 0 for no limit of "
                       "its own"));
    // The limit is in KiB per second, from 0 (no limit) up to dlmain::kMaxSpeedLimit.
    seSpeedLimit_->setRange(0, static_cast<int>(dlmain::kMaxSpeedLimit));
    seSpeedLimit_->setValue(0);
    // Example: a caption width of 180 puts the box at x 192; its right edge is 291, so the
    // function returns 307.
    seSpeedLimit_->setGeometry(8 + captionWidth + 4, top, 100, 22);
    caption->setBuddy(seSpeedLimit_);
    // Connected after the initial value is set, so setting up the box does not call
    // seSpeedLimitChange.
    connect(seSpeedLimit_, &QSpinBox::valueChanged, this, &TfrmAsker::seSpeedLimitChange);
    return seSpeedLimit_->geometry().right() + 16;
}

// The checksum the publisher gives for the file: once the file is whole it is checked, and a
// file that differs is kept, marked incomplete, and reported.
void TfrmAsker::buildChecksum(QWidget* page, int top, int left) {
    // The caption is measured in the same way as the speed-limit caption.
    auto* caption = new QLabel(QStringLiteral("Checksum:"), page);
    caption->setObjectName(QStringLiteral("lblChecksumCaption"));
    const int captionWidth = caption->fontMetrics().horizontalAdvance(caption->text()) + 8;
    caption->setGeometry(left, top + 3, captionWidth, 16);
    edtChecksum_ = new QLineEdit(page);
    edtChecksum_->setObjectName(QStringLiteral("edtChecksum"));
    edtChecksum_->setPlaceholderText(QStringLiteral("sha256:\u2026 (or SHA-1, MD5)"));
    edtChecksum_->setToolTip(QStringLiteral(
        "The SHA-256, SHA-1 or MD5 checksum the publisher lists for this file, e.g. "
        "\"sha256:\" and 64 hexadecimal digits. Fetchmoor checks the file against it once it "
        "is downloaded. Leave it empty for no check."));
    const int editLeft = left + captionWidth + 4;
    // The field reaches x 612 when there is room, but is never narrower than 160. Example: left
    // 307 and caption width 70 give editLeft 381 and a width of 231.
    edtChecksum_->setGeometry(editLeft, top, std::max(160, 612 - editLeft), 22);
    caption->setBuddy(edtChecksum_);
}

// Refreshes the main button and the Exit button from machine_; call it after any change of
// machine_'s state.
void TfrmAsker::setButtonState() {
    const bool abort = machine_.transferring();
    cmdOK_->setText(QString::fromLatin1(machine_.buttonCaption()));
    // The cross icon is used while transferring, and the arrow otherwise.
    cmdOK_->setIcon(glyph(abort));
    // The Exit button's enabled state also governs Esc, through reject.
    exitButton_->setEnabled(machine_.exitEnabled());
}

void TfrmAsker::bringToFront() {
    // A minimized window is restored first, because raise and activateWindow alone do not
    // un-minimize it.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// Runs on every show, but the widening happens only on the first one, and FormShow runs only for
// non-spontaneous shows.
void TfrmAsker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Laid out now: texts wider than the design's places get room once.
    if (!textRoomGiven_) {
        // The flag is set before widening, so a nested show during giveTextRoom cannot widen the
        // window twice.
        textRoomGiven_ = true;
        // Only when giveTextRoom reports that it changed the layout are the log and the height
        // adjusted.
        if (dialogs::giveTextRoom(this)) {
            // The log keeps equal margins on both sides: with x 5 and a window widened to 540, the
            // log becomes 530 wide.
            lstLog_->resize(width() - 2 * lstLog_->x(), lstLog_->height());
            // Keeps the fixed height for the headers box's current state, now at the new width.
            setFixedSize(width(), askerClientHeight(cbDetails_->isChecked()));
        }
    }
    // Restoring from the task bar is not a new showing.
    if (!event->spontaneous())
        FormShow();
}

// Resets the form for a new showing: brings it to the front, clears progress, scales the speed
// gauge and fills the description.
void TfrmAsker::FormShow() {
    bringToFront();
    // progress_ and the block bar both start empty, so figures from an earlier transfer do not
    // linger.
    progress_.reset();
    dg_->setValue(0);
    // The gauge's maximum and its two marks are derived from the current connection speed.
    connectionSpeed_ = dlmain::speed();
    const SpeedGaugeMarks marks = speedGaugeMarks(connectionSpeed_);
    gSpeed_->setLimits(marks.maximum, marks.first, marks.second);
    // A description opened from the library is left as it is.
    if (!openedFromLibrary_) {
        // With the paste option checked, the clipboard text replaces the description.
        if (cbPaste_->isChecked()) {
            edtDesc_->clear();
            edtDesc_->setText(QGuiApplication::clipboard()->text());
        } else {
            // A windowTitles hook, when set, supplies the titles in place of the desktop's own.
            const std::vector<std::string> titles =
                hooks_.windowTitles ? hooks_.windowTitles() : desktopWindowTitles();
            // descriptionForShow gets the current text and the window titles, and its result
            // becomes the new description.
            edtDesc_->setText(fromWireText(descriptionForShow(fromQ(edtDesc_->text()), titles)));
        }
    }
    // Focus goes to the description so the user can type into it at once.
    edtDesc_->setFocus();
}

// The Exit button's handler; close() deletes the dialog because of WA_DeleteOnClose.
void TfrmAsker::Button2Click() {
    close();
}

// Overrides QDialog::reject, which Esc calls; returning without calling the base class leaves the
// dialog open.
void TfrmAsker::reject() {
    // Esc is the "&Exit" button's key, and does nothing while it is disabled.
    if (exitButton_->isEnabled())
        Button2Click();
}

// --- smaller handlers ---

void TfrmAsker::cbDetailsClick() {
    // Re-fixes the height to suit the headers box's new state; the width is unchanged.
    setFixedSize(width(), askerClientHeight(cbDetails_->isChecked()));
}

// Passes the new state to the hook when one is set, and does nothing otherwise.
void TfrmAsker::cbEnableDetectClick() {
    if (hooks_.detectionChanged)
        hooks_.detectionChanged(cbEnableDetect_->isChecked());
}

// Saves the choice through dlmain right away, not on OK.
void TfrmAsker::cbDefaultClick() {
    // A failure is shown as a message rather than being thrown out of a Qt signal handler.
    try {
        dlmain::setSaveAsDefault(cbDefault_->isChecked());
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

// Rebuilds the bookmark menu on every click, so it reflects the browser's current bookmarks.
void TfrmAsker::cmdBookMarksClick() {
    // The pressed button is drawn released before the bookmarks are read,
    // which can take a while with large browser profiles.
    QCoreApplication::processEvents();
    // Removes the previous click's entries before adding new ones.
    pmBookMarks_->clear();
    QMenu* web = pmBookMarks_->addMenu(QStringLiteral("Web BookMarks..."));
    web->setObjectName(QStringLiteral("Bookmarks1"));
    // Bookmarks are read synchronously, on the GUI thread.
    const std::vector<Bookmark> marks = readBrowserBookmarks();
    for (const Bookmark& b : marks) {
        // A bookmark without a title is listed by its URL.
        QAction* a = web->addAction(fromWireText(b.title.empty() ? b.url : b.title));
        const QString url = fromWireText(b.url);
        connect(a, &QAction::triggered, this, [this, url] {
            // Bookmarks1URL
            edtSource_->setEditText(url);
            edtSource_->setFocus();
        });
    }
    // With no bookmarks, the submenu still appears but cannot be opened.
    if (marks.empty())
        web->setEnabled(false);
    // popup does not block; a chosen entry puts its URL into the source box and focuses it.
    pmBookMarks_->popup(QCursor::pos());
}

// Does nothing when no library-window hook is set.
void TfrmAsker::cmdViewManagerClick() {
    if (hooks_.showLibraryWindow)
        hooks_.showLibraryWindow();
}

// Handles the form-wide shortcuts and returns true when a key was used, which stops it from
// reaching the focused control.
bool TfrmAsker::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag is dropped, so a key from the number pad with Ctrl still counts as Ctrl plus
    // that key.
    modifiers &= ~Qt::KeypadModifier;
    // Only Ctrl on its own matches: Ctrl+Shift+N is not handled here. Ctrl+N does the same as New
    // Folder, Ctrl+S the same as New Section, and Ctrl+B clicks Bookmarks.
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_N:
                NewSectCat(false);
                return true;
            case Qt::Key_S:
                NewSectCat(true);
                return true;
            case Qt::Key_B:
                cmdBookMarks_->click();
                return true;
            default:
                break;
        }
    }
    // F1 opens help whatever the modifiers.
    if (key == Qt::Key_F1) {
        help::openHelpFile();
        return true;
    }
    // Any other key is left to the control.
    return false;
}

// Because the filter is installed on the application, it sees key presses for every object, so it
// narrows them to widgets inside this window before offering them to FormKeyDown.
bool TfrmAsker::eventFilter(QObject* watched, QEvent* event) {
    // Key presses on non-widget objects and in other windows pass through untouched.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A handled key is consumed here, before the focused control gets it.
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    // Everything else goes on to QDialog's default filtering.
    return QDialog::eventFilter(watched, event);
}

}  // namespace fm
