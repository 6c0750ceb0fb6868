// Second starts of the real program, as another program or a careless script
// may make them: markup in an argument shows as the characters it is, and a
// flood of them leaves the program running, answering and showing one box at
// a time; a megabyte of arguments is refused at once.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "e2e/real_program.h"
#include "intercept/tray_channel_client.h"
#include "support/child_process.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

namespace fm {
namespace {

using namespace std::chrono_literals;

// The library window and the program's message boxes carry its name alone.
constexpr const char* kNamedFetchmoor = "^Fetchmoor$";

// Counts the times a file is opened, by anyone, from now on.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(::inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
    ~OpenWatch() { ::close(fd_); }
    bool ok() const { return fd_ >= 0 && watch_ >= 0; }
    int opens() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return opens_;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_;
    int watch_;
    int opens_ = 0;
};

TEST(SecondStart, MarkupShowsLiterallyAndAFloodNeitherNestsBoxesNorStopsTheProgram) {
    if (const std::string missing = test::XDisplay::missingTools(); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps test)";
    test::TempProfile profile;
    test::ProgramDirs dirs(profile);
    test::prepareLibrary(profile);
    test::XDisplay x(profile.path("xvfb.log"));
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start:\n" << x.serverLog();
    std::unique_ptr<test::ChildProcess> program = test::startProgram(profile, dirs, x);
    ASSERT_TRUE(program->started());
    const auto failure = [&] {
        return "\nwindows shown:" + x.describeWindows() + "\nprogram output:\n" + program->log();
    };
    // No tray on this display: the library window comes up.
    std::string library;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto shown = x.windows(kNamedFetchmoor, true);
            library = shown.size() == 1 ? shown.front() : std::string();
            return !library.empty() || !program->running();
        },
        60s))
        << "no library window" << failure();
    ASSERT_FALSE(library.empty()) << "the program ended" << failure();
    const auto boxes = [&] {
        std::vector<std::string> found;
        for (const std::string& w : x.windows(kNamedFetchmoor, true))
            if (w != library)
                found.push_back(w);
        return found;
    };
    const auto secondStart = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{FETCHMOOR_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runToEnd(argv, test::programEnv(profile, dirs, x.display()), 60s);
    };

    // Markup in an argument: the box shows it, and the picture it names is
    // never read (rich text would load it, over and over as the box lays out).
    const std::string picture = profile.path("picture.png");
    std::ofstream(picture) << "not a picture";
    OpenWatch watch(picture);
    ASSERT_TRUE(watch.ok());
    test::RunResult second = secondStart({"<img src=\"" + picture + "\"><b>x</b>"});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    std::vector<std::string> shown;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            shown = boxes();
            return !shown.empty();
        },
        60s))
        << "no box for the argument" << failure();
    EXPECT_EQ(watch.opens(), 0) << "the argument was taken for markup" << failure();

    // A flood of second starts while that box is open.
    const std::string socket = dirs.runtime + "/fetchmoor/tray";
    constexpr int kFrames = 2000;
    auto flood = std::async(std::launch::async, [&] {
        TrayChannelClient c;
        c.connect(socket);
        for (int i = 0; i < kFrames; ++i)
            c.sendFrame(static_cast<std::uint32_t>(TrayMessage::ShowRequest),
                        encodeArgumentList({"flood", std::to_string(i)}));
        int replies = 0;
        for (; replies < kFrames; ++replies)
            c.receiveFrame(30s);
        return replies;
    });
    std::size_t mostBoxes = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            mostBoxes = std::max(mostBoxes, boxes().size());
            return flood.wait_for(0s) == std::future_status::ready || !program->running();
        },
        120s))
        << "the flood was not answered" << failure();
    ASSERT_TRUE(program->running()) << "the program ended" << failure();
    EXPECT_EQ(flood.get(), kFrames);
    EXPECT_LE(mostBoxes, 1u) << failure();
    const std::string caption = [&] {
        TrayChannelClient c;
        c.connect(socket);
        return c.request(TrayMessage::CaptionQuery, "", 10s);
    }();
    EXPECT_FALSE(caption.empty());

    // A megabyte of arguments in one request is refused at once; the program runs on.
    const bool refused = [&] {
        TrayChannelClient c;
        c.connect(socket);
        c.sendFrame(static_cast<std::uint32_t>(TrayMessage::ShowRequest),
                    std::string(kMaxTrayPayload - 1, 'a') + '\0');
        return c.waitForClose(10s);
    }();
    EXPECT_TRUE(refused) << failure();
    EXPECT_TRUE(program->running()) << failure();

    // A second start with more than the program takes says so itself, in its
    // own box, and ends.
    const std::vector<std::string> before = x.windows(kNamedFetchmoor, true);
    std::vector<std::string> argv{FETCHMOOR_EXE, std::string(100 * 1024, 'a')};
    test::ChildProcess tooLong(argv, test::programEnv(profile, dirs, x.display()),
                               profile.path("too-long.log"));
    const std::string box = test::waitForNewWindow(x, kNamedFetchmoor, before, 60s);
    ASSERT_FALSE(box.empty()) << "no box from the second start" << failure() << tooLong.log();
    ASSERT_TRUE(x.focus(box));
    ASSERT_TRUE(x.type({"Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return !tooLong.running(); }, 60s)) << tooLong.log();
    EXPECT_EQ(tooLong.exitCode(), 1) << tooLong.log();
    EXPECT_NE(tooLong.log().find("too long"), std::string::npos) << tooLong.log();
    EXPECT_TRUE(program->running()) << failure();
    program->stop();
}

}  // namespace
}  // namespace fm
