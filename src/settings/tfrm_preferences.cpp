/*
 * Builds the Options dialog's five tabs and the connection-speed panel they share with other
 * forms, fills the controls from the stored settings each time the program shows the dialog, and
 * writes them back on OK. showEvent calls GetSettings, which takes everything from
 * preferences::load, and cmdOKClick gathers the controls through controlValues, checks the speed
 * and passes the result to preferences::save. The save receives callbacks that emit this dialog's
 * signals, so other windows learn what changed. toolbarChanged_ is cleared after each load and set
 * only by user clicks on toolbar boxes, so save is told whether the toolbar needs rebuilding. File
 * and folder pickers go through the chooseFile_ and chooseFolder_ function members.
 */
#include "settings/tfrm_preferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/ini_file.h"
#include "core/prompter.h"
#include "platform/qt_strings.h"
#include "settings/autostart.h"
#include "ui/help_window.h"

namespace fm {
namespace {

// Each helper creates the widget under the given parent and gives it an object name, so the
// control can be looked up by name later.
QCheckBox* check(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    // font() returns a copy, so it is changed and set back; otherwise the bold would not take
    // effect.
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items = {}) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    // Adding items to an empty QComboBox selects the first one; resetting to -1 leaves the box
    // blank until GetSettings picks the stored entry.
    c->setCurrentIndex(-1);
    return c;
}

QLineEdit* edit(QWidget* parent, const char* name, bool readOnly = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(readOnly);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Off by default so Enter does not press whichever button has focus; the constructor turns it
    // back on for cmdOK only.
    b->setAutoDefault(false);
    return b;
}

QPushButton* ellipsis(QWidget* parent, const char* name) {
    QPushButton* b = button(parent, name, QStringLiteral("..."));
    // A narrow fixed width keeps the "..." button beside its edit field without taking stretch
    // from it.
    b->setFixedWidth(28);
    return b;
}

// A two-digit field: what is stored is shown as it is (at most two
// characters), and only digits can be typed.
QLineEdit* twoDigits(QWidget* parent, const char* name) {
    QLineEdit* e = edit(parent, name);
    e->setMaxLength(2);
    e->setFixedWidth(32);
    e->setAlignment(Qt::AlignRight);
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,2}")), e));
    return e;
}

char localeDecimalSeparator() {
    // Only an exact comma gives ','; any other locale symbol falls back to '.'. With a German
    // locale, for example, "1,5" typed into the Other field is read with ',' as its separator.
    const QString point = QLocale().decimalPoint();
    return point == QLatin1String(",") ? ',' : '.';
}

void setIndex(QComboBox* c, std::int64_t position) {
    // A negative or too-large stored position clears the selection instead of showing the wrong
    // entry. With two items, position 5 gives -1 and position 1 selects the second item. The
    // 64-bit parameter is range-checked before it is narrowed to int.
    c->setCurrentIndex(position >= 0 && position < c->count() ? static_cast<int>(position) : -1);
}

void addIndented(QGridLayout* grid, int row, QWidget* w, int column = 0, int span = 1) {
    // Places the widget one row high across span columns; nothing else is added.
    grid->addWidget(w, row, column, 1, span);
}

}  // namespace

// ---------------------------------------------------------------- SpeedControls

