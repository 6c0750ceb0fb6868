// Message boxes of the running program.
#pragma once

#include "core/prompter.h"

namespace fm {

class QtPrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string& title, const std::string& text, PromptIcon icon,
                     PromptButtons buttons,
                     std::optional<PromptAnswer> defaultButton = std::nullopt) override;
    void message(const std::string& text) override;
};

}  // namespace fm
