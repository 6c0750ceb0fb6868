// The library window's information panel: its fields, the record of the
// selected file read into them and written back, and the file pane's
// selection that decides which record that is.
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/prompter.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "manager/file_pane.h"
#include "manager/panel_fields.h"
#include "manager/tfrm_manager.h"
#include "platform/palette_colours.h"
#include "platform/qt_strings.h"

namespace fm {
namespace {

// Added to the folder caption in the category panel when two or more files are selected. For
// example, folder "Music" becomes "Music - Multiple Files Selected".
const char* const kMultiple = " - Multiple Files Selected";

// These numbers let deferred callbacks refer to a field by value instead of by pointer. fieldId
// returns -1 for any other widget, and fieldById turns -1 into nullptr, so the callback then does
// nothing.
enum FieldId { kFieldDescription = 0, kFieldSource = 1, kFieldDays = 2, kFieldNotes = 3 };

// Builds a bold caption label with no parent; the layout that receives it reparents it. An empty
// hint leaves the tooltip and status tip unset.
QLabel* boldLabel(const char* name, const QString& text, const QString& hint = {}) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    if (!hint.isEmpty()) {
        l->setToolTip(hint);
        l->setStatusTip(hint);
    }
    return l;
}

// Unlike boldLabel, this always sets the hint. The 70-pixel minimum keeps the value column from
// collapsing when ClearAll empties the text.
QLabel* valueLabel(const char* name, const QString& text, const QString& hint) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    // Values come from records and servers; never taken for markup.
    l->setTextFormat(Qt::PlainText);
    l->setToolTip(hint);
    l->setStatusTip(hint);
    l->setMinimumWidth(70);
    return l;
}

// The same text serves as the hover tooltip and as the status-bar tip.
void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

}  // namespace