SpeedControls::SpeedControls(QWidget* parent) : QObject(parent), panel_(new QWidget(parent)) {
    // The panel is a widget child of parent, and this object is a QObject child of parent, so both
    // are destroyed with it.
    panel_->setObjectName(QStringLiteral("pnlSpeed"));
    auto* p = panel_;
    optModem = new QRadioButton(QStringLiteral("I use a "), p);
    optModem->setObjectName(QStringLiteral("optModem"));
    // The combo entries follow kModemSpeeds and kBroadbandSpeeds in order, so a combo index is
    // also the preset index that selection() reports.
    QStringList modem, broadband;
    for (const SpeedPreset& s : kModemSpeeds)
        modem << QLatin1String(s.entry);
    for (const SpeedPreset& s : kBroadbandSpeeds)
        broadband << QLatin1String(s.entry);
    cbModem = combo(p, "cbModem", modem);
    optT1 = new QRadioButton(QStringLiteral("I use a"), p);
    optT1->setObjectName(QStringLiteral("optT1"));
    cbT1 = combo(p, "cbT1", broadband);
    optOther = new QRadioButton(QStringLiteral("Other (please specify):"), p);
    optOther->setObjectName(QStringLiteral("optOther"));
    edtOther = edit(p, "edtOther");
    edtOther->setFixedWidth(70);
    optkbps = new QRadioButton(QStringLiteral("kbps"), p);
    optkbps->setObjectName(QStringLiteral("optkbps"));
    optmbps = new QRadioButton(QStringLiteral("mbps"), p);
    optmbps->setObjectName(QStringLiteral("optmbps"));
    cbModem->setMinimumWidth(95);
    cbT1->setMinimumWidth(95);

    // Radio buttons with the same parent are all auto-exclusive together. The two groups keep the
    // connection kind and the unit as separate choices, so picking mbps does not uncheck Other.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(optModem);
    kinds->addButton(optT1);
    kinds->addButton(optOther);
    auto* units = new QButtonGroup(this);
    units->addButton(optkbps);
    units->addButton(optmbps);

    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->addWidget(optModem, 0, 0);
    grid->addWidget(cbModem, 0, 1);
    grid->addWidget(label(p, "Label23", QStringLiteral("modem or ISDN connection")), 0, 2, 1, 2);
    grid->addWidget(optT1, 1, 0);
    grid->addWidget(cbT1, 1, 1);
    grid->addWidget(label(p, "Label25", QStringLiteral("cable, T1, DSL, or ISDN connection")), 1, 2,
                    1, 2);
    grid->addWidget(optOther, 2, 0);
    // Aligned left because the edit has a fixed width and would otherwise be centred in its cell.
    grid->addWidget(edtOther, 2, 1, Qt::AlignLeft);
    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(optkbps);
    unitRow->addWidget(optmbps);
    unitRow->addStretch();
    grid->addLayout(unitRow, 2, 2, 1, 2);
    // Only the last column stretches, so the combos and radio buttons keep their natural widths.
    grid->setColumnStretch(3, 1);

    // These defaults are set before the toggled connections exist, so applyEnabling is called by
    // hand afterwards to match them.
    optModem->setChecked(true);
    optkbps->setChecked(true);
    for (QRadioButton* b : {optModem, optT1, optOther})
        connect(b, &QRadioButton::toggled, this, &SpeedControls::applyEnabling);
    applyEnabling();
}

void SpeedControls::applyEnabling() {
    // Only the control belonging to the checked kind is editable; the kbps and mbps buttons are
    // enabled only together with Other.
    cbModem->setEnabled(optModem->isChecked());
    cbT1->setEnabled(optT1->isChecked());
    const bool other = optOther->isChecked();
    edtOther->setEnabled(other);
    optkbps->setEnabled(other);
    optmbps->setEnabled(other);
}

preferences::SpeedSelection SpeedControls::selection() const {
    preferences::SpeedSelection s;
    // Other takes precedence, then Broadband; if neither is checked the result is Modem.
    s.kind = optOther->isChecked() ? SpeedChoice::Kind::Other
             : optT1->isChecked()  ? SpeedChoice::Kind::Broadband
                                   : SpeedChoice::Kind::Modem;
    // Both combo indices are reported whatever the kind, and either may be -1 when nothing is
    // selected.
    s.modemIndex = cbModem->currentIndex();
    s.broadbandIndex = cbT1->currentIndex();
    s.otherText = fromQ(edtOther->text());
    s.unit = optmbps->isChecked() ? SpeedUnit::Mbps : SpeedUnit::Kbps;
    // The current locale's separator travels with the raw text, so the store can read "1,5" or
    // "1.5" as the user typed it.
    s.decimalSeparator = localeDecimalSeparator();
    return s;
}

void SpeedControls::setSelection(const preferences::SpeedSelection& s) {
    switch (s.kind) {
        case SpeedChoice::Kind::Modem:
            optModem->setChecked(true);
            break;
        case SpeedChoice::Kind::Broadband:
            optT1->setChecked(true);
            break;
        case SpeedChoice::Kind::Other:
            optOther->setChecked(true);
            // The text and the unit are restored only for Other; for the other kinds the Other
            // field keeps whatever it held.
            edtOther->setText(toQ(s.otherText));
            (s.unit == SpeedUnit::Mbps ? optmbps : optkbps)->setChecked(true);
            break;
    }
    // Each combo index is applied on its own whatever the kind, and a negative index leaves that
    // combo as it was.
    if (s.modemIndex >= 0)
        cbModem->setCurrentIndex(s.modemIndex);
    if (s.broadbandIndex >= 0)
        cbT1->setCurrentIndex(s.broadbandIndex);
}

// ---------------------------------------------------------------- TfrmPreferences

