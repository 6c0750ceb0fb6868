// Message boxes, as the logic sees them. The program shows QMessageBox;
// tests answer from a script. Texts are shown exactly; "\r" is a line break.
#pragma once

#include <optional>
#include <string>

namespace fm {

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class Prompter {
  public:
    virtual ~Prompter() = default;
    // A modal box with a title, an icon and buttons; returns the button pressed. Enter
    // presses `defaultButton`, or the first button when none is named: a question whose
    // Yes would destroy something names No.
    virtual PromptAnswer ask(const std::string& title, const std::string& text, PromptIcon icon,
                             PromptButtons buttons,
                             std::optional<PromptAnswer> defaultButton = std::nullopt) = 0;
    // A plain message with the application's title and an OK button.
    virtual void message(const std::string& text) = 0;
};

}  // namespace fm
