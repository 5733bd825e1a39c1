// SPDX-License-Identifier: Apache-2.0
// The telemetry start trigger: "3\n" (fans) or "4\n" (CUPS) written to
// /tmp/telemetry-start, once per stage in the life of the process.
//
// The firmware's telemetry service starts on this file. The library writes
// it itself, not through the host's shell: /tmp is writable by anyone and
// the host runs as root, so a link planted at the path, or a file another
// user created there, is refused rather than written through
// (host/files.h), and a small BMC starts no shell process for two bytes.
// A trigger that cannot be written is logged and counts as run all the
// same, so it is never retried pass after pass.
#include "publisher/stages/telemetry_start.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/error_text.h"
#include "host/files.h"
#include "host/log.h"
#include "host/paths.h"
#include "host/signal_guard.h"
#include "ipmi_redis.h"

namespace ipmi_redis::publisher {

namespace {

// Writes all of text to the file at path; false with errno set otherwise
// (and *refused naming why a file that is not ours was refused).
bool write_file(const char *path, const char *text, std::size_t size, const char **refused) {
    const host::FileSizeGuard guard;  // a write past the file size limit fails, not the host
    const int fd = files::open_for_writing(path, refused);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            close(fd);
            errno = error;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

}  // namespace

void start_telemetry(int stage) {
    const paths::Path path = paths::resolve(paths::kTelemetryStart);
    const char text[] = {static_cast<char>('0' + stage), '\n'};
    const char *refused = nullptr;
    if (path.ok) {
        if (write_file(path.c_str(), text, sizeof text, &refused)) return;
    } else {
        errno = ENAMETOOLONG;
    }
    const int error = errno;
    char reason[128] = "unknown error";
    IPMI_REDIS_LOG_ERROR(
        log::msg::kTelemetryNotWritten, "Telemetry trigger %s not written: %s\n",
        path.ok ? path.c_str() : paths::kTelemetryStart.data(),
        refused != nullptr ? refused : host::error_text(error, reason, sizeof reason));
}

}  // namespace ipmi_redis::publisher
