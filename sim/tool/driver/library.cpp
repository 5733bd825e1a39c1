// SPDX-License-Identifier: Apache-2.0
// Loading libipmi_redis with dlopen and resolving its ABI (see library.h).
#include "driver/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <stdexcept>

namespace simtool {
namespace {

// A missing symbol stays null; each command asks for what it uses
// (Library::need), so a library without, say, the inventory still runs.
template <typename T>
void resolve(void *handle, const Library &, const char *name, T &out) {
    out = reinterpret_cast<T>(dlsym(handle, name));
}

}  // namespace

void Library::missing(const char *name) const {
    throw std::runtime_error(path + " does not export " + name);
}

std::string default_library_path() {
    constexpr const char *kSoname = "libipmi_redis.so.1";
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return kSoname;
    std::string dir(self, static_cast<std::size_t>(n));
    dir.resize(dir.rfind('/') + 1);
    const std::string beside = dir + kSoname;
    // Installed, the tool is in bin/ and the library is the loader's to find
    // (the tool's run path names the library directory).
    return access(beside.c_str(), F_OK) == 0 ? beside : kSoname;
}

Library load_library(const std::string &path) {
    Library library;
    library.path = path;
    // RTLD_NOW: a host symbol the executable lacks is an error here, not a
    // crash at the first call.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    resolve(handle, library, "RedisDBTask", library.RedisDBTask);
    resolve(handle, library, "QOR_PDK_CheckInventoryInitializationStatus",
            library.QOR_PDK_CheckInventoryInitializationStatus);
    resolve(handle, library, "QOR_PDK_CheckInventoryDataStatus",
            library.QOR_PDK_CheckInventoryDataStatus);
    resolve(handle, library, "QOR_PDK_parsePlatformInfoToFile",
            library.QOR_PDK_parsePlatformInfoToFile);
    resolve(handle, library, "QOR_PDK_CalcCurrentPlatformMD5Hash",
            library.QOR_PDK_CalcCurrentPlatformMD5Hash);
    resolve(handle, library, "BGSAVE", library.BGSAVE);
    resolve(handle, library, "getRDBChangeSinceLastBgsave", library.getRDBChangeSinceLastBgsave);
    resolve(handle, library, "readChecksum", library.readChecksum);
    resolve(handle, library, "threshold_old_data", library.threshold_old_data);
    resolve(handle, library, "discrete_old_data", library.discrete_old_data);
    resolve(handle, library, "sensor_count", library.sensor_count);
    resolve(handle, library, "env_chassis_name", library.env_chassis_name);
    return library;
}

}  // namespace simtool
