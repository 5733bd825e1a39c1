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

// A count is digits and nothing else, no more of them than asked for; a
// text that is not one leaves the value as it was.
TEST(ParseCount, TakesDigitsOnlyUpToTheirLimit) {
    struct Case {
        const char *text;
        std::size_t max_digits;
        bool digits;
        bool counted;
        uint64_t expected;
    } cases[] = {{"0", 19, true, true, 0},
                 {"42", 19, true, true, 42},
                 {"007", 19, true, true, 7},
                 {"9999999999999999999", 19, true, true, 9999999999999999999u},
                 {"18446744073709551615", 20, true, true, 18446744073709551615u},
                 {"10000000000000000000", 19, true, false, 1},
                 {"", 19, false, false, 1},
                 {"12a", 19, false, false, 1},
                 {" 12", 19, false, false, 1},
                 {"+12", 19, false, false, 1},
                 {"-1", 19, false, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ipmi_redis::store::all_digits(c.text), c.digits);
        uint64_t value = 1;
        EXPECT_EQ(ipmi_redis::store::parse_count(c.text, c.max_digits, value), c.counted);
        EXPECT_EQ(value, c.expected);
    }
}
