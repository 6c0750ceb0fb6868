#include "library/tfrm_new_section.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/dlmain.h"
#include "core/prompter.h"
#include "library/catalogue.h"
#include "library/library_window_host.h"
#include "library/section_folder_ops.h"
#include "ui/dialog_helpers.h"

namespace fm {
namespace {

QString withSlash(QString dir) {
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

}  // namespace

TfrmNewSection::TfrmNewSection(Prompter& prompter, LibraryWindowHost* host, QWidget* parent)
    : QDialog(parent), prompter_(prompter), host_(host) {
    setObjectName(QStringLiteral("frmNewSection"));
    setWindowTitle(QStringLiteral("New Section"));
    setModal(true);
    browse_ = [](QWidget* p, const QString& prompt, const QString& start) {
        return QFileDialog::getExistingDirectory(p, prompt, start);
    };

    sectionNameLabel_ = new QLabel(QStringLiteral("Section Name"));
    sectionNameLabel_->setObjectName(QStringLiteral("Label1"));
    edtName_ = new QLineEdit;
    edtName_->setObjectName(QStringLiteral("edtName"));
    sectionNameLabel_->setBuddy(edtName_);
    locationLabel_ = new QLabel(QStringLiteral("Location"));
    locationLabel_->setObjectName(QStringLiteral("Label2"));
    edtLocation_ = new QLineEdit;
    edtLocation_->setObjectName(QStringLiteral("edtLocation"));
    edtLocation_->setReadOnly(true);
    QPalette pal = edtLocation_->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    pal.setColor(QPalette::Text, pal.color(QPalette::Disabled, QPalette::Text));
    edtLocation_->setPalette(pal);
    edtLocation_->setFocusPolicy(Qt::ClickFocus);
    cmdBrowse_ = new QPushButton(QStringLiteral("&Browse"));
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse_->setAutoDefault(false);
    cmdOK_ = dialogs::makeOkButton();
    cmdCancel_ = dialogs::makeCancelButton();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(sectionNameLabel_, 0, 0, 1, 2);
    grid->addWidget(edtName_, 1, 0, 1, 2);
    grid->addWidget(locationLabel_, 2, 0, 1, 2);
    grid->addWidget(edtLocation_, 3, 0);
    grid->addWidget(cmdBrowse_, 3, 1);
    grid->addLayout(dialogs::buttonRow({cmdOK_, cmdCancel_}), 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    setMinimumWidth(420);

    connect(edtName_, &QLineEdit::textChanged, this, &TfrmNewSection::edtNameChange);
    connect(cmdBrowse_, &QPushButton::clicked, this, &TfrmNewSection::cmdBrowseClick);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdCancel_, &QPushButton::clicked, this, &TfrmNewSection::cmdCancelClick);
}

TfrmNewSection::~TfrmNewSection() = default;

int TfrmNewSection::ShowNewSection() {
    FormShow();
    return exec();
}

void TfrmNewSection::FormShow() {
    base_ = withSlash(QString::fromStdString(dlmain::managementDefaultRoot()));
    // The name typed last is kept, so the location shows it too; otherwise
    // OK would check the bare base directory.
    edtNameChange();
    edtName_->setFocus();
    edtName_->selectAll();
}

void TfrmNewSection::edtNameChange() {
    edtLocation_->setText(QString::fromStdString(
        newSectionLocation(base_.toStdString(), edtName_->text().toStdString())));
}

void TfrmNewSection::cmdBrowseClick() {
    const QString chosen = browse_(this, QStringLiteral("Choose a section location below:"), base_);
    if (chosen.isEmpty())
        return;
    base_ = withSlash(chosen);
    edtNameChange();
}

bool TfrmNewSection::cmdOKClick() {
    Catalogue catalogue;
    CreatedSection created;
    try {
        created = createSection(catalogue, edtName_->text().toStdString(),
                                edtLocation_->text().toStdString());
    } catch (const std::exception& e) {
        dialogs::refuse(prompter_, edtName_, e.what());
        return false;
    }
    try {
        if (host_)
            host_->sectionCreated(created);
        emit sectionCreated(QString::fromStdString(created.name));
    } catch (const std::exception& e) {
        // The section exists on disk and in the catalogue; only the display
        // could not follow.
        prompter_.message(e.what());
    }
    accept();
    return true;
}

void TfrmNewSection::cmdCancelClick() {
    reject();
}

}  // namespace fm
