// Figures of the download library on a folder info file of N records:
// listing the records and reading their eleven keys, one housekeeping pass
// with nothing due, and writing one record; each beside the naive way of
// doing the same (parse the file for every read, one file replacement per
// key).
//
//   build/bench/library_bench [records ...] [--benchmark_filter=...]
//
// Without a count the figures are printed for 10,000, 30,000 and 100,000
// records. Targets at 100,000: full listing < 1 s, housekeeping pass < 1 s.
// The naive figures that would take minutes are measured on a sample and
// reported as an estimate for the whole file (counter "estimate_s").

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/ini_file.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "library/catalogue.h"
#include "library/housekeeping.h"
#include "library/records.h"
#include "library/short_date.h"

namespace {

int gRecords = 10000;  // set per run by main()
const char* const kKeys[] = {"Desc",          "Source",         "Notes",      "Delete",
                             "AlterDeleteOn", "OpenWhen",       "DeleteDays", "LastOpened",
                             "LastScanned",   "DateDownloaded", "OpenPrompt"};

class Prompts : public fm::Prompter {
  public:
    fm::PromptAnswer ask(const std::string&, const std::string&, fm::PromptIcon, fm::PromptButtons,
                         std::optional<fm::PromptAnswer>) override {
        ++asked;
        return fm::PromptAnswer::No;
    }
    void message(const std::string&) override {}
    int asked = 0;
};

class NoShell : public fm::Shell {
  public:
    bool startProgram(const std::string&, const std::vector<std::string>&) override { return true; }
    bool openDocument(const std::string&) override { return true; }
    bool deletePath(const std::string&, bool) override { return true; }
    bool movePath(const std::string&, const std::string&) override { return true; }
};

// One library with one folder of gRecords files, each with a full record
// that is due for nothing.
struct Library {
    std::string profile, info, directory;
    std::vector<std::string> names;
    fm::SystemClock clock;

