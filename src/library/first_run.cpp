#include "library/first_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library/catalogue.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/no_replace_rename.h"
#include "core/profile.h"

namespace fm {

namespace {

bool isBlank(const std::string& bytes) {
    for (char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// "<path>.damaged", or the first free "<path>.damaged.<n>" from 2 on.
int moveAside(const std::string& path, std::string& aside) {
    for (int n = 1; n < 1000; ++n) {
        aside = path + ".damaged" + (n == 1 ? std::string() : "." + std::to_string(n));
        const int err = renameNoReplace(path, aside);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

}  // namespace

bool libraryExists() {
    std::string bytes;
    const std::string headers = Catalogue().headersFile();
    struct stat st {};
    if (::stat(headers.c_str(), &st) != 0)
        return false;
    // One that cannot be read is kept as a library too: it is not ours to build over.
    return !readWholeFile(headers, bytes) || !isBlank(bytes);
}

bool isFirstRun() {
    return dlmain::firstRun() && !libraryExists();
}

std::string setAsideDamagedSettings() {
    const std::string path = IniFile(profileFile("dlmain.ini")).resolvedPath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    std::string bytes;
    const bool readable = readWholeFile(path, bytes);
    bool damaged = !readable;
    if (readable) {
        // A blank file with no library is how a portable copy is made: a first run.
        damaged =
            isBlank(bytes) ? libraryExists() : IniDocument::parse(bytes).sectionNames().empty();
    }
    if (!damaged)
        return {};
    std::string aside;
    const int err = moveAside(path, aside);
    IniFile::clearCache();
    std::string message = "The settings file \"" + path + "\" is damaged";
    message += readable ? " (it holds no settings)." : " (it cannot be read).";
    if (err == 0) {
        message += "\rIt was kept as \"" + aside +
                   "\", and Fetchmoor goes on with its default "
                   "settings. Your download library is unchanged.";
    } else {
        message += "\rIt could not be set aside (" + std::string(std::strerror(err)) +
                   "). Fetchmoor goes on with its default settings. Your download library is "
                   "unchanged.";
    }
    return message;
}

}  // namespace fm
