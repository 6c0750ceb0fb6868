#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "core/no_replace_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace fm {

namespace {

// For file systems that know no RENAME_NOREPLACE.
int fallbackRename(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link() refuses an existing target, so nothing can be replaced.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return 0;
            const int err = errno;
            ::unlink(to.c_str());
            return err;
        }
        const int err = errno;
        if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP)
            return err;
        // No hard links here either: the existence check is all that is left.
    }
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP)
        return fallbackRename(from, to);
    return err;
}

}  // namespace fm