TfrmPreferences::TfrmPreferences(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);

    // The default pickers use QFileDialog; the browse handlers always call through these members.
    chooseFile_ = [](QWidget* p, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(p, title, QString(), filter);
    };
    chooseFolder_ = [](QWidget* p, const QString& title) {
        return QFileDialog::getExistingDirectory(p, title);
    };

    // Tab positions matter: showOnPage selects a tab by index, and cmdOKClick jumps to the
    // Download index, so the tabs must stay in this order.
    tabctrlOptions = new QTabWidget(this);
    tabctrlOptions->setObjectName(QStringLiteral("tabctrlOptions"));
    tabctrlOptions->addTab(buildGeneral(), QStringLiteral("General"));
    tabctrlOptions->addTab(buildManagement(), QStringLiteral("Management"));
    tabctrlOptions->addTab(buildDownload(), QStringLiteral("Download"));
    tabctrlOptions->addTab(buildVirus(), QStringLiteral("Virus Control"));
    tabctrlOptions->addTab(buildToolbar(), QStringLiteral("Toolbar"));

    cmdOK = button(this, "cmdOK", QStringLiteral("&OK"));
    // The button helper turns auto-default off, so OK gets it back here and Enter on any field
    // confirms the dialog.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = button(this, "cmdCancel", QStringLiteral("&Cancel"));
    connect(cmdOK, &QPushButton::clicked, this, &TfrmPreferences::cmdOKClick);
    // Escape and the Cancel button: nothing is written, nothing applied.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabctrlOptions);
    layout->addLayout(buttons);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // Window context means F1 works from any control inside the dialog.
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [] { help::openHelpFile(); });

    // A fixed size that fits the widest tab.
    setFixedSize(QSize(470, 410).expandedTo(sizeHint()));
}

QWidget* TfrmPreferences::buildGeneral() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabGeneral"));
    cbAutoStart = check(page, "cbAutoStart", QStringLiteral("&Start Fetchmoor when I log in."));
    // These initial values show only until GetSettings overwrites them when the dialog is shown.
    cbAutoStart->setChecked(true);
    cbDLDetect = check(page, "cbDLDetect",
                       QStringLiteral("Enable automatic download detection while browsing."));
    cbDLDetect->setChecked(true);

    // The downloads list: how many run at once, what happens at start-up and
    // how finishing or failing is announced.
    seSimultaneous = new QSpinBox(page);
    seSimultaneous->setObjectName(QStringLiteral("seSimultaneous"));
    // The spin box ranges come from the dlmain limits, and QSpinBox clamps setValue to its range,
    // so a stored value outside the limits is shown at the nearest bound.
    seSimultaneous->setRange(static_cast<int>(dlmain::kMinSimultaneous),
                             static_cast<int>(dlmain::kMaxSimultaneous));
    seSimultaneous->setValue(3);
    seConnections = new QSpinBox(page);
    seConnections->setObjectName(QStringLiteral("seConnections"));
    seConnections->setRange(static_cast<int>(dlmain::kMinConnections),
                            static_cast<int>(dlmain::kMaxConnections));
    seConnections->setValue(4);
    seSpeedLimit = new QSpinBox(page);
    seSpeedLimit->setObjectName(QStringLiteral("seSpeedLimit"));
    seSpeedLimit->setRange(0, static_cast<int>(dlmain::kMaxSpeedLimit));
    // 0 means no limit, as the caption says.
    seSpeedLimit->setValue(0);
    cbResumeAtStart =
        check(page, "cbResumeAtStart", QStringLiteral("Resume unfinished downloads at start"));
    cbResumeAtStart->setChecked(true);
    // In the order of dlmain::CompletionNotice.
    cbCompletionNotice = combo(page, "cbCompletionNotice",
                               {QStringLiteral("Show a message box"),
                                QStringLiteral("Show a notification"), QStringLiteral("Both")});
    cbCompletionNotice->setCurrentIndex(0);
    cbNotifyFailures =
        check(page, "cbNotifyFailures", QStringLiteral("Notify me when a download fails"));
    cbNotifyFailures->setChecked(true);
    QLabel* simultaneousCaption =
        label(page, "lblSimultaneous", QStringLiteral("Simultaneous downloads:"));
    simultaneousCaption->setBuddy(seSimultaneous);
    QLabel* connectionsCaption =
        label(page, "lblConnections", QStringLiteral("Connections per download:"));
    connectionsCaption->setBuddy(seConnections);
    QLabel* speedLimitCaption = label(
        page, "lblSpeedLimit", QStringLiteral("Speed limit for all downloads (KiB/s, 0 = none):"));
    speedLimitCaption->setBuddy(seSpeedLimit);
    QLabel* noticeCaption =
        label(page, "lblCompletionNotice", QStringLiteral("When a download completes:"));
    noticeCaption->setBuddy(cbCompletionNotice);

    auto* v = new QVBoxLayout(page);
    v->addWidget(cbAutoStart);
    v->addSpacing(12);
    v->addWidget(label(page, "Label18", QStringLiteral("Browser"), true));
    v->addWidget(cbDLDetect);
    v->addSpacing(12);
    v->addWidget(label(page, "lblDownloads", QStringLiteral("Downloads"), true));
    auto* downloads = new QGridLayout;
    int row = 0;
    downloads->addWidget(simultaneousCaption, row, 0);
    // The row counter advances only on the second widget of each pair, so a caption and its
    // control share one row.
    downloads->addWidget(seSimultaneous, row++, 1, Qt::AlignLeft);
    downloads->addWidget(connectionsCaption, row, 0);
    downloads->addWidget(seConnections, row++, 1, Qt::AlignLeft);
    downloads->addWidget(speedLimitCaption, row, 0);
    downloads->addWidget(seSpeedLimit, row++, 1, Qt::AlignLeft);
    downloads->addWidget(cbResumeAtStart, row++, 0, 1, 3);
    downloads->addWidget(noticeCaption, row, 0);
    downloads->addWidget(cbCompletionNotice, row++, 1, 1, 2, Qt::AlignLeft);
    downloads->addWidget(cbNotifyFailures, row++, 0, 1, 3);
    // Column 2 takes the spare width, which keeps the spin boxes at their natural size.
    downloads->setColumnStretch(2, 1);
    v->addLayout(downloads);
    v->addStretch();
    return page;
}

