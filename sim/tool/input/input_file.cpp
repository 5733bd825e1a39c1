// SPDX-License-Identifier: Apache-2.0
// Bounded reading of input files (see input_file.h).
#include "input/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace simtool {
namespace {

// Closes the descriptor on every path out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor number a second time, perhaps after it had been
    // reused.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string read_input_file(const std::string &path, std::size_t max_bytes, const char *what) {
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw InputError(path + ": cannot open: " + std::strerror(errno));
    struct stat st {};
    // Opening a directory read-only succeeds, so it is refused here. If fstat fails, the zeroed st
    // matches neither this test nor the size test, and the read loop decides.
    if (fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw InputError(path + ": is a directory, not " + what);
    }
    const std::string too_large = path + ": larger than " + what + " can be (more than " +
                                  std::to_string(max_bytes) + " bytes)";
    // Refuses an oversized regular file before reading any of it; st_size says nothing useful for
    // a pipe or device, which only the loop bounds.
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > max_bytes) {
        throw InputError(too_large);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw InputError(path + ": cannot read: " + std::strerror(errno));
        }
        if (n == 0) break;
        // Tested before appending, so bytes never exceeds max_bytes: with a limit of 100000, reads
        // of 65536 and then 40000 throw at 105536, while exactly 100000 passes.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) throw InputError(too_large);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace simtool
