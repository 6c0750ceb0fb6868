// Kills the INI writer helper (ini_writer.cpp) with SIGKILL at random points, many times over
// the same profile, and checks after each kill that every file holds, key by key, either the
// values it held before or those of the generation being written, and that only the
// documented temporary files of interrupted writes are left behind.
//
// FM_INI_KILLS sets the number of kills (100 by default); FM_INI_SEED the random seed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ini_file.h"
#include "support/temp_profile.h"

namespace fm::test {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<long> wholeNumber(const std::string* text) {
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return v;
}

// One run of the writer: started, killed after `doneLines` reports plus a random delay.
struct WriterRun {
    long start = 0;
    std::optional<long> lastDone;  // the last generation reported finished
};

WriterRun runAndKill(const std::string& profile, long start, int doneLines,
                     std::chrono::microseconds delay) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string first = std::to_string(start);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(FM_INI_WRITER, FM_INI_WRITER, profile.c_str(), first.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    WriterRun run;
    run.start = start;
    std::string buffer;
    auto consume = [&] {
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.rfind("done ", 0) == 0)
                run.lastDone = std::strtol(line.c_str() + 5, nullptr, 10);
            --doneLines;
        }
    };
    char chunk[256];
    while (doneLines > 0) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;  // the checks below will say what is wrong
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        consume();
    }
    // The kill point within the generation being written is what is random here.
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        buffer.append(chunk, static_cast<std::size_t>(n));
    consume();
    ::close(out[0]);
    return run;
}

// What a key may hold after a run: the generation in progress, and either the last one
// reported finished or, when none was, what the key held before the run.
class Expectation {
  public:
    explicit Expectation(const WriterRun& run) : run_(run) {}
    bool allows(long value, long before) const {
        if (run_.lastDone)
            return value == *run_.lastDone || value == *run_.lastDone + 1;
        return value == before || value == run_.start;
    }

  private:
    const WriterRun& run_;
};

class IniCrashTest : public ::testing::Test {
  protected:
    TempProfile profile;
    // Values found by the previous check (-1: absent).
    std::map<std::string, long> seen;
    std::vector<std::string> problems;

    void problem(const std::string& file, const std::string& what) {
        problems.push_back(file + ": " + what);
    }
    long before(const std::string& key) const {
        auto it = seen.find(key);
        return it == seen.end() ? -1 : it->second;
    }
    void expectGeneration(const Expectation& e, const std::string& file, const std::string& key,
                          long value) {
        if (!e.allows(value, before(key)))
            problem(file, key + " holds generation " + std::to_string(value) +
                              ", neither the old (" + std::to_string(before(key)) +
                              ") nor the new one");
        seen[key] = value;
    }

    // dlmain.ini: two single-key writes and one update of 100 keys.
    void checkSettings(const Expectation& e) {
        const std::string path = profile.path("dlmain.ini");
        if (!std::filesystem::exists(path)) {
            if (before("speed") != -1)
                problem(path, "vanished");
            return;
        }
        const IniDocument doc = IniDocument::parse(readAll(path));
        const auto speed = wholeNumber(doc.find("Download", "Speed"));
        if (!speed)
            return problem(path, "no Speed");
        expectGeneration(e, path, "speed", *speed);
        const auto openWhen = wholeNumber(doc.find("Download", "OpenWhen"));
        expectGeneration(e, path, "openWhen", openWhen.value_or(-1));
        long pad = -1;
        for (int k = 0; k < 100; ++k) {
            const std::string* v = doc.find("Reliability", "K" + std::to_string(k));
            const std::string suffix = "-" + std::to_string(k) + "-" + std::string(200, 'x');
            if (!v && pad == -1 && k == 0)
                break;  // not written yet
            if (!v || v->size() <= suffix.size() ||
                v->compare(v->size() - suffix.size(), suffix.size(), suffix) != 0)
                return problem(path, "K" + std::to_string(k) + " is missing or cut");
            const long g = std::strtol(v->c_str(), nullptr, 10);
            if (k > 0 && g != pad)
                return problem(path, "one update holds two generations");
            pad = g;
        }
        expectGeneration(e, path, "pad", pad);
    }

    // headers.ini and Sec.ini: a count and that many numbered entries, oldest first.
    void checkList(const Expectation& e, const std::string& name, const char* countKey,
                   const char* entry, const char* prefix, bool location) {
        const std::string path = profile.path(name);
        if (!std::filesystem::exists(path)) {
            if (before(name) != -1)
                problem(path, "vanished");
            return;
        }
        const IniDocument doc = IniDocument::parse(readAll(path));
        const auto count = wholeNumber(doc.find("Main", countKey));
        if (!count || *count < 1 || *count > 60)
            return problem(path, "bad count");
        long previous = -1;
        for (long i = 1; i <= *count; ++i) {
            const std::string section = entry + std::to_string(i);
            const std::string* n = doc.find(section, "Name");
            if (!n || n->rfind(prefix, 0) != 0)
                return problem(path, section + " has no proper Name");
            const long g = std::strtol(n->c_str() + 1, nullptr, 10);
            if (g <= previous)
                return problem(path, "entries out of order");
            previous = g;
            const std::string* second = doc.find(section, location ? "Location" : "Icon");
            const std::string want = location ? profile.dir() + *n + "/" : std::to_string(g % 10);
            if (!second || *second != want)
                return problem(path, section + " has a wrong second key");
        }
        if (doc.hasSection(entry + std::to_string(*count + 1)))
            return problem(path, "an entry beyond the count");
        expectGeneration(e, path, name, previous);
    }