QWidget* TfrmPreferences::buildManagement() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Management"));
    cbDeleteType = combo(
        page, "cbDeleteType",
        {QStringLiteral("Move them to the Trash"), QStringLiteral("Permanently delete them")});
    cbAutoDelete = check(page, "cbAutoDelete", QStringLiteral("C&onfirm on auto-delete"));
    cbCatDelete = check(page, "cbCatDelete", QStringLiteral("&Confirm folder file removal"));
    // Read-only, so the folder changes only through the browse button, which always adds a
    // trailing slash.
    edtSectionRoot = edit(page, "edtSectionRoot", true);
    cmdSectionBrowse = ellipsis(page, "cmdSectionBrowse");
    cbPrompt = check(page, "cbPrompt", QStringLiteral("&Prompt in"));
    meDays = twoDigits(page, "meDays");
    // Ten days is the value before loading; the field takes one or two digits.
    meDays->setText(QStringLiteral("10"));
    cbDelete = check(page, "cbDelete", QStringLiteral("&Auto-delete files after"));
    meDeleteDays = twoDigits(page, "meDeleteDays");
    meDeleteDays->setText(QStringLiteral("10"));
    cbShowMenu = check(page, "cbShowMenu", QStringLiteral("&Show standard context menu for files"));
    connect(cmdSectionBrowse, &QPushButton::clicked, this, &TfrmPreferences::browseSectionRoot);

    auto* g = new QGridLayout(page);
    int r = 0;
    g->addWidget(label(page, "Label8", QStringLiteral("General"), true), r++, 0, 1, 4);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addWidget(label(page, "Label7", QStringLiteral("When auto-deleting files:")));
    deleteRow->addWidget(cbDeleteType, 1);
    g->addLayout(deleteRow, r++, 0, 1, 4);
    g->addWidget(cbAutoDelete, r, 0, 1, 2);
    g->addWidget(cbCatDelete, r++, 2, 1, 2);
    // An empty row sets an 8-pixel gap between groups.
    g->setRowMinimumHeight(r++, 8);
    g->addWidget(label(page, "Label9", QStringLiteral("Default Settings"), true), r++, 0, 1, 4);
    g->addWidget(label(page, "Label1", QStringLiteral("Default root folder for new sections")), r++,
                 0, 1, 4);
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(edtSectionRoot, 1);
    rootRow->addWidget(cmdSectionBrowse);
    g->addLayout(rootRow, r++, 0, 1, 4);
    auto* promptRow = new QHBoxLayout;
    promptRow->addWidget(cbPrompt);
    promptRow->addWidget(meDays);
    promptRow->addWidget(label(page, "Label14", QStringLiteral("days if files are not opened")));
    promptRow->addStretch();
    g->addLayout(promptRow, r++, 0, 1, 4);
    auto* deleteDaysRow = new QHBoxLayout;
    deleteDaysRow->addWidget(cbDelete);
    deleteDaysRow->addWidget(meDeleteDays);
    deleteDaysRow->addWidget(label(page, "Label15", QStringLiteral("days.")));
    deleteDaysRow->addStretch();
    g->addLayout(deleteDaysRow, r++, 0, 1, 4);
    g->setRowMinimumHeight(r++, 8);
    auto* menuRow = new QHBoxLayout;
    // No spacing, so the checkbox text and the opening of the note read as one sentence.
    menuRow->setSpacing(0);
    menuRow->addWidget(cbShowMenu);
    menuRow->addWidget(label(page, "Label16", QStringLiteral(" (Note that certain")));
    menuRow->addStretch();
    g->addLayout(menuRow, r++, 0, 1, 4);
    QLabel* note = label(page, "Label17",
                         QStringLiteral("actions cannot be tracked by Fetchmoor if this option is "
                                        "selected, such as last date opened, etc.)"));
    note->setWordWrap(true);
    // Indented so the continuation lines up under the checkbox text rather than under its box.
    note->setContentsMargins(22, 0, 0, 0);
    g->addWidget(note, r++, 0, 1, 4);
    g->setRowStretch(r, 1);
    return page;
}

