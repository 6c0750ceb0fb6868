// A desktop shell that records what it was told to do, and a clock that
// stands still where the test puts it.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/shell.h"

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

// Records what it is asked and starts or opens nothing; deletions are real, so
// tests see the file gone.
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
    // Documents the desktop has no program for: opening them fails.
    std::vector<std::string> unopenable;

    bool startProgram(const std::string& program, const std::vector<std::string>& args) override {
        started.push_back({program, args});
        return true;
    }
    bool openDocument(const std::string& pathOrUrl) override {
        opened.push_back(pathOrUrl);
        for (const std::string& u : unopenable)
            if (u == pathOrUrl)
                return false;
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

}  // namespace fm::test
