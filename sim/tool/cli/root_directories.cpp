// SPDX-License-Identifier: Apache-2.0
// Creating the root's directories (see root_directories.h).
#include "cli/root_directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace simtool {
namespace {

void make_directory(const std::string &path) {
    // Creating first and looking afterwards also copes with another process making the directory
    // meanwhile. EEXIST is reported for plain files too, so stat decides; it follows links, and a
    // link to a directory passes.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
        throw std::runtime_error("--root: " + path + " exists and is not a directory");
    }
    throw std::runtime_error("--root: cannot create " + path + ": " + std::strerror(errno));
}

}  // namespace

void create_root_directories(const std::string &root) {
    // Parents come before children, /run before /run/redis, because mkdir makes one level. The
    // root itself must already exist.
    for (const char *below : {"/run", "/run/redis", "/tmp", "/conf", "/var"}) {
        make_directory(root + below);
    }
}

}  // namespace simtool
