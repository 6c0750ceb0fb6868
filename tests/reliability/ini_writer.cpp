// A helper of the crash test: writes settings, catalogue and records in a loop, one
// generation after another, and reports each finished generation on stdout. The test kills
// it at random points and checks that every file holds either the old or the new values.
//
//   ini_writer <profile directory> <first generation>
//
// Generation g writes, in this order:
//   dlmain.ini   Speed=g and OpenWhen=g (two writes through the dlmain accessors), then
//                [Reliability] K0..K99 = "g-<key>-<filler>" in one update;
//   headers.ini  appendSection("S<g>") (the oldest entries are removed beyond 30);
//   Sec.ini      appendFolder("F<g>") (the oldest entries are removed beyond 30);
//   Sec-Records.ini  saveDownloadRecord of record "file<g % 20>.bin", every field naming g;
// then prints "done <g>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "library/catalogue.h"
#include "library/records.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ini_writer <profile directory> <first generation>\n");
        return 2;
    }
    const std::string profile = argv[1];
    fm::Profile::setCurrent(fm::Profile(profile));
    const long first = std::strtol(argv[2], nullptr, 10);
    const std::string filler(200, 'x');
    fm::Catalogue catalogue;
    fm::SystemClock clock;
    for (long g = first;; ++g) {
        fm::dlmain::setSpeed(g);
        fm::dlmain::setOpenWhen(g);
        fm::dlmain::file().update([&](fm::IniDocument& doc) {
            for (int k = 0; k < 100; ++k)
                doc.set("Reliability", "K" + std::to_string(k),
                        std::to_string(g) + "-" + std::to_string(k) + "-" + filler);
        });

        const std::string gen = std::to_string(g);
        for (int n = catalogue.appendSection("S" + gen, profile + "S" + gen + "/"); n > 30; --n)
            catalogue.removeSectionEntry(1);
        for (int n = catalogue.appendFolder(1, "Sec", "F" + gen, static_cast<int>(g % 10)); n > 30;
             --n)
            catalogue.removeFolderEntry("Sec", 1);

        fm::DownloadRecord record;
        record.desc = "desc " + gen;
        record.source = "http://127.0.0.1/" + gen;
        record.promptDays = gen;
        record.deleteDays = gen;
        record.openWhen = static_cast<int>(g % 2);
        fm::saveDownloadRecord(profile + "Sec-Records.ini",
                               "file" + std::to_string(g % 20) + ".bin", record, clock);
        std::printf("done %ld\n", g);
        std::fflush(stdout);
    }
}
