// SPDX-License-Identifier: Apache-2.0
// The error line about failed publications and the line that ends the
// trouble: the failure line at once for the first failing pass, then at
// most once a minute with the passes folded into it; the recovery line at
// the first good pass, with what is still unreported before it, also at
// most once a minute when the store flaps; and at the task's end whatever
// is left. The clock is the test's, so a day-long outage takes no time.
#include "publisher/reporting/failure_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using ipmi_redis::publisher::FailureLog;
using ipmi_redis::store::PublicationTally;

namespace {

// One logged line: "F <failed> in <passes>: <first error>" for the failure
// line, "R <lasted ms>: <failed> in <failing passes>, <unconnected>
// unconnected" for the recovery line.
struct Line {
    int64_t at_ms;
    std::string text;
    bool operator==(const Line &other) const { return at_ms == other.at_ms && text == other.text; }
};

void PrintTo(const Line &line, std::ostream *out) {
    *out << "{" << line.at_ms << " ms: " << line.text << "}";
}

void add_lines(std::vector<Line> &out, int64_t at_ms, const FailureLog::Lines &lines) {
    if (lines.failures) {
        const FailureLog::Report &r = lines.report;
        out.push_back({at_ms, "F " + std::to_string(r.failed) + " in " + std::to_string(r.passes) +
                                  ": " + r.first_error});
    }
    if (lines.recovered) {
        const FailureLog::Recovery &r = lines.recovery;
        out.push_back({at_ms, "R " + std::to_string(r.lasted_ms) + ": " + std::to_string(r.failed) +
                                  " in " + std::to_string(r.failing_passes) + ", " +
                                  std::to_string(r.unconnected_passes) + " unconnected"});
    }
}

// What one pass came to: its failed publications and whether it had a
// usable connection at its end.
struct PassResult {
    uint32_t failed;
    bool connected = true;
};

// A pass every step_ms from 0 on, pass n as result(n), its first error
// "error <n>"; then, when end_task, the task ends one step after the last.
std::vector<Line> run(int passes, int64_t step_ms, const std::function<PassResult(int)> &result,
                      bool end_task = false) {
    FailureLog log;
    std::vector<Line> lines;
    for (int pass = 0; pass < passes; ++pass) {
        const PassResult r = result(pass);
        PublicationTally tally{};
        tally.failed = r.failed;
        tally.made = tally.failed + 2;
        if (tally.failed > 0)
            std::snprintf(tally.first_error, sizeof tally.first_error, "error %d", pass);
        const int64_t now = pass * step_ms;
        add_lines(lines, now, log.pass_ended(now, tally, r.connected));
    }
    if (end_task) add_lines(lines, passes * step_ms, log.task_ended());
    return lines;
}

PassResult failing(uint32_t n) {
    return {n, true};
}
const PassResult kGood{0, true};
const PassResult kNoConnection{0, false};

}  // namespace

TEST(FailureLog, OutageOfADayLogsOnceAMinuteWithEveryFailureCounted) {
    // A pass a second for 24 hours, three failures in each, then a good one.
    constexpr int kPasses = 24 * 60 * 60;
    const std::vector<Line> lines =
        run(kPasses + 1, 1000, [](int p) { return p < kPasses ? failing(3) : kGood; });
    ASSERT_EQ(lines.size(), 24u * 60u + 2u);
    EXPECT_EQ(lines[0], (Line{0, "F 3 in 1: error 0"}));
    for (std::size_t i = 1; i < 24u * 60u; ++i) {
        SCOPED_TRACE(i);
        // Passes 1..60 are folded into the line at 60 s, and so on.
        const int first_folded = static_cast<int>(60 * (i - 1) + 1);
        EXPECT_EQ(lines[i], (Line{static_cast<int64_t>(i) * 60000,
                                  "F 180 in 60: error " + std::to_string(first_folded)}));
    }
    // The good pass reports the last 59 failing passes, then the end.
    const int64_t end = static_cast<int64_t>(kPasses) * 1000;
    EXPECT_EQ(lines[24 * 60], (Line{end, "F 177 in 59: error 86341"}));
    EXPECT_EQ(lines[24 * 60 + 1],
              (Line{end, "R " + std::to_string(end) + ": " + std::to_string(3 * kPasses) + " in " +
                             std::to_string(kPasses) + ", 0 unconnected"}));
}

