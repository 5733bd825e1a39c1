// SPDX-License-Identifier: Apache-2.0
// The report's files as streams: owning handles, opened without following
// a symbolic link (host/files.h).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/files.h"

namespace ipmi_redis::inventory {

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file at path, created or truncated, as a stream for writing; null
// when it cannot be opened, a symbolic link included.
inline File create_file(const char *path) {
    const int fd = files::open_for_writing(path);
    if (fd < 0) return File();
    File file(fdopen(fd, "w"));
    if (!file) close(fd);
    return file;
}

// The file at path as a stream for reading; null when it cannot be opened,
// a symbolic link included.
inline File open_file(const char *path) {
    const int fd = files::open_for_reading(path);
    if (fd < 0) return File();
    File file(fdopen(fd, "r"));
    if (!file) close(fd);
    return file;
}

}  // namespace ipmi_redis::inventory