// Creates every panel widget, lays them out in host and wires their events. The other panel
// methods use these members without checking them, so this has to run before any of them.
void TfrmManager::buildPanel(QWidget* host) {
    // Placeholder text shown in description, source and notes until DoHighLight clears it on
    // focus.
    const QString clickToEdit = QString::fromLatin1(rec::kClickToEdit);
    descriptionLabel_ =
        boldLabel("Label2", QStringLiteral("Description:"),
                  QStringLiteral("Click to the right of this label to edit the currently "
                                 "selected file's description"));
    edtDescription_ = new PanelLineEdit;
    edtDescription_->setObjectName(QStringLiteral("edtDescription"));
    edtDescription_->setText(clickToEdit);
    setHint(edtDescription_, QStringLiteral("Click here to edit the description of the currently "
                                            "selected file.  Press enter to save changes."));
    sourceLabel_ = boldLabel(
        "Label4", QStringLiteral("Source:"),
        QStringLiteral("Click to the right of this label to edit the currently selected file's "
                       "source.  If the selected file is a partial download, selecting this link "
                       "will enable you to resume downloading."));
    sourceGap_ = new QLabel;
    sourceGap_->setObjectName(QStringLiteral("Label7"));
    sourceGap_->setFixedWidth(4);
    edtSource_ = new PanelLineEdit;
    edtSource_->setObjectName(QStringLiteral("edtSource"));
    edtSource_->setText(clickToEdit);
    setHint(edtSource_, QStringLiteral("Selecting this link will enable you to resume "
                                       "downloading.   Right-click to edit."));
    cbDelete_ = new QCheckBox(QStringLiteral("Auto-Delete in"));
    cbDelete_->setObjectName(QStringLiteral("cbDelete"));
    {
        QFont f = cbDelete_->font();
        f.setBold(true);
        cbDelete_->setFont(f);
    }
    setHint(cbDelete_, QStringLiteral("Check this box if you would like Fetchmoor to "
                                      "automatically delete the currently selected file."));
    meDelete_ = new PanelLineEdit;
    meDelete_->setObjectName(QStringLiteral("meDelete"));
    // Three places, each a digit, a sign or a blank.
    meDelete_->setInputMask(QStringLiteral("###; "));
    // Three characters, matching the three mask places.
    meDelete_->setMaxLength(3);
    // Wide enough for four zero digits plus 8 pixels for the frame, so the three allowed
    // characters are never clipped.
    meDelete_->setFixedWidth(meDelete_->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                             8);
    meDelete_->setAlignment(Qt::AlignRight);
    setHint(meDelete_, QStringLiteral("Click here to edit the number of days until auto-deletion "
                                      "for the currently selected file.  Press enter to save "
                                      "changes."));
    daysLabel_ = boldLabel("Label6", QStringLiteral("days"));
    lblDeletion_ = new QLabel(QStringLiteral("Due for deletion"));
    lblDeletion_->setObjectName(QStringLiteral("lblDeletion"));
    {
        QPalette pal = lblDeletion_->palette();
        // Red, kept readable on a dark window as on a light one.
        pal.setColor(QPalette::WindowText,
                     colours::readableOn(QColor(0xc0, 0, 0), pal.color(QPalette::Window)));
        lblDeletion_->setPalette(pal);
    }
    // Stays hidden until UpdateInfo finds a record whose days are known and due.
    lblDeletion_->hide();
    lblIncomplete_ = new QLabel;
    lblIncomplete_->setObjectName(QStringLiteral("lblIncomplete"));
    {
        QFont f = lblIncomplete_->font();
        f.setBold(true);
        lblIncomplete_->setFont(f);
    }
    setHint(lblIncomplete_, QStringLiteral("The selected file is a partial download: how much of "
                                           "it has arrived, of how much."));
    cmdResume_ = new QPushButton(QStringLiteral("Resume"));
    cmdResume_->setObjectName(QStringLiteral("cmdResume"));
    setHint(cmdResume_, QStringLiteral("Go on downloading the rest of the selected file."));
    connect(cmdResume_, &QPushButton::clicked, this, &TfrmManager::cmdResumeClick);
    // Holds the partial-download text and the Resume button. It starts hidden; showIncompleteMark
    // shows it only for a single selected incomplete file.
    incompleteRow_ = new QWidget;
    incompleteRow_->setObjectName(QStringLiteral("pnlIncomplete"));
    {
        auto* row = new QHBoxLayout(incompleteRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(lblIncomplete_);
        row->addWidget(cmdResume_);
        row->addStretch(1);
    }
    incompleteRow_->hide();
    downloadedLabel_ = boldLabel("Label5", QStringLiteral("Downloaded:"));
    lblDateDownloaded_ =
        valueLabel("lblDateDownloaded", QStringLiteral("No Data"),
                   QStringLiteral("This area displays the date that the currently selected file "
                                  "was downloaded."));
    openedLabel_ = boldLabel("Label3", QStringLiteral("Opened:"));
    lblLastOpened_ =
        valueLabel("lblLastOpened", QStringLiteral("Never"),
                   QStringLiteral("This area displays the date that the currently selected file "
                                  "was last opened."));
    virusCheckedLabel_ = boldLabel("Label8", QStringLiteral("Virus Checked:"));
    lblVChecked_ =
        valueLabel("lblVChecked", QStringLiteral("Never"),
                   QStringLiteral("This area displays the date that the currently selected file "
                                  "was last scanned for viruses."));
    lblChecksumCaption_ = boldLabel("lblChecksumCaption", QStringLiteral("Checksum:"));
    lblChecksum_ = valueLabel("lblChecksum", QString(),
                              QStringLiteral("This area displays the checksum the currently "
                                             "selected file was checked against when it was "
                                             "downloaded, and when it matched."));
    // Lets the user select and copy the checksum with the mouse.
    lblChecksum_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caption and value stay hidden until showChecksum gets non-empty status text.
    lblChecksumCaption_->hide();
    lblChecksum_->hide();
    notesLabel_ = boldLabel("Label1", QStringLiteral("Notes:"),
                            QStringLiteral("Click below this label to edit the currently selected "
                                           "file's notes"));
    notesSpacer_ = new QWidget;
    notesSpacer_->setFixedWidth(2);
    mmoNotes_ = new PanelMemo;
    mmoNotes_->setObjectName(QStringLiteral("mmoNotes"));
    mmoNotes_->setMaxLength(kMaxNotesLength);
    mmoNotes_->setPlainText(clickToEdit);
    // Three text lines plus 10 pixels. For example, a line spacing of 16 gives a fixed height of
    // 58.
    mmoNotes_->setFixedHeight(mmoNotes_->fontMetrics().lineSpacing() * 3 + 10);
    setHint(mmoNotes_, QStringLiteral("Click here to edit the notes for the currently selected "
                                      "file.  Notes are limited to 440 characters."));

    // Top to bottom: the description row at full width, the incomplete-download row, a splitter
    // with the source, delete and notes caption on the left and the dates on the right, then the
    // notes memo at full width.
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(3);
    auto* descRow = new QHBoxLayout;
    descRow->setSpacing(6);
    descRow->addWidget(descriptionLabel_);
    descRow->addWidget(edtDescription_, 1);
    outer->addLayout(descRow);
    outer->addWidget(incompleteRow_);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("splInfo"));
    // Neither half can be dragged down to zero width.
    split->setChildrenCollapsible(false);
    auto* left = new QWidget;
    auto* lg = new QGridLayout(left);
    lg->setContentsMargins(0, 0, 0, 0);
    lg->setHorizontalSpacing(0);
    lg->setVerticalSpacing(3);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(0);
    sourceRow->addWidget(sourceLabel_);
    sourceRow->addWidget(sourceGap_);
    sourceRow->addSpacing(2);
    sourceRow->addWidget(edtSource_, 1);
    lg->addLayout(sourceRow, 0, 0);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->setSpacing(4);
    deleteRow->addWidget(cbDelete_);
    deleteRow->addWidget(meDelete_);
    deleteRow->addWidget(daysLabel_);
    deleteRow->addSpacing(8);
    deleteRow->addWidget(lblDeletion_);
    deleteRow->addStretch(1);
    lg->addLayout(deleteRow, 1, 0);
    lg->addWidget(notesLabel_, 2, 0);
    auto* rightHalf = new QWidget;
    auto* rg = new QGridLayout(rightHalf);
    rg->setContentsMargins(10, 0, 0, 0);
    rg->setHorizontalSpacing(6);
    rg->setVerticalSpacing(3);
    rg->addWidget(downloadedLabel_, 0, 0);
    rg->addWidget(lblDateDownloaded_, 0, 1);
    rg->addWidget(openedLabel_, 1, 0);
    rg->addWidget(lblLastOpened_, 1, 1);
    rg->addWidget(virusCheckedLabel_, 2, 0);
    rg->addWidget(lblVChecked_, 2, 1);
    rg->addWidget(lblChecksumCaption_, 3, 0);
    rg->addWidget(lblChecksum_, 3, 1);
    rg->setColumnStretch(1, 1);
    split->addWidget(left);
    split->addWidget(rightHalf);
    // Extra width goes to the left half; the date column keeps its natural size.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    outer->addWidget(split);

    auto* notesRow = new QHBoxLayout;
    notesRow->setSpacing(0);
    notesRow->addWidget(notesSpacer_);
    notesRow->addWidget(mmoNotes_, 1);
    outer->addLayout(notesRow);

    // Saves and looks of the four fields.
    const std::pair<PanelLineEdit*, int> lines[] = {
        {edtDescription_, kFieldDescription}, {edtSource_, kFieldSource}, {meDelete_, kFieldDays}};
    // Only the three line edits are in this array. The memo is a different type and gets the same
    // four handlers separately below.
    for (auto [edit, id] : lines) {
        QWidget* w = edit;
        // The handlers capture the widget pointer so one set of methods serves every field. Focus
        // in and out save the record and then highlight or gray the field.
        edit->events.focusIn = [this, w] { panelFieldFocusIn(w); };
        edit->events.focusOut = [this, w] { panelFieldFocusOut(w); };
        edit->events.mousePress = [this] { panelFieldMousePress(); };
        edit->events.keyRelease = [this, w](int key) { panelKeyRelease(w, key); };
    }
    // Same wiring as the line edits, but a key release here only ever reacts to Escape (see
    // panelKeyRelease).
    mmoNotes_->events.focusIn = [this] { panelFieldFocusIn(mmoNotes_); };
    mmoNotes_->events.focusOut = [this] { panelFieldFocusOut(mmoNotes_); };
    mmoNotes_->events.mousePress = [this] { panelFieldMousePress(); };
    mmoNotes_->events.keyRelease = [this](int key) { panelKeyRelease(mmoNotes_, key); };
    // clicked fires only on user action, so the setChecked calls in UpdateInfo and ClearAll do not
    // write settings through cbDeleteClick.
    connect(cbDelete_, &QCheckBox::clicked, this, &TfrmManager::cbDeleteClick);
    // Runs on every text change, including setText from UpdateInfo and clear from ClearAll, so the
    // link look always matches the text shown.
    connect(edtSource_, &QLineEdit::textChanged, this, &TfrmManager::styleSource);

    for (QWidget* w : std::initializer_list<QWidget*>{
             descriptionLabel_, sourceLabel_, notesLabel_, daysLabel_, downloadedLabel_,
             openedLabel_, virusCheckedLabel_, lblDateDownloaded_, lblLastOpened_, lblVChecked_,
             sourceGap_, host, left, rightHalf}) {
        // Events on these captions, value labels and containers pass through this window's event
        // filter before reaching the widget.
        w->installEventFilter(this);
    }

    // Context menu for the source field. It can only appear when styleSource has switched the
    // field's policy to CustomContextMenu, that is, when the source is a link.
    pmGoThere_ = new QMenu(this);
    pmGoThere_->setObjectName(QStringLiteral("pmGoThere"));
    QAction* goThere = pmGoThere_->addAction(QStringLiteral("&Go There"));
    goThere->setObjectName(QStringLiteral("mnuGoThere"));
    pmGoThere_->addSeparator();
    QAction* editLink = pmGoThere_->addAction(QStringLiteral("&Edit Link"));
    editLink->setObjectName(QStringLiteral("mnuEditLink"));
    // The flag is set before the focus moves; panelFieldFocusOut clears it again when the source
    // field loses focus.
    connect(editLink, &QAction::triggered, this, [this] {
        editingSource_ = true;
        edtSource_->setFocus();
    });
    // No menu until styleSource decides the text is a link.
    edtSource_->setContextMenuPolicy(Qt::NoContextMenu);
    edtSource_->installEventFilter(this);
    connect(edtSource_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmGoThere_->popup(edtSource_->mapToGlobal(pos)); });
}