TEST(FailureLog, LinesFollowTheFailuresTheirEndAndTheMinute) {
    struct Case {
        const char *what;
        int passes;
        int64_t step_ms;
        std::function<PassResult(int)> result;
        std::vector<Line> expected;
        bool end_task = false;
    };
    const Case cases[] = {
        {"no failures, no line", 500, 1000, [](int) { return kGood; }, {}},
        {"a single failing pass logs at once, the next good one its end",
         500,
         1000,
         [](int p) { return p == 7 ? failing(4) : kGood; },
         {{7000, "F 4 in 1: error 7"}, {8000, "R 1000: 4 in 1, 0 unconnected"}}},
        {"failures that stop are reported when they stop",
         500,
         1000,
         [](int p) { return p < 6 ? failing(1) : kGood; },
         {{0, "F 1 in 1: error 0"},
          {6000, "F 5 in 5: error 1"},
          {6000, "R 6000: 6 in 6, 0 unconnected"}}},
        {"passes further apart than a minute each log",
         4,
         90000,
         [](int) { return failing(2); },
         {{0, "F 2 in 1: error 0"},
          {90000, "F 2 in 1: error 1"},
          {180000, "F 2 in 1: error 2"},
          {270000, "F 2 in 1: error 3"}}},
        {"the line comes at the first pass a minute or more after the last",
         30,
         7000,
         [](int) { return failing(1); },
         {{0, "F 1 in 1: error 0"},
          {63000, "F 9 in 9: error 1"},
          {126000, "F 9 in 9: error 10"},
          {189000, "F 9 in 9: error 19"}}},
        {"a store that flaps ends its trouble at most once a minute",
         150,
         1000,
         [](int p) { return p % 10 == 0 ? failing(1) : kGood; },
         {{0, "F 1 in 1: error 0"},
          {1000, "R 1000: 1 in 1, 0 unconnected"},
          {60000, "F 6 in 6: error 10"},
          {61000, "R 51000: 6 in 6, 0 unconnected"},
          {120000, "F 6 in 6: error 70"},
          {121000, "R 51000: 6 in 6, 0 unconnected"}}},
        {"passes without a connection are trouble with nothing failed",
         20,
         1000,
         [](int p) { return p >= 3 && p < 13 ? kNoConnection : kGood; },
         {{13000, "R 10000: 0 in 0, 10 unconnected"}}},
        {"a connection lost in the middle of failing passes counts both ways",
         5,
         1000,
         [](int p) {
             return p < 4 ? PassResult{2, p != 1} : kGood;
         },
         {{0, "F 2 in 1: error 0"},
          {4000, "F 6 in 3: error 1"},
          {4000, "R 4000: 8 in 4, 1 unconnected"}}},
        {"the task's end logs what is pending while the trouble lasts",
         10,
         1000,
         [](int) { return failing(3); },
         {{0, "F 3 in 1: error 0"}, {10000, "F 27 in 9: error 1"}},
         true},
        {"the task's end logs a recovery its minute held back",
         5,
         1000,
         [](int p) { return p == 0 || p == 2 ? failing(1) : kGood; },
         {{0, "F 1 in 1: error 0"},
          {1000, "R 1000: 1 in 1, 0 unconnected"},
          {5000, "F 1 in 1: error 2"},
          {5000, "R 1000: 1 in 1, 0 unconnected"}},
         true},
        {"the task's end after a quiet run logs nothing",
         5,
         1000,
         [](int p) { return p == 0 ? failing(1) : kGood; },
         {{0, "F 1 in 1: error 0"}, {1000, "R 1000: 1 in 1, 0 unconnected"}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.passes, c.step_ms, c.result, c.end_task), c.expected);
    }
}

// A condition that comes back pass after pass (rate_limit.h): its first
// line at once, then at most one a minute with the times since the line
// before, and one when it is over; seen once, only the first line.
TEST(Recurrence, StartsComesBackOnceAMinuteAndEnds) {
    using ipmi_redis::publisher::Recurrence;
    using L = Recurrence::Line;
    struct Step {
        int64_t at_ms;
        uint64_t times;
        L line;
        uint64_t since_last, total;
        int64_t lasted_ms;
    };
    const Step steps[] = {
        {0, 1, L::kFirst, 1, 1, 0},           // starts: at once
        {50, 1, L::kNone, 0, 0, 0},           // again within the minute: counted only
        {100, 0, L::kNone, 0, 0, 0},          // a clear pass before the minute: not over
        {150, 2, L::kNone, 0, 0, 0},          // back: the same condition goes on
        {60000, 1, L::kAgain, 4, 5, 0},       // a minute on: the times since the first line
        {60050, 0, L::kNone, 0, 0, 0},        // clear, but the last line is too recent
        {120000, 0, L::kEnded, 0, 5, 60000},  // over, from its first to its last time
        {120050, 0, L::kNone, 0, 0, 0},      {200000, 1, L::kFirst, 1, 1, 0},  // a new one
        {300000, 0, L::kNone, 0, 0, 0},  // seen once: no end line
        {300050, 1, L::kFirst, 1, 1, 0},
    };
    Recurrence recurrence;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at_ms);
        const Recurrence::Due due = recurrence.pass(step.at_ms, step.times);
        EXPECT_EQ(due.line, step.line);
        if (step.line == L::kNone) continue;
        EXPECT_EQ(due.since_last, step.since_last);
        EXPECT_EQ(due.total, step.total);
        EXPECT_EQ(due.lasted_ms, step.lasted_ms);
    }
}
