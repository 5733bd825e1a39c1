// SPDX-License-Identifier: Apache-2.0
// The report's files as streams: owning handles on the library's own files
// (host/files.h), opened without following any link and refused when they
// are not ours.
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

// The file at path, created or emptied, as a stream for writing and for
// reading back what was written; null when it cannot be opened or is
// refused. When it was refused for its owner or its links, *refused names
// the reason, for print_refusal after the caller's own message.
inline File create_file(const char *path, const char **refused = nullptr,
                        files::ReadBack read_back = files::ReadBack::kNo) {
    const int fd = files::open_for_writing(path, refused, read_back);
    if (fd < 0) return File();
    File file(fdopen(fd, "w+"));
    if (!file) close(fd);
    return file;
}

// The line that follows a failed open's message when the file was there
// but is not the library's own.
inline void print_refusal(const char *path, const char *refused) {
    if (refused != nullptr) {
        std::printf("[Platform Integrity] %s refused: %s\n", path, refused);
    }
}

}  // namespace ipmi_redis::inventory
