// SPDX-License-Identifier: Apache-2.0
// Checked key building and path resolution.
#include "store/key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/paths.h"
#include "store/decimal.h"

using ipmi_redis::store::format_key;
using ipmi_redis::store::KeyBuffer;

TEST(FormatKey, NinetyNineCharactersFitAHundredDoNot) {
    KeyBuffer key;
    EXPECT_TRUE(format_key(key, sizeof key, "%s", std::string(99, 'k').c_str()));
    EXPECT_EQ(std::string(key).size(), 99u);
    // The terminating null takes a byte of the buffer too, so one character more than 99 must be
    // reported as false.
    EXPECT_FALSE(format_key(key, sizeof key, "%s", std::string(100, 'k').c_str()));
}

TEST(ParseDecimal, ReadsLikeTheSystemReadsNumbers) {
    // Leading blanks and one sign are accepted and reading stops at the first other character: "
    // -12x" gives -12, while "- 3" gives 0 because the blank after the sign comes before any
    // digit.
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"5000", 5000}, {"  -12x", -12}, {"+7", 7},    {"17abc", 17},
                 {"abc", 0},     {"", 0},         {"\t42", 42}, {"- 3", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ipmi_redis::store::parse_decimal(c.text), c.expected);
    }
}

TEST(Paths, SystemPathsUnlessRootIsSet) {
    unsetenv("IPMI_REDIS_ROOT");
    EXPECT_STREQ(ipmi_redis::paths::resolve("/run/redis/redis.sock").c_str(),
                 "/run/redis/redis.sock");
    // An empty root counts as unset.
    setenv("IPMI_REDIS_ROOT", "", 1);
    EXPECT_STREQ(ipmi_redis::paths::resolve("/tmp/x").c_str(), "/tmp/x");
    // The root's trailing slash and the path's leading one must join as a single slash.
    setenv("IPMI_REDIS_ROOT", "/srv/bmc/", 1);
    EXPECT_STREQ(ipmi_redis::paths::resolve("/tmp/x").c_str(), "/srv/bmc/tmp/x");
    // The environment belongs to the whole process, so a root left set would reach later tests.
    unsetenv("IPMI_REDIS_ROOT");
}