    // Sec-Records.ini: every record written whole by one update.
    void checkRecords(const Expectation& e) {
        const std::string path = profile.path("Sec-Records.ini");
        if (!std::filesystem::exists(path)) {
            if (before("records") != -1)
                problem(path, "vanished");
            return;
        }
        const IniDocument doc = IniDocument::parse(readAll(path));
        long newest = -1;
        for (const std::string& record : doc.sectionNames()) {
            const auto days = wholeNumber(doc.find(record, "PromptDays"));
            if (!days)
                return problem(path, record + " has no PromptDays");
            const std::string g = std::to_string(*days);
            const std::string* desc = doc.find(record, "Desc");
            const std::string* source = doc.find(record, "Source");
            const std::string* deleteDays = doc.find(record, "DeleteDays");
            const std::string* scan = doc.find(record, "ScanWhenDone");
            if (!desc || *desc != "desc " + g || !source || *source != "http://127.0.0.1/" + g ||
                !deleteDays || *deleteDays != g || !scan ||
                record != "file" + std::to_string(*days % 20) + ".bin")
                return problem(path, record + " mixes generations or is cut");
            newest = std::max(newest, *days);
        }
        expectGeneration(e, path, "records", newest);
    }

    // Temporary files of interrupted writes: ".<file>.tmp-<pid>-<n>" beside the file.
    int countTemporaries() {
        static const std::regex temp(R"(\.(dlmain|headers|Sec|Sec-Records)\.ini\.tmp-\d+-\d+)");
        static const std::set<std::string> files = {"dlmain.ini", "headers.ini", "Sec.ini",
                                                    "Sec-Records.ini"};
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(profile.dir())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() || files.count(name))
                continue;
            if (std::regex_match(name, temp))
                ++temporaries;
            else
                problem(entry.path().string(), "an unexpected file");
        }
        return temporaries;
    }
};

TEST_F(IniCrashTest, EveryFileHoldsOldOrNewValuesAfterAnyKill) {
    const char* kills = std::getenv("FM_INI_KILLS");
    const int rounds = kills ? std::atoi(kills) : 100;
    const char* seedText = std::getenv("FM_INI_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::atol(seedText))
                                   : static_cast<unsigned>(std::random_device{}());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> doneLines(0, 2);
    std::uniform_int_distribution<int> delayMicros(0, 15000);

    long start = 1;
    int damagedRounds = 0;
    int generations = 0;
    for (int round = 0; round < rounds; ++round) {
        const WriterRun run = runAndKill(profile.dir(), start, doneLines(random),
                                         std::chrono::microseconds(delayMicros(random)));
        const std::size_t before = problems.size();
        const Expectation e(run);
        checkSettings(e);
        checkList(e, "headers.ini", "NumHeads", "Header", "S", true);
        checkList(e, "Sec.ini", "NumCats", "Cat", "F", false);
        checkRecords(e);
        if (problems.size() != before) {
            ++damagedRounds;
            for (std::size_t i = before; i < problems.size(); ++i)
                ADD_FAILURE() << "round " << round << " (seed " << seed << "): " << problems[i];
        }
        generations += run.lastDone ? static_cast<int>(*run.lastDone - start + 1) : 0;
        // The next run skips the generation that may have been cut short.
        start = (run.lastDone ? *run.lastDone + 1 : start) + 1;
    }
    const int temporaries = countTemporaries();
    // Each writer removes those of dead writers before its first write of a file, so at
    // most the last interrupted write of each of the four files can be left.
    EXPECT_LE(temporaries, 4);
    std::printf(
        "ini crash: %d kills, %d generations finished, %d rounds with damaged files, "
        "%d temporary files left, seed %u\n",
        rounds, generations, damagedRounds, temporaries, seed);
    RecordProperty("kills", rounds);
    RecordProperty("damaged", damagedRounds);
    RecordProperty("temporaries", temporaries);
    EXPECT_EQ(damagedRounds, 0);
}

// The sweep that keeps interrupted writes from piling up removes only the temporary files of
// processes that are gone, and only those of the file being written.
TEST(IniTemporaries, OnlyThoseOfDeadWritersAreRemoved) {
    TempProfile profile;
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string live = std::to_string(::getppid());
    const std::vector<std::string> removed = {".a.ini.tmp-" + std::to_string(dead) + "-0",
                                              ".a.ini.tmp-" + std::to_string(dead) + "-17"};
    const std::vector<std::string> kept = {".a.ini.tmp-" + live + "-0",
                                           ".b.ini.tmp-" + std::to_string(dead) + "-0",
                                           ".a.ini.tmp-x-0", ".a.ini.tmp-" + std::to_string(dead)};
    for (const auto& name : removed)
        std::ofstream(profile.path(name)) << "old";
    for (const auto& name : kept)
        std::ofstream(profile.path(name)) << "old";
    IniFile(profile.path("a.ini")).writeString("Main", "Key", "value");
    for (const auto& name : removed)
        EXPECT_FALSE(std::filesystem::exists(profile.path(name))) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(std::filesystem::exists(profile.path(name))) << name;
    EXPECT_EQ(IniFile(profile.path("a.ini")).readString("Main", "Key", ""), "value");
}

// Found by fuzz/fuzz_ini: a line ending in a CR of its own (before the line break) lost
// that CR at each rewrite, so unknown lines were not written back unchanged.
TEST(IniRoundTrip, LinesEndingInCarriageReturnSurviveRewrites) {
    for (const std::string& text :
         {std::string("\v\v\r\r"), std::string("junk\r\r\n[a]\r\r\nk=v\n"),
          std::string("[s] x\r\r\n; note\r\r\r\n")}) {
        const std::string once = IniDocument::parse(text).serialize();
        EXPECT_EQ(IniDocument::parse(once).serialize(), once);
        EXPECT_EQ(once.find("\r\r\n") == std::string::npos, text.find("\r\r") == std::string::npos);
    }
}

}  // namespace
}  // namespace fm::test