QWidget* TfrmPreferences::buildDownload() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabDownload"));
    cbDefaultSection = combo(page, "cbDefaultSection");
    cbDefaultCat = combo(page, "cbDefaultCat");
    cbOpenWhen = combo(page, "cbOpenWhen",
                       {QStringLiteral("I'll do it manually"),
                        QStringLiteral("Immediately after it is downloaded")});
    cbAutoMin = check(page, "cbAutoMin",
                      QStringLiteral("&Automatically minimize \"Saving Location\" or \"File "
                                     "Download\""));
    cbAutoMin->setChecked(true);
    cbAutoMin->setVisible(false);  // never shown; its key is still kept
    speed_ = new SpeedControls(page);
    edtProxy = edit(page, "edtProxy");
    edtProxy->setToolTip(QStringLiteral(
        "A proxy for downloads, such as http://proxy.example:3128; empty: the http_proxy, "
        "https_proxy and no_proxy of the environment"));
    // Changing the section refills the folder list. GetSettings blocks this signal while it fills
    // the box, so the stored folder choice is not replaced.
    connect(cbDefaultSection, &QComboBox::currentIndexChanged, this,
            &TfrmPreferences::cbDefaultSectionChange);

    auto* g = new QGridLayout(page);
    int r = 0;
    g->addWidget(label(page, "Label10", QStringLiteral("Default Settings"), true), r++, 0, 1, 2);
    g->addWidget(label(page, "Label12", QStringLiteral("Default section to place new files in")), r,
                 0);
    g->addWidget(cbDefaultSection, r++, 1);
    g->addWidget(label(page, "Label11", QStringLiteral("Default folder to place new files in")), r,
                 0);
    g->addWidget(cbDefaultCat, r++, 1);
    g->addWidget(label(page, "Label13", QStringLiteral("Automatically open files when:")), r, 0);
    g->addWidget(cbOpenWhen, r++, 1);
    g->setRowMinimumHeight(r++, 10);
    g->addWidget(label(page, "Label26", QStringLiteral("Download Connection Speed"), true), r++, 0,
                 1, 2);
    // The shared speed panel spans both columns; its buttons belong to the SpeedControls object,
    // not to this dialog.
    g->addWidget(speed_->panel(), r++, 0, 1, 2);
    g->addWidget(label(page, "lblProxy", QStringLiteral("Proxy")), r, 0);
    g->addWidget(edtProxy, r++, 1);
    g->setRowStretch(r, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TfrmPreferences::buildVirus() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsVirus"));
    QLabel* intro = label(
        page, "Label2",
        QStringLiteral("If you have a Virus Scanner that accepts command line parameters you can "
                       "use Fetchmoor to automatically scan and clean all downloaded files before "
                       "installing or opening them.  If you are unsure about the following "
                       "settings"));
    intro->setWordWrap(true);
    QLabel* intro2 =
        label(page, "Label3",
              QStringLiteral("and wish to use this feature, please consult your Virus Scanner "
                             "manufacturer. "));
    intro2->setWordWrap(true);
    edtCommandLine = edit(page, "edtCommandLine");
    cmdBrowse = ellipsis(page, "cmdBrowse");
    edtParameters = edit(page, "edtParameters");
    QLabel* note = label(page, "Label6",
                         QStringLiteral("Note: Command line parameter information should be "
                                        "available in your Virus Scanner's user manual or help "
                                        "file."));
    note->setWordWrap(true);
    cbAutoScan = check(page, "cbAutoScan",
                       QStringLiteral("&Automatically scan downloaded files by default"));
    cbAutoScan->setChecked(true);
    // Auto-scan starts disabled because the command line starts empty; only its enabled state
    // follows the command line, not its checked state.
    cbAutoScan->setEnabled(false);
    connect(edtCommandLine, &QLineEdit::textChanged, this,
            [this](const QString& text) { cbAutoScan->setEnabled(!text.isEmpty()); });
    connect(cmdBrowse, &QPushButton::clicked, this,
            [this] { browseExecutable(edtCommandLine, QStringLiteral("Virus Scanner")); });

    auto* g = new QGridLayout(page);
    int r = 0;
    g->addWidget(intro, r++, 0, 1, 3);
    g->addWidget(intro2, r++, 0, 1, 3);
    g->setRowMinimumHeight(r++, 8);
    g->addWidget(label(page, "Label4", QStringLiteral("Command Line:")), r, 0);
    g->addWidget(edtCommandLine, r, 1);
    g->addWidget(cmdBrowse, r++, 2);
    g->addWidget(label(page, "Label5", QStringLiteral("Parameters:")), r, 0);
    g->addWidget(edtParameters, r++, 1);
    g->addWidget(note, r++, 0, 1, 3);
    g->setRowMinimumHeight(r++, 8);
    g->addWidget(cbAutoScan, r++, 0, 1, 3);
    g->setRowStretch(r, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TfrmPreferences::buildToolbar() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsMisc"));
    // In the order of preferences::kToolButtons: New, Delete, Props,
    // Options, Report, Style, Help, Browser, Virus.
    const struct {
        // One name and caption per toolbar box, indexed like toolBoxes_.
        const char* name;
        const char* caption;
    } boxes[] = {
        {"cbTBNew", "&New Section / Category"},
        {"cbTBDelete", "&Delete"},
        {"cbTBProps", "&File Properties"},
        {"cbTBOptions", "&Options"},
        {"cbTBReport", "&Report"},
        {"cbTBStyle", "&View Style"},
        {"cbTBHelp", "&Help"},
        {"cbTBBrowser", "Launch &Browser"},
        {"cbTBVirus", "Launch &Virus Scanner"},
    };
    // boxes must list at least as many entries as toolBoxes_ holds; there are nine here.
    for (std::size_t i = 0; i < toolBoxes_.size(); ++i) {
        toolBoxes_[i] = check(page, boxes[i].name, QLatin1String(boxes[i].caption));
        // Indices 0 to 6, the plain buttons, start checked; the Browser and Virus launchers start
        // unchecked.
        toolBoxes_[i]->setChecked(i < 7);
        // clicked fires only for user action, not for setChecked, so loading the settings does not
        // mark the toolbar as changed.
        connect(toolBoxes_[i], &QCheckBox::clicked, this, [this] { toolbarChanged_ = true; });
    }
    // Positions 7 and 8 in the kToolButtons order given above.
    QCheckBox* cbTBBrowser = toolBoxes_[7];
    QCheckBox* cbTBVirus = toolBoxes_[8];
    lblBrowserCL = label(page, "lblBrowserCL", QStringLiteral("Command Line:"));
    // Read-only; these command lines change only through their browse buttons.
    edtBrowserCL = edit(page, "edtBrowserCL", true);
    cmdBrowserBrowse = ellipsis(page, "cmdBrowserBrowse");
    lblVirusCL = label(page, "lblVirusCL", QStringLiteral("Command Line:"));
    edtVirusCL = edit(page, "edtVirusCL", true);
    cmdVirusBrowse = ellipsis(page, "cmdVirusBrowse");
    cmbAlign = combo(page, "cmbAlign",
                     {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Top"),
                      QStringLiteral("Bottom")});
    cbShowText = check(page, "cbShowText", QStringLiteral("&ShowText Labels"));
    cbShowText->setChecked(true);
    connect(cbShowText, &QCheckBox::clicked, this, [this] { toolbarChanged_ = true; });

    // Ties a set of widgets' enabled state to a checkbox. It is applied once now for the current
    // state, and again on every toggle, including those caused by GetSettings.
    auto follow = [](QCheckBox* box, std::vector<QWidget*> widgets) {
        auto apply = [widgets](bool on) {
            for (QWidget* w : widgets)
                w->setEnabled(on);
        };
        // The checkbox is also the connection's context, so the link goes away with the box.
        QObject::connect(box, &QCheckBox::toggled, box, apply);
        apply(box->isChecked());
    };
    follow(cbTBBrowser, {lblBrowserCL, edtBrowserCL, cmdBrowserBrowse});
    follow(cbTBVirus, {lblVirusCL, edtVirusCL, cmdVirusBrowse});
    connect(cmdBrowserBrowse, &QPushButton::clicked, this,
            [this] { browseExecutable(edtBrowserCL, QStringLiteral("Web Browser")); });
    connect(cmdVirusBrowse, &QPushButton::clicked, this,
            [this] { browseExecutable(edtVirusCL, QStringLiteral("Virus Scanner")); });

    auto* g = new QGridLayout(page);
    int r = 0;
    g->addWidget(label(page, "Label19", QStringLiteral("Toolbar Buttons"), true), r++, 0, 1, 4);
    // Two columns of the seven plain buttons, in screen order.
    const int screenOrder[] = {0, 1, 2, 5,
                               4, 3, 6};  // New, Delete, Props, Style, Report, Options, Help
    for (int i = 0; i < 7; ++i)
        addIndented(g, r + i % 4, toolBoxes_[static_cast<std::size_t>(screenOrder[i])],
                    i < 4 ? 0 : 2, 2);
    // Skips the four rows the two button columns used.
    r += 4;
    g->setRowMinimumHeight(r++, 6);
    g->addWidget(cbTBBrowser, r++, 0, 1, 4);
    g->addWidget(lblBrowserCL, r, 0);
    g->addWidget(edtBrowserCL, r, 1, 1, 2);
    g->addWidget(cmdBrowserBrowse, r++, 3);
    g->addWidget(cbTBVirus, r++, 0, 1, 4);
    g->addWidget(lblVirusCL, r, 0);
    g->addWidget(edtVirusCL, r, 1, 1, 2);
    g->addWidget(cmdVirusBrowse, r++, 3);
    g->setRowMinimumHeight(r++, 6);
    auto* alignRow = new QHBoxLayout;
    alignRow->addWidget(label(page, "Label22", QStringLiteral("Toolbar Alignment:")));
    alignRow->addWidget(cmbAlign);
    alignRow->addSpacing(16);
    alignRow->addWidget(cbShowText);
    alignRow->addStretch();
    g->addLayout(alignRow, r++, 0, 1, 4);
    g->setRowStretch(r, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);
    // Indents the captions under their launcher checkboxes.
    lblBrowserCL->setContentsMargins(20, 0, 0, 0);
    lblVirusCL->setContentsMargins(20, 0, 0, 0);
    return page;
}

int TfrmPreferences::showOnPage(int page) {
    // The tab is chosen before exec, so the dialog opens on it; the result is Accepted only after
    // cmdOKClick has saved.
    tabctrlOptions->setCurrentIndex(page);
    return exec();
}

void TfrmPreferences::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Only shows started by the program reload the settings, so restoring the window
    // does not wipe unsaved edits.
    if (!event->spontaneous())
        GetSettings();
    QDialog::showEvent(event);
}

