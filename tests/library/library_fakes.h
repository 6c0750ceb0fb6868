// Fakes of the desktop for the library tests, and a fixture that fixes the
// profile, the locale, the time zone and the present moment.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "library/library_view.h"
#include "library/short_date.h"
#include "support/fake_shell.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm::test {

using FakePrompter = ScriptedPrompter;  // answers No when the script runs out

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
