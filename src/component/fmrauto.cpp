// FMRAuto.dll: the interception component's library. The program loads it at
// every start and calls DllRegisterServer, which records the component's class
// in the registry store and installs the native-messaging host manifests that
// let the browsers' extension reach the host program beside this library.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "component/native_manifests.h"
#include "core/profile.h"
#include "intercept/registration.h"
#include "intercept/registry_store.h"

namespace {

std::string libraryDirectory() {
    Dl_info info{};
    static int anchor;
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

// 0 on success; 1 when the class or a manifest could not be written (each
// failure is also written to the standard error stream).
extern "C" __attribute__((visibility("default"))) long DllRegisterServer() {
    long result = 0;
    const std::string dir = libraryDirectory();
    try {
        // This library keeps its own copy of the profile code: it finds the
        // profile itself, by the rules the program found its own by.
        fm::RegistryStore store(fm::Profile::locate());
        store.createKeyAndWriteValue(fm::RegistryRoot::ClassesRoot, fm::componentServerKey(), "@",
                                     dir + fm::kComponentFileName);
        store.createKeyAndWriteValue(fm::RegistryRoot::ClassesRoot,
                                     std::string("\\") + fm::kComponentProgId + "\\CLSID", "@",
                                     fm::kComponentClassId);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FMRAuto: %s\n", e.what());
        result = 1;
    }
    const std::string host = dir + fm::kHostProgramName;
    for (const auto& location : fm::userManifestLocations()) {
        if (const auto problem = fm::installNativeHostManifest(location, host)) {
            std::fprintf(stderr, "FMRAuto: %s\n", problem->c_str());
            result = 1;
        }
    }
    return result;
}
