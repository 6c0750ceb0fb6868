// Stand-ins for the desktop in the library window tests: scripted message
// boxes, a shell that records, a clock that stands still.
#pragma once

#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/prompter.h"
#include "platform/shell.h"

namespace fm::test {

class ScriptedPrompter : public Prompter {
  public:
    std::deque<PromptAnswer> answers;  // popped in order; No when exhausted
    std::vector<std::string> questions;
    std::vector<std::string> messages;

    PromptAnswer ask(const std::string&, const std::string& text, PromptIcon,
                     PromptButtons) override {
        questions.push_back(text);
        if (answers.empty())
            return PromptAnswer::No;
        PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void message(const std::string& text) override { messages.push_back(text); }
};

class RecordingShell : public Shell {
  public:
    std::vector<std::string> opened;
    bool startProgram(const std::string&, const std::vector<std::string>&) override { return true; }
    bool openDocument(const std::string& pathOrUrl) override {
        opened.push_back(pathOrUrl);
        return true;
    }
    bool deletePath(const std::string& path, bool) override {
        return std::remove(path.c_str()) == 0;
    }
    bool movePath(const std::string&, const std::string&) override { return true; }
};

class StillClock : public Clock {
  public:
    std::time_t now() const override { return now_; }
    void set(std::time_t t) { now_ = t; }

  private:
    std::time_t now_ = 0;
};

}  // namespace fm::test
