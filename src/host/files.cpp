// SPDX-License-Identifier: Apache-2.0
// Opening the library's own files without following any link, without
// truncating what is not ours and without waiting on a FIFO (host/files.h).
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ipmi_redis::files {

namespace {

// Every open is made with O_NONBLOCK, so that a FIFO at the path cannot
// hold the caller; the flag is cleared once the file is known to be a
// regular one, so that its reads and writes are the usual ones.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// 0 when the open file may be used, else the error that refuses it.
int check(int fd, bool ours, ReadBack read_back) noexcept {
    struct stat info {};
    if (fstat(fd, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return ENXIO;
    if (!ours) return 0;
    if (info.st_uid != geteuid()) return EPERM;
    if (info.st_nlink != 1) return EMLINK;
    // Another user who may write the file may also rewrite it between our
    // write and its reading back; a file we create never has these bits.
    if (read_back == ReadBack::kYes && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EACCES;
    return 0;
}

// The descriptor, checked, truncated when ours, with O_NONBLOCK cleared;
// otherwise closed, and -1 with errno telling why.
int settled(int fd, bool ours, ReadBack read_back) noexcept {
    if (fd < 0) return fd;
    int error = check(fd, ours, read_back);
    if (error == 0 && ours && ftruncate(fd, 0) != 0) error = errno;
    if (error == 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error == 0) return fd;
    close(fd);
    errno = error;
    return -1;
}

// The words for the refusals of check(), given only for a file that opened;
// ftruncate and fcntl give no EPERM, EMLINK or EACCES on a regular file of
// ours.
const char *refusal(int error) noexcept {
    switch (error) {
        case EPERM:
            return "owned by another user";
        case EMLINK:
            return "has other hard links";
        case EACCES:
            return "writable by other users";
        default:
            return nullptr;
    }
}

}  // namespace

int open_for_writing(const char *path, const char **refused, ReadBack read_back) noexcept {
    if (refused != nullptr) *refused = nullptr;
    // A file that appears between the two opens (EEXIST) is looked at again
    // as one that exists; a dangling symbolic link also gives EEXIST to the
    // exclusive open, and ELOOP to the first one on the next turn.
    for (int turn = 0; turn < 3; ++turn) {
        int fd = open(path, O_RDWR | kOpenFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kCreateMode);
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) return fd;
        fd = settled(fd, true, read_back);
        if (fd < 0 && refused != nullptr) *refused = refusal(errno);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int open_for_reading(const char *path) noexcept {
    return settled(open(path, O_RDONLY | kOpenFlags), false, ReadBack::kNo);
}

}  // namespace ipmi_redis::files
