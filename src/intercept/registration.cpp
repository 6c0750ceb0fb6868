/*
 * Registers the interception component with two browsers through the context's registry store,
 * automation table, component loader and prompter, and reports failures as prompter messages. The
 * component file is looked up in a directory, first by exact name, then without regard to case.
 * The loader opens it with dlopen, calls its DllRegisterServer entry and unloads it again. The
 * Navigator step removes protocol values that name another program, then registers through an
 * automation object. The Internet Explorer step reports the loader's outcome and writes the
 * handler keys.
 */
#include "intercept/registration.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include "core/prompter.h"

namespace fm {

// The key under which the IE step writes ThreadingModel.
std::string componentServerKey() {
    return std::string("\\CLSID\\") + kComponentClassId + "\\InprocServer32";
}

void AutomationTable::add(const std::string& progId, Factory factory) {
    // Adding a progId again replaces its earlier factory.
    factories_[progId] = std::move(factory);
}

// A caller gets a non-null object or an AutomationError, whether the id is unknown, its factory is
// empty or the factory returns null.
std::unique_ptr<AutomationObject> AutomationTable::create(const std::string& progId) const {
    auto it = factories_.find(progId);
    if (it == factories_.end() || !it->second)
        throw AutomationError("Invalid class string: " + progId);
    auto object = it->second();
    if (!object)
        throw AutomationError("Unable to create " + progId);
    return object;
}

ComponentLoader::Result DlopenComponentLoader::registerServer(const std::string& path) {
    Result r;
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols ends as
    // LoadFailed here rather than failing during the call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        r.outcome = Outcome::LoadFailed;
        r.detail = why ? why : "";
        return r;
    }
    using Entry = long (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(library, "DllRegisterServer"));
    if (!entry) {
        r.outcome = Outcome::EntryMissing;
    } else {
        r.outcome = Outcome::Called;
        // The entry's return value is kept; the IE step treats anything but 0 as failure.
        r.result = entry();
    }
    ::dlclose(library);
    return r;
}

std::string findComponentFile(const std::string& directory) {
    std::string dir = directory;
    // Trailing slashes are stripped so that "/d/" and "/d" build the same path; a lone "/" is
    // kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::string exact = dir + "/" + kComponentFileName;
    struct stat st {};
    // S_ISREG rejects a directory that carries the component's name.
    if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return exact;
    // Names match without regard to case ("FMRAuto.DLL" is the same file).
    std::string found;
    // Returns the first match in readdir order, or "" when there is none or the directory cannot
    // be opened.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (::strcasecmp(e->d_name, kComponentFileName) == 0) {
                const std::string candidate = dir + "/" + e->d_name;
                if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    found = candidate;
                    break;
                }
            }
        }
        ::closedir(d);
    }
    return found;
}

void registerWithNavigator(RegistrationContext& c) {
    // The executable's own call of the entry point; its result is not examined.
    if (const std::string file = findComponentFile(c.executableDirectory); !file.empty())
        c.loader.registerServer(file);

    try {
        const RegistryRoot hkcu = RegistryRoot::CurrentUser;
        if (!c.store.keyExists(hkcu, kNavigatorProtocolsKey))
            return;  // Navigator is not installed
        // Example: ftp is ours and http names another program, so http is deleted and both
        // protocols are registered below. The step returns early only when both values are ours.
        bool ftpHandled = false;
        if (auto ftp = c.store.readValue(hkcu, kNavigatorProtocolsKey, "ftp")) {
            if (*ftp == kComponentProgId)
                ftpHandled = true;
            else
                c.store.deleteValue(hkcu, kNavigatorProtocolsKey, "ftp");
        }
        if (auto http = c.store.readValue(hkcu, kNavigatorProtocolsKey, "http")) {
            if (*http == kComponentProgId) {
                if (ftpHandled)
                    return;  // both are ours: nothing to do
            } else {
                c.store.deleteValue(hkcu, kNavigatorProtocolsKey, "http");
            }
        }
    } catch (const RegistryError& e) {
        // A foreign value we cannot remove would keep Navigator's links away from us.
        c.prompter.message(e.what());
        return;
    }

    try {
        // Throws AutomationError when the table has no factory for this id, which ends the step.
        auto navigator = c.automation.create("Netscape.Registry.1");
        if (navigator->invoke("HHRegisterProtocol", {"ftp", kComponentProgId}))
            c.prompter.message("FTP Handler installed.");
        if (navigator->invoke("HHRegisterProtocol", {"http", kComponentProgId}))
            c.prompter.message("HTTP Handler installed.");
    } catch (const AutomationError&) {
        // As designed: without Navigator's registry object the step ends quietly.
    }
}

void registerWithInternetExplorer(RegistrationContext& c) {
    // Looked up again here, because only this step reports a missing or failing component.
    const std::string file = findComponentFile(c.executableDirectory);
    if (file.empty()) {
        c.prompter.message("Missing FMRAuto.dll - this file must be in the Fetchmoor folder.");
    } else {
        const ComponentLoader::Result r = c.loader.registerServer(file);
        switch (r.outcome) {
            case ComponentLoader::Outcome::LoadFailed:
                c.prompter.message("Failed to load FMRAuto.DLL");
                break;
            case ComponentLoader::Outcome::EntryMissing:
                c.prompter.message("FMRAuto.DLL file corrupted");
                break;
            case ComponentLoader::Outcome::Called:
                if (r.result != 0)
                    c.prompter.message("Failed to register FMRAuto.DLL");
                break;
        }
    }

    // One RegistryError from any of the three writes skips the rest and gives a single message.
    try {
        const std::string classId = kComponentClassId;  // in braces already
        // createKeyAndWriteValue makes the LocalMachine keys when they are missing.
        c.store.createKeyAndWriteValue(RegistryRoot::LocalMachine, kIeHttpHandlerKey, "CLSID",
                                       classId);
        c.store.createKeyAndWriteValue(RegistryRoot::LocalMachine, kIeFtpHandlerKey, "CLSID",
                                       classId);
        // Opened without creating: the component's own registration makes this key.
        c.store.writeValue(RegistryRoot::ClassesRoot, componentServerKey(), "ThreadingModel",
                           "Apartment");
    } catch (const RegistryError&) {
        c.prompter.message("Failed to register Fetchmoor with Internet Explorer");
    }
}

void registerComponent(RegistrationContext& context) {
    // The IE step runs even when the Navigator step returned early or reported an error.
    registerWithNavigator(context);
    registerWithInternetExplorer(context);
}

}  // namespace fm
