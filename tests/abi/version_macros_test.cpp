// SPDX-License-Identifier: Apache-2.0
// The header's version macros name the release that was built: they must
// equal the project version the build system gives the library (its file
// name and soname), so a release that bumps one and not the other fails here.
#include <gtest/gtest.h>

#include <string>

#include "ipmi_redis.h"

namespace {

// Plain integer constants, usable in #if by a host that checks the interface.
#if IPMI_REDIS_VERSION_MAJOR < 1 || IPMI_REDIS_VERSION_MINOR < 0 || IPMI_REDIS_VERSION_PATCH < 0
#error "the version macros are not integer constants"
#endif

std::string header_version() {
    return std::to_string(IPMI_REDIS_VERSION_MAJOR) + "." +
           std::to_string(IPMI_REDIS_VERSION_MINOR) + "." +
           std::to_string(IPMI_REDIS_VERSION_PATCH);
}

}  // namespace

TEST(VersionMacros, EqualTheProjectVersion) {
    EXPECT_EQ(header_version(), IPMI_REDIS_PROJECT_VERSION);
}

TEST(VersionMacros, NameTheBuiltLibraryFile) {
    const std::string path = IPMI_REDIS_LIBRARY_PATH;
    const std::string file = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(file, "libipmi_redis.so." + header_version());
}
