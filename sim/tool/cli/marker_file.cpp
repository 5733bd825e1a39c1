// SPDX-License-Identifier: Apache-2.0
// Looking at the save marker (see marker_file.h).
#include "cli/marker_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace simtool {

// stat follows symbolic links, so a link to a regular file counts as regular.
MarkerState marker_state(const std::string &path) {
    MarkerState m;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Kept before the string is built, as an allocation may change errno.
        const int error = errno;
        m.problem = path + " cannot be created: " + std::strerror(error);
    } else if (!S_ISREG(st.st_mode)) {
        m.problem = path + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file");
    } else {
        m.regular = true;
        m.mtime = st.st_mtim;
    }
    return m;
}

// Any difference counts, not just a later time, so a clock set back between the two looks does not
// hide a touch.
bool was_touched(const MarkerState &before, const MarkerState &after) {
    if (!after.regular) return false;
    return !before.regular || after.mtime.tv_sec != before.mtime.tv_sec ||
           after.mtime.tv_nsec != before.mtime.tv_nsec;
}

}  // namespace simtool
