#include "library/tfrm_delete.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/section_folder_delete_move.h"
#include "ui/dialog_helpers.h"
#include "ui/help_window.h"

namespace fm {
TfrmDelete::TfrmDelete(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDelete"));
    openHelp_ = [] { help::openHelpFile(); };
    setWindowTitle(QString::fromLatin1(delmsg::kConfirmDeleteCaption));
    lblCaption_ = new QLabel;
    lblCaption_->setTextFormat(Qt::PlainText);  // holds a section's name
    lblCaption_->setObjectName(QStringLiteral("lblCaption"));
    QFont bold = lblCaption_->font();
    bold.setBold(true);
    lblCaption_->setFont(bold);
    cbSectionInfo_ = new QCheckBox(QStringLiteral("Delete section configuration  information"));
    cbSectionInfo_->setObjectName(QStringLiteral("cbSectionInfo"));
    cbSectionInfo_->setChecked(true);
    cbCategory_ = new QCheckBox(QStringLiteral("Delete all folder information"));
    cbCategory_->setObjectName(QStringLiteral("cbCategory"));
    cbCategory_->setChecked(true);
    cbFolders_ = new QCheckBox(QStringLiteral("Delete all files in this section"));
    cbFolders_->setObjectName(QStringLiteral("cbFolders"));
    cbFolders_->setChecked(false);
    cmdOK_ = dialogs::makeOkButton();
    cmdCancel_ = new QPushButton(QStringLiteral("&Cancel"));
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(lblCaption_);
    auto* boxes = new QVBoxLayout;
    boxes->setContentsMargins(12, 0, 0, 0);
    boxes->addWidget(cbSectionInfo_);
    boxes->addWidget(cbCategory_);
    boxes->addWidget(cbFolders_);
    layout->addLayout(boxes);
    layout->addLayout(dialogs::buttonRow({cmdOK_, cmdCancel_}));
    setModal(true);
}

TfrmDelete::~TfrmDelete() = default;

void TfrmDelete::prepare(const QString& section) {
    lblCaption_->setText(QStringLiteral("Delete Options for \"%1\"").arg(section));
    cbCategory_->setText(QStringLiteral("Delete all folder information"));
    cbFolders_->setText(QStringLiteral("Delete all files in this section"));
    adjustSize();
}

int TfrmDelete::ShowFor(const QString& section) {
    prepare(section);
    return exec();
}

SectionDeleteOptions TfrmDelete::options() const {
    SectionDeleteOptions o;
    o.sectionInfo = cbSectionInfo_->isChecked();
    o.folderInfo = cbCategory_->isChecked();
    o.files = cbFolders_->isChecked();
    return o;
}

void TfrmDelete::keyPressEvent(QKeyEvent* e) {
    if (!dialogs::handleHelpKey(e, openHelp_))
        QDialog::keyPressEvent(e);
}

}  // namespace fm
