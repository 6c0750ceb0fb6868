// Message boxes for tests: answers come from a script, and everything shown
// is remembered so a test can say what the user was told and asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/prompter.h"

namespace fm::test {

struct Question {
    std::string title, text;
    PromptIcon icon;
    PromptButtons buttons;
    std::optional<PromptAnswer> defaultButton;  // as asked; none: the first button
};

class ScriptedPrompter : public Prompter {
  public:
    ScriptedPrompter() = default;
    explicit ScriptedPrompter(PromptAnswer whenExhausted) : whenExhausted(whenExhausted) {}

    std::deque<PromptAnswer> answers;  // popped in order
    PromptAnswer whenExhausted = PromptAnswer::No;
    std::vector<Question> questions;
    std::vector<std::string> messages;
    std::vector<std::string> shown;  // every text, question or message, in order

    PromptAnswer ask(const std::string& title, const std::string& text, PromptIcon icon,
                     PromptButtons buttons,
                     std::optional<PromptAnswer> defaultButton = std::nullopt) override {
        questions.push_back({title, text, icon, buttons, defaultButton});
        shown.push_back(text);
        if (answers.empty())
            return whenExhausted;
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void message(const std::string& text) override {
        messages.push_back(text);
        shown.push_back(text);
    }

    std::vector<std::string> questionTexts() const {
        std::vector<std::string> texts;
        for (const Question& q : questions)
            texts.push_back(q.text);
        return texts;
    }
    // Each question as its title and text joined by `separator`.
    std::vector<std::string> asked(const std::string& separator) const {
        std::vector<std::string> lines;
        for (const Question& q : questions)
            lines.push_back(q.title + separator + q.text);
        return lines;
    }
};

}  // namespace fm::test
