#include "library/names.h"

namespace fm {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool hasControlCharacter(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

bool isBlankOnly(std::string_view name) {
    for (char c : name) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

}  // namespace

bool hasForbiddenCharacter(std::string_view name) {
    return name.find_first_of(kForbiddenNameCharacters) != std::string_view::npos;
}

bool isSafePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string nameProblem(std::string_view name, NameKind kind) {
    if (kind == NameKind::File) {
        // Control characters would break the record's INI section line.
        if (!isSafePathComponent(name) || hasControlCharacter(name))
            return "\"" + std::string(name) + "\" cannot be used as a file name.";
        return {};
    }
    const bool section = kind == NameKind::Section;
    if (hasForbiddenCharacter(name)) {
        return std::string(section ? "Section" : "Folder") +
               " names cannot contain any of the following characters: \\/:*?\"<>|";
    }
    if (isBlankOnly(name)) {
        return std::string("Please specify a name for the new ") +
               (section ? "section." : "folder.");
    }
    if (name == "." || name == ".." || hasControlCharacter(name)) {
        return "\"" + std::string(name) + "\" cannot be used as a " +
               (section ? "section" : "folder") + " name.";
    }
    return {};
}

void checkName(std::string_view name, NameKind kind) {
    std::string problem = nameProblem(name, kind);
    if (!problem.empty())
        throw LibraryError(problem);
}

}  // namespace fm
