// The names the downloads of one list hold: a taken name gives the next free numbered one, a
// download keeps its own, files on disk count for names servers propose, and workers taking
// names at once never get the same one.
#include "download/name_reservations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "support/temp_profile.h"

namespace fm {
namespace {

class NameReservationsTest : public ::testing::Test {
  protected:
    NameReservationsTest() : dir_(profile_.dir() + "Folder/"), other_(profile_.dir() + "Other/") {
        std::filesystem::create_directories(dir_);
        std::filesystem::create_directories(other_);
    }
    test::TempProfile profile_;
    const std::string dir_;
    const std::string other_;
    NameReservations names_;
};

TEST_F(NameReservationsTest, ATakenNameGivesTheNextFreeOne) {
    EXPECT_EQ(names_.take(1, dir_, "report.bin", false), "report.bin");
    EXPECT_EQ(names_.take(2, dir_, "report.bin", false), "report (2).bin");
    // A file nobody holds: passed over for a server's name, kept for a chosen one (the
    // download asks before it replaces it).
    std::ofstream(dir_ + "report (3).bin") << "someone's";
    EXPECT_EQ(names_.take(3, dir_, "report.bin", false), "report (4).bin");
    EXPECT_EQ(names_.take(4, dir_, "report.bin", true), "report (3).bin");
    // Another folder has names of its own.
    EXPECT_EQ(names_.take(5, other_, "report.bin", false), "report.bin");
}

TEST_F(NameReservationsTest, ADownloadKeepsItsOwnNameUntilItGivesItUp) {
    EXPECT_EQ(names_.take(1, dir_, "report.bin", false), "report.bin");
    EXPECT_EQ(names_.take(2, dir_, "report.bin", false), "report (2).bin");
    std::ofstream(dir_ + "report (2).bin") << "partial";
    // Its own file, and the numbered form it holds, stay its own when asked again, even once
    // the plain name is free: its partial file is there.
    names_.release(1);
    EXPECT_EQ(names_.take(2, dir_, "report.bin", false), "report (2).bin");
    EXPECT_EQ(names_.take(2, dir_, "report (2).bin", false), "report (2).bin");
    // A new name gives up the old one.
    EXPECT_EQ(names_.take(2, dir_, "other.bin", false), "other.bin");
    EXPECT_EQ(names_.take(3, dir_, "report (2).bin", true), "report (2).bin");
    // A released name is free again.
    names_.release(3);
    EXPECT_EQ(names_.take(4, dir_, "report (2).bin", true), "report (2).bin");
}

TEST_F(NameReservationsTest, NamesTakenAtOnceFromManyThreadsAreAllDifferent) {
    constexpr int kThreads = 8;
    std::vector<std::string> taken(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            taken[i] =
                names_.take(static_cast<NameReservations::Owner>(i + 1), dir_, "same.bin", false);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(), std::size_t{kThreads});
}

}  // namespace
}  // namespace fm
