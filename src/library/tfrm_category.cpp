/*
 * The New Folder dialog. Each showing refills the section list and the icon chooser, preselecting
 * the section whose page caption matches. OK hands the typed name, the section index and the
 * chosen icon to createFolder; any exception is shown through dialogs::refuse and the dialog stays
 * open, while success tells the host, emits folderCreated and accepts. New Section only emits a
 * request; the new section arrives later through sectionAppended. With no host, the section name
 * and the icon set are read directly from the catalogue and FolderIconSet.
 */
#include "library/tfrm_category.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "core/prompter.h"
#include "library/catalogue.h"
#include "library/icon_chooser.h"
#include "library/library_window_host.h"
#include "library/section_folder_ops.h"
#include "platform/folder_icons.h"
#include "ui/dialog_helpers.h"
#include "ui/help_window.h"

namespace fm {
TfrmCategory::TfrmCategory(Prompter& prompter, LibraryWindowHost* host, QWidget* parent)
    : QDialog(parent), prompter_(prompter), host_(host) {
    setObjectName(QStringLiteral("frmCategory"));
    setWindowTitle(QStringLiteral("New Folder"));
    setModal(true);
    // Kept as a callable so keyPressEvent can pass it to dialogs::handleHelpKey.
    openHelp_ = [] { help::openHelpFile(); };

    folderNameLabel_ = new QLabel(QStringLiteral("Folder Name "));
    folderNameLabel_->setObjectName(QStringLiteral("Label1"));
    edtName_ = new QLineEdit(QStringLiteral("New Folder"));
    edtName_->setObjectName(QStringLiteral("edtName"));
    folderNameLabel_->setBuddy(edtName_);
    sectionLabel_ = new QLabel(QStringLiteral("Section to place new folder in"));
    sectionLabel_->setObjectName(QStringLiteral("Label4"));
    cbSection_ = new QComboBox;
    cbSection_->setObjectName(QStringLiteral("cbSection"));
    cbSection_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbSection_->setMinimumContentsLength(20);
    cmdNewSection_ = new QPushButton(QStringLiteral("&New Section"));
    cmdNewSection_->setObjectName(QStringLiteral("cmdNewSection"));
    // Without this, Enter in the name field could press New Section instead of OK.
    cmdNewSection_->setAutoDefault(false);
    iconLabel_ = new QLabel(QStringLiteral("Choose an icon to represent this folder:"));
    iconLabel_->setObjectName(QStringLiteral("Label3"));
    lvIcon_ = new IconChooser;
    lvIcon_->setObjectName(QStringLiteral("lvIcon"));
    lvIcon_->setMinimumHeight(190);
    cmdOK_ = dialogs::makeOkButton();
    cmdCancel_ = dialogs::makeCancelButton();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(folderNameLabel_, 0, 0, 1, 2);
    grid->addWidget(edtName_, 1, 0, 1, 2);
    grid->addWidget(sectionLabel_, 2, 0, 1, 2);
    grid->addWidget(cbSection_, 3, 0);
    grid->addWidget(cmdNewSection_, 3, 1);
    grid->addWidget(iconLabel_, 4, 0, 1, 2);
    grid->addWidget(lvIcon_, 5, 0, 1, 2);
    grid->addLayout(dialogs::buttonRow({cmdOK_, cmdCancel_}), 6, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(5, 1);
    resize(440, 400);

    // A lambda because cmdOKClick returns a bool that the clicked signal has no use for.
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdCancel_, &QPushButton::clicked, this, &TfrmCategory::cmdCancelClick);
    connect(cmdNewSection_, &QPushButton::clicked, this, &TfrmCategory::cmdNewSectionClick);
}

TfrmCategory::~TfrmCategory() = default;

// FormShow runs before exec so each opening shows the current sections and icons; returns exec's
// result.
int TfrmCategory::ShowNewFolder(int pageIndex) {
    FormShow(pageIndex);
    return exec();
}

void TfrmCategory::FormShow(int pageIndex) {
    // Without a host the page index is taken as a section number counted from 1.
    const QString caption = host_ ? host_->pageCaption(pageIndex)
                                  : QString::fromStdString(Catalogue().sectionName(pageIndex + 1));
    cbSection_->clear();
    int match = -1;
    const std::vector<std::string> names = Catalogue().sectionNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString name = QString::fromStdString(names[i]);
        cbSection_->addItem(name);
        if (!caption.isEmpty() && name == caption)
            match = static_cast<int>(i);
    }
    // Preference: the section matching the page caption, then the one matched at an earlier
    // showing if still in range, else no selection, which createFolder refuses with
    // kNoSectionChosen.
    if (match >= 0) {
        lastMatched_ = match;
        cbSection_->setCurrentIndex(match);
    } else if (lastMatched_ >= 0 && lastMatched_ < cbSection_->count()) {
        cbSection_->setCurrentIndex(lastMatched_);
    } else {
        cbSection_->setCurrentIndex(-1);
    }
    if (host_) {
        // Refilled on every showing because hideEvent clears the chooser.
        lvIcon_->fill(host_->folderIcons());
    } else {
        lvIcon_->fill(FolderIconSet::load());
    }
    edtName_->setFocus();
    edtName_->selectAll();
}

bool TfrmCategory::cmdOKClick() {
    // A new Catalogue for each click, so it reflects any section added while the dialog was open.
    Catalogue catalogue;
    const int section = cbSection_->currentIndex();
    CreatedFolder created;
    try {
        // The combo index goes in unchanged; createFolder turns it into a section number and
        // refuses -1.
        created = createFolder(catalogue, section, edtName_->text().toStdString(),
                               lvIcon_->selectedIcon());
    } catch (const std::exception& e) {
        // Every std::exception, not only NameRefused, is shown this way and leaves the dialog
        // open.
        dialogs::refuse(prompter_, edtName_, e.what());
        return false;
    }
    try {
        // Any exception from the host is swallowed so the signal and accept still follow.
        if (host_)
            host_->folderCreated(created);
    } catch (const std::exception&) {
        // Switching the library window to the new folder is a courtesy; the
        // folder exists on disk and in the catalogue whatever happens here.
    }
    // The section is sent as the combo index, counting from 0.
    emit folderCreated(section, QString::fromStdString(created.name));
    accept();
    return true;
}

void TfrmCategory::cmdCancelClick() {
    reject();
}

void TfrmCategory::cmdNewSectionClick() {
    emit newSectionRequested();
}

// The new section is always appended, but only selected while the dialog is visible; a hidden
// dialog reselects on its next FormShow.
void TfrmCategory::sectionAppended(const QString& name) {
    cbSection_->addItem(name);
    if (isVisible())
        cbSection_->setCurrentIndex(cbSection_->count() - 1);
}

void TfrmCategory::hideEvent(QHideEvent* e) {
    // Empties the icon chooser on every hide; FormShow fills it again.
    lvIcon_->clear();
    QDialog::hideEvent(e);
}

void TfrmCategory::keyPressEvent(QKeyEvent* e) {
    // Only keys the help handler does not take reach QDialog, which keeps Escape and Enter
    // working.
    if (!dialogs::handleHelpKey(e, openHelp_))
        QDialog::keyPressEvent(e);
}

}  // namespace fm