    Library() {
        std::setlocale(LC_ALL, "C");
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fetchmoor-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        profile = pattern + "/";
        ::setenv("FETCHMOOR_HOME", profile.c_str(), 1);
        fm::Catalogue cat;
        const int n = cat.appendSection("Programs", profile + "lib/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
        directory = cat.folderDirectory(n, "Utilities");
        info = cat.folderInfoFile("Programs", "Utilities");

        const std::string today = fm::todayText(clock);
        std::string bytes;
        for (int i = 0; i < gRecords; ++i) {
            const std::string name = "tool-" + std::to_string(i) + (i % 3 ? ".zip" : ".exe");
            names.push_back(name);
            std::ofstream(directory + name) << "x";
            bytes += "[" + name + "]\n";
            bytes += "Desc=Utility number " + std::to_string(i) + " for the desktop\n";
            bytes += "Source=http://downloads.example.org/pub/tools/" + name + "\n";
            bytes += "OpenWhen=0\nPrompt=1\nPromptDays=10\nDelete=0\nDeleteDays=30\n";
            bytes += "DateDownloaded=" + today + "\nScanWhenDone=0\n";
            bytes += "Notes=first line\xFFsecond line\n";
            bytes += "LastOpened=" + today + "\nLastScanned=" + today + "\nOpenPrompt=1\n";
        }
        std::ofstream(info, std::ios::binary) << bytes;
        fm::IniFile::clearCache();
    }
    ~Library() {
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
        ::unsetenv("FETCHMOOR_HOME");
    }
};

std::unique_ptr<Library> gLibrary;

Library& library() {
    return *gLibrary;
}

std::size_t readAll(const Library& lib, const std::vector<std::string>& names, bool parseEach) {
    std::size_t bytes = 0;
    for (const std::string& name : names) {
        for (const char* key : kKeys) {
            if (parseEach)
                fm::IniFile::clearCache();
            bytes += fm::readRecordKey(lib.info, name, key, "").size();
        }
    }
    return bytes;
}

// The folder read as a whole: one look at the info file for every record
// and key (RecordsSnapshot), as housekeeping and reports go through it.
void BM_ListAndReadAllRecords(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        const fm::RecordsSnapshot records(lib.info);
        std::size_t bytes = 0;
        for (const std::string& name : records.names()) {
            for (const char* key : kKeys)
                bytes += records.read(name, key, "").size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["records"] = gRecords;
}
BENCHMARK(BM_ListAndReadAllRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same through the one-key primitive: every read looks at the file again
// (a stat) to see writes made meanwhile.
void BM_ListAndReadAllRecords_LookPerRead(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        const std::vector<std::string> names = fm::recordNames(lib.info);
        benchmark::DoNotOptimize(readAll(lib, names, false));
    }
}
BENCHMARK(BM_ListAndReadAllRecords_LookPerRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same through one lookup per record (recordEntries).
void BM_ListAndReadAllRecords_WholeRecords(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        std::size_t keys = 0;
        for (const std::string& name : fm::recordNames(lib.info))
            keys += fm::recordEntries(lib.info, name).size();
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_ListAndReadAllRecords_WholeRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The naive way: every read parses the file again. Measured on 3 records.
void BM_ListAndReadAllRecords_ParsePerRead(benchmark::State& state) {
    Library& lib = library();
    const std::vector<std::string> sample(lib.names.begin(), lib.names.begin() + 3);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readAll(lib, sample, true));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["estimate_s"] =
        seconds / static_cast<double>(state.iterations()) * (gRecords / 3.0);
}
BENCHMARK(BM_ListAndReadAllRecords_ParsePerRead)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_HousekeepingNothingDue(benchmark::State& state) {
    Library& lib = library();
    Prompts prompts;
    NoShell shell;
    for (auto _ : state) {
        fm::Housekeeping(prompts, shell, lib.clock, nullptr).scanforevents();
    }
    if (prompts.asked || fm::recordNames(lib.info).size() != static_cast<std::size_t>(gRecords))
        state.SkipWithError("the pass was expected to change nothing");
}
BENCHMARK(BM_HousekeepingNothingDue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The naive way: the file parsed afresh at every step. The pass is ended
// after 10 records by a failing "pending messages" call (the scan's error
// trap ends it) and the figure extrapolated.
void BM_HousekeepingNothingDue_ParsePerStep(benchmark::State& state) {
    Library& lib = library();
    Prompts prompts;
    NoShell shell;
    double seconds = 0;
    for (auto _ : state) {
        int steps = 0;
        const auto start = std::chrono::steady_clock::now();
        fm::Housekeeping(prompts, shell, lib.clock, nullptr, [&] {
            fm::IniFile::clearCache();
            if (++steps > 5 * 10)
                throw std::runtime_error("sample done");
        }).scanforevents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["estimate_s"] =
        seconds / static_cast<double>(state.iterations()) * (gRecords / 10.0);
}
BENCHMARK(BM_HousekeepingNothingDue_ParsePerStep)->Unit(benchmark::kMillisecond)->Iterations(2);

fm::DownloadRecord sampleRecord(int i) {
    return {
        "A new tool " + std::to_string(i), "http://h/new.zip", 0, true, "10", false, "30", false};
}

void BM_WriteOneRecord(benchmark::State& state) {
    Library& lib = library();
    fm::IniFile::setDurableWrites(state.range(0) != 0);
    int i = 0;
    for (auto _ : state)
        fm::saveDownloadRecord(lib.info, "new.zip", sampleRecord(i++), lib.clock);
    fm::IniFile::setDurableWrites(true);
    state.SetLabel(state.range(0) ? "fdatasync" : "no sync");
}
BENCHMARK(BM_WriteOneRecord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The naive way: nine separate key writes, each one file replacement.
void BM_WriteOneRecord_KeyByKey(benchmark::State& state) {
    Library& lib = library();
    fm::IniFile::setDurableWrites(state.range(0) != 0);
    int i = 0;
    for (auto _ : state) {
        const fm::DownloadRecord r = sampleRecord(i++);
        fm::writeRecordKey(lib.info, "new.zip", "Desc", r.desc);
        fm::writeRecordKey(lib.info, "new.zip", "Source", r.source);
        fm::writeRecordKey(lib.info, "new.zip", "OpenWhen", "0");
        fm::writeRecordKey(lib.info, "new.zip", "Prompt", "1");
        fm::writeRecordKey(lib.info, "new.zip", "PromptDays", r.promptDays);
        fm::writeRecordKey(lib.info, "new.zip", "Delete", "0");
        fm::writeRecordKey(lib.info, "new.zip", "DeleteDays", r.deleteDays);
        fm::writeRecordKey(lib.info, "new.zip", "DateDownloaded", fm::todayText(lib.clock));
        fm::writeRecordKey(lib.info, "new.zip", "ScanWhenDone", "0");
    }
    fm::IniFile::setDurableWrites(true);
    state.SetLabel(state.range(0) ? "fdatasync" : "no sync");
}
BENCHMARK(BM_WriteOneRecord_KeyByKey)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // Plain numbers are record counts; everything else is Google Benchmark's.
    std::vector<int> sizes;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long n = std::strtol(argv[i], &end, 10);
        if (end != argv[i] && *end == 0 && n > 0)
            sizes.push_back(static_cast<int>(n));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (sizes.empty())
        sizes = {10000, 30000, 100000};
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (int size : sizes) {
        gRecords = size;
        gLibrary = std::make_unique<Library>();
        std::printf("\n=== %d records ===\n", size);
        std::fflush(stdout);
        // A reporter of its own per run: the default one serves only one.
        benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
        reporter.SetOutputStream(&std::cout);
        reporter.SetErrorStream(&std::cerr);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        gLibrary.reset();
    }
    benchmark::Shutdown();
    return 0;
}