void TfrmPreferences::GetSettings() {
    // load may call back with the detection flag, which is passed on as interceptionChanged.
    const preferences::Values v = preferences::load(
        localeDecimalSeparator(), [this](bool detect) { emit interceptionChanged(detect); });
    // Kept so cbDefaultSectionChange can look up the folders of whichever section is picked later.
    sectionNames_ = v.sections;

    cbAutoStart->setChecked(v.autoStart);
    setIndex(cbDeleteType, v.deleteType);
    cbAutoDelete->setChecked(v.confirmDelete);
    cbCatDelete->setChecked(v.confirmCatDelete);
    edtSectionRoot->setText(toQ(v.defaultRoot));
    cbPrompt->setChecked(v.promptIfNotOpened);
    meDays->setText(toQ(v.promptDays));
    cbDelete->setChecked(v.autoDelete);
    meDeleteDays->setText(toQ(v.deleteDays));
    cbShowMenu->setChecked(v.showMenu);
    cbDLDetect->setChecked(v.downloadDetect);
    seSimultaneous->setValue(static_cast<int>(v.simultaneous));
    seConnections->setValue(static_cast<int>(v.connections));
    seSpeedLimit->setValue(static_cast<int>(v.speedLimit));
    cbResumeAtStart->setChecked(v.resumeAtStart);
    cbCompletionNotice->setCurrentIndex(static_cast<int>(v.completionNotice));
    cbNotifyFailures->setChecked(v.notifyFailures);

    {
        // Blocked because filling the box would call cbDefaultSectionChange. That would replace
        // the stored folder list and choice with the section's first folder before they are set
        // below.
        const QSignalBlocker block(cbDefaultSection);
        cbDefaultSection->clear();
        for (const std::string& name : v.sections)
            cbDefaultSection->addItem(toQ(name));
        setIndex(cbDefaultSection, v.defaultSection);
    }
    cbDefaultCat->clear();
    for (const std::string& name : v.folders)
        cbDefaultCat->addItem(toQ(name));
    setIndex(cbDefaultCat, v.defaultCat);
    setIndex(cbOpenWhen, v.openWhen);
    cbAutoMin->setChecked(v.autoMin);
    speed_->setSelection(v.speed);
    edtProxy->setText(toQ(v.proxy));

    edtCommandLine->setText(toQ(v.commandLine));
    cbAutoScan->setEnabled(!v.commandLine.empty());
    edtParameters->setText(toQ(v.parameters));
    cbAutoScan->setChecked(v.scanWhenDone);

    for (std::size_t i = 0; i < toolBoxes_.size(); ++i)
        toolBoxes_[i]->setChecked(v.toolButtons[i]);
    edtBrowserCL->setText(toQ(v.browserCL));
    edtVirusCL->setText(toQ(v.virusCL));
    setIndex(cmbAlign, v.toolAlignPosition);
    cbShowText->setChecked(v.showToolLabels);

    // Reset last, after every programmatic change, so only clicks made after the dialog opens
    // count as toolbar changes.
    toolbarChanged_ = false;
}

