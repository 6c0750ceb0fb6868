#include "settings/tfrm_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ini_file.h"
#include "core/prompter.h"
#include "platform/qt_strings.h"
#include "settings/autostart.h"
#include "settings/detection.h"
#include "settings/tfrm_preferences.h"
#include "settings/tfrm_progress.h"
#include "ui/app_icon.h"
#include "ui/dialog_helpers.h"
#include "ui/help_window.h"

namespace fm {
namespace {

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = named(new QLabel(text, parent), name);
    l->setWordWrap(true);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    return b;
}

// A found scanner's item holds its path far to the right of its
// description; the list shows the description only, whatever its width.
QString descriptionOf(const QString& item) {
    const int gap = item.indexOf(QString(int(detection::kItemGap), QLatin1Char(' ')));
    return gap < 0 ? item : item.left(gap);
}

class ScannerItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = descriptionOf(option->text);
    }
};

class ScannerCombo : public QComboBox {
  public:
    explicit ScannerCombo(QWidget* parent) : QComboBox(parent) {
        setItemDelegate(new ScannerItemDelegate(this));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = descriptionOf(option.currentText);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

constexpr const char* kConfirmExitText =
    "The Configuration Wizard has not finshed setting up Fetchmoor.  If you quit, some "
    "functions in Fetchmoor may not operate correctly.  Are you sure you want to exit?";

}  // namespace

QPixmap wizardPicture(const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(22, 58, 104));
    sky.setColorAt(1, QColor(64, 132, 196));
    p.fillRect(pm.rect(), sky);
    // A few faint arrows falling into a tray: what the program does.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const int x = 18 + i * (size.width() - 36) / 4;
        const int y = size.height() - 150 + (i % 2) * 24;
        p.setBrush(QColor(255, 255, 255, 28 + i * 6));
        QPolygon arrow;
        arrow << QPoint(x - 5, y) << QPoint(x + 5, y) << QPoint(x + 5, y + 22)
              << QPoint(x + 12, y + 22) << QPoint(x, y + 36) << QPoint(x - 12, y + 22)
              << QPoint(x - 5, y + 22);
        p.drawPolygon(arrow);
    }
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRect(14, size.height() - 92, size.width() - 28, 30), 6, 6);

    const int icon = qMin(96, size.width() - 40);
    p.drawPixmap((size.width() - icon) / 2, 34, programPixmap(icon));
    QFont f = p.font();
    f.setPointSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 40 + icon, size.width(), 30), Qt::AlignCenter, QStringLiteral("Fetchmoor"));
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(220, 232, 248));
    p.drawText(QRect(0, 68 + icon, size.width(), 20), Qt::AlignCenter,
               QStringLiteral("Configuration Wizard"));
    return pm;
}

TfrmConfig::TfrmConfig(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter), roots_(detection::defaultRoots()) {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("Fetchmoor Configuration Wizard"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    chooseFile_ = [](QWidget* p, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(p, title, QString(), filter);
    };

    imgPicture = named(new QLabel(this), "imgPicture");
    imgPicture->setPixmap(wizardPicture(QSize(150, 330)));
    imgPicture->setFixedSize(150, 330);
    imgPicture->setAlignment(Qt::AlignTop);
    EPWizard1 = named(new QStackedWidget(this), "EPWizard1");
    buildPages();

    cmdBack = button(this, "cmdBack", QStringLiteral("< &Back"));
    cmdNext = button(this, "cmdNext", QStringLiteral("&Next >"));
    cmdFinish = button(this, "cmdFinish", QStringLiteral("&Finish"));
    cmdCancel = button(this, "cmdCancel", QStringLiteral("&Cancel"));
    connect(cmdBack, &QPushButton::clicked, this, &TfrmConfig::cmdBackClick);
    connect(cmdNext, &QPushButton::clicked, this, &TfrmConfig::cmdNextClick);
    connect(cmdFinish, &QPushButton::clicked, this, &TfrmConfig::cmdFinishClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmConfig::cmdCancelClick);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdBack);
    buttons->addWidget(cmdNext);
    buttons->addSpacing(8);
    buttons->addWidget(cmdFinish);
    buttons->addSpacing(8);
    buttons->addWidget(cmdCancel);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(imgPicture, 0, Qt::AlignTop);
    top->addWidget(EPWizard1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [] { help::openHelpFile(); });

    setPage(0);
    setFixedSize(QSize(620, 400).expandedTo(sizeHint()));
}

