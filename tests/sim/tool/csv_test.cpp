// SPDX-License-Identifier: Apache-2.0
// The recording's CSV: fields with commas and quotes survive a round trip,
// and a damaged line is refused rather than read as other fields.
#include "views/csv.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Csv, FieldsSurviveTheRoundTrip) {
    const std::vector<std::vector<std::string>> records = {
        {"1", "2026-12-22T18:42:37.123Z", "34", "FAN3", "1200", "RPM", "Critical", "Enabled"},
        {"", "", ""},
        {"a,b", "say \"hi\"", "\"", ",", "x\\xE9"},
    };
    for (const auto &fields : records) {
        const std::string line = simtool::csv_line(fields);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(simtool::parse_csv_line(line.substr(0, line.size() - 1)), fields);
        EXPECT_EQ(simtool::parse_csv_line(line.substr(0, line.size() - 1) + "\r"), fields);
    }
    EXPECT_EQ(simtool::csv_line({"a,b", "c\"d"}), "\"a,b\",\"c\"\"d\"\n");
}

TEST(Csv, RefusesAQuoteLeftOpenOrTextAfterIt) {
    for (const char *line : {"1,\"open", "\"closed\"x,2", "\"\"\""}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(simtool::parse_csv_line(line), std::invalid_argument);
    }
}
