#include "library/tfrm_section_props.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "library/icon_chooser.h"
#include "platform/folder_icons.h"
#include "ui/dialog_helpers.h"
#include "ui/help_window.h"

namespace fm {
namespace {

QLabel* bold(const char* name, const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLineEdit* readOnly(const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFrame(false);
    // Shown, not edited: no focus, so nothing shows as selected.
    e->setFocusPolicy(Qt::NoFocus);
    e->setStyleSheet(QStringLiteral("background: transparent"));
    return e;
}
}  // namespace

TfrmSectionProps::TfrmSectionProps(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSectionProps"));
    openHelp_ = [] { help::openHelpFile(); };
    imgSection_ = new QLabel;
    imgSection_->setObjectName(QStringLiteral("imgSection"));
    {
        QIcon icon = QIcon::fromTheme(QStringLiteral("folder-documents"),
                                      QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        imgSection_->setPixmap(icon.pixmap(32, 32));
    }
    imgSection_->setFixedSize(32, 32);
    imgIcon_ = new QLabel;
    imgIcon_->setObjectName(QStringLiteral("imgIcon"));
    imgIcon_->setFixedSize(32, 32);
    edtName_ = readOnly("edtName");
    {
        QFont f = edtName_->font();
        f.setBold(true);
        edtName_->setFont(f);
    }
    typeLabel_ = bold("Label1", QStringLiteral("Type:"));
    lblType_ = new QLabel;
    lblType_->setObjectName(QStringLiteral("lblType"));
    locationLabel_ = bold("Label3", QStringLiteral("Location:"));
    edtLocation_ = readOnly("edtLocation");
    lblNumberDesc_ = bold("lblNumberDesc", QString());
    lblNumber_ = new QLabel;
    lblNumber_->setObjectName(QStringLiteral("lblNumber"));
    lblSpaceDesc_ = bold("lblSpaceDesc", QStringLiteral("Total File Space"));
    lblSpace_ = new QLabel;
    lblSpace_->setObjectName(QStringLiteral("lblSpace"));
    lblIcon_ = bold("lblIcon", QStringLiteral("Icon:"));
    lvIcon_ = new IconChooser;
    lvIcon_->setObjectName(QStringLiteral("lvIcon"));
    lvIcon_->setMinimumHeight(150);
    cmdOK_ = dialogs::makeOkButton();
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(lvIcon_, &QListWidget::itemClicked, this, [this] { iconClicked(); });
    connect(lvIcon_, &QListWidget::currentRowChanged, this, [this] { iconClicked(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* head = new QHBoxLayout;
    head->addWidget(imgSection_);
    head->addWidget(imgIcon_);
    head->addSpacing(8);
    head->addWidget(edtName_, 1);
    layout->addLayout(head);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->addWidget(typeLabel_, 0, 0);
    grid->addWidget(lblType_, 0, 1);
    grid->addWidget(locationLabel_, 1, 0);
    grid->addWidget(edtLocation_, 1, 1);
    grid->addWidget(lblNumberDesc_, 2, 0);
    grid->addWidget(lblNumber_, 2, 1);
    grid->addWidget(lblSpaceDesc_, 3, 0);
    grid->addWidget(lblSpace_, 3, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(lblIcon_);
    layout->addWidget(lvIcon_, 1);
    layout->addLayout(dialogs::buttonRow({cmdOK_}));
    setMinimumWidth(440);
    setModal(true);
}

TfrmSectionProps::~TfrmSectionProps() = default;

void TfrmSectionProps::prepareSection(const QString& name, const QString& location,
                                      const QString& count) {
    icons_ = nullptr;
    imgSection_->show();
    for (QWidget* w :
         std::initializer_list<QWidget*>{imgIcon_, lvIcon_, lblIcon_, lblSpaceDesc_, lblSpace_})
        w->hide();
    setWindowTitle(name + QStringLiteral(" Properties"));
    lblType_->setText(QStringLiteral("Section"));
    edtName_->setText(name);
    edtLocation_->setText(location.isEmpty() ? QStringLiteral("No Data") : location);
    edtLocation_->setCursorPosition(0);
    lblNumberDesc_->setText(QStringLiteral("Categories:"));
    lblNumber_->setText(count);
    adjustSize();
    cmdOK_->setFocus();
}

void TfrmSectionProps::prepareFolder(const QString& name, const QString& location,
                                     const QString& files, const QString& space,
                                     const FolderIconSet& icons, int icon) {
    icons_ = &icons;
    lastChosen_ = -1;
    imgIcon_->setPixmap(icons.pixmap(icon));
    imgSection_->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{imgIcon_, lvIcon_, lblIcon_, lblSpaceDesc_, lblSpace_})
        w->show();
    {
        const QSignalBlocker block(lvIcon_);
        lvIcon_->fill(icons);
        lvIcon_->selectIcon(icon);
    }
    setWindowTitle(name + QStringLiteral(" Properties"));
    lblType_->setText(QStringLiteral("Folder"));
    edtName_->setText(name);
    edtLocation_->setText(location);
    edtLocation_->setCursorPosition(0);
    lblNumberDesc_->setText(QStringLiteral("Files:"));
    lblNumber_->setText(files);
    lblSpace_->setText(space);
    resize(460, 420);
    cmdOK_->setFocus();
}

int TfrmSectionProps::selectedIcon() const {
    return lvIcon_->count() > 0 ? lvIcon_->selectedIcon() : lastChosen_;
}

void TfrmSectionProps::iconClicked() {
    const int icon = lvIcon_->selectedIcon();
    if (icons_ && icon >= 0)
        imgIcon_->setPixmap(icons_->pixmap(icon));
}

void TfrmSectionProps::hideEvent(QHideEvent* e) {
    // The list is filled afresh at every showing of a folder.
    if (!lvIcon_->isHidden()) {
        const QSignalBlocker block(lvIcon_);
        const int chosen = lvIcon_->selectedIcon();
        lvIcon_->clear();
        lastChosen_ = chosen;
    }
    QDialog::hideEvent(e);
}

void TfrmSectionProps::keyPressEvent(QKeyEvent* e) {
    if (!dialogs::handleHelpKey(e, openHelp_))
        QDialog::keyPressEvent(e);
}

}  // namespace fm