TfrmConfig::~TfrmConfig() = default;

QWidget* TfrmConfig::page(int index, const char* name, const QString& heading,
                          const QString& text) {
    auto* w = named(new QWidget, name);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    QLabel* h = named(new QLabel(heading, w), "lblHeading");
    QFont f = h->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setBold(true);
    h->setFont(f);
    v->addWidget(h);
    v->addSpacing(6);
    if (!text.isEmpty())
        v->addWidget(label(w, "lblText", text));
    v->addSpacing(8);
    EPWizard1->insertWidget(index, w);
    return w;
}

void TfrmConfig::buildPages() {
    // Page 1: welcome.
    QWidget* p1 = page(0, "EPWizardPage1", QStringLiteral("Welcome to Fetchmoor"),
                       QStringLiteral("This wizard will guide you through the process of setting "
                                      "up Fetchmoor for your system."));
    auto* v1 = static_cast<QVBoxLayout*>(p1->layout());
    v1->addWidget(label(p1, "lblBegin", QStringLiteral(" Select Next to begin.")));
    v1->addStretch();

    // Page 2: browsers.
    QWidget* p2 = page(1, "EPWizardPage2", QStringLiteral("Browser Setup"),
                       QStringLiteral("The following web browser(s) have been detected on your "
                                      "system.  Select the browser(s) that you would like "
                                      "Fetchmoor to work with:"));
    // The boxes are captioned with the browser they hold on this desktop.
    using detection::Browser;
    optNetscape =
        named(new QCheckBox(toQ(browserCaption(Browser::Netscape, {})), p2), "optNetscape");
    edtNSLoc = named(new QLineEdit(QLatin1String(wizard::kNotFound), p2), "edtNSLoc");
    cmdChangeNS = button(p2, "cmdChangeNS", QStringLiteral("&Change"));
    optIE = named(new QCheckBox(toQ(browserCaption(Browser::InternetExplorer, {})), p2), "optIE");
    edtIELoc = named(new QLineEdit(QLatin1String(wizard::kNotFound), p2), "edtIELoc");
    cmdChangeIE = button(p2, "cmdChangeIE", QStringLiteral("&Change"));
    for (QCheckBox* c : {optNetscape, optIE})
        c->setEnabled(false);
    for (QLineEdit* e : {edtNSLoc, edtIELoc})
        e->setReadOnly(true);
    connect(cmdChangeNS, &QPushButton::clicked, this, &TfrmConfig::cmdChangeNSClick);
    connect(cmdChangeIE, &QPushButton::clicked, this, &TfrmConfig::cmdChangeIEClick);
    auto* g2 = new QGridLayout;
    g2->addWidget(optNetscape, 0, 0, 1, 2);
    g2->addWidget(edtNSLoc, 1, 0);
    g2->addWidget(cmdChangeNS, 1, 1);
    g2->setRowMinimumHeight(2, 10);
    g2->addWidget(optIE, 3, 0, 1, 2);
    g2->addWidget(edtIELoc, 4, 0);
    g2->addWidget(cmdChangeIE, 4, 1);
    auto* v2 = static_cast<QVBoxLayout*>(p2->layout());
    v2->addLayout(g2);
    v2->addStretch();

    // Page 3: virus scanner.
    QWidget* p3 = page(2, "EPWizardPage3", QStringLiteral("Virus Scanner Setup"),
                       QStringLiteral("The following virus scanner(s) have been detected on your "
                                      "system.  Select the virus scanner that you would like "
                                      "Fetchmoor to work with:"));
    cbScanner = named(new ScannerCombo(p3), "cbScanner");
    cbScanner->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbScanner->setMinimumContentsLength(30);
    lblPath = named(new QLabel(QStringLiteral("Path: "), p3), "lblPath");
    edtPath = named(new QLineEdit(p3), "edtPath");
    edtPath->setReadOnly(true);
    lblScanner = named(new QLabel(QStringLiteral("My scanner is located here:"), p3), "lblScanner");
    edtScanLine = named(new QLineEdit(p3), "edtScanLine");
    edtScanLine->setReadOnly(true);
    cmdsBrowse = button(p3, "cmdsBrowse", QStringLiteral("&Browse"));
    for (QWidget* w : std::initializer_list<QWidget*>{lblScanner, edtScanLine, cmdsBrowse})
        w->setVisible(false);
    pnlvOptions = named(new QWidget(p3), "pnlvOptions");
    edtParameters = named(new QLineEdit(pnlvOptions), "edtParameters");
    cbAutoScan =
        named(new QCheckBox(QStringLiteral("&Automatically scan downloaded files by default"),
                            pnlvOptions),
              "cbAutoScan");
    cbAutoScan->setEnabled(false);
    connect(cbScanner, &QComboBox::activated, this, &TfrmConfig::cbScannerChange);
    connect(cmdsBrowse, &QPushButton::clicked, this, &TfrmConfig::cmdsBrowseClick);
    auto* g3 = new QGridLayout;
    g3->addWidget(named(new QLabel(QStringLiteral("Scanner:"), p3), "Label16"), 0, 0);
    g3->addWidget(cbScanner, 0, 1, 1, 2);
    g3->addWidget(lblPath, 1, 0);
    g3->addWidget(edtPath, 1, 1, 1, 2);
    g3->addWidget(lblScanner, 2, 0, 1, 3);
    g3->addWidget(edtScanLine, 3, 0, 1, 2);
    g3->addWidget(cmdsBrowse, 3, 2);
    g3->setColumnStretch(1, 1);
    auto* gv = new QGridLayout(pnlvOptions);
    gv->setContentsMargins(0, 6, 0, 0);
    gv->addWidget(named(new QLabel(QStringLiteral("Optional Parameters:"), pnlvOptions), "Label7"),
                  0, 0);
    gv->addWidget(edtParameters, 0, 1);
    gv->addWidget(label(pnlvOptions, "Label8",
                        QStringLiteral("Note: Command line parameter information should be "
                                       "available in your Virus Scanner's user manual or help "
                                       "file.")),
                  1, 0, 1, 2);
    gv->addWidget(cbAutoScan, 2, 0, 1, 2);
    auto* v3 = static_cast<QVBoxLayout*>(p3->layout());
    v3->addLayout(g3);
    v3->addWidget(pnlvOptions);
    v3->addStretch();

    // Page 4: preferences.
    QWidget* p4 =
        page(3, "EPWizardPage4", QStringLiteral("Miscellaneous Options"),
             QStringLiteral("Please specify your preferences for the following options:"));
    cbOpenWhen = named(new QComboBox(p4), "cbOpenWhen");
    cbOpenWhen->addItems(
        {QStringLiteral("I'll open them manually"), QStringLiteral("Open them automatically")});
    cbAutoStart =
        named(new QCheckBox(QStringLiteral("Start Fetchmoor when I log in (recommended)"), p4),
              "cbAutoStart");
    cbAutoStart->setChecked(true);
    auto* v4 = static_cast<QVBoxLayout*>(p4->layout());
    auto* openRow = new QHBoxLayout;
    openRow->addWidget(
        named(new QLabel(QStringLiteral("When files are finished downloading: "), p4), "Label13"));
    openRow->addWidget(cbOpenWhen, 1);
    v4->addLayout(openRow);
    v4->addSpacing(12);
    v4->addWidget(cbAutoStart);
    v4->addStretch();

    // Page 5: connection.
    QWidget* p5 = page(4, "EPWizardPage5", QStringLiteral("Type of Internet Connection"),
                       QStringLiteral("In order to accurately report various statistics, "
                                      "Fetchmoor needs to know how fast your Internet "
                                      "\"download\" connection is.  If you are unsure of this, "
                                      "you may guess at this point and adjust the information "
                                      "later in \"Options\"."));
    speed_ = new SpeedControls(p5);
    auto* v5 = static_cast<QVBoxLayout*>(p5->layout());
    v5->addWidget(speed_->panel());
    v5->addStretch();
    v5->addWidget(
        label(p5, "lblFinish", QStringLiteral("Click Finish to complete the setup process.")));
}