void TfrmPreferences::cbDefaultSectionChange() {
    // Cleared first, so a cleared section box (index -1) leaves the folder list empty.
    cbDefaultCat->clear();
    const int section = cbDefaultSection->currentIndex();
    if (section < 0)
        return;
    for (const std::string& name : preferences::foldersOfSection(sectionNames_, section))
        cbDefaultCat->addItem(toQ(name));
    // Selects the first folder of the new section, or nothing when it has none.
    cbDefaultCat->setCurrentIndex(cbDefaultCat->count() > 0 ? 0 : -1);
}

preferences::Values TfrmPreferences::controlValues() const {
    preferences::Values v;
    // Reads each control back into a fresh Values object; index-based fields may be -1 when their
    // combo shows nothing.
    v.autoStart = cbAutoStart->isChecked();
    v.downloadDetect = cbDLDetect->isChecked();
    v.deleteType = cbDeleteType->currentIndex();
    v.confirmDelete = cbAutoDelete->isChecked();
    v.confirmCatDelete = cbCatDelete->isChecked();
    v.defaultRoot = fromQ(edtSectionRoot->text());
    v.promptIfNotOpened = cbPrompt->isChecked();
    v.promptDays = fromQ(meDays->text());
    v.autoDelete = cbDelete->isChecked();
    v.deleteDays = fromQ(meDeleteDays->text());
    v.showMenu = cbShowMenu->isChecked();
    v.defaultSection = cbDefaultSection->currentIndex();
    v.defaultCat = cbDefaultCat->currentIndex();
    v.openWhen = cbOpenWhen->currentIndex();
    v.autoMin = cbAutoMin->isChecked();
    v.speed = speed_->selection();
    // Trimmed, so a proxy of only spaces is stored as empty.
    v.proxy = fromQ(edtProxy->text().trimmed());
    v.commandLine = fromQ(edtCommandLine->text());
    v.parameters = fromQ(edtParameters->text());
    v.scanWhenDone = cbAutoScan->isChecked();
    for (std::size_t i = 0; i < toolBoxes_.size(); ++i)
        v.toolButtons[i] = toolBoxes_[i]->isChecked();
    v.browserCL = fromQ(edtBrowserCL->text());
    v.virusCL = fromQ(edtVirusCL->text());
    v.toolAlignPosition = cmbAlign->currentIndex();
    v.showToolLabels = cbShowText->isChecked();
    v.simultaneous = seSimultaneous->value();
    v.connections = seConnections->value();
    v.speedLimit = seSpeedLimit->value();
    v.resumeAtStart = cbResumeAtStart->isChecked();
    // The combo index becomes the enum directly, which depends on the combo items being in
    // CompletionNotice order.
    v.completionNotice = static_cast<dlmain::CompletionNotice>(cbCompletionNotice->currentIndex());
    v.notifyFailures = cbNotifyFailures->isChecked();
    return v;
}

