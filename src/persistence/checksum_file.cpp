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
#include <cstddef>
#include <cstring>

#include "host/boundary.h"
#include "host/files.h"
#include "host/paths.h"
#include "ipmi_redis.h"
#include "store/decimal.h"

namespace {

// A checksum word, a blank, a file name: far below this.
constexpr std::size_t kMaxBytes = 4096;
// The caller's buffer holds 100 bytes: at most 99 of a word and its NUL.
constexpr std::size_t kWordMax = 99;

// The file's bytes in text, size of them; false when it cannot be opened,
// is not a regular file, cannot be read or holds more than kMaxBytes.
bool read_small_file(const char *path, char (&text)[kMaxBytes + 1], std::size_t &size) {
    const int fd = ipmi_redis::files::open_for_reading(path);
    if (fd < 0) return false;
    size = 0;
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
    return ok && size <= kMaxBytes;
}

}  // namespace

extern "C" int readChecksum(char *buffer) {
    using namespace ipmi_redis;
    return guarded(0, [buffer] {
        if (buffer == nullptr) return 0;
        const paths::Path path = paths::resolve(paths::kChecksum);
        char text[kMaxBytes + 1];
        std::size_t size = 0;
        if (!path.ok || !read_small_file(path.c_str(), text, size)) return 0;
        // The first word as "%99s" reads it: white space skipped, then at
        // most 99 bytes up to the next white space (a NUL byte is part of a
        // word); the rest of the text, a second word included, is dropped.
        std::size_t start = 0;
        while (start < size && store::is_c_space(text[start])) ++start;
        std::size_t length = 0;
        while (start + length < size && length < kWordMax &&
               !store::is_c_space(text[start + length])) {
            ++length;
        }
        if (length == 0) return 0;
        std::memcpy(buffer, text + start, length);
        buffer[length] = '\0';
        return 1;
    });
}
