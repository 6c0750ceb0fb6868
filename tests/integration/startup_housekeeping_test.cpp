// The real program, started on a prepared profile whose library holds due
// automatic deletions, must delete exactly the due files at start-up and erase
// exactly their records and the records of files that vanished, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/ini_file.h"
#include "support/temp_profile.h"

extern char** environ;

namespace fm {
namespace {

namespace fs = std::filesystem;

std::string shortDateDaysAgo(int days) {
    std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%x", &tm);  // the program runs with LC_ALL=C too
    return buf;
}

void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunningProgram {
  public:
    RunningProgram(const std::string& profile) {
        const std::string run = profile + "run";
        ::mkdir(run.c_str(), 0700);
        std::vector<std::string> env = {
            "FETCHMOOR_HOME=" + profile,
            "HOME=" + profile + "home",
            "XDG_RUNTIME_DIR=" + run,
            "XDG_CONFIG_HOME=" + profile + "config",
            "XDG_DATA_HOME=" + profile + "data",
            "XDG_CACHE_HOME=" + profile + "cache",
            "QT_QPA_PLATFORM=offscreen",
            "LC_ALL=C",
            "LANG=C",
            "PATH=/usr/bin:/bin",
        };
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = FETCHMOOR_EXE;
        char* argv[] = {exe.data(), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    ~RunningProgram() { stop(); }
    bool started() const { return pid_ > 0; }
    bool exited() {
        int status;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_ && (pid_ = -1, true);
    }
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && !exited(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

TEST(StartupHousekeeping, DeletesExactlyTheDueFilesAndStaleRecords) {
    test::TempProfile profile;
    const std::string p = profile.dir();
    const std::string games = p + "lib/Programs/Games/";
    const std::string tools = p + "lib/Programs/Tools/";

    IniFile dlmain(p + "dlmain.ini");
    dlmain.update([](IniDocument& d) {
        d.set("Main", "FirstRun", "0");
        d.set("Download", "Speed", "28800");
        d.set("Management", "ConfirmDelete", "0");
        d.set("Management", "DeleteType", "1");
        d.set("Management", "PromptDays", "99");
    });
    IniFile(p + "headers.ini").update([&](IniDocument& d) {
        d.set("Main", "NumHeads", "1");
        d.set("Header1", "Name", "Programs");
        d.set("Header1", "Location", p + "lib/Programs/");
    });
    IniFile(p + "Programs.ini").update([](IniDocument& d) {
        d.set("Main", "NumCats", "2");
        d.set("Cat1", "Name", "Games");
        d.set("Cat1", "Icon", "46");
        d.set("Cat2", "Name", "Tools");
        d.set("Cat2", "Icon", "1");
    });
    for (const char* f : {"due.zip", "keep.zip", "notyet.zip"})
        writeFile(games + f, f);
    for (const char* f : {"due2.exe", "norecord.bin"})
        writeFile(tools + f, f);
    writeFile(p + "lib/Programs/outside.txt", "not in any folder");

    IniFile(p + "Programs-Games.ini").update([](IniDocument& d) {
        auto record = [&](const std::string& name, int daysAgo, bool del, int deleteDays) {
            d.set(name, "Desc", "record of " + name);
            d.set(name, "DateDownloaded", shortDateDaysAgo(daysAgo));
            d.set(name, "Delete", del ? "1" : "0");
            d.set(name, "DeleteDays", std::to_string(deleteDays));
        };
        record("due.zip", 40, true, 30);    // due: deleted with its record
        record("keep.zip", 40, false, 30);  // due day passed, but deletion is off
        record("notyet.zip", 5, true, 30);  // not due yet
        record("gone.zip", 3, false, 30);   // file vanished days ago: record erased
        record("today.zip", 0, false, 30);  // file not there yet, downloaded today: kept
    });
    IniFile(p + "Programs-Tools.ini").update([](IniDocument& d) {
        d.set("due2.exe", "AlterDeleteOn", shortDateDaysAgo(10));
        d.set("due2.exe", "DeleteDays", "5");
        d.set("due2.exe", "Delete", "1");
    });

    RunningProgram program(p);
    ASSERT_TRUE(program.started());
    IniFile gamesInfo(p + "Programs-Games.ini");
    IniFile toolsInfo(p + "Programs-Tools.ini");
    // A file is deleted before its record is erased, so wait for every change
    // start-up should make, not just the first ones seen.
    auto housekeepingDone = [&] {
        return !fs::exists(games + "due.zip") && !fs::exists(tools + "due2.exe") &&
               !gamesInfo.hasSection("gone.zip") && !gamesInfo.hasSection("due.zip") &&
               !toolsInfo.hasSection("due2.exe");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !housekeepingDone()) {
        ASSERT_FALSE(program.exited()) << "the program ended during start-up";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    program.stop();
    IniFile::clearCache();

    EXPECT_FALSE(fs::exists(games + "due.zip"));
    EXPECT_FALSE(fs::exists(tools + "due2.exe"));
    for (const char* f : {"keep.zip", "notyet.zip"})
        EXPECT_TRUE(fs::exists(games + f)) << f;
    EXPECT_TRUE(fs::exists(tools + "norecord.bin"));
    EXPECT_TRUE(fs::exists(p + "lib/Programs/outside.txt"));

    EXPECT_EQ(gamesInfo.sectionNames(),
              (std::vector<std::string>{"keep.zip", "notyet.zip", "today.zip"}))
        << slurp(p + "Programs-Games.ini");
    EXPECT_EQ(gamesInfo.readString("keep.zip", "Desc", ""), "record of keep.zip");
    EXPECT_EQ(gamesInfo.readString("notyet.zip", "Delete", ""), "1");
    EXPECT_TRUE(toolsInfo.sectionNames().empty());
}

}  // namespace
}  // namespace fm
