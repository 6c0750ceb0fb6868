#include "core/profile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "intercept/registry_store.h"
#include "library/catalogue.h"
#include "support/scoped_env.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using test::ScopedEnv;

bool isDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Profile, FetchmoorHomeIsTheProgramDirectory) {
    test::TempProfile profile;
    const std::string nested = profile.dir() + "a/b";  // no trailing slash, not there yet
    ScopedEnv home("FETCHMOOR_HOME", nested.c_str());
    const Profile located = Profile::locate();
    EXPECT_EQ(located.directory(), nested + "/");
    EXPECT_EQ(located.kind(), Profile::Kind::Named);
    EXPECT_TRUE(isDirectory(nested));
    EXPECT_EQ(located.file("dlmain.ini"), nested + "/dlmain.ini");
    EXPECT_EQ(located.defaultLibraryRoot(), nested + "/");  // the program directory, as designed
}

// The profile is found once: what the process runs with does not move when the environment
// changes afterwards, and every file of it resolves there.
TEST(Profile, TheCurrentProfileStaysWhereItWasSet) {
    test::TempProfile profile;
    test::TempProfile other;  // the later one is current now
    Profile::setCurrent(profile.profile());
    ScopedEnv home("FETCHMOOR_HOME", other.dir().c_str());
    EXPECT_EQ(programDirectory(), profile.dir());
    EXPECT_EQ(profileFile("dlmain.ini"), profile.dir() + "dlmain.ini");
    EXPECT_EQ(defaultLibraryRoot(), profile.dir());
    // Gone while the program runs: made again at the next use.
    std::filesystem::remove_all(profile.dir());
    EXPECT_EQ(programDirectory(), profile.dir());
    EXPECT_TRUE(isDirectory(profile.dir()));
    // None set: located from the environment at the next use, then kept.
    Profile::clearCurrent();
    EXPECT_EQ(programDirectory(), other.dir());
}

// A catalogue or registry store made for a profile works in that one, whichever is current.
TEST(Profile, ACatalogueAndARegistryStoreOfAProfileStayInIt) {
    test::TempProfile mine;
    test::TempProfile current;
    Catalogue catalogue(mine.profile());
    EXPECT_EQ(catalogue.profileDirectory(), mine.dir());
    catalogue.appendSection("Programs", mine.dir() + "lib/Programs/");
    EXPECT_TRUE(std::filesystem::exists(mine.dir() + "headers.ini"));
    EXPECT_FALSE(std::filesystem::exists(current.dir() + "headers.ini"));
    EXPECT_EQ(Catalogue().sectionCount(), 0);
    EXPECT_EQ(RegistryStore(mine.profile()).path(), mine.dir() + "registry.ini");
    EXPECT_EQ(RegistryStore().path(), current.dir() + "registry.ini");
}

TEST(Profile, XdgProfileKeepsTheLibraryInTheDownloadDirectory) {
    test::TempProfile scratch;
    ScopedEnv fmHome("FETCHMOOR_HOME", nullptr);
    ScopedEnv home("HOME", (scratch.dir() + "home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (scratch.dir() + "cfg").c_str());

    const Profile located = Profile::locate();
    EXPECT_EQ(located.directory(), scratch.dir() + "cfg/fetchmoor/");
    EXPECT_EQ(located.kind(), Profile::Kind::Xdg);
    EXPECT_TRUE(isDirectory(scratch.dir() + "cfg/fetchmoor"));
    EXPECT_EQ(located.defaultLibraryRoot(), scratch.dir() + "home/Downloads/Fetchmoor/");

    std::ofstream(scratch.dir() + "cfg/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Ablage\"\n";
    EXPECT_EQ(userDownloadDirectory(), scratch.dir() + "home/Ablage/");
    EXPECT_EQ(located.defaultLibraryRoot(), scratch.dir() + "home/Ablage/Fetchmoor/");
}

// A record's Source may hold a password: the profile is the user's alone.
TEST(Profile, TheXdgProfileIsPrivate) {
    test::TempProfile scratch;
    ScopedEnv fmHome("FETCHMOOR_HOME", nullptr);
    ScopedEnv home("HOME", (scratch.dir() + "home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (scratch.dir() + "cfg").c_str());
    const mode_t oldMask = ::umask(0);
    const auto modeOf = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    const std::string dir = Profile::locate().directory();
    EXPECT_EQ(modeOf(dir), 0700u);
    // Left open by an earlier version: closed at the next start.
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(Profile::locate().directory(), dir);
    EXPECT_EQ(modeOf(dir), 0700u);
    // And while the program runs with it.
    Profile::setCurrent(Profile::locate());
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(programDirectory(), dir);
    EXPECT_EQ(modeOf(dir), 0700u);
    ::umask(oldMask);
}

TEST(Profile, DocumentsDirectoryIsTheUsersOrDocumentsOrHome) {
    test::TempProfile scratch;
    const std::string home = scratch.dir() + "home/";
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (scratch.dir() + "cfg").c_str());
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(scratch.dir() + "cfg");

    // Nothing configured, no ~/Documents: home.
    EXPECT_EQ(userDocumentsDirectory(), home);
    std::filesystem::create_directories(home + "Documents");
    EXPECT_EQ(userDocumentsDirectory(), home + "Documents/");
    // xdg-user-dir DOCUMENTS: the configured one, when it exists.
    std::ofstream(scratch.dir() + "cfg/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Ablage\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(userDocumentsDirectory(), home + "Documents/");  // not there yet
    std::filesystem::create_directories(home + "Dokumente");
    EXPECT_EQ(userDocumentsDirectory(), home + "Dokumente/");
    EXPECT_EQ(userDownloadDirectory(), home + "Ablage/");
}

}  // namespace
}  // namespace fm
