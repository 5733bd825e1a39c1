// SPDX-License-Identifier: Apache-2.0
// An event's texts built by copying their pieces read as the formatter's
// would: numbers as %u and %llu, words as 0x%04X, readings as %.6g, and a
// text longer than its array cut as snprintf cuts it.
#include "publisher/events/fixed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

using ipmi_redis::publisher::events::FixedText;

namespace {

TEST(FixedText, NumbersAndWordsAsThePrintfConversions) {
    for (const uint64_t value : {uint64_t{0}, uint64_t{7}, uint64_t{255}, uint64_t{1700000000123},
                                 std::numeric_limits<uint64_t>::max()}) {
        char ours[24];
        char theirs[24];
        FixedText(ours).number(value);
        std::snprintf(theirs, sizeof theirs, "%llu", static_cast<unsigned long long>(value));
        EXPECT_STREQ(ours, theirs);
    }
    for (const unsigned word : {0x0000u, 0x0001u, 0x00A5u, 0x7FFFu, 0xFFFFu}) {
        char ours[8];
        char theirs[8];
        FixedText(ours).hex_word(static_cast<uint16_t>(word));
        std::snprintf(theirs, sizeof theirs, "0x%04X", word);
        EXPECT_STREQ(ours, theirs);
    }
}

TEST(FixedText, ReadingsAsPercentPointSixG) {
    const double values[] = {0.0, -0.0, 75.0, 40.5, -12.25, 1.0 / 3.0, 123456.0, 1234567.0, 0.0001,
                             0.00001234, 1e300, -1e-300, 999999.5, 99999.95, 2.5e-5,
                             static_cast<float>(3.3),
                             // Whole numbers, within the precision's digits and past them.
                             999999.0, -999999.0, 1000000.0, -42.0, 100000.0, 5e15,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::nan("")};
    for (const double value : values) {
        char ours[24];
        char theirs[24];
        FixedText(ours).general(value, 6);
        std::snprintf(theirs, sizeof theirs, "%.6g", value);
        EXPECT_STREQ(ours, theirs) << theirs;
    }
}

TEST(FixedText, ALongerTextIsCutAsSnprintfCutsIt) {
    char ours[8];
    FixedText(ours).text("/redfish/").number(1234567);
    EXPECT_STREQ(ours, "/redfis");
    FixedText(ours).text(nullptr).text("ab").general(3.25, 6).text("tail");
    EXPECT_STREQ(ours, "ab3.25t");
    char none[1];
    FixedText(none).text("x");
    EXPECT_STREQ(none, "");
}

}  // namespace
