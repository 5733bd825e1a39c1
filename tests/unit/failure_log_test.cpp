// SPDX-License-Identifier: Apache-2.0
// The error line about failed publications: at once for the first failing
// pass, then at most once a minute with the passes folded into it, and
// never lost when the failures stop before their minute is up. The clock
// is the test's, so a day-long outage takes no time.
#include "publisher/failure_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using ipmi_redis::publisher::FailureLog;
using ipmi_redis::store::PublicationTally;

namespace {

struct Line {
    int64_t at_ms;
    uint64_t failed;
    uint32_t passes;
    std::string first_error;
    bool operator==(const Line &other) const {
        return at_ms == other.at_ms && failed == other.failed && passes == other.passes &&
               first_error == other.first_error;
    }
};

void PrintTo(const Line &line, std::ostream *out) {
    *out << "{" << line.at_ms << " ms: " << line.failed << " in " << line.passes << ", "
         << line.first_error << "}";
}

// A pass every step_ms from 0 on; failed(pass) failures in pass n, whose
// error text is "error <n>".
std::vector<Line> run(int passes, int64_t step_ms, const std::function<uint32_t(int)> &failed) {
    FailureLog log;
    std::vector<Line> lines;
    for (int pass = 0; pass < passes; ++pass) {
        PublicationTally tally{};
        tally.failed = failed(pass);
        tally.made = tally.failed + 2;
        if (tally.failed > 0)
            std::snprintf(tally.first_error, sizeof tally.first_error, "error %d", pass);
        FailureLog::Report report{};
        const int64_t now = pass * step_ms;
        if (log.pass_ended(now, tally, report)) {
            lines.push_back({now, report.failed, report.passes, report.first_error});
        }
    }
    return lines;
}

}  // namespace

TEST(FailureLog, OutageOfADayLogsOnceAMinuteWithEveryFailureCounted) {
    // A pass a second for 24 hours, three failures in each.
    constexpr int kPasses = 24 * 60 * 60;
    const std::vector<Line> lines = run(kPasses, 1000, [](int) { return 3u; });
    ASSERT_EQ(lines.size(), 24u * 60u);
    EXPECT_EQ(lines[0], (Line{0, 3, 1, "error 0"}));
    uint64_t reported = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        reported += lines[i].failed;
        if (i == 0) continue;
        SCOPED_TRACE(i);
        // Passes 1..60 are folded into the line at 60 s, and so on.
        const int first_folded = static_cast<int>(60 * (i - 1) + 1);
        EXPECT_EQ(lines[i], (Line{static_cast<int64_t>(i) * 60000, 180, 60,
                                  "error " + std::to_string(first_folded)}));
    }
    // The passes after the last line wait for their minute.
    EXPECT_EQ(reported + 3u * 59u, 3u * kPasses);
}

TEST(FailureLog, LinesFollowTheFailuresAndTheMinute) {
    struct Case {
        const char *what;
        int passes;
        int64_t step_ms;
        std::function<uint32_t(int)> failed;
        std::vector<Line> expected;
    };
    const Case cases[] = {
        {"no failures, no line", 500, 1000, [](int) { return 0u; }, {}},
        {"a single failing pass logs at once",
         500,
         1000,
         [](int p) { return p == 7 ? 4u : 0u; },
         {{7000, 4, 1, "error 7"}}},
        {"failures that stop are reported when their minute is up",
         500,
         1000,
         [](int p) { return p < 6 ? 1u : 0u; },
         {{0, 1, 1, "error 0"}, {60000, 5, 5, "error 1"}}},
        {"passes further apart than a minute each log",
         4,
         90000,
         [](int) { return 2u; },
         {{0, 2, 1, "error 0"},
          {90000, 2, 1, "error 1"},
          {180000, 2, 1, "error 2"},
          {270000, 2, 1, "error 3"}}},
        {"the line comes at the first pass a minute or more after the last",
         30,
         7000,
         [](int) { return 1u; },
         {{0, 1, 1, "error 0"},
          {63000, 9, 9, "error 1"},
          {126000, 9, 9, "error 10"},
          {189000, 9, 9, "error 19"}}},
        {"passes without failures in between are not counted",
         150,
         1000,
         [](int p) { return p % 10 == 0 ? 1u : 0u; },
         {{0, 1, 1, "error 0"}, {60000, 6, 6, "error 10"}, {120000, 6, 6, "error 70"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.passes, c.step_ms, c.failed), c.expected);
    }
}
