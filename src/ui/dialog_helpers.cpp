/*
 * Standard dialog pieces: OK and Cancel buttons with fixed names and Enter behaviour, a
 * right-aligned row for them, F1 handling through an optional opener, and refusing an entry with a
 * message and refocus.
 */
#include "ui/dialog_helpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "core/prompter.h"

namespace fm::dialogs {

QPushButton* makeOkButton() {
    auto* b = new QPushButton(QStringLiteral("&OK"));
    b->setObjectName(QStringLiteral("cmdOK"));
    b->setDefault(true);
    return b;
}

QPushButton* makeCancelButton() {
    auto* b = new QPushButton(QStringLiteral("&Cancel"));
    b->setObjectName(QStringLiteral("cmdCancel"));
    // With auto-default off, focus on Cancel does not make it Enter's target.
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right end.
    row->addStretch(1);
    for (QWidget* b : buttons)
        row->addWidget(b);
    return row;
}

bool handleHelpKey(QKeyEvent* e, const std::function<void()>& openHelp) {
    if (e->key() != Qt::Key_F1)
        return false;
    if (openHelp)
        openHelp();
    // This returns true for F1 even without an opener, so callers treat the key as handled.
    return true;
}

void refuse(Prompter& prompter, QWidget* field, const std::string& why) {
    prompter.message(why);
    field->setFocus();
}

}  // namespace fm::dialogs