// ------------------------------------------------------------ the info panel

PanelValues TfrmManager::panelValues() const {
    // Copies the fields' text exactly as shown, with no trimming here. The days value stays a
    // string taken straight from the masked field.
    PanelValues v;
    v.desc = fromQ(edtDescription_->text());
    v.source = fromQ(edtSource_->text());
    v.notes = fromQ(mmoNotes_->toPlainText());
    v.autoDelete = cbDelete_->isChecked();
    v.days = fromQ(meDelete_->text());
    return v;
}

void TfrmManager::reportWriteError(const std::exception& e) {
    // The same refusal is told once, not at every focus change it causes.
    const std::string text = e.what();
    // reporting_ stops a nested report while the message is up, since showing it can move focus
    // and start another write. lastWriteError_ is cleared after every successful write, so fail,
    // succeed, fail with the same text shows the message twice, while two failures in a row show
    // it once.
    if (reporting_ || text == lastWriteError_)
        return;
    lastWriteError_ = text;
    reporting_ = true;
    prompter_.message(text);
    reporting_ = false;
}

void TfrmManager::WriteSettings() {
    try {
        // With zero or one file selected, only the session's current record is written; with two
        // or more, every selected name gets the panel's values.
        if (FEDownloads_->selectedCount() < 2)
            DoWrite();
        else
            MultiWrite();
        // Only IniWriteError and LibraryError are caught here; any other exception leaves this
        // method, and the record reselection below is then skipped.
        lastWriteError_.clear();
    } catch (const IniWriteError& e) {
        reportWriteError(e);
    } catch (const LibraryError& e) {
        reportWriteError(e);
    }
    // Runs after a failed write as well, so the next write targets whatever the pane now has
    // selected first.
    session_.selectRecord(fromQ(FEDownloads_->firstSelectedName()));
}

