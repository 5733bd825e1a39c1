// SPDX-License-Identifier: Apache-2.0
// Reading numbers from stored values the way the system reads them.
#include "store/decimal.h"

#include <gtest/gtest.h>

TEST(ParseDecimal, ReadsLikeTheSystemReadsNumbers) {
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
