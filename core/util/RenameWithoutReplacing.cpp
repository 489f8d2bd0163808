/*
 * Moves a path with one system call where that is supported, otherwise with a check and a rename.
 */
#include "core/util/RenameWithoutReplacing.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace pelidor {

int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors can mean the flag or call is unsupported; others are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat status {};
    // lstat does not follow links, so a dangling link counts as taken.
    if (::lstat(to.constData(), &status) == 0)
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace pelidor