std::string TfrmManager::panelWriteTarget() const {
    // An empty result means there is nothing to write: either no record is chosen or the folder is
    // not on the current page.
    if (session_.record().empty() || !folderOnCurrentPage())
        return {};
    return currentInfoFile();
}

// Converts the names, then hands them with the pane's directory to namesOfPresentFiles. Its result
// is the list that actually gets written.
std::vector<std::string> TfrmManager::presentRecordNames(const QStringList& names) const {
    std::vector<std::string> records;
    for (const QString& name : names)
        records.push_back(fromQ(name));
    return namesOfPresentFiles(fromQ(FEDownloads_->directory()), records);
}

void TfrmManager::DoWrite() {
    const std::string info = panelWriteTarget();
    if (info.empty())
        return;
    // Writes only the session's record, a list of one, even if the pane's selection has since
    // moved on.
    writePanelRecords(info, presentRecordNames({toQ(session_.record())}), panelValues(), clock_);
}

void TfrmManager::MultiWrite() {
    const std::string info = panelWriteTarget();
    if (info.empty())
        return;
    // Every selected name receives the same values, read once from the panel.
    writePanelRecords(info, presentRecordNames(FEDownloads_->selectedNames()), panelValues(),
                      clock_);
}

// Writes one field to every selected name and leaves the others alone. Unlike DoWrite, it does not
// require a session record; it catches IniWriteError only.
void TfrmManager::WriteSingle(PanelField field) {
    if (!folderOnCurrentPage())
        return;
    const std::string info = currentInfoFile();
    if (info.empty())
        return;
    try {
        writePanelField(info, presentRecordNames(FEDownloads_->selectedNames()), field,
                        panelValues(), clock_);
        lastWriteError_.clear();
    } catch (const IniWriteError& e) {
        reportWriteError(e);
    }
}

