// SPDX-License-Identifier: Apache-2.0
// Path resolution: every absolute path lives below $IPMI_REDIS_ROOT when it
// is set and not empty.
#include "host/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Paths, SystemPathsUnlessRootIsSet) {
    unsetenv("IPMI_REDIS_ROOT");
    EXPECT_STREQ(ipmi_redis::paths::resolve("/run/redis/redis.sock").c_str(),
                 "/run/redis/redis.sock");
    setenv("IPMI_REDIS_ROOT", "", 1);
    EXPECT_STREQ(ipmi_redis::paths::resolve("/tmp/x").c_str(), "/tmp/x");
    setenv("IPMI_REDIS_ROOT", "/srv/bmc/", 1);
    EXPECT_STREQ(ipmi_redis::paths::resolve("/tmp/x").c_str(), "/srv/bmc/tmp/x");
    unsetenv("IPMI_REDIS_ROOT");
}
