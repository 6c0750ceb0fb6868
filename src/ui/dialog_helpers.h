// Pieces the small modal dialogs build the same way: the OK and Cancel
// buttons, the row that holds them, F1 for help, and refusing an entry.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QWidget;

namespace fm {

class Prompter;

namespace dialogs {

// "&OK", named cmdOK, the button Enter presses.
QPushButton* makeOkButton();
// "&Cancel", named cmdCancel; Enter never lands on it.
QPushButton* makeCancelButton();
// The buttons at the right end of a row.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons);
// Runs the help opener (if any) for F1 and says whether the key was F1.
bool handleHelpKey(QKeyEvent* e, const std::function<void()>& openHelp);
// Tells the user why an entry was refused and puts them back in its field.
void refuse(Prompter& prompter, QWidget* field, const std::string& why);

}  // namespace dialogs
}  // namespace fm