void TfrmManager::UpdateInfo() {
    // After ClearAll, nothing is loaded until some caller sets a record with selectRecord.
    if (session_.record().empty())
        return;
    // Hidden first so that it stays hidden on every early return below.
    lblDeletion_->hide();
    if (FEDownloads_->fileCount() == 0 || !currentFolder_)
        return;
    const QStringList selected = FEDownloads_->selectedNames();
    if (selected.isEmpty())
        return;
    const QString folder = currentFolder_->caption();
    // For example, folder "Music" with only "a.zip" selected shows "Music - a.zip"; with three
    // files selected it shows the multiple-files text.
    pnlCategory_->setText(selected.size() >= 2 ? folder + kMultiple
                                               : folder + " - " + selected.first());
    session_.selectRecord(fromQ(selected.first()));
    const std::string info = currentInfoFile();
    if (info.empty())
        return;
    // Only the first selected file's record fills the fields, even when several are selected.
    const PanelRecord r = loadPanelRecord(info, fromQ(selected.first()), clock_);
    lblDateDownloaded_->setText(toQ(r.dateDownloaded));
    {
        // Keeps any handler on the check box's signals from running while the stored value is
        // loaded.
        const QSignalBlocker block(cbDelete_);
        cbDelete_->setChecked(r.values.autoDelete);
    }
    edtDescription_->setText(toQ(r.values.desc));
    edtSource_->setText(toQ(r.values.source));
    mmoNotes_->setPlainText(toQ(r.values.notes));
    lblVChecked_->setText(toQ(r.lastScanned));
    lblLastOpened_->setText(toQ(r.lastOpened));
    // When days are not known, the days field keeps its previous text and the due label stays
    // hidden.
    if (r.daysKnown) {
        meDelete_->setText(toQ(r.values.days));
        lblDeletion_->setVisible(r.due);
    }
    showIncompleteMark(r, selected.size());
    showChecksum(r);
}