int TfrmConfig::currentPage() const {
    return EPWizard1->currentIndex();
}

void TfrmConfig::setPage(int index) {
    EPWizard1->setCurrentIndex(index);
    const bool last = index == EPWizard1->count() - 1;
    cmdBack->setEnabled(index > 0);
    cmdNext->setEnabled(!last);
    cmdFinish->setEnabled(last);
    cmdNext->setDefault(!last);
    cmdFinish->setDefault(last);
    pageChanged();
}

void TfrmConfig::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        searched_ = false;
        cbOpenWhen->setCurrentIndex(0);
        // Today's connections are broadband: "100 mbps" is proposed, and the
        // modem list keeps its "28.8 kbps".
        speed_->optT1->setChecked(true);
        speed_->cbModem->setCurrentIndex(1);
        speed_->cbT1->setCurrentIndex(kProposedBroadbandIndex);
    }
    QDialog::showEvent(event);
}

void TfrmConfig::cmdNextClick() {
    if (currentPage() < EPWizard1->count() - 1)
        setPage(currentPage() + 1);
}

void TfrmConfig::cmdBackClick() {
    if (currentPage() > 0)
        setPage(currentPage() - 1);
}

void TfrmConfig::pageChanged() {
    if (currentPage() != 1 || searched_)
        return;
    runDetection();
    searched_ = true;
    cbScanner->insertItem(0, QLatin1String(detection::kOwnScannerItem));
    cbScanner->insertItem(0, QLatin1String(detection::kNoScannerItem));
    cbScanner->setCurrentIndex(cbScanner->count() > 2 ? 2 : wizard::kOwnScannerIndex);
    // Only the path: the rows of page 3 stay as they are until the user
    // picks another item.
    edtPath->setText(selectedScannerPath());
    if (!edtPath->text().isEmpty())
        cbAutoScan->setEnabled(true);
}

