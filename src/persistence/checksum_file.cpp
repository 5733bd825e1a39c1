// SPDX-License-Identifier: Apache-2.0
// readChecksum: the first word of the store's checksum file.
//
// The file is written outside the library after each save; the background
// save compares its first word before and after. Each word is read at most
// 99 characters wide. The rest of a longer first word is consumed as (part
// of) the second word, which is dropped, so it never passes for a checksum;
// only the first 99 characters take part in the comparison.
//
// The file is read as a small regular file and nothing else: it is opened
// without following a symbolic link and without waiting (host/files.h), so
// a FIFO at the path cannot hold BGSAVE, whose wait is bounded, and a file
// larger than any checksum file (kMaxBytes) is refused rather than read.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/boundary.h"
#include "host/files.h"
#include "host/paths.h"
#include "ipmi_redis.h"

namespace {

// A checksum word, a blank, a file name: far below this.
constexpr std::size_t kMaxBytes = 4096;

// The file's text, NUL-terminated in text; false when it cannot be opened,
// is not a regular file, cannot be read or holds more than kMaxBytes.
bool read_small_file(const char *path, char (&text)[kMaxBytes + 2]) {
    const int fd = ipmi_redis::files::open_for_reading(path);
    if (fd < 0) return false;
    std::size_t size = 0;
    bool ok = true;
    // One byte more than allowed is asked for, to tell a file that is too
    // large from one that just fits.
    while (size <= kMaxBytes) {
        const ssize_t got = read(fd, text + size, kMaxBytes + 1 - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    close(fd);
    text[size] = '\0';
    return ok && size <= kMaxBytes;
}

}  // namespace

extern "C" int readChecksum(char *buffer) {
    using namespace ipmi_redis;
    return guarded(0, [buffer] {
        if (buffer == nullptr) return 0;
        const paths::Path path = paths::resolve(paths::kChecksum);
        char text[kMaxBytes + 2];
        if (!path.ok || !read_small_file(path.c_str(), text)) return 0;
        char second_word[100];
        const int words = std::sscanf(text, "%99s %99s", buffer, second_word);
        return words >= 1 ? 1 : 0;
    });
}
