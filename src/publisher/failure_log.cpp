// SPDX-License-Identifier: Apache-2.0
// Rate-limited reporting of failed publications (see failure_log.h).
#include "publisher/failure_log.h"

#include <time.h>

#include <cstdio>

#include "host/log.h"
#include "ipmi_redis.h"

namespace ipmi_redis::publisher {

namespace {

// The task's report, one for the process like the rest of its state.
FailureLog task_failures;

int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool FailureLog::pass_ended(int64_t now_ms, const store::PublicationTally &tally,
                            Report &report) noexcept {
    if (tally.failed > 0) {
        if (pending_.passes == 0) {
            std::snprintf(pending_.first_error, sizeof pending_.first_error, "%s",
                          tally.first_error);
        }
        pending_.failed += tally.failed;
        ++pending_.passes;
    }
    if (pending_.passes == 0) return false;
    if (logged_once_ && now_ms - last_logged_ms_ < kPeriodMs) return false;
    report = pending_;
    pending_ = Report{};
    logged_once_ = true;
    last_logged_ms_ = now_ms;
    return true;
}

void report_failed_publications(const store::PublicationTally &tally) noexcept {
    FailureLog::Report report;
    if (!task_failures.pass_ended(monotonic_ms(), tally, report)) return;
    IDBG_LINUXAPP_DbgOut(
        log::kError, "[%s:%d]%llu publications failed in %u passes; first error: %s", log::kModule,
        1962, static_cast<unsigned long long>(report.failed), report.passes, report.first_error);
}

}  // namespace ipmi_redis::publisher
