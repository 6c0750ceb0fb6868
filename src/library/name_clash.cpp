#include "library/name_clash.h"

#include <map>
#include <string_view>

#include "library/catalogue.h"

namespace fm {

namespace {

std::string fold(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Who holds a file: a section's folder list or a folder's records.
struct Owner {
    std::string section, folder;  // folder empty: the section's list
};

// Every file the catalogue's entries use, by folded name without ".ini",
// leaving out the files of the entry being renamed.
std::map<std::string, Owner> ownedFiles(const Catalogue& catalogue, const std::string& skipSection,
                                        const std::string& skipFolder) {
    std::map<std::string, Owner> owned;
    for (const std::string& section : catalogue.sectionNames()) {
        const bool renamedSection = !skipSection.empty() && section == skipSection;
        if (renamedSection && skipFolder.empty())
            continue;
        owned.emplace(fold(section), Owner{section, {}});
        for (const std::string& folder : catalogue.folderNames(section)) {
            if (renamedSection && folder == skipFolder)
                continue;
            owned.emplace(fold(section + "-" + folder), Owner{section, folder});
        }
    }
    return owned;
}

std::string clashMessage(const std::string& stem, const std::map<std::string, Owner>& owned) {
    const std::string file = "\"" + stem + ".ini\"";
    if (isProgramFileStem(fold(stem)))
        return "That name is taken by Fetchmoor's own file " + file +
               ", please choose another name.";
    const auto it = owned.find(fold(stem));
    if (it == owned.end())
        return {};
    const Owner& o = it->second;
    const std::string holder =
        o.folder.empty() ? "the section \"" + o.section + "\""
                         : "the folder \"" + o.folder + "\" of section \"" + o.section + "\"";
    return "That name would share the file " + file + " with " + holder +
           ", please choose another name.";
}

}  // namespace

bool isProgramFileStem(const std::string& stem) {
    static constexpr std::string_view kOwn[] = {"dlmain", "headers", "registry", "downloads"};
    const std::string folded = fold(stem);
    for (std::string_view own : kOwn) {
        if (folded == own)
            return true;
    }
    return false;
}

std::string sectionFileClash(const Catalogue& catalogue, const std::string& newName,
                             const std::string& oldName) {
    const auto owned = ownedFiles(catalogue, oldName, {});
    if (std::string m = clashMessage(newName, owned); !m.empty())
        return m;
    if (oldName.empty())
        return {};
    for (const std::string& folder : catalogue.folderNames(oldName)) {
        if (std::string m = clashMessage(newName + "-" + folder, owned); !m.empty())
            return m;
    }
    return {};
}

std::string folderFileClash(const Catalogue& catalogue, const std::string& section,
                            const std::string& newName, const std::string& oldName,
                            const std::string& oldSection) {
    // A new folder has no files of its own to leave out.
    const auto owned =
        oldName.empty() ? ownedFiles(catalogue, {}, {})
                        : ownedFiles(catalogue, oldSection.empty() ? section : oldSection, oldName);
    return clashMessage(section + "-" + newName, owned);
}

}  // namespace fm
