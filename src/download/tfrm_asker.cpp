#include "download/tfrm_asker.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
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
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <filesystem>

#include "ui/help_window.h"
#include "app/tfrm_tray.h"
#include "download/asker_settings.h"
#include "download/bookmarks.h"
#include "download/widgets/activity_indicator.h"
#include "download/widgets/block_progress_bar.h"
#include "download/widgets/speed_gauge.h"
#include "library/names.h"
#include "library/scan_and_open.h"
#include "library/tfrm_category.h"
#include "library/tfrm_new_section.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "ui/window_placement.h"
#include "ui/text_room.h"
#include "platform/window_titles.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/profile.h"

namespace fm {

namespace {

TfrmAsker* g_current = nullptr;

constexpr int kSpeedTimerInterval = 5000;

// Texts of requests are 8-bit: UTF-8 when they are valid UTF-8, else Latin-1.
QString toQ(const std::string& s) {
    QString out = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    if (out.contains(QChar::ReplacementCharacter) && s.find("\xEF\xBF\xBD") == std::string::npos)
        return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    return out;
}
std::string fromQ(const QString& s) {
    return s.toStdString();
}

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

std::int64_t steadyMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QLabel* limeLabel(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(50, 255, 50));
    label->setPalette(pal);
    return label;
}

// The fallbacks of the hooks: the tray window's long-lived windows.
QWidget* trayWindow(StartupWindow which) {
    TfrmTray* tray = TfrmTray::instance();
    return tray ? tray->startupWindow(which) : nullptr;
}

}  // namespace

// Forwards the worker's calls into the dialog's event queue.
class TfrmAsker::Relay : public TransferObserver {
  public:
    Relay(TfrmAsker& owner, std::uint64_t generation) : owner_(owner), gen_(generation) {}

