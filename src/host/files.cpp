// Opening the library's own files without following a symbolic link.
#include "host/files.h"

#include <fcntl.h>

namespace ipmi_redis::files {

int open_for_writing(const char *path) noexcept {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
}

int open_for_reading(const char *path) noexcept {
    return open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace ipmi_redis::files
