// The wizard's search over this machine's real program trees (cold and warm
// directory caches are up to the machine; run twice to see both), and the
// Options dialog's OK write of every key.
//
//   setup_bench [root...]     default: the wizard's own roots
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/detection.h"
#include "core/ini_file.h"
#include "settings/preferences_settings.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    using clock = std::chrono::steady_clock;
    std::vector<std::string> roots(argv + 1, argv + argc);
    if (roots.empty())
        roots = fm::detection::defaultRoots();

    for (int run = 1; run <= 3; ++run) {
        fm::detection::Progress progress;
        const auto t0 = clock::now();
        const fm::detection::Result r = fm::detection::detect(roots, &progress);
        const double s = seconds(clock::now() - t0);
        std::printf(
            "search %d: %.3f s, %llu directories; IE slot \"%s\", Netscape slot \"%s\", %zu "
            "scanner(s)\n",
            run, s, static_cast<unsigned long long>(progress.directories.load()),
            r.ieLocation.c_str(), r.nsLocation.c_str(), r.scannerItems.size());
    }

    // OK of the Options dialog in a scratch profile.
    const std::string dir =
        (std::filesystem::temp_directory_path() / "fetchmoor-setup-bench").string() + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("FETCHMOOR_HOME", dir.c_str(), 1);
    for (bool durable : {true, false}) {
        fm::IniFile::setDurableWrites(durable);
        const fm::preferences::Values v = fm::preferences::load('.', {});
        const int n = 20;
        const auto t0 = clock::now();
        for (int i = 0; i < n; ++i)
            fm::preferences::save(v, true, {});
        std::printf("Options OK (%s writes): %.2f ms each\n", durable ? "durable" : "unsynced",
                    seconds(clock::now() - t0) * 1000 / n);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
