// The help window, found as the user sees it: among the top-level windows.
#pragma once

#include <QApplication>

#include "ui/help_window.h"

namespace fm::test {

// The help window when one is open, else null.
inline help::HelpWindow* helpWindowOnScreen() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<help::HelpWindow*>(widget))
            return window;
    return nullptr;
}

}  // namespace fm::test