void TfrmPreferences::cmdOKClick() {
    const preferences::Values values = controlValues();
    // Only a NotANumber speed is stopped here; every other status goes on to save.
    if (preferences::speedToStore(values.speed).status ==
        preferences::SpeedToStore::Status::NotANumber) {
        prompter_.message(preferences::kInvalidNumberMessage);
        // The dialog stays open on the Download tab with focus in the Other field, so the user can
        // correct the number.
        tabctrlOptions->setCurrentIndex(Download);
        speed_->edtOther->setFocus();
        return;
    }
    // save is given callbacks rather than windows. Each callback becomes one of this dialog's
    // signals, except startupOperation, which applies autostart directly.
    preferences::Appliers appliers;
    // The bool is ignored, because cbAutoStart already holds the value that controlValues just
    // read.
    appliers.startupOperation = [this](bool) { cbAutoStartClick(); };
    appliers.setDetectionCaption = [this](bool detect) { emit interceptionChanged(detect); };
    appliers.applyShowMenu = [this](bool on) { emit showMenuApplied(on); };
    appliers.enableScanCommand = [this](bool on) { emit scanCommandEnabled(on); };
    appliers.rebuildToolbar = [this] { emit toolbarRebuildRequested(); };
    appliers.downloadsChanged = [this] { emit downloadSettingsChanged(); };
    try {
        preferences::save(values, toolbarChanged_, appliers);
    } catch (const IniWriteError& e) {
        // The save stops at the refused key; the user's values stay on screen.
        prompter_.message(e.what());
        return;
    }
    // Reached only when save did not throw; other windows hear of the new settings, then accept
    // closes the dialog with Accepted.
    emit settingsApplied();
    accept();
}

void TfrmPreferences::cbAutoStartClick() {
    // Errors are shown and not rethrown, so a failing autostart change does not stop the rest of
    // the save that called it.
    try {
        autostart::apply(cbAutoStart->isChecked());
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void TfrmPreferences::runStartupOperation(bool startWithSession) {
    // Sets the box first because cbAutoStartClick reads it; nothing is written to the settings
    // file here.
    cbAutoStart->setChecked(startWithSession);
    cbAutoStartClick();
}

void TfrmPreferences::browseSectionRoot() {
    QString dir = chooseFolder_(this, QStringLiteral("Choose a section location below:"));
    // An empty result means the picker was cancelled; the field keeps its old value.
    if (dir.isEmpty())
        return;
    // A trailing slash is always added: "/home/me/Downloads" becomes "/home/me/Downloads/", while
    // a path that already ends in '/' is left alone.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    edtSectionRoot->setText(dir);
}

void TfrmPreferences::browseExecutable(QLineEdit* target, const QString& title) {
    // Programs here carry no ".exe"; the Windows pattern is kept beside.
    const QString file =
        chooseFile_(this, title, QStringLiteral("Executable Files (*);;Executable Files (*.exe)"));
    // A cancelled picker returns an empty string and leaves the target field unchanged.
    if (!file.isEmpty())
        target->setText(file);
}

}  // namespace fm
