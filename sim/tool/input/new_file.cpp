// SPDX-License-Identifier: Apache-2.0
// Writing a new file (see new_file.h).
#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_file.h"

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

void write_new_file(const std::string &path, const std::string &text) {
    // O_EXCL makes the existence test and the creation one step, so the unlinks below only follow
    // a file made here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        throw InputError(path + ": cannot create: " + std::strerror(error) +
                         (error == EEXIST ? " (remove it or name another --output)" : ""));
    }
    if (!write_all(fd, text)) {
        // Saved first, since close and unlink may change errno.
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        throw InputError(path + ": cannot write: " + std::strerror(error));
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(path.c_str());
        throw InputError(path + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace simtool
