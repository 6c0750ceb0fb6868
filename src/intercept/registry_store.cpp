#include "intercept/registry_store.h"

#include "core/ini_file.h"
#include "core/profile.h"

namespace fm {

namespace {

// A placeholder entry that lets an empty key exist as an empty section.
constexpr const char* kPlaceholder = "__fetchmoor_new_key__";

const char* rootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegistryRoot::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case RegistryRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
    }
    return "";
}

}  // namespace

RegistryStore::RegistryStore() : RegistryStore(profileFile("registry.ini")) {}

RegistryStore::RegistryStore(const Profile& profile)
    : RegistryStore(profile.file("registry.ini")) {}

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

std::string RegistryStore::sectionOf(RegistryRoot root, const std::string& key) {
    std::string k = key;
    while (!k.empty() && k.front() == '\\')
        k.erase(0, 1);
    while (!k.empty() && k.back() == '\\')
        k.pop_back();
    return std::string(rootName(root)) + (k.empty() ? "" : "\\" + k);
}

bool RegistryStore::keyExists(RegistryRoot root, const std::string& key) const {
    return IniFile(path_).hasSection(sectionOf(root, key));
}

void RegistryStore::createKey(RegistryRoot root, const std::string& key) {
    const std::string section = sectionOf(root, key);
    try {
        IniFile(path_).update([&](IniDocument& doc) {
            if (doc.hasSection(section))
                return;
            doc.set(section, kPlaceholder, "");
            doc.removeKey(section, kPlaceholder);
        });
    } catch (const IniWriteError& e) {
        throw RegistryError(std::string(e.what()) + " (key " + section + ")");
    }
}

std::optional<std::string> RegistryStore::readValue(RegistryRoot root, const std::string& key,
                                                    const std::string& name) const {
    const IniFile file(path_);
    const std::string section = sectionOf(root, key);
    if (!file.hasKey(section, name))
        return std::nullopt;
    return file.readString(section, name, "");
}

void RegistryStore::writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                               const std::string& data) {
    const std::string section = sectionOf(root, key);
    bool missing = false;
    try {
        IniFile(path_).update([&](IniDocument& doc) {
            if (!doc.hasSection(section)) {
                missing = true;
                return;
            }
            doc.set(section, name, data);
        });
    } catch (const IniWriteError& e) {
        throw RegistryError(std::string(e.what()) + " (key " + section + ")");
    }
    if (missing)
        throw RegistryError("The key " + section + " does not exist");
}

void RegistryStore::createKeyAndWriteValue(RegistryRoot root, const std::string& key,
                                           const std::string& name, const std::string& data) {
    const std::string section = sectionOf(root, key);
    try {
        IniFile(path_).update([&](IniDocument& doc) { doc.set(section, name, data); });
    } catch (const IniWriteError& e) {
        throw RegistryError(std::string(e.what()) + " (key " + section + ")");
    }
}

void RegistryStore::deleteValue(RegistryRoot root, const std::string& key,
                                const std::string& name) {
    const std::string section = sectionOf(root, key);
    try {
        IniFile(path_).update([&](IniDocument& doc) { doc.removeKey(section, name); });
    } catch (const IniWriteError& e) {
        throw RegistryError(std::string(e.what()) + " (key " + section + ")");
    }
}

}  // namespace fm
