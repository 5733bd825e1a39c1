// SPDX-License-Identifier: Apache-2.0
// Rate-limited reporting of failed publications and of their end (see
// failure_log.h).
#include "publisher/reporting/failure_log.h"

#include <cstdio>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/reporting/memory.h"

namespace ipmi_redis::publisher {

namespace {

// ", the store refused <n> commands", only when it refused any.
void refused_text(char (&out)[64], uint64_t refused) {
    // With nothing refused the text stays empty, so both callers can print it with a plain %s.
    out[0] = '\0';
    if (refused > 0) {
        // The longest text fits the 64 bytes: 20 characters before the number, at most 20 digits
        // and 9 for " commands" make 49, plus the terminator.
        std::snprintf(out, sizeof out, ", the store refused %llu %s",
                      static_cast<unsigned long long>(refused),
                      refused == 1 ? "command" : "commands");
    }
}

void log_lines(const FailureLog::Lines &lines) {
    if (lines.failures) {
        const FailureLog::Report &r = lines.report;
        char refused[64];
        refused_text(refused, r.refused);
        IPMI_REDIS_LOG_ERROR(log::msg::kFailureSummary,
                             "%llu %s failed in %u %s%s; first error: %s",
                             static_cast<unsigned long long>(r.failed), publications_word(r.failed),
                             r.passes, passes_word(r.passes), refused, r.first_error);
    }
    if (lines.recovered) {
        // Logged at the error level, so that whoever follows the errors
        // also sees that they are over.
        const FailureLog::Recovery &r = lines.recovery;
        char refused[64];
        refused_text(refused, r.refused);
        IPMI_REDIS_LOG_ERROR(
            log::msg::kPublicationsRecovered,
            "Publications succeed again after %lld.%03lld s: %llu %s failed in %u %s%s, "
            "%u %s without a usable store connection",
            static_cast<long long>(r.lasted_ms / 1000), static_cast<long long>(r.lasted_ms % 1000),
            static_cast<unsigned long long>(r.failed), publications_word(r.failed),
            r.failing_passes, passes_word(r.failing_passes), refused, r.unconnected_passes,
            passes_word(r.unconnected_passes));
    }
}

}  // namespace

// Moves the pending report into the lines and tells the limiter that a failure line goes out now.
// Emptying pending_ sets its pass count back to 0, which makes the next failing pass store its own
// first error.
void FailureLog::take_report(Lines &lines, int64_t now_ms) noexcept {
    lines.failures = true;
    lines.report = pending_;
    pending_ = Report{};
    failure_lines_.logged(now_ms);
}

FailureLog::Lines FailureLog::pass_ended(int64_t now_ms, const store::PublicationTally &tally,
                                         bool connected) noexcept {
    Lines lines{};
    // A refused command counts even when no publication failed, so a pass can be failing with
    // tally.failed at 0.
    const bool failing = tally.failed > 0 || tally.refused > 0;
    const bool trouble = failing || !connected;
    if (trouble) {
        // Start time and totals are reset only for a new trouble. While a recovery line is still
        // held back in_trouble_ stays true, so trouble that returns keeps adding to the same
        // totals.
        if (!in_trouble_) {
            in_trouble_ = true;
            trouble_since_ms_ = now_ms;
            trouble_ = Recovery{};
        }
        // A bad pass cancels a recovery whose line is still waiting; the next good pass sets a new
        // end time.
        recovered_ = false;
        if (!connected) ++trouble_.unconnected_passes;
    } else if (in_trouble_ && !recovered_) {
        recovered_ = true;
        // Taken at the first good pass only, so a line held back by the limiter does not lengthen
        // the outage: trouble from 10000 ms to a good pass at 75250 ms gives 65250 ms, printed as
        // 65.250 s, however late the line comes.
        recovered_at_ms_ = now_ms;
    }
    if (failing) {
        // Only the first pass folded into a report supplies its error text; later ones add to the
        // counts.
        if (pending_.passes == 0) {
            std::snprintf(pending_.first_error, sizeof pending_.first_error, "%s",
                          tally.first_error);
        }
        pending_.failed += tally.failed;
        pending_.refused += tally.refused;
        ++pending_.passes;
        trouble_.failed += tally.failed;
        trouble_.refused += tally.refused;
        ++trouble_.failing_passes;
    }

    if (recovered_ && recovery_lines_.allow(now_ms)) {
        // What is still unreported goes out first, so the failure lines
        // add up to every failure of the trouble.
        if (pending_.passes > 0) take_report(lines, now_ms);
        lines.recovered = true;
        lines.recovery = trouble_;
        lines.recovery.lasted_ms = recovered_at_ms_ - trouble_since_ms_;
        in_trouble_ = false;
        // Reached also when a recovery is held back by its limiter, so failures still pending can
        // be logged by themselves. due() is followed by logged() inside take_report().
        recovered_ = false;
    } else if (pending_.passes > 0 && failure_lines_.due(now_ms)) {
        take_report(lines, now_ms);
    }
    return lines;
}

// Asks neither limiter, since no later pass can log what is left. A trouble that no good pass has
// ended gets its failure line but no recovery line.
FailureLog::Lines FailureLog::task_ended() noexcept {
    Lines lines{};
    if (pending_.passes > 0) {
        lines.failures = true;
        lines.report = pending_;
        pending_ = Report{};
    }
    if (in_trouble_ && recovered_) {
        lines.recovered = true;
        lines.recovery = trouble_;
        lines.recovery.lasted_ms = recovered_at_ms_ - trouble_since_ms_;
        in_trouble_ = false;
        recovered_ = false;
    }
    return lines;
}

void report_pass(const store::PublicationTally &tally, bool connected) noexcept {
    log_lines(reporting_memory().task_failures.pass_ended(monotonic_ms(), tally, connected));
}

void report_task_end() noexcept {
    log_lines(reporting_memory().task_failures.task_ended());
}

void log_condition_over(const char *what, const Recurrence::Due &due) noexcept {
    if (due.line != Recurrence::Line::kEnded) return;
    // The remainder is padded to three digits, so 61005 ms reads 61.005 s and not 61.5 s.
    IPMI_REDIS_LOG_ERROR(
        log::msg::kConditionOver, "%s over: %llu times in %lld.%03lld s, %llu since the last line",
        what, static_cast<unsigned long long>(due.total),
        static_cast<long long>(due.lasted_ms / 1000), static_cast<long long>(due.lasted_ms % 1000),
        static_cast<unsigned long long>(due.since_last));
}

}  // namespace ipmi_redis::publisher
