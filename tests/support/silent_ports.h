// Ports that ask nobody and hand nothing over, for pictures and benchmarks
// that run a window without a user: every question is answered No, every
// message is dropped, every hand-over to the desktop "succeeds".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/prompter.h"
#include "core/shell.h"

namespace fm::test {

class SilentPrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string&, const std::string&, PromptIcon, PromptButtons,
                     std::optional<PromptAnswer>) override {
        return PromptAnswer::No;
    }
    void message(const std::string&) override {}
};

class NoShell : public Shell {
  public:
    bool startProgram(const std::string&, const std::vector<std::string>&) override { return true; }
    bool openDocument(const std::string&) override { return true; }
    bool deletePath(const std::string&, bool) override { return true; }
    bool movePath(const std::string&, const std::string&) override { return true; }
};

}  // namespace fm::test
