// SPDX-License-Identifier: Apache-2.0
// Opening the library's own files.
//
// The report, the digest file and the telemetry trigger live in /tmp, which
// anyone may write to, and the host runs as root: a symbolic link planted at
// one of these paths would make the library truncate, overwrite or read
// whatever file the link names. Every such file is therefore opened with
// O_NOFOLLOW, so a link at the last component is refused (ELOOP) like any
// other file that cannot be opened, and with O_CLOEXEC, so no program the
// host starts inherits it. A FIFO planted there would make a plain open wait
// for a peer for ever (for the telemetry trigger: the publisher task, with
// sensor_mutex held), so the open does not wait and a FIFO or a socket is
// refused (ENXIO) as a file that cannot be opened.
#pragma once

#include <sys/types.h>

namespace ipmi_redis::files {

// The mode of a file the library creates (before the process's umask).
inline constexpr mode_t kCreateMode = 0644;

// Opens path for writing, creating it or truncating it to empty. Returns the
// descriptor, or -1 with errno set (ELOOP for a symbolic link, ENXIO for a
// FIFO or a socket).
int open_for_writing(const char *path) noexcept;

// Opens path for reading. Returns the descriptor, or -1 with errno set (as
// for open_for_writing).
int open_for_reading(const char *path) noexcept;

}  // namespace ipmi_redis::files
