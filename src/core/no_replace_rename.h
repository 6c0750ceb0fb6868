// Moving a file or directory to a new name without ever replacing what is
// already there. std::rename and std::filesystem::rename replace an existing
// target silently, which turns a name clash into lost data.
#pragma once

#include <string>

namespace fm {

// Renames `from` to `to` only when nothing exists at `to`. Returns 0 on
// success, else the errno value: EEXIST when something is in the way, EXDEV
// across file systems, and so on. Atomic where the file system supports it
// (RENAME_NOREPLACE); elsewhere a file is linked under the new name and then
// unlinked, and a directory is renamed after an existence check.
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace fm
