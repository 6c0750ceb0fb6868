// The registry: keys under the roots HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and
// HKEY_CLASSES_ROOT, each holding named text values ("@" names a key's default value), kept as data
// in one INI file of the profile ("registry.ini"). A key is an INI section named
// "<root>\<key path>"; its values are the section's entries. Key paths match
// without regard to case, as the registry's do; a leading backslash is
// optional.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/profile.h"

namespace fm {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// A refused open or write; the text names the key.
class RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class RegistryStore {
  public:
    // The store of the current profile: profileFile("registry.ini").
    RegistryStore();
    // The store of a profile: its "registry.ini".
    explicit RegistryStore(const Profile& profile);
    explicit RegistryStore(std::string path);

    const std::string& path() const { return path_; }

    // The section name of a key: "HKEY_CURRENT_USER\Software\...".
    static std::string sectionOf(RegistryRoot root, const std::string& key);

    bool keyExists(RegistryRoot root, const std::string& key) const;
    // Creates the key (and nothing else) when missing. Throws RegistryError
    // when the store cannot be written.
    void createKey(RegistryRoot root, const std::string& key);
    // The value's text; nothing when the key or the value is missing.
    std::optional<std::string> readValue(RegistryRoot root, const std::string& key,
                                         const std::string& name) const;
    // Writes a value of an existing key; throws RegistryError when the key is
    // missing or the store cannot be written.
    void writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const std::string& data);
    // Creates the key when missing and writes the value, in one write.
    void createKeyAndWriteValue(RegistryRoot root, const std::string& key, const std::string& name,
                                const std::string& data);
    // Deletes a value; nothing happens when it is missing. Throws RegistryError
    // when the store cannot be written.
    void deleteValue(RegistryRoot root, const std::string& key, const std::string& name);

  private:
    std::string path_;
};

}  // namespace fm
