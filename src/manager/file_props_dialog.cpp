/*
 * Builds a modeless properties dialog for one file or directory: the constructor reads the path's
 * QFileInfo once and lays out a form of selectable plain-text labels (icon and name, location,
 * type, size for files only, modified and accessed times, permissions, owner) above a single OK
 * button. permissionsText turns the permission flags into the nine-character text shown on the
 * Permissions row. The dialog deletes itself when closed, so a caller must not keep a raw pointer
 * to it past that point.
 */
#include "manager/file_props_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

namespace fm {

QString permissionsText(QFileDevice::Permissions p) {
    // The table's order fixes the text: owner, group, other, each as read, write, execute. For
    // example ReadOwner|WriteOwner|ReadGroup|ReadOther gives "rw-r--r--". Every entry adds exactly
    // one character, so the result is always nine long, "---------" when no bit is set.
    const std::pair<QFileDevice::Permission, char> bits[] = {
        {QFileDevice::ReadOwner, 'r'},  {QFileDevice::WriteOwner, 'w'},
        {QFileDevice::ExeOwner, 'x'},   {QFileDevice::ReadGroup, 'r'},
        {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
        {QFileDevice::ReadOther, 'r'},  {QFileDevice::WriteOther, 'w'},
        {QFileDevice::ExeOther, 'x'}};
    QString text;
    for (const auto& [bit, c] : bits)
        text += (p & bit) ? QLatin1Char(c) : QLatin1Char('-');
    return text;
}

FilePropsDialog::FilePropsDialog(const QString& path, QWidget* owner)
    : QDialog(owner), path_(path) {
    setObjectName(QStringLiteral("frmFileProps"));
    // With this attribute closing the dialog destroys it, path_ included.
    setAttribute(Qt::WA_DeleteOnClose);
    const QFileInfo info(path);
    // A directory path ending in '/' has an empty fileName(), so QDir::dirName() supplies its last
    // component for the title and the name label.
    const QString name = info.isDir() ? QDir(path).dirName() : info.fileName();
    setWindowTitle(name + QStringLiteral(" Properties"));

    // The labels are created without a parent; adding them to the form, which belongs to the
    // dialog's layout, makes the dialog their owner.
    auto value = [](const char* objectName, const QString& text) {
        auto* l = new QLabel(text);
        l->setObjectName(QLatin1String(objectName));
        l->setTextFormat(Qt::PlainText);  // names from outside, never markup
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    auto* icon = new QLabel;
    icon->setPixmap(QFileIconProvider().icon(info).pixmap(32, 32));
    auto* nameLabel = value("lblPropName", name);
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);

    const QLocale locale;
    QString type;
    QString size;
    if (info.isDir()) {
        type = QStringLiteral("Folder");
    } else {
        type = QMimeDatabase().mimeTypeForFile(info).comment();
        // Files get both a rounded and an exact figure from the default locale, for example 1536
        // bytes as "1.50 KiB (1,536 bytes)".
        size = QStringLiteral("%1 (%2 bytes)")
                   .arg(locale.formattedDataSize(info.size()), locale.toString(info.size()));
    }
    // A time the file system does not supply comes back invalid and shows as "-" instead of an
    // empty label.
    auto when = [&](const QDateTime& t) {
        return t.isValid() ? locale.toString(t, QLocale::LongFormat) : QStringLiteral("-");
    };

    auto* form = new QFormLayout;
    form->addRow(icon, nameLabel);
    form->addRow(QStringLiteral("Location:"), value("lblPropLocation", info.absolutePath()));
    form->addRow(QStringLiteral("Type:"), value("lblPropType", type));
    // Folders get no Size row; their size text is never filled in.
    if (!info.isDir())
        form->addRow(QStringLiteral("Size:"), value("lblPropSize", size));
    form->addRow(QStringLiteral("Modified:"), value("lblPropModified", when(info.lastModified())));
    form->addRow(QStringLiteral("Accessed:"), value("lblPropAccessed", when(info.lastRead())));
    form->addRow(QStringLiteral("Permissions:"),
                 value("lblPropPermissions", permissionsText(info.permissions())));
    form->addRow(QStringLiteral("Owner:"), value("lblPropOwner", info.owner()));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

}  // namespace fm
