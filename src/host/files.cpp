// SPDX-License-Identifier: Apache-2.0
// Opening the library's own files without following a symbolic link, and
// without waiting on a FIFO planted in their place.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ipmi_redis::files {

namespace {

// The descriptor of an open that was made with O_NONBLOCK, so that a FIFO
// at the path could not hold the caller; refused when it is a FIFO or a
// socket (nothing the library writes or reads is one), otherwise returned
// with O_NONBLOCK cleared so that its reads and writes are the usual ones.
int settled(int fd) noexcept {
    if (fd < 0) return fd;
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        error = ENXIO;
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error == 0) return fd;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int open_for_writing(const char *path) noexcept {
    return settled(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        kCreateMode));
}

int open_for_reading(const char *path) noexcept {
    return settled(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

}  // namespace ipmi_redis::files