void TfrmManager::showChecksum(const PanelRecord& record) {
    const QString text = toQ(checksumStatusText(record));
    lblChecksum_->setText(text);
    // The tooltip holds the raw checksum above the explanation, and is emptied whenever the status
    // text is empty.
    lblChecksum_->setToolTip(
        text.isEmpty() ? QString()
                       : toQ(record.checksum) + QStringLiteral("\n") +
                             QStringLiteral("The checksum the file was checked against when it "
                                            "was downloaded."));
    lblChecksumCaption_->setVisible(!text.isEmpty());
    lblChecksum_->setVisible(!text.isEmpty());
}

void TfrmManager::showIncompleteMark(const PanelRecord& record, qsizetype selectedCount) {
    // Only one file can be resumed at a time.
    const bool shown = record.incomplete && selectedCount == 1;
    if (shown)
        lblIncomplete_->setText(toQ(incompleteText(record.progress)));
    incompleteRow_->setVisible(shown);
}

void TfrmManager::FEDownloadsLoaded() {
    // A download finished or stopped while its file was selected: the mark
    // follows without a new selection, and the fields being edited stay.
    const QStringList selected = FEDownloads_->selectedNames();
    const std::string info = currentInfoFile();
    // Any of these conditions hides the resume row; the checksum line is left as it was.
    if (selected.size() != 1 || info.empty() || session_.record().empty() || !currentFolder_) {
        incompleteRow_->hide();
        return;
    }
    const PanelRecord record = loadPanelRecord(info, fromQ(selected.first()), clock_);
    showIncompleteMark(record, 1);
    showChecksum(record);
}

void TfrmManager::cmdResumeClick() {
    const QStringList selected = FEDownloads_->selectedNames();
    // Needs exactly one selected file, a folder on the current page and a folder in the session.
    // Otherwise the click does nothing.
    if (selected.size() != 1 || !folderOnCurrentPage() || !session_.hasFolder())
        return;
    emit resumeIncompleteRequested(toQ(session_.section()), toQ(session_.folder()),
                                   selected.first());
}

// Empties every field and the session record, so UpdateInfo returns early until a record is
// selected again. With disable set, the five inputs stay disabled until ReEnable.
void TfrmManager::ClearAll(bool disable) {
    edtDescription_->clear();
    edtSource_->clear();
    meDelete_->clear();
    mmoNotes_->clear();
    {
        const QSignalBlocker block(cbDelete_);
        cbDelete_->setChecked(false);
    }
    session_.clearRecord();
    lblDateDownloaded_->clear();
    lblLastOpened_->clear();
    lblVChecked_->clear();
    lblDeletion_->hide();
    incompleteRow_->hide();
    showChecksum(PanelRecord{});
    if (disable) {
        for (QWidget* w : std::initializer_list<QWidget*>{edtDescription_, edtSource_, meDelete_,
                                                          mmoNotes_, cbDelete_})
            w->setEnabled(false);
    }
}

void TfrmManager::ReEnable() {
    for (QWidget* w : std::initializer_list<QWidget*>{edtDescription_, edtSource_, meDelete_,
                                                      mmoNotes_, cbDelete_})
        w->setEnabled(true);
}

void TfrmManager::GrayAll() {
    // Any highlight queued by panelFieldFocusIn before this call is dropped. For example, a
    // focus-in queued at generation 5 sees 6 after this increment and does not highlight.
    ++grayGeneration_;
    for (int id : {kFieldDescription, kFieldSource, kFieldDays, kFieldNotes})
        DoGray(fieldById(id));
    hideRenameBox();
}

int TfrmManager::fieldId(QWidget* field) const {
    if (field == edtDescription_)
        return kFieldDescription;
    if (field == edtSource_)
        return kFieldSource;
    if (field == meDelete_)
        return kFieldDays;
    if (field == mmoNotes_)
        return kFieldNotes;
    return -1;
}

QWidget* TfrmManager::fieldById(int id) const {
    switch (id) {
        case kFieldDescription:
            return edtDescription_;
        case kFieldSource:
            return edtSource_;
        case kFieldDays:
            return meDelete_;
        case kFieldNotes:
            return mmoNotes_;
        default:
            return nullptr;
    }
}