    void onLogLine(const std::string& line) override {
        owner_.post(gen_, true, [line](TfrmAsker& a) { a.addLog(line); });
    }
    void onRedirect(const std::string& url, const std::string& tag) override {
        owner_.post(gen_, false, [url, tag](TfrmAsker& a) { a.HttpLocationChange(url, tag); });
    }
    void onFileName(const std::string& name) override {
        owner_.post(gen_, false, [name](TfrmAsker& a) { a.FileNameLearnt(name); });
    }
    void onFtpHandover(const fm::FtpHandover& h) override {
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

TfrmAsker* TfrmAsker::current() {
    return g_current;
}

AskerHooks& TfrmAsker::hooks() {
    static AskerHooks h;
    return h;
}

TfrmAsker::TfrmAsker(Prompter& prompter, Shell& shell, const Clock& clock, TransferOptions options,
                     QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      shell_(shell),
      clock_(clock),
      ticks_(steadyMs),
      transfer_(std::move(options)),
      alive_(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("frmAsker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Download a File"));
    setModal(false);

    PageControl1_ = new QTabWidget(this);
    PageControl1_->setObjectName(QStringLiteral("PageControl1"));
    PageControl1_->setGeometry(0, 0, kAskerClientWidth, 304);
    auto* pageDownload = new QWidget;
    pageDownload->setObjectName(QStringLiteral("tsDownload"));
    auto* pageAdvanced = new QWidget;
    pageAdvanced->setObjectName(QStringLiteral("tsAdvanced"));
    PageControl1_->addTab(pageDownload, QStringLiteral("Download"));
    PageControl1_->addTab(pageAdvanced, QStringLiteral("Advanced Settings"));
    buildDownloadPage(pageDownload);
    buildAdvancedPage(pageAdvanced);

    lstLog_ = new QListWidget(this);
    lstLog_->setObjectName(QStringLiteral("lstLog"));
    lstLog_->setGeometry(5, 308, 500, 91);
    lstLog_->setStyleSheet(
        QStringLiteral("QListWidget { background: black; color: lime; }"
                       "QListWidget::item:selected { background: #004000; color: lime; }"));
    lstLog_->setUniformItemSizes(true);

    tmrDLSpeed_ = new QTimer(this);
    tmrDLSpeed_->setObjectName(QStringLiteral("tmrDLSpeed"));
    tmrDLSpeed_->setInterval(kSpeedTimerInterval);
    connect(tmrDLSpeed_, &QTimer::timeout, this, &TfrmAsker::tmrDLSpeedTimer);

    pmBookMarks_ = new QMenu(this);
    pmBookMarks_->setObjectName(QStringLiteral("pmBookMarks"));

    setFixedSize(kAskerClientWidth, askerClientHeight(true));
    setButtonState();

    // The form sees keys before its controls.
    qApp->installEventFilter(this);
    g_current = this;
}

TfrmAsker::~TfrmAsker() {
    *alive_ = false;
    if (g_current == this)
        g_current = nullptr;
    qApp->removeEventFilter(this);
    // The worker posts into a queue that goes with us: stop it and join.
    transfer_.abort();
    transfer_.wait();
}

void TfrmAsker::buildDownloadPage(QWidget* page) {
    auto label = [page](const QString& text, int x, int y, int w = 282) {
        auto* l = new QLabel(text, page);
        l->setGeometry(x, y, w, 16);
        return l;
    };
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
    cmdOK_ = new QPushButton(glyph(false), QString::fromLatin1(kDownloadCaption), page);
    named(cmdOK_, "cmdOK");
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdOK_->setGeometry(298, 212, 96, 26);
    connect(cmdOK_, &QPushButton::clicked, this, &TfrmAsker::cmdOKClick);
    Button2_ = new QPushButton(QStringLiteral("&Exit"), page);
    named(Button2_, "Button2");
    Button2_->setAutoDefault(false);
    Button2_->setGeometry(398, 240, 96, 26);
    connect(Button2_, &QPushButton::clicked, this, &TfrmAsker::Button2Click);

    // The statistics area: lime on black.
    auto* stats = new QWidget(page);
    stats->setObjectName(QStringLiteral("pnlStatistics"));
    stats->setGeometry(298, 6, 196, 200);
    stats->setAutoFillBackground(true);
    QPalette pal = stats->palette();
    pal.setColor(QPalette::Window, Qt::black);
    stats->setPalette(pal);
    QFont small = stats->font();
    small.setPointSizeF(std::max(6.5, small.pointSizeF() - 1.5));
    stats->setFont(small);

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

    lblPercent_ = limeLabel(stats, QString::fromLatin1(kPotentialSpeedSuffix), "lblPercent");
    lblPercent_->setGeometry(4, 90, 162, 14);
    struct Row {
        const char* caption;
        QLabel** value;
        const char* name;
        const char* initial;
    };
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
    for (const Row& row : rows)
        captionWidth = std::max(
            captionWidth, QFontMetrics(small).horizontalAdvance(QLatin1String(row.caption)) + 2);
    int y = 106;
    for (const Row& row : rows) {
        QLabel* caption = limeLabel(stats, QString::fromLatin1(row.caption));
        caption->setGeometry(4, y, captionWidth, 14);
        *row.value = limeLabel(stats, QString::fromLatin1(row.initial), row.name);
        (*row.value)->setGeometry(4 + captionWidth, y, 88, 14);
        if (row.value == &lblPacketSize_) {
            lblPacketSizeCaption_ = caption;
            caption->setObjectName(QStringLiteral("lblPacketSizeCaption"));
        }
        y += 15;
    }
    // Shown when an HTTP transfer starts.
    lblPacketSizeCaption_->hide();
    lblPacketSize_->hide();
}

void TfrmAsker::buildAdvancedPage(QWidget* page) {
    auto box = [page](const QString& title, int x, int y, int w, int h) {
        auto* g = new QGroupBox(title, page);
        g->setGeometry(x, y, w, h);
        return g;
    };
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
    cbDetails_->setChecked(true);
    connect(cbDetails_, &QCheckBox::clicked, this, &TfrmAsker::cbDetailsClick);

    QGroupBox* general = box(QStringLiteral("General"), 212, 148, 284, 92);
    cbPromptDone_ = check(general, "cbPromptDone",
                          QStringLiteral("Prompt me when downloads are complete"), 8, 18, 270);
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
}

// --- the prepared download and the defaults ---

void TfrmAsker::setPrepared(const PreparedDownload& prepared) {
    edtName_->setText(toQ(prepared.fileName));
    nameChosen_ = prepared.browserNamed;
    context_ = prepared.context;
    edtSource_->setEditText(toQ(prepared.fields.url));
    edtDesc_->setText(toQ(prepared.fields.description));
    urlBase_ = prepared.urlBase;
    targetFileName_ = prepared.targetFileName;
    downloadUrl_ = prepared.fields.url;
    protocolTag_ = prepared.protocolTag;
}

void TfrmAsker::SetDefaults() {
    SetDefaultPlace();
    const AskerDefaults d = readAskerDefaults();
    cbPrompt_->setChecked(d.promptIfNotOpened);
    meDays_->setText(toQ(d.promptDays.substr(0, 2)));
    cbAutoDelete_->setChecked(d.autoDelete);
    meDeleteDays_->setText(toQ(d.deleteDays.substr(0, 2)));
    cbEnableDetect_->setChecked(d.downloadDetect);
    cbOpenWhen_->setCurrentIndex(
        d.openWhen >= 0 && d.openWhen < cbOpenWhen_->count() ? static_cast<int>(d.openWhen) : -1);
    cbDetails_->setChecked(d.showDetails);
    cbDetailsClick();
    cbMinimize_->setChecked(d.autoMinimize);
    cbClose_->setChecked(d.autoClose);
    cbPaste_->setChecked(d.autoPaste);
    cbPromptDone_->setChecked(d.promptDone);
    cbAutoScan_->setEnabled(d.scannerConfigured);
    cbAutoScan_->setChecked(d.scanWhenDone);
}

void TfrmAsker::SetDefaultPlace() {
    const AskerPlace place = readDefaultPlace();
    cbSection_->clear();
    for (const auto& name : place.sections)
        cbSection_->addItem(toQ(name));
    cbEnableDetect_->setChecked(place.downloadDetect);
    cbSection_->setCurrentIndex(place.sectionIndex);
    cbSectionChange();
    cbCategory_->setCurrentIndex(place.folderIndex);
}

void TfrmAsker::cbSectionChange() {
    cbCategory_->clear();
    if (cbSection_->currentIndex() < 0)
        return;
    for (const auto& name : foldersOf(fromQ(cbSection_->currentText())))
        cbCategory_->addItem(toQ(name));
    if (cbCategory_->count() > 0)
        cbCategory_->setCurrentIndex(0);
}

AskerSettings TfrmAsker::currentSettings() const {
    AskerSettings s;
    s.openWhen = cbOpenWhen_->currentIndex();
    s.sectionIndex = cbSection_->currentIndex();
    s.folderIndex = cbCategory_->currentIndex();
    s.downloadDetect = cbEnableDetect_->isChecked();
    s.showDetails = cbDetails_->isChecked();
    s.autoMinimize = cbMinimize_->isChecked();
    s.autoClose = cbClose_->isChecked();
    s.autoPaste = cbPaste_->isChecked();
    s.promptDone = cbPromptDone_->isChecked();
    s.promptIfNotOpened = cbPrompt_->isChecked();
    s.promptDays = fromQ(meDays_->text());
    s.autoDelete = cbAutoDelete_->isChecked();
    s.deleteDays = fromQ(meDeleteDays_->text());
    s.scanWhenDone = cbAutoScan_->isChecked();
    return s;
}

DownloadRecord TfrmAsker::currentRecord() const {
    DownloadRecord r;
    r.desc = fromQ(edtDesc_->text());
    r.source = fromQ(edtSource_->currentText());
    r.openWhen = cbOpenWhen_->currentIndex();
    r.prompt = cbPrompt_->isChecked();
    r.promptDays = fromQ(meDays_->text());
    r.autoDelete = cbAutoDelete_->isChecked();
    r.deleteDays = fromQ(meDeleteDays_->text());
    r.scanWhenDone = cbAutoScan_->isChecked();
    return r;
}

void TfrmAsker::SaveSettings() {
    saveAskerSettings(currentSettings());
}

void TfrmAsker::SaveDownloadInfo() {
    saveDownloadInfo(fromQ(cbSection_->currentText()), fromQ(cbCategory_->currentText()),
                     fromQ(edtName_->text()), currentRecord(), cbDefault_->isChecked(),
                     currentSettings(), clock_);
}

void TfrmAsker::SetDetailsState(bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{edtDesc_, edtName_, edtSource_, cmdBookMarks_, cbOpenWhen_,
                                         cmdSection_, cbSection_, cmdFolder_, cbCategory_})
        w->setEnabled(enabled);
}

void TfrmAsker::setButtonState() {
    const bool abort = machine_.transferring();
    cmdOK_->setText(QString::fromLatin1(machine_.buttonCaption()));
    cmdOK_->setIcon(glyph(abort));
    Button2_->setEnabled(machine_.exitEnabled());
}

void TfrmAsker::bringToFront() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TfrmAsker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Laid out now: texts wider than the design's places get room once.
    if (!textRoomGiven_) {
        textRoomGiven_ = true;
        if (dialogs::giveTextRoom(this)) {
            lstLog_->resize(width() - 2 * lstLog_->x(), lstLog_->height());
            setFixedSize(width(), askerClientHeight(cbDetails_->isChecked()));
        }
    }
    // Restoring from the task bar is not a new showing.
    if (!event->spontaneous())
        FormShow();
}

