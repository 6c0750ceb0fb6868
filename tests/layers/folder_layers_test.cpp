// The source folders form layers: no folder-level include cycle, and the lowest
// folders stand on nothing above them.
#include <gtest/gtest.h>

#include <fstream>

#include "layers/include_graph.h"
#include "support/temp_profile.h"

namespace fm::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(FolderLayers, TheSourceTreeHasNoFolderCycle) {
    const FolderGraph graph = folderIncludeGraph(FETCHMOOR_SOURCE_DIR "/src");
    ASSERT_FALSE(graph.empty());
    std::string report;
    for (const std::string& cycle : folderCycles(graph))
        report += "folder cycle:\n" + cycle;
    EXPECT_TRUE(report.empty()) << report;
}

TEST(FolderLayers, TheLowestFoldersIncludeOnlyWhatLiesBelowThem) {
    const FolderGraph graph = folderIncludeGraph(FETCHMOOR_SOURCE_DIR "/src");
    const std::map<std::string, std::set<std::string>> allowed = {
        {"core", {}},
        {"net", {"core"}},
        {"platform", {"core"}},
        {"ui", {"core", "platform"}},
    };
    for (const auto& [folder, below] : allowed) {
        const auto it = graph.find(folder);
        if (it == graph.end())
            continue;
        for (const auto& [target, why] : it->second)
            EXPECT_TRUE(below.count(target)) << folder << " depends on " << target << ": " << why;
    }
}

// The check itself: a cycle through three folders is found with every include in it;
// a plain chain is not a cycle, and a folder that only leads into the cycle is not in it.
TEST(FolderLayers, FindsACycleInASmallTree) {
    TempProfile scratch;
    const fs::path root = scratch.dir();
    writeFile(root / "a/one.h", "#include \"b/two.h\"\n");
    writeFile(root / "b/two.cpp", "  #  include \"c/three.h\"\n#include <vector>\n");
    writeFile(root / "c/three.h", "// #include \"a/one.h\" is only a comment here\n");
    writeFile(root / "d/four.h", "#include \"a/one.h\"\n#include \"nofolder/x.h\"\n");
    EXPECT_TRUE(folderCycles(folderIncludeGraph(root)).empty());

    writeFile(root / "c/three.cpp", "#include \"a/one.h\"\n");
    const std::vector<std::string> cycles = folderCycles(folderIncludeGraph(root));
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_NE(cycles[0].find("folders: a b c\n"), std::string::npos) << cycles[0];
    EXPECT_NE(cycles[0].find("c -> a   (c/three.cpp includes \"a/one.h\")"), std::string::npos)
        << cycles[0];
    EXPECT_NE(cycles[0].find("a -> b"), std::string::npos) << cycles[0];
    EXPECT_EQ(cycles[0].find("d ->"), std::string::npos) << cycles[0];
}

}  // namespace
}  // namespace fm::test
