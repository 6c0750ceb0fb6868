// Fakes of the desktop for the library tests, and a fixture that fixes the
// profile, the locale, the time zone and the present moment.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "library/library_view.h"
#include "library/short_date.h"
#include "platform/clock.h"
#include "platform/prompter.h"
#include "platform/shell.h"
#include "support/temp_profile.h"

namespace fm::test {

class FakeClock : public Clock {
  public:
    std::time_t now() const override { return now_; }
    void set(std::time_t t) { now_ = t; }
    // Local time of a calendar day.
    static std::time_t local(int year, int month, int day, int hour = 12, int minute = 0) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }

  private:
    std::time_t now_ = 0;
};

struct Question {
    std::string title, text;
    PromptIcon icon;
    PromptButtons buttons;
};

class FakePrompter : public Prompter {
  public:
    std::deque<PromptAnswer> answers;  // popped in order; No when exhausted
    std::vector<Question> questions;
    std::vector<std::string> messages;

    PromptAnswer ask(const std::string& title, const std::string& text, PromptIcon icon,
                     PromptButtons buttons) override {
        questions.push_back({title, text, icon, buttons});
        if (answers.empty())
            return PromptAnswer::No;
        PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void message(const std::string& text) override { messages.push_back(text); }
};

class FakeShell : public Shell {
  public:
    struct Start {
        std::string program;
        std::vector<std::string> args;
    };
    struct Deletion {
        std::string path;
        bool toTrash;
    };
    std::vector<Start> started;
    std::vector<std::string> opened;
    std::vector<Deletion> deleted;
    std::vector<std::pair<std::string, std::string>> moved;

    bool startProgram(const std::string& program, const std::vector<std::string>& args) override {
        started.push_back({program, args});
        return true;
    }
    bool openDocument(const std::string& pathOrUrl) override {
        opened.push_back(pathOrUrl);
        return true;
    }
    bool deletePath(const std::string& path, bool toTrash) override {
        deleted.push_back({path, toTrash});
        return std::remove(path.c_str()) == 0;
    }
    bool movePath(const std::string& from, const std::string& to) override {
        moved.emplace_back(from, to);
        return true;
    }
};

class FakeView : public LibraryView {
  public:
    bool showing = true;
    std::string firstSelected;
    int refreshes = 0, updates = 0, autoDeleteCleared = 0;
    std::vector<std::string> virusChecked;

    bool isShowing() const override { return showing; }
    std::string firstSelectedFileName() const override { return firstSelected; }
    void refreshKeepingSelection() override { ++refreshes; }
    void updateAfterDeletion() override { ++updates; }
    void clearAutoDeleteBox() override { ++autoDeleteCleared; }
    void showVirusChecked(const std::string& date) override { virusChecked.push_back(date); }
};

// Every library test: a fresh profile, the C locale (short date mm/dd/yy), a
// time zone with daylight saving, and a clock at noon of 2024-03-15.
class LibraryTest : public ::testing::Test {
  protected:
    LibraryTest() {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz)
            oldTz_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        std::setlocale(LC_ALL, "C");
        clock.set(FakeClock::local(2024, 3, 15));
    }
    ~LibraryTest() override {
        if (hadTz_) {
            ::setenv("TZ", oldTz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // The short date of today minus `days`.
    std::string daysAgo(long days) const { return formatShortDate(addDays(clock.now(), -days)); }
    std::string profilePath(const std::string& name) const { return profile.path(name); }

    static void touchFile(const std::string& path) { std::ofstream(path) << "x"; }
    static bool exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    TempProfile profile;
    FakeClock clock;

  private:
    bool hadTz_ = false;
    std::string oldTz_;
};

}  // namespace fm::test
