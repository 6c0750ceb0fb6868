// Figures of the INI facility on a large folder info file (about 1 MiB of
// file records): parsing, cached key reads against parsing the file for
// every read, and one-key writes with and without fdatasync.
//
//   build/bench/ini_bench [--benchmark_filter=...]
//
// Targets: parse < 20 ms, cached reads > 200,000 per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ini_file.h"

namespace {

constexpr std::size_t kTargetBytes = 1 << 20;

// Records as the download dialog writes them, one section per file name.
struct Fixture {
    std::string dir;
    std::string path;
    std::string bytes;
    std::vector<std::string> sections;
    std::vector<std::string> keys{"Desc",          "Source",         "Notes",       "OpenWhen",
                                  "Prompt",        "PromptDays",     "Delete",      "DeleteDays",
                                  "AlterDeleteOn", "DateDownloaded", "ScanWhenDone"};

    Fixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fetchmoor-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir = pattern + "/";
        path = dir + "Programs-Utilities.ini";
        std::mt19937 rng(1);
        for (int i = 0; bytes.size() < kTargetBytes; ++i) {
            std::string name = "setup-tool-" + std::to_string(i) + "_v" +
                               std::to_string(rng() % 20) + "." + std::to_string(rng() % 10) +
                               (i % 3 ? ".zip" : ".exe");
            sections.push_back(name);
            bytes += "[" + name + "]\n";
            bytes += "Desc=Utility number " + std::to_string(i) + " for the desktop\n";
            bytes += "Source=http://downloads.example.org/pub/tools/" + name + "\n";
            bytes += "Notes=first line\xFFsecond line\n";
            bytes += "OpenWhen=" + std::to_string(rng() % 2) + "\n";
            bytes += "Prompt=1\nPromptDays=10\n";
            bytes += "Delete=" + std::to_string(rng() % 2) + "\nDeleteDays=30\n";
            bytes += "AlterDeleteOn=\n";
            bytes += "DateDownloaded=0" + std::to_string(1 + rng() % 9) + "/1" +
                     std::to_string(rng() % 3) + "/2024\n";
            bytes += "ScanWhenDone=0\n";
        }
        std::ofstream(path, std::ios::binary) << bytes;
        // Let the file age past the window in which unchanged stat() data is
        // not yet trusted, so reads take the ordinary cached path.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        std::fprintf(stderr, "file: %zu bytes, %zu sections of %zu keys\n", bytes.size(),
                     sections.size(), keys.size());
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Parse(benchmark::State& state) {
    const std::string& bytes = fixture().bytes;
    for (auto _ : state) {
        fm::IniDocument doc = fm::IniDocument::parse(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Serialize(benchmark::State& state) {
    fm::IniDocument doc = fm::IniDocument::parse(fixture().bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.serialize());
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

// Random record keys, picked before timing.
std::vector<std::pair<std::string, std::string>> lookups(std::size_t n) {
    Fixture& f = fixture();
    std::mt19937 rng(2);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(f.sections[rng() % f.sections.size()], f.keys[rng() % f.keys.size()]);
    }
    return out;
}

void BM_CachedRead(benchmark::State& state) {
    fm::IniFile::clearCache();
    fm::IniFile ini(fixture().path);
    const auto keys = lookups(4096);
    (void)ini.readString("warm", "up", "");
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [section, key] = keys[i++ & 4095];
        benchmark::DoNotOptimize(ini.readString(section, key, ""));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedRead);

// A file changed within the last moments (100 ms, or 2 s on file systems
// without sub-second timestamps) is compared byte for byte at
// each read; this is the cost of a read in that window.
void BM_ReadOfRecentlyChangedFile(benchmark::State& state) {
    fm::IniFile::clearCache();
    fm::IniFile::setTrustAge(INT64_MAX / 2);
    fm::IniFile ini(fixture().path);
    const auto keys = lookups(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [section, key] = keys[i++ & 4095];
        benchmark::DoNotOptimize(ini.readString(section, key, ""));
    }
    fm::IniFile::setTrustAge(-1);
    fm::IniFile::clearCache();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOfRecentlyChangedFile)->Unit(benchmark::kMicrosecond);

// Baseline: open, read and parse the whole file for every key read.
void BM_NaiveReadParsePerCall(benchmark::State& state) {
    const std::string& path = fixture().path;
    const auto keys = lookups(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [section, key] = keys[i++ & 4095];
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        fm::IniDocument doc = fm::IniDocument::parse(s.str());
        const std::string* v = doc.find(section, key);
        benchmark::DoNotOptimize(v ? *v : std::string());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NaiveReadParsePerCall)->Unit(benchmark::kMillisecond);

// One key written into the large file; each write changes the value.
void writeOneKey(benchmark::State& state, bool durable) {
    Fixture& f = fixture();
    const std::string copy = f.dir + "write-" + (durable ? "durable" : "fast") + ".ini";
    std::ofstream(copy, std::ios::binary) << f.bytes;
    fm::IniFile::clearCache();
    fm::IniFile::setDurableWrites(durable);
    fm::IniFile ini(copy);
    const std::string& section = f.sections[f.sections.size() / 2];
    std::int64_t n = 0;
    for (auto _ : state)
        ini.writeInteger(section, "DeleteDays", ++n);
    fm::IniFile::setDurableWrites(true);
    state.SetItemsProcessed(state.iterations());
}

void BM_WriteOneKeyDurable(benchmark::State& state) {
    writeOneKey(state, true);
}
BENCHMARK(BM_WriteOneKeyDurable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteOneKeyNotDurable(benchmark::State& state) {
    writeOneKey(state, false);
}
BENCHMARK(BM_WriteOneKeyNotDurable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
