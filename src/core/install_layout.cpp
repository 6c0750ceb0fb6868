#include "core/install_layout.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <initializer_list>

// Set by the build from the install directories it was configured with.
#ifndef FETCHMOOR_BIN_TO_LIBEXEC
#define FETCHMOOR_BIN_TO_LIBEXEC "../libexec/fetchmoor/"
#endif
#ifndef FETCHMOOR_BIN_TO_DATA
#define FETCHMOOR_BIN_TO_DATA "../share/fetchmoor/"
#endif

namespace fm::layout {
namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first of the directories (relative to the executable's) in which
// `name` is a file, without "..": browsers get this path in their host
// manifests. Empty when none holds it.
std::string firstHolding(const std::string& exeDir, std::initializer_list<std::string> subdirs,
                         const std::string& name) {
    for (const std::string& sub : subdirs) {
        if (!isFile(exeDir + sub + name))
            continue;
        char resolved[PATH_MAX];
        if (!::realpath((exeDir + sub).c_str(), resolved))
            return exeDir + sub;
        std::string dir = resolved;
        return dir.back() == '/' ? dir : dir + '/';
    }
    return {};
}

}  // namespace

std::string installedComponentSubdirectory() {
    return FETCHMOOR_BIN_TO_LIBEXEC;
}

std::string installedDataSubdirectory() {
    return FETCHMOOR_BIN_TO_DATA;
}

std::string componentDirectory(const std::string& exeDir) {
    const std::string dir =
        firstHolding(exeDir, {"", installedComponentSubdirectory()}, kComponentFileName);
    return dir.empty() ? exeDir : dir;
}

std::string helpDocument(const std::string& exeDir) {
    const std::string dir =
        firstHolding(exeDir, {"help/", installedDataSubdirectory() + "help/"}, "fmr.html");
    return dir.empty() ? std::string() : dir + "fmr.html";
}

std::string extensionDirectory(const std::string& exeDir) {
    return firstHolding(exeDir, {"extension/", installedDataSubdirectory() + "extension/"},
                        "manifest.json");
}

}  // namespace fm::layout
