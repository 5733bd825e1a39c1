// SPDX-License-Identifier: Apache-2.0
// Opening the library's own files.
//
// The report, the digest file and the telemetry trigger live in /tmp, which
// anyone may write to, and the host runs as root. Whatever another user
// planted at one of these paths must never be written through:
// - a symbolic link would name any file of the machine: every open is made
//   with O_NOFOLLOW, so a link at the last component is refused (ELOOP);
// - a hard link names another file as well, and O_NOFOLLOW does not see it;
//   nor does a file another user created and can rewrite at will. A file
//   that exists is therefore opened without truncating it, then checked on
//   its descriptor: it must be a regular file with exactly one link, owned
//   by the process's effective user, and, for a file that is read back
//   after it was written (the report), writable by nobody else, who could
//   rewrite it between the writing and the reading back. Only then is it truncated. A file that
//   is absent is created exclusively (O_EXCL), so nobody can slip one in
//   between the check and the open;
// - a FIFO would make a plain open wait for a peer for ever (for the
//   telemetry trigger: the publisher task, with sensor_mutex held), so no
//   open waits and a FIFO, a socket or a device is refused (ENXIO).
// Every descriptor is opened with O_CLOEXEC, so no program the host starts
// inherits it. A refused file counts as a file that cannot be opened.
#pragma once

#include <sys/types.h>

namespace ipmi_redis::files {

// The mode of a file the library creates (before the process's umask).
inline constexpr mode_t kCreateMode = 0644;

// Whether the file is read back after it was written.
enum class ReadBack { kNo, kYes };

// Opens path for reading and writing as the library's own file, created
// exclusively when absent, truncated to empty once checked. Returns the
// descriptor, or -1 with errno set: ELOOP for a symbolic link, ENXIO for
// anything but a regular file, EPERM for a file owned by another user,
// EMLINK for a file with more (or fewer) than one link, EACCES for a file
// read back that its group or other users may write, or the error of the
// open itself.
// When the file opened but was refused for its owner, its links or its
// mode, *refused (when given) names the reason in words, for the
// message that goes with the failure; otherwise it is set to null.
int open_for_writing(const char *path, const char **refused = nullptr,
                     ReadBack read_back = ReadBack::kNo) noexcept;

// Opens path for reading, without following a symbolic link and without
// waiting. Returns the descriptor, or -1 with errno set (ELOOP for a
// symbolic link, ENXIO for anything but a regular file).
int open_for_reading(const char *path) noexcept;

}  // namespace ipmi_redis::files
