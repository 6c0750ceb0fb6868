// The real program survives a kill: three downloads started from its dialogs
// stop mid-way when the program is killed (SIGKILL, no chance to save), and
// the program started again lists them, marks the partial files in the
// library and finishes all three by itself, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/ini_file.h"
#include "e2e/real_program.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

namespace fm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDialog = "^Download a File";
constexpr std::int64_t kSize = 1500000;
constexpr std::int64_t kFirstPart = 200000;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t sizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

TEST(DownloadsRestart, UnfinishedDownloadsCompleteAfterAKill) {
    if (const std::string missing = test::XDisplay::missingTools(); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps test)";

    test::TempProfile profile;
    test::ProgramDirs dirs(profile);
    test::prepareLibrary(profile);
    const std::string games = profile.path("lib/Programs/Games/");
    const std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};

    // A slow server: the first request of each file sends its first part and
    // then holds on until the client goes away; a resume gets the rest.
    test::HttpTestServer web([](const test::HttpRequestSeen& q, test::HttpExchange& x) {
        test::HttpTestServer::serveFirstPartThenStall(q, x, kSize, kFirstPart,
                                                      "\"" + q.target + "\"");
    });

    test::XDisplay x(profile.path("xvfb.log"));
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start:\n" << x.serverLog();
    auto program = test::startProgram(profile, dirs, x);
    ASSERT_TRUE(program->started());
    const std::vector<std::string> shellEnv = {"XDG_RUNTIME_DIR=" + dirs.runtime,
                                               "PATH=/usr/bin:/bin"};
    const auto failure = [&] {
        std::string seen = "\nrequests:";
        for (const auto& q : web.requests())
            seen += " " + q.method + " " + q.target + "[" + q.header("Range") + "]";
        return seen + "\nwindows shown:" + x.describeWindows() + "\nprogram output:\n" +
               program->log();
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return test::runToEnd({FETCHMOOR_SEND_PATH, "--status"}, shellEnv, 30s).exitCode == 0 ||
                   !program->running();
        },
        60s))
        << "the program did not come up" << failure();

    // Three downloads, each from its own dialog's default button.
    for (const std::string& name : names) {
        const std::vector<std::string> before = x.windows(kDialog, false);
        ASSERT_EQ(
            test::runToEnd({FETCHMOOR_SEND_PATH, web.url("/" + name)}, shellEnv, 60s).exitCode, 0)
            << failure();
        const std::string dialog = test::waitForNewWindow(x, kDialog, before, 60s);
        ASSERT_FALSE(dialog.empty()) << "no dialog for " << name << failure();
        // The keyboard goes to the dialog and stays there: a window the program maps just
        // after it can take the focus back before the key arrives.
        ASSERT_TRUE(test::waitUntil(
            [&] { return x.focus(dialog) && x.focusWindow() == dialog; }, 10s, 100ms))
            << "the dialog for " << name << " did not keep the focus" << failure();
        ASSERT_TRUE(x.type({"Return"}));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(names.begin(), names.end(),
                               [&](const auto& n) { return sizeOf(games + n) == kFirstPart; });
        },
        60s, 50ms))
        << "the downloads did not get under way" << failure();

    // The list is written at least every few seconds while downloads run.
    IniFile stored(profile.path("downloads.ini"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            IniFile::clearCache();
            int running = 0;
            for (const std::string& section : stored.sectionNames())
                running += stored.readString(section, "State", "") == "Running";
            return running == 3;
        },
        30s, 100ms))
        << "the list was not stored" << failure();
    program->kill();
    // The library tells the partial files from whole ones.
    IniFile records(profile.path("Programs-Games.ini"));
    IniFile::clearCache();
    for (const std::string& name : names)
        EXPECT_TRUE(records.hasKey(name, "Incomplete")) << name;

    // Started again, the program resumes all three by itself.
    program = test::startProgram(profile, dirs, x);
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(names.begin(), names.end(),
                               [&](const auto& n) { return sizeOf(games + n) == kSize; }) ||
                   !program->running();
        },
        90s, 100ms))
        << "the downloads were not resumed" << failure();
    for (const std::string& name : names)
        EXPECT_TRUE(slurp(games + name) == test::patternBytes(0, kSize)) << name;
    // Each resume asked for the rest only.
    int resumes = 0;
    for (const auto& q : web.requests())
        resumes += q.method == "GET" && q.header("Range") == "bytes=200000-";
    EXPECT_EQ(resumes, 3) << failure();
    // Whole files carry no Incomplete mark in the library.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            IniFile::clearCache();
            return std::none_of(names.begin(), names.end(),
                                [&](const auto& n) { return records.hasKey(n, "Incomplete"); });
        },
        30s, 100ms))
        << failure();
    EXPECT_TRUE(program->running()) << failure();
    program->stop();
}

}  // namespace
}  // namespace fm
