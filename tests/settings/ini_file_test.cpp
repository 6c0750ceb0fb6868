#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_profile.h"

namespace fm {
namespace {

TEST(IniFile, RoundTrip) {
    test::TempProfile profile;
    IniFile ini(profile.path("dlmain.ini"));
    ini.writeString("Main", "Key", "value");
    EXPECT_EQ(IniFile(profile.path("dlMain.ini")).readString("main", "KEY", "x"), "value");
}

}  // namespace
}  // namespace fm