void TfrmAsker::FormShow() {
    bringToFront();
    progress_.reset();
    dg_->setValue(0);
    connectionSpeed_ = dlmain::speed();
    const SpeedGaugeMarks marks = speedGaugeMarks(connectionSpeed_);
    gSpeed_->setLimits(marks.maximum, marks.first, marks.second);
    if (!openedFromLibrary_) {
        if (cbPaste_->isChecked()) {
            edtDesc_->clear();
            edtDesc_->setText(QGuiApplication::clipboard()->text());
        } else {
            const std::vector<std::string> titles =
                hooks().windowTitles ? hooks().windowTitles() : desktopWindowTitles();
            edtDesc_->setText(toQ(descriptionForShow(fromQ(edtDesc_->text()), titles)));
        }
    }
    edtDesc_->setFocus();
}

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
    SetDetailsState(false);
    try {
        SaveDownloadInfo();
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

void TfrmAsker::startTransfer() {
    waitUntilTransferIdle();
    TransferRequest request;
    request.url = downloadUrl_;
    request.protocolTag = transferProtocolTag(protocolTag_);
    request.targetFileName = targetFileName_;
    request.urlBase = urlBase_;
    request.fileName = fromQ(edtName_->text());
    const auto slash = targetPath_.find_last_of('/');
    request.folderDirectory = targetPath_.substr(0, slash + 1);
    request.resume = true;
    request.nameChosen = nameChosen_;
    request.cookie = context_.cookie;
    request.referer = context_.referer;
    request.userAgent = context_.userAgent;
    try {
        request.proxy = dlmain::proxy();
    } catch (const std::exception& e) {
        addLog(e.what());
    }

    machine_.aborted = false;
    machine_.endedEarly = false;
    machine_.redirectSeen = false;
    machine_.ftpCompletionShown = false;
    runningProtocol_ =
        request.protocolTag == "http" ? TransferProtocol::Http : TransferProtocol::Ftp;
    if (runningProtocol_ == TransferProtocol::Http) {
        lblPacketSizeCaption_->show();
        lblPacketSize_->show();
    }
    PageControl1_->setCursor(Qt::BusyCursor);

    ++generation_;
    relay_ = std::make_unique<Relay>(*this, generation_);
    try {
        transfer_.start(request, *relay_);
    } catch (const std::exception& e) {
        PageControl1_->unsetCursor();
        prompter_.message(e.what());
        AbortDownload();
    }
}

void TfrmAsker::waitUntilTransferIdle() {
    // The worker stops at once after an abort; its events only go into our
    // queue, so this never waits on the user interface.
    while (transfer_.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    transfer_.wait();
}

void TfrmAsker::AbortDownload() {
    gActive_->setActive(false);
    machine_.abortDownload();
    transfer_.abort();
    waitUntilTransferIdle();
    tmrDLSpeed_->stop();
    PageControl1_->unsetCursor();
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

void TfrmAsker::Button2Click() {
    close();
}

void TfrmAsker::reject() {
    // Esc is the "&Exit" button's key, and does nothing while it is disabled.
    if (Button2_->isEnabled())
        Button2Click();
}

void TfrmAsker::closeEvent(QCloseEvent* event) {
    // FormCloseQuery
    if (!machine_.mayClose()) {
        event->ignore();
        bringToFront();
        prompter_.message(kBusyMessage);
        return;
    }
    AbortDownload();
    EndDownload();
    // FormClose
    if (cbDefault_->isChecked()) {
        try {
            SaveDownloadInfo();
            SaveSettings();
        } catch (const std::exception& e) {
            prompter_.message(e.what());
        }
    }
    closing_ = true;
    waitUntilTransferIdle();
    tmrDLSpeed_->stop();
    event->accept();
}

// --- smaller handlers ---

void TfrmAsker::cbDetailsClick() {
    setFixedSize(width(), askerClientHeight(cbDetails_->isChecked()));
}

void TfrmAsker::cbEnableDetectClick() {
    if (TfrmTray* tray = TfrmTray::instance())
        tray->setDetectionCaption(cbEnableDetect_->isChecked());
}

void TfrmAsker::cbDefaultClick() {
    try {
        dlmain::setSaveAsDefault(cbDefault_->isChecked());
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void TfrmAsker::cmdBookMarksClick() {
    QCoreApplication::processEvents();
    pmBookMarks_->clear();
    QMenu* web = pmBookMarks_->addMenu(QStringLiteral("Web BookMarks..."));
    web->setObjectName(QStringLiteral("Bookmarks1"));
    const std::vector<Bookmark> marks = readBrowserBookmarks();
    for (const Bookmark& b : marks) {
        QAction* a = web->addAction(toQ(b.title.empty() ? b.url : b.title));
        const QString url = toQ(b.url);
        connect(a, &QAction::triggered, this, [this, url] {
            // Bookmarks1URL
            edtSource_->setEditText(url);
            edtSource_->setFocus();
        });
    }
    if (marks.empty())
        web->setEnabled(false);
    pmBookMarks_->popup(QCursor::pos());
}

void TfrmAsker::cmdViewManagerClick() {
    if (hooks().showLibraryWindow) {
        hooks().showLibraryWindow();
        return;
    }
    if (QWidget* library = trayWindow(StartupWindow::Library))
        placement::bringToFront(library);
}

void TfrmAsker::NewSectCat(bool section) {
    if (section) {
        if (hooks().newSection) {
            hooks().newSection();
        } else if (TfrmNewSection* dialog = TfrmNewSection::instance()) {
            dialog->ShowNewSection();
        }
        SetDefaultPlace();
        cbSection_->setCurrentIndex(cbSection_->count() - 1);
        QCoreApplication::processEvents();
        cbSectionChange();
        return;
    }
    if (hooks().newFolder) {
        hooks().newFolder(cbSection_->currentIndex());
    } else if (TfrmCategory* dialog = TfrmCategory::instance()) {
        // The folder it creates reaches this dialog through MSG_SELECT_NEW_FOLDER.
        dialog->ShowNewFolder(cbSection_->currentIndex());
    }
}

void TfrmAsker::postSelectNewFolder(int sectionIndex) {
    QMetaObject::invokeMethod(
        qApp,
        [sectionIndex] {
            if (TfrmAsker* asker = current())
                asker->selectNewFolder(sectionIndex);
        },
        Qt::QueuedConnection);
}

void TfrmAsker::selectNewFolder(int sectionIndex) {
    if (!isVisible())
        return;
    SetDefaultPlace();
    cbSection_->setCurrentIndex(sectionIndex < cbSection_->count() ? sectionIndex : -1);
    cbSectionChange();
    cbCategory_->setCurrentIndex(cbCategory_->count() - 1);
}

bool TfrmAsker::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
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
    if (key == Qt::Key_F1) {
        help::openHelpFile();
        return true;
    }
    return false;
}

bool TfrmAsker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- the transfer's events ---

void TfrmAsker::post(std::uint64_t generation, bool logOnly, Event event) {
    {
        std::lock_guard lock(eventsMutex_);
        events_.push_back({{generation, logOnly}, std::move(event)});
    }
    QMetaObject::invokeMethod(this, &TfrmAsker::drainEvents, Qt::QueuedConnection);
}

void TfrmAsker::drainEvents() {
    // A handler that shows a message box lets the loop run; later events
    // wait behind it as they would behind a modal box of the client.
    if (draining_)
        return;
    draining_ = true;
    const std::weak_ptr<bool> alive = alive_;
    for (;;) {
        std::pair<std::pair<std::uint64_t, bool>, Event> item;
        {
            std::lock_guard lock(eventsMutex_);
            if (events_.empty())
                break;
            item = std::move(events_.front());
            events_.pop_front();
        }
        // Events of an earlier, aborted download only add their log lines.
        if (item.first.first == generation_ || item.first.second)
            item.second(*this);
        if (alive.expired())
            return;
    }
    draining_ = false;
}

void TfrmAsker::addLog(const std::string& line) {
    lstLog_->addItem(toQ(line));
    lstLog_->setCurrentRow(lstLog_->count() - 1);
}

void TfrmAsker::HttpLocationChange(const std::string& url, const std::string& tag) {
    // HttpHeaderData's "Location:" and HttpLocationChange.
    machine_.redirectSeen = true;
    downloadUrl_ = url;
    protocolTag_ = tag;
    edtSource_->setEditText(toQ(url));
    try {
        SaveDownloadInfo();
    } catch (const std::exception& e) {
        addLog(e.what());
    }
}

void TfrmAsker::HttpFtpHandover(const fm::FtpHandover& handover) {
    downloadUrl_ = handover.url;
    protocolTag_ = "ftp";
    urlBase_ = handover.urlBase;
    targetFileName_ = handover.targetFileName;
    runningProtocol_ = TransferProtocol::Ftp;
    edtSource_->setEditText(toQ(handover.urlBase + handover.targetFileName));
    try {
        SaveDownloadInfo();
    } catch (const std::exception& e) {
        addLog(e.what());
    }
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
    lblFileSize_->setText(progress_.sizeKnown() ? toQ(bytesText(maximum)) : QStringLiteral("?"));
    if (!progress_.sizeKnown())
        lblETA_->setText(QStringLiteral("?"));
}

void TfrmAsker::FileNameLearnt(const std::string& name) {
    const std::string old = fromQ(edtName_->text());
    if (nameChosen_ || name == old)
        return;
    edtName_->setText(toQ(name));
    const auto slash = targetPath_.find_last_of('/');
    const std::string folderDirectory = targetPath_.substr(0, slash + 1);
    targetPath_ = folderDirectory + name;
    try {
        // The record written under the address's name moves to the file's real name; one of
        // a file that exists under the old name is left alone.
        if (!folderDirectory.empty() && !std::filesystem::exists(folderDirectory + old))
            eraseDownloadRecord(fromQ(cbSection_->currentText()), fromQ(cbCategory_->currentText()),
                                old);
        SaveDownloadInfo();
    } catch (const std::exception& e) {
        addLog(e.what());
    }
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
    PageControl1_->unsetCursor();
}

void TfrmAsker::tmrDLSpeedTimer() {
    const SpeedTickFigures f = progress_.tick(ticks_(), connectionSpeed_);
    lblSpeed_->setText(toQ(f.speed));
    gSpeed_->setValue(f.needle);
    lblPercent_->setText(toQ(f.percent));
    if (f.hasEtaAndAverage) {
        lblETA_->setText(progress_.sizeKnown() ? toQ(f.eta) : QStringLiteral("?"));
        lblAverage_->setText(toQ(f.average));
    }
}

void TfrmAsker::Completed(TransferProtocol protocol, const std::string& path, std::int64_t size) {
    // A size the server never named is known now.
    if (!progress_.sizeKnown())
        lblFileSize_->setText(toQ(bytesText(size)));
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
    if (cbPromptDone_->isChecked()) {
        prompter_.message(completionMessage(lastPathComponent(targetPath_), section, folder));
        if (alive.expired())
            return;
    }
    LibraryView* view = hooks().libraryView ? hooks().libraryView() : nullptr;
    try {
        virusScan(shell_, clock_, cbAutoScan_->isChecked(), targetPath_, section, folder, view);
        // "LastOpened" is written once the file has been handed over (Finished).
    } catch (const std::exception& e) {
        addLog(e.what());
    }
    if (protocol == TransferProtocol::Ftp)
        lstLog_->setCurrentRow(lstLog_->count() - 1);
}

void TfrmAsker::openFinishedFile(const std::string& path) {
    if (!shell_.openDocument(path)) {
        prompter_.message(openFailedText(path));
        return;
    }
    try {
        fileExec(clock_, targetPath_, fromQ(cbSection_->currentText()),
                 fromQ(cbCategory_->currentText()));
    } catch (const std::exception& e) {
        addLog(e.what());
    }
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
    transfer_.answer(answer == PromptAnswer::Yes);
}

void TfrmAsker::Finished(const TransferOutcome& outcome) {
    machine_.endedEarly = outcome.endedEarly;
    machine_.aborted = outcome.aborted;
    gActive_->setActive(false);
    tmrDLSpeed_->stop();
    PageControl1_->unsetCursor();
    switch (outcome.result) {
        case TransferResult::Completed: {
            if (machine_.transferring())
                EndDownload();
            if (cbOpenWhen_->currentIndex() == 1 && !outcome.endedEarly && !outcome.aborted)
                openFinishedFile(outcome.localPath);
            if (cbClose_->isChecked() && !outcome.endedEarly && !closing_)
                Button2Click();
            break;
        }
        case TransferResult::Declined:
            AbortDownload();
            EndDownload();
            break;
        case TransferResult::Aborted:
            if (machine_.transferring())
                AbortDownload();
            break;
        case TransferResult::Failed:
        case TransferResult::TimedOut:
            AbortDownload();
            if (!outcome.messageBox.empty() && !closing_) {
                bringToFront();
                prompter_.message(outcome.messageBox);
            }
            break;
    }
}

// --- the intake and the command line ---

TfrmAsker* openInterceptedDownload(const std::string& payload, Prompter& prompter, Shell& shell,
                                   const Clock& clock, TransferOptions options) {
    // An address no transfer can fetch is refused at once, not taken the FTP way.
    const std::string refusal =
        unfetchableAddressMessage(splitInterceptFields(interceptText(payload)).url);
    if (!refusal.empty()) {
        prompter.message(refusal);
        return nullptr;
    }
    auto* asker = new TfrmAsker(prompter, shell, clock, std::move(options));
    asker->setPrepared(prepareDownload(payload));
    asker->SetDefaults();
    asker->show();
    return asker;
}

void DoCommandLine(Prompter& prompter, const std::vector<std::string>& arguments) {
    for (const std::string& text : commandLineMessages(arguments))
        prompter.message(text);
}

}  // namespace fm