// The notes placeholder is removed when its first 18 characters equal the placeholder text.
// Description and source are cleared only on an exact match, and the days field is never cleared
// here.
void TfrmManager::DoHighLight(QWidget* field) {
    const QString clickToEdit = QString::fromLatin1(rec::kClickToEdit);
    if (field == mmoNotes_) {
        if (mmoNotes_->toPlainText().left(18) == clickToEdit)
            mmoNotes_->clear();
        // The spacer is 0 wide while the memo is highlighted and 2 when grayed (DoGray), so the
        // memo shifts 2 pixels left while it is highlighted.
        notesSpacer_->setFixedWidth(0);
        mmoNotes_->setHighlighted(true);
        return;
    }
    // Any field other than the memo is treated as a PanelLineEdit; callers pass only the panel's
    // fields.
    auto* edit = static_cast<PanelLineEdit*>(field);
    if ((field == edtDescription_ || field == edtSource_) && edit->text() == clickToEdit)
        edit->clear();
    edit->setHighlighted(true);
}

void TfrmManager::DoGray(QWidget* field) {
    if (field == mmoNotes_) {
        notesSpacer_->setFixedWidth(2);
        mmoNotes_->setHighlighted(false);
        return;
    }
    static_cast<PanelLineEdit*>(field)->setHighlighted(false);
}

void TfrmManager::panelFieldFocusIn(QWidget* field) {
    // Saves the previously shown record first; with two or more files selected, nothing is written
    // on focus.
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
    // The highlight is deferred and keyed by field id and the gray generation, so a GrayAll in
    // between cancels it.
    later([this, id = fieldId(field), generation = grayGeneration_] {
        if (generation != grayGeneration_)
            return;
        if (QWidget* f = fieldById(id))
            DoHighLight(f);
    });
}

void TfrmManager::panelFieldFocusOut(QWidget* field) {
    // Ends the edit that the Edit Link menu item started.
    if (field == edtSource_)
        editingSource_ = false;
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
    // Unlike the highlight, the gray step carries no generation check, so it always runs.
    later([this, id = fieldId(field)] {
        if (QWidget* f = fieldById(id))
            DoGray(f);
    });
}

void TfrmManager::panelFieldMousePress() {
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
}

void TfrmManager::panelKeyRelease(QWidget* field, int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter in the notes does nothing here, which leaves line breaks typable. Escape undoes the
    // last edit and leaves the panel.
    if (field == mmoNotes_) {
        if (key == Qt::Key_Escape) {
            mmoNotes_->undo();
            GrayAll();
            FEDownloads_->setFocus();
        }
        return;
    }
    auto* edit = static_cast<QLineEdit*>(field);
    if (enter) {
        // Any line edit that is neither description nor source is taken to be the days field.
        const PanelField which = field == edtDescription_ ? PanelField::Description
                                 : field == edtSource_    ? PanelField::Source
                                                          : PanelField::Days;
        // Enter writes only this field, and it writes to every selected file, even with several
        // selected.
        WriteSingle(which);
        FEDownloads_->setFocus();
    } else if (key == Qt::Key_Escape) {
        // Moving focus away afterwards fires the focus-out save, which, with fewer than two files
        // selected, writes the restored value.
        edit->undo();
        if (currentSection_)
            currentSection_->captionBar()->setFocus();
        else
            FEDownloads_->setFocus();
    }
}

void TfrmManager::cbDeleteClick() {
    if (FEDownloads_->selectedCount() < 2)
        WriteSettings();
    GrayAll();
    FEDownloads_->setFocus();
    // This second write runs whatever the selection count, so with several files selected the
    // check box goes to all of them through MultiWrite.
    WriteSettings();
}

void TfrmManager::panelLabelClick() {
    // Writes with no selection-count check, unlike the field handlers.
    WriteSettings();
    FEDownloads_->setFocus();
}

