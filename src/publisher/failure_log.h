// SPDX-License-Identifier: Apache-2.0
// The one error line about publications that failed.
//
// A store that refuses writes (out of memory, a failed save, still loading)
// or stops answering makes every pass fail some publications, for as long
// as it lasts. Each pass's failures are folded into a report, and the
// report is logged at most once a minute: at once for the first failing
// pass, then at the first pass a minute or more after the last line, with
// the publications that failed since, the number of failing passes folded
// in and the first error among them. A store down for a day thus logs 1440
// lines, and failures that stop before their minute is up are still
// reported by the next pass after it.
//
// The time is the caller's (a monotonic clock in milliseconds), so the rate
// limit can be followed over a long outage without waiting for it.
#pragma once

#include <cstdint>

#include "store/publication_tally.h"

namespace ipmi_redis::publisher {

class FailureLog {
  public:
    static constexpr int64_t kPeriodMs = 60 * 1000;

    struct Report {
        uint64_t failed;  // publications that failed
        uint32_t passes;  // passes with failures folded into this report
        char first_error[store::PublicationTally::kErrorSize];
    };

    // Folds one pass's tally in at now_ms. True when a line is due: its
    // content is then in `report`, and the next report starts empty.
    bool pass_ended(int64_t now_ms, const store::PublicationTally &tally, Report &report) noexcept;

  private:
    Report pending_{};
    bool logged_once_ = false;
    int64_t last_logged_ms_ = 0;
};

// Folds the pass's tally into the task's failure report and logs the line
// when it is due (monotonic clock).
void report_failed_publications(const store::PublicationTally &tally) noexcept;

}  // namespace ipmi_redis::publisher
