// The desktop's own entries of the file pane's menu ("&Show standard context
// menu for files" in Options): "Open With" the applications the desktop
// associates with a file's MIME type, and "Show in Folder" through the
// desktop's file manager.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "library/mime_apps.h"

namespace fm::desktop {

// The applications for `path`, in the desktop's order of preference: its
// MIME type (by name and content) and the types it inherits from.
std::vector<mimeapps::DesktopEntry> openWithFor(const QString& path);

// Starts `app` once for each file, detached. False when a start failed.
bool openWith(const mimeapps::DesktopEntry& app, const QStringList& paths);

// Asks the file manager (org.freedesktop.FileManager1 on the session bus)
// to show the files selected in their folder. False when no file manager
// answered; the caller then opens the folder itself.
bool showInFileManager(const QStringList& paths);

}  // namespace fm::desktop