void TfrmManager::styleSource() {
    // Underline, text colour, cursor and context menu all follow this one test. Non-link text goes
    // back to the application's normal text colour.
    const bool link = sourceIsLink(fromQ(edtSource_->text()));
    QFont f = edtSource_->font();
    f.setUnderline(link);
    edtSource_->setFont(f);
    // The desktop's link colour (blue on a light palette), readable on the
    // field's background in a dark palette too.
    QPalette pal = edtSource_->palette();
    const QPalette app;
    pal.setColor(QPalette::Text,
                 link ? colours::link(app, pal.color(QPalette::Base)) : app.color(QPalette::Text));
    edtSource_->setPalette(pal);
    edtSource_->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
    edtSource_->setContextMenuPolicy(link ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

// ------------------------------------------------------------- the file pane

void TfrmManager::FEDownloadsMouseDown() {
    // Three cases: a directory with a selection or a current file loads that file; otherwise, if
    // the pane has files, the first visible one is selected and loaded; an empty pane clears and
    // disables the panel.
    GrayAll();
    if (FEDownloads_->hasDirectory() &&
        (FEDownloads_->selectedCount() > 0 || !FEDownloads_->currentName().isEmpty())) {
        if (FEDownloads_->selectedCount() == 0)
            FEDownloads_->selectNames({FEDownloads_->currentName()});
        if (!edtDescription_->isEnabled())
            ReEnable();
        if (session_.record().empty())
            session_.selectRecord(fromQ(FEDownloads_->firstSelectedName()));
        UpdateInfo();
    } else if (FEDownloads_->fileCount() > 0) {
        const QString first = FEDownloads_->selectFirstVisible();
        ReEnable();
        session_.selectRecord(fromQ(first));
        UpdateInfo();
    } else {
        ClearAll(true);
    }
}

void TfrmManager::FEDownloadsSelectionChange() {
    // suspendSelection_ is a counter, so selection changes stay ignored while any caller still
    // holds it above zero.
    if (suspendSelection_ > 0 || !currentSection_ || !currentFolder_)
        return;
    if (FEDownloads_->selectedCount() < 2) {
        WriteSettings();
        GrayAll();
        if (FEDownloads_->hasDirectory() && FEDownloads_->selectedCount() > 0) {
            if (!edtDescription_->isEnabled())
                ReEnable();
            UpdateInfo();
        }
    } else {
        // With several files selected nothing is written or reloaded; the fields keep the first
        // file's values and only the caption changes.
        pnlCategory_->setText(currentFolder_->caption() + kMultiple);
        incompleteRow_->hide();
    }
}

void TfrmManager::mnuRefreshClick() {
    FEDownloads_->refresh();
    // Runs once the refreshed listing has loaded. With no selection the fields are kept unless the
    // folder is now empty.
    FEDownloads_->whenLoaded([this] {
        if (FEDownloads_->selectedCount() == 0) {
            if (FEDownloads_->fileCount() == 0)
                ClearAll(true);
            return;
        }
        if (session_.record().empty())
            session_.selectRecord(fromQ(FEDownloads_->firstSelectedName()));
        UpdateInfo();
    });
}

void TfrmManager::mnuOpenClick() {
    if (!currentFolder_ || !currentSection_)
        return;
    std::vector<std::string> files;
    for (const QString& n : FEDownloads_->selectedNames())
        files.push_back(fromQ(n));
    if (files.empty())
        return;
    try {
        const std::optional<std::string> date =
            openSelection(shell_, prompter_, clock_, session_.section(), session_.folder(),
                          fromQ(FEDownloads_->directory()), files);
        // The last-opened label changes only when openSelection returns a date; any std::exception
        // it throws is shown as a message.
        if (date)
            lblLastOpened_->setText(toQ(*date));
    } catch (const std::exception& e) {
        prompter_.message(e.what());
    }
}

void TfrmManager::AfterDelete() {
    // After the deleted files vanish from the reloaded listing, the first visible file takes their
    // place. If none is left, the panel is cleared, disabled and grayed, and the caption shows
    // just the folder.
    FEDownloads_->whenLoaded([this] {
        const QString first = FEDownloads_->selectFirstVisible();
        if (!first.isEmpty()) {
            session_.selectRecord(fromQ(first));
            UpdateInfo();
            return;
        }
        ClearAll(true);
        GrayAll();
        if (currentFolder_)
            pnlCategory_->setText(currentFolder_->caption());
    });
}

}  // namespace fm
