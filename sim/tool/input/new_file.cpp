// SPDX-License-Identifier: Apache-2.0
// Writing all of a text (see new_file.h).
#include "input/new_file.h"

#include <unistd.h>

#include <cerrno>

namespace simtool {

// Creates a file that ends up complete or gone: write_new_file opens the path, write_all loops
// until the kernel has taken each byte, and a failure there or at close unlinks the path before
// InputError is thrown.
bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace simtool
