// SPDX-License-Identifier: Apache-2.0
// The error lines about publications that failed, and the line that says
// they succeed again.
//
// A store that refuses writes (out of memory, a failed save, still loading)
// or stops answering makes every pass fail some publications, for as long
// as it lasts. Each pass's failures are folded into a report, and the
// report is logged at most once a minute: at once for the first failing
// pass, then at the first pass a minute or more after the last line, with
// the publications that failed since, the number of failing passes folded
// in and the first error among them. A store down for a day thus logs 1440
// lines.
//
// A pass is in trouble when a publication failed, the store refused a
// command (a write every pass makes, such as the write epoch's, also when no
// reading changed) or it had no usable store connection at its end (none
// could be opened, or it broke). The first pass
// after trouble that kept its connection and failed nothing ends the
// trouble: what is still unreported is logged then, followed by one line
// with how long the trouble lasted (from the end of its first pass to the
// end of this one) and what it came to. That line is limited to one a
// minute too: when the store flaps faster, the trouble that comes back
// before it is due simply continues, and the line comes at the first good
// pass once it is due. So the log always ends an outage with the line that
// says it is over, and the failure lines add up to every failed
// publication once the store is back or the task has ended
// (report_task_end()).
#pragma once

#include <cstdint>

#include "publisher/rate_limit.h"
#include "store/publication_tally.h"

namespace ipmi_redis::publisher {

class FailureLog {
  public:
    static constexpr int64_t kPeriodMs = RateLimit::kPeriodMs;

    struct Report {
        uint64_t failed;   // publications that failed
        uint64_t refused;  // commands the store refused, publications' or not
        uint32_t passes;   // passes with failures or refusals folded into this report
        char first_error[store::PublicationTally::kErrorSize];
    };

    // The trouble that just ended.
    struct Recovery {
        int64_t lasted_ms;            // from the end of its first pass to the end of the good one
        uint64_t failed;              // publications that failed in it
        uint64_t refused;             // commands the store refused in it
        uint32_t failing_passes;      // passes with failed publications or refusals
        uint32_t unconnected_passes;  // passes without a usable connection at their end
    };

    // What is due after a pass, in the order to log it.
    struct Lines {
        bool failures;  // the failure line, with `report`
        Report report;
        bool recovered;  // the recovery line, with `recovery`
        Recovery recovery;
    };

    // Folds in one pass that ended at now_ms with this tally; `connected`
    // tells whether it had a usable store connection at its end.
    Lines pass_ended(int64_t now_ms, const store::PublicationTally &tally, bool connected) noexcept;

    // The task ends: whatever has not been logged yet, due or not.
    Lines task_ended() noexcept;

  private:
    void take_report(Lines &lines, int64_t now_ms) noexcept;

    Report pending_{};
    RateLimit failure_lines_;
    RateLimit recovery_lines_;
    bool in_trouble_ = false;
    bool recovered_ = false;  // a good pass came, its line not yet logged
    int64_t trouble_since_ms_ = 0;
    int64_t recovered_at_ms_ = 0;
    Recovery trouble_{};
};

// Folds the task's pass into its failure log and logs what is due
// (monotonic clock).
void report_pass(const store::PublicationTally &tally, bool connected) noexcept;

// The task's thread is ending (cancelled or exited): logs what is pending.
void report_task_end() noexcept;

// The line that tells a recurring condition (rate_limit.h) is over, when
// `due` says it is: "<what> over: <n> times in <s> s, <k> since the last
// line". Nothing for any other line.
void log_condition_over(const char *what, const Recurrence::Due &due) noexcept;

}  // namespace ipmi_redis::publisher
