// Hand-overs to the desktop: starting programs, opening documents and
// addresses, deleting and moving files. Nothing here passes through a shell
// interpreter: programs get an argument list.
#pragma once

#include <string>
#include <vector>

namespace fm {

class Shell {
public:
    virtual ~Shell() = default;
    // Starts a program detached with an argument list. False when it could not be started.
    virtual bool startProgram(const std::string& program, const std::vector<std::string>& args) = 0;
    // Opens a document (absolute path) or an address with the desktop's associated program.
    virtual bool openDocument(const std::string& pathOrUrl) = 0;
    // Removes one file or directory: to the freedesktop Trash when toTrash, else permanently.
    virtual bool deletePath(const std::string& path, bool toTrash) = 0;
    // Moves a file or a directory silently, across file systems too.
    virtual bool movePath(const std::string& from, const std::string& to) = 0;
};

}  // namespace fm
