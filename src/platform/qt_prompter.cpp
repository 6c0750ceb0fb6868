#include "platform/qt_prompter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace fm {

namespace {

QString shown(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Every box shows plain text: its words carry names, addresses, arguments and
// server replies, which Qt would otherwise take for markup (and load images of).
void setPlainText(QMessageBox& box, const std::string& text) {
    box.setTextFormat(Qt::PlainText);
    box.setText(shown(text));
}

QMessageBox::StandardButton standardButton(PromptAnswer answer) {
    switch (answer) {
        case PromptAnswer::Ok:
            return QMessageBox::Ok;
        case PromptAnswer::Cancel:
            return QMessageBox::Cancel;
        case PromptAnswer::Yes:
            return QMessageBox::Yes;
        case PromptAnswer::No:
            return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

PromptAnswer firstButton(PromptButtons buttons) {
    return buttons == PromptButtons::Ok || buttons == PromptButtons::OkCancel ? PromptAnswer::Ok
                                                                              : PromptAnswer::Yes;
}

}  // namespace

PromptAnswer QtPrompter::ask(const std::string& title, const std::string& text, PromptIcon icon,
                             PromptButtons buttons, std::optional<PromptAnswer> defaultButton) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(title));
    setPlainText(box, text);
    switch (icon) {
        case PromptIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case PromptIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case PromptIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case PromptIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case PromptIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case PromptButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case PromptButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case PromptButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case PromptButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // Qt would choose by button role; Enter must press the named one. A button the box
    // does not show cannot be the default, so the first one is.
    QAbstractButton* enter =
        box.button(standardButton(defaultButton.value_or(firstButton(buttons))));
    if (!enter)
        enter = box.button(standardButton(firstButton(buttons)));
    if (auto* push = qobject_cast<QPushButton*>(enter))
        box.setDefaultButton(push);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        default:
            return PromptAnswer::Cancel;
    }
}

void QtPrompter::message(const std::string& text) {
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    setPlainText(box, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace fm
