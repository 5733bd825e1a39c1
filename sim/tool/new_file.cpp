// Writing a new file (see new_file.h).
#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_file.h"

namespace simtool {

// Creates the file with O_EXCL, so the test for an existing one and the creation are a single
// step, then writes until the whole text is out.
void write_new_file(const std::string &path, const std::string &text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        throw InputError(path + ": cannot create: " + std::strerror(error) +
                         (error == EEXIST ? " (remove it or name another --output)" : ""));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so ENOSPC is reported in its place.
            const int error = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(path.c_str());
            throw InputError(path + ": cannot write: " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // close can still report an earlier write that failed, so this also removes the file.
    if (close(fd) != 0) {
        const int error = errno;
        unlink(path.c_str());
        throw InputError(path + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace simtool
