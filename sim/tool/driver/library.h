// SPDX-License-Identifier: Apache-2.0
// libipmi_redis loaded the way firmware loads it: dlopen of the library's
// path, its exported functions and data resolved with dlsym. The library's
// host references resolve against the host symbols this executable carries
// (libipmi_redis_sim is linked in, so they are in the global scope).
//
// The library is never unloaded: its task thread and state live until the
// process ends, as in firmware.
#pragma once

#include <stdexcept>
#include <string>

#include "ipmi_redis.h"

namespace simtool {

struct Library {
    std::string path;
    void *(*RedisDBTask)(void *) = nullptr;
    int (*QOR_PDK_CheckInventoryInitializationStatus)() = nullptr;
    int (*QOR_PDK_CheckInventoryDataStatus)() = nullptr;
    int (*QOR_PDK_parsePlatformInfoToFile)() = nullptr;
    int (*QOR_PDK_CalcCurrentPlatformMD5Hash)(unsigned char *) = nullptr;
    void (*BGSAVE)() = nullptr;
    int (*getRDBChangeSinceLastBgsave)(redisContext *, int *, int *) = nullptr;
    int (*readChecksum)(char *) = nullptr;
    old_data_entry *threshold_old_data = nullptr;
    old_data_entry *discrete_old_data = nullptr;
    int *sensor_count = nullptr;
    char *env_chassis_name = nullptr;

    // Throws std::runtime_error naming the symbol when it is null.
    template <typename T>
    void need(T symbol, const char *name) const {
        if (symbol == nullptr) missing(name);
    }
    [[noreturn]] void missing(const char *name) const;
};

// The default path: libipmi_redis.so.1 beside this executable (the build
// tree) or, where there is none, the soname for the dynamic loader to find.
std::string default_library_path();

// Loads the library; throws std::runtime_error with the loader's message
// when it cannot be loaded. Symbols it lacks are left null.
Library load_library(const std::string &path);

}  // namespace simtool
