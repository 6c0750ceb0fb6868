/*
 * Builds the New Download dialog and checks its address before it may close. The constructor lays
 * out a label, the address box and OK/Cancel, and pre-fills the box with the first address found
 * on the clipboard. accept() refuses an empty or unfetchable address through the prompter, so an
 * accepted dialog's address() is never empty.
 */
#include "app/tfrm_new_download.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompter.h"
#include "intercept/intake.h"
#include "platform/qt_strings.h"
#include "ui/dropped_files.h"

namespace fm {

TfrmNewDownload::TfrmNewDownload(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setObjectName(QStringLiteral("frmNewDownload"));
    setWindowTitle(QStringLiteral("New Download"));
    auto* label = new QLabel(QStringLiteral("&Address of the file to download:"), this);
    edtAddress_ = new QLineEdit(this);
    edtAddress_->setObjectName(QStringLiteral("edtAddress"));
    edtAddress_->setPlaceholderText(QStringLiteral("https://example.org/file.zip"));
    // Wide enough for about sixty characters: if an 'x' is 7 pixels across, the box is at least
    // 420 pixels wide.
    edtAddress_->setMinimumWidth(edtAddress_->fontMetrics().horizontalAdvance(QLatin1Char('x')) *
                                 60);
    // The & in the label makes Alt+A move the focus to the box.
    label->setBuddy(edtAddress_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Download..."));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmNewDownload::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmNewDownload::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edtAddress_);
    layout->addWidget(buttons);

    // What the user copied last is most likely what they want.
    const QStringList copied = droppedAddresses(QApplication::clipboard()->mimeData());
    if (!copied.isEmpty())
        edtAddress_->setText(copied.front());
    // Selected, so typing replaces a pre-filled address at once.
    edtAddress_->selectAll();
}

QString TfrmNewDownload::address() const {
    return edtAddress_->text().trimmed();
}

void TfrmNewDownload::accept() {
    const std::string url = fromQ(address());
    if (url.empty()) {
        prompter_.message("Please type or paste the address of the file to download.");
        return;
    }
    // An empty refusal means the address can be fetched.
    if (const std::string refusal = unfetchableAddressMessage(url); !refusal.empty()) {
        prompter_.message(refusal);
        return;
    }
    QDialog::accept();
}

}  // namespace fm
