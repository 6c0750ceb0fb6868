// fm::Shell on the Linux desktop.
//  - startProgram: QProcess::startDetached with the argument list; no shell.
//  - openDocument: QDesktopServices::openUrl; a local path becomes a file URL
//    of its absolute path, so the opener never sees an argument starting
//    with '-'; texts with a scheme (http:, ftp:, mailto:...) go as URLs.
//  - deletePath: QFile::moveToTrash (freedesktop Trash) or a permanent
//    removal (recursive for directories).
//  - movePath: rename; across file systems, copy (recursively, keeping
//    permissions) and then delete the source, only once the copy succeeded.
#pragma once

#include "platform/shell.h"

namespace fm {

class QtShell : public Shell {
  public:
    bool startProgram(const std::string& program, const std::vector<std::string>& args) override;
    bool openDocument(const std::string& pathOrUrl) override;
    bool deletePath(const std::string& path, bool toTrash) override;
    bool movePath(const std::string& from, const std::string& to) override;
};

}  // namespace fm
