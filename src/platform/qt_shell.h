// fm::Shell on the Linux desktop.
//  - startProgram: QProcess::startDetached with the argument list; no shell.
//  - openDocument: xdg-open; a local path becomes a file URL of its absolute
//    path, so the opener never sees an argument starting with '-'; texts
//    with a scheme (http:, ftp:, mailto:...) go as URLs. The opener's exit
//    status says whether the desktop has a program for the document, so it
//    is awaited for a few seconds (painting goes on, input waits); an opener
//    still running then is running the program itself, which is success.
//    Without xdg-open, QDesktopServices::openUrl is asked instead.
//  - deletePath: QFile::moveToTrash (freedesktop Trash) or a permanent
//    removal (recursive for directories).
//  - movePath: rename; across file systems, copy (recursively, keeping
//    permissions) and then delete the source, only once the copy succeeded.
#pragma once

#include "core/shell.h"

namespace fm {

class QtShell : public Shell {
  public:
    // How long openDocument waits for the opener's verdict.
    explicit QtShell(int openerWaitMs = 3000) : openerWaitMs_(openerWaitMs) {}

    bool startProgram(const std::string& program, const std::vector<std::string>& args) override;
    bool openDocument(const std::string& pathOrUrl) override;
    bool deletePath(const std::string& path, bool toTrash) override;
    bool movePath(const std::string& from, const std::string& to) override;

  private:
    int openerWaitMs_;
};

}  // namespace fm