void TfrmConfig::runDetection() {
    TfrmProgress* box = progress_;
    if (!box) {
        if (!ownProgress_)
            ownProgress_ = new TfrmProgress(this);
        box = ownProgress_;
    }
    box->begin();
    // The progress box is on screen, painted, before the search starts.
    QCoreApplication::processEvents();

    // The walk runs on a worker thread; this loop keeps the windows painted
    // (and the animation going) until it ends.
    detection::Progress progress;
    detection::Result result;
    const std::vector<std::string> roots = roots_;
    QEventLoop loop;
    QThread* worker = QThread::create(
        [&result, &progress, roots] { result = detection::detect(roots, &progress); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    connect(&tick, &QTimer::timeout, box, [&] { box->setProgress(progress.directories.load()); });
    tick.start(100);
    worker->start();
    loop.exec();  // the progress box is application modal: no input reaches the wizard
    worker->wait();
    delete worker;
    tick.stop();
    box->end();

    if (!result.ieLocation.empty()) {
        optIE->setEnabled(true);
        optIE->setChecked(true);
        optIE->setText(
            toQ(browserCaption(detection::Browser::InternetExplorer, result.ieLocation)));
        edtIELoc->setText(toQ(result.ieLocation));
    }
    if (!result.nsLocation.empty()) {
        optNetscape->setEnabled(true);
        optNetscape->setChecked(true);
        optNetscape->setText(toQ(browserCaption(detection::Browser::Netscape, result.nsLocation)));
        edtNSLoc->setText(toQ(result.nsLocation));
    }
    for (const std::string& item : result.scannerItems)
        cbScanner->addItem(toQ(item));
}

QString TfrmConfig::selectedScannerPath() const {
    // The two fixed items name no file: their text is not a path.
    const int item = cbScanner->currentIndex();
    if (item == wizard::kNoScannerIndex || item == wizard::kOwnScannerIndex)
        return QString();
    return toQ(detection::pathOfItem(fromQ(cbScanner->currentText())));
}

void TfrmConfig::cbScannerChange() {
    const int item = cbScanner->currentIndex();
    edtPath->setText(selectedScannerPath());
    const bool own = item == wizard::kOwnScannerIndex;
    for (QWidget* w : std::initializer_list<QWidget*>{lblScanner, edtScanLine, cmdsBrowse})
        w->setVisible(own);
    edtPath->setVisible(!own);
    lblPath->setVisible(!own);
    pnlvOptions->setVisible(true);
    if (own)
        cmdsBrowse->setFocus();
    if (item == wizard::kNoScannerIndex) {
        edtPath->setVisible(false);
        lblPath->setVisible(false);
        pnlvOptions->setVisible(false);
        cbAutoScan->setEnabled(false);
    } else if (!edtScanLine->text().isEmpty() || !edtPath->text().isEmpty()) {
        cbAutoScan->setEnabled(true);
    }
    if (own && edtScanLine->text().isEmpty())
        cbAutoScan->setEnabled(false);
}

void TfrmConfig::cmdChangeNSClick() {
    const QString file = chooseFile_(
        this, QStringLiteral("Browse for Netscape.exe"),
        QStringLiteral("Netscape (Netscape.exe netscape firefox firefox-esr);;All Files (*)"));
    if (file.isEmpty())
        return;
    edtNSLoc->setText(file);
    optNetscape->setText(toQ(browserCaption(detection::Browser::Netscape, fromQ(file))));
    optNetscape->setEnabled(true);
    optNetscape->setChecked(true);
}

void TfrmConfig::cmdChangeIEClick() {
    const QString file = chooseFile_(
        this, QStringLiteral("Browse for IExplore.exe"),
        QStringLiteral("Internet Explorer (IExplore.exe chromium chromium-browser google-chrome "
                       "google-chrome-stable);;All Files (*)"));
    if (file.isEmpty())
        return;
    edtIELoc->setText(file);
    optIE->setText(toQ(browserCaption(detection::Browser::InternetExplorer, fromQ(file))));
    optIE->setEnabled(true);
    optIE->setChecked(true);
}

void TfrmConfig::cmdsBrowseClick() {
    const QString file =
        chooseFile_(this, QStringLiteral("Browse for Virus Scanner"),
                    QStringLiteral("All Executables (*);;All Executables (*.exe)"));
    if (file.isEmpty())
        return;
    edtScanLine->setText(file);
    cbAutoScan->setEnabled(true);
}

wizard::Choices TfrmConfig::choices() const {
    wizard::Choices c;
    c.ieLocation = fromQ(edtIELoc->text());
    c.nsLocation = fromQ(edtNSLoc->text());
    c.ieChecked = optIE->isChecked();
    c.nsChecked = optNetscape->isChecked();
    c.scannerIndex = cbScanner->currentIndex();
    c.scanLine = fromQ(edtScanLine->text());
    c.path = fromQ(edtPath->text());
    c.parameters = fromQ(edtParameters->text());
    c.autoScanEnabled = cbAutoScan->isEnabled();
    c.autoScanChecked = cbAutoScan->isChecked();
    c.openWhen = cbOpenWhen->currentIndex();
    c.autoStart = cbAutoStart->isChecked();
    c.speed = speed_->selection();
    return c;
}

void TfrmConfig::cmdFinishClick() {
    const wizard::Choices c = choices();
    if (preferences::speedToStore(c.speed).status ==
        preferences::SpeedToStore::Status::NotANumber) {
        dialogs::refuse(prompter_, speed_->edtOther, preferences::kInvalidNumberMessage);
        return;
    }
    auto startup = [this](bool on) {
        try {
            if (!on)
                autostart::removeEntry();
            else if (options_)
                options_->runStartupOperation(true);  // shows its own problems
            else
                autostart::apply(true);
        } catch (const std::exception& e) {
            prompter_.message(e.what());
        }
    };
    try {
        wizard::finish(c, startup);
    } catch (const IniWriteError& e) {
        prompter_.message(e.what());
        return;
    }
    help::showTopic(QLatin1String(help::kGettingStarted));
    closeAndFree(QDialog::Accepted);
}

void TfrmConfig::cmdCancelClick() {
    if (closing_)
        return;
    if (prompter_.ask("Confirm Exit", kConfirmExitText, PromptIcon::Question,
                      PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    emit cancelled();
    help::showTopic(QLatin1String(help::kGettingStarted));
    closeAndFree(QDialog::Rejected);
}

void TfrmConfig::reject() {
    // Escape and the window's close button ask as Cancel does.
    cmdCancelClick();
}

void TfrmConfig::closeAndFree(int result) {
    closing_ = true;
    QDialog::done(result);  // frees the wizard (WA_DeleteOnClose)
}

}  // namespace fm
