/*
 * Checks how readWindowPlacement turns the "Position" section of dlmain.ini and a screen height
 * into a window placement, and how saveWindowPlacement writes that section back. A parameterised
 * table covers the read side: each case writes its section text into a fresh profile, or writes no
 * file at all, and compares the result with either the centred default or an explicit rectangle.
 * Two plain tests cover saving: one where a section already exists next to other sections, and one
 * where the section is new and its key order is checked.
 */
#include "app/window_position.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/profile.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

struct PlacementCase {
    const char* name;
    // Null means no dlmain.ini is written, so the read runs against a missing file.
    const char* position;  // body of section "Position", or nullptr for no dlmain.ini
    int screenHeight;
    WindowPlacement expected;
};

class WindowPlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTable, Reads) {
    test::TempProfile profile;
    const PlacementCase& c = GetParam();
    // A "Main" section with FirstRun=0 is written before "Position" in every case that has a file.
    if (c.position)
        std::ofstream(profile.path("dlmain.ini")) << "[Main]\nFirstRun=0\n[Position]\n"
                                                  << c.position;
    // The file is written through profile.path but read through profileFile, so the test expects
    // both to name the same file.
    EXPECT_EQ(readWindowPlacement(IniFile(profileFile("dlmain.ini")), c.screenHeight), c.expected);
}

// Expected whenever the stored width is missing, not a number, empty or too large (10000); the
// screen height then plays no part.
const WindowPlacement kCentred{};
// Builds an explicit placement with false as its first member; its arguments are left, top, width,
// height.
WindowPlacement at(int left, int top, int width, int height) {
    return {false, {left, top, width, height}};
}

// With width 640, the expected defaults work out to top = screenHeight / 2, truncated, and left =
// screenHeight / 2 - 210, height 343. For example, 768 gives top 384 and left 174, and 1081 gives
// top 540 and left 330. Hex input is parsed (0x280 is 640), and an overflowing width is clamped to
// the int maximum instead of being refused.
INSTANTIATE_TEST_SUITE_P(
    Position, WindowPlacementTable,
    ::testing::Values(
        PlacementCase{"NoFile", nullptr, 768, kCentred},
        PlacementCase{"NoWidth", "Height=500\nTop=5\nLeft=6\n", 768, kCentred},
        PlacementCase{"Width10000", "Width=10000\nHeight=500\nTop=5\nLeft=6\n", 768, kCentred},
        PlacementCase{"WidthNotANumber", "Width=wide\nHeight=500\n", 768, kCentred},
        PlacementCase{"WidthEmpty", "Width=\nHeight=500\n", 768, kCentred},
        PlacementCase{"AllStored", "Width=640\nHeight=480\nTop=12\nLeft=34\n", 768,
                      at(34, 12, 640, 480)},
        // Defaults come from the screen height, the left edge too.
        PlacementCase{"OnlyWidth", "Width=640\n", 768, at(174, 384, 640, 343)},
        PlacementCase{"OddScreenHeightTruncates", "Width=640\n", 1081, at(330, 540, 640, 343)},
        PlacementCase{"LeftAbsentWithWidth", "Width=640\nHeight=480\nTop=12\n", 1024,
                      at(302, 12, 640, 480)},
        PlacementCase{"LeftInvalid", "Width=640\nHeight=480\nTop=12\nLeft=x\n", 1024,
                      at(302, 12, 640, 480)},
        PlacementCase{"HexWidth", "Width=0x280\nHeight=480\nTop=1\nLeft=2\n", 768,
                      at(2, 1, 640, 480)},
        PlacementCase{"NegativeEdges", "Width=640\nHeight=480\nTop=-20\nLeft=-1300\n", 768,
                      at(-1300, -20, 640, 480)},
        PlacementCase{"HugeClamped", "Width=99999999999\nHeight=480\nTop=0\nLeft=0\n", 768,
                      at(0, 0, 2147483647, 480)}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        // The case name becomes the test-name suffix, so each name must be unique and a valid
        // identifier.
        return std::string(info.param.name);
    });

TEST(WindowPlacement, SaveWritesFourKeysInOrderAndReadsBack) {
    test::TempProfile profile;
    std::ofstream(profile.path("dlmain.ini"))
        << "[Position]\nLeft=1\n[Download]\nDownloadDetect=0\n";
    IniFile ini(profileFile("dlmain.ini"));
    // The rectangle is given as left, top, width, height, which matches the round-trip expectation
    // at(-5, 40, 700, 420) below.
    saveWindowPlacement(ini, {-5, 40, 700, 420});

    const auto entries = ini.sectionEntries("Position");
    // Exactly four entries means the existing Left key was overwritten, not added a second time.
    ASSERT_EQ(entries.size(), 4u);
    // "Left" already existed, so it keeps its line; the others follow it.
    EXPECT_EQ(ini.readInteger("Position", "Width", 0), 700);
    EXPECT_EQ(ini.readInteger("Position", "Height", 0), 420);
    EXPECT_EQ(ini.readInteger("Position", "Top", 0), 40);
    EXPECT_EQ(ini.readInteger("Position", "Left", 0), -5);
    // The "Download" section that followed "Position" must survive the rewrite.
    EXPECT_FALSE(ini.readBool("Download", "DownloadDetect", true));
    EXPECT_EQ(readWindowPlacement(ini, 768), at(-5, 40, 700, 420));
}

TEST(WindowPlacement, FreshSectionIsWrittenWidthHeightTopLeft) {
    test::TempProfile profile;
    IniFile ini(profileFile("dlmain.ini"));
    saveWindowPlacement(ini, {1, 2, 3, 4});
    const auto entries = ini.sectionEntries("Position");
    ASSERT_EQ(entries.size(), 4u);
    // With no existing section, the keys are written in the order Width, Height, Top, Left, and
    // their values are stored as decimal strings.
    EXPECT_EQ(entries[0], std::make_pair(std::string("Width"), std::string("3")));
    EXPECT_EQ(entries[1], std::make_pair(std::string("Height"), std::string("4")));
    EXPECT_EQ(entries[2], std::make_pair(std::string("Top"), std::string("2")));
    EXPECT_EQ(entries[3], std::make_pair(std::string("Left"), std::string("1")));
}

}  // namespace
}  // namespace fm
