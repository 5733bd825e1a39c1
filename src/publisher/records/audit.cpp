// SPDX-License-Identifier: Apache-2.0
// The rolling audit of published keys (see audit.h).
#include "publisher/records/audit.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/log.h"
#include "host/log_text.h"
#include "host/setting_number.h"
#include "ipmi_redis.h"
#include "publisher/records/memory.h"
#include "publisher/reporting/failure_log.h"
#include "publisher/reporting/pass_status.h"
#include "store/reply.h"

namespace ipmi_redis::publisher::audit {

namespace {

AuditMemory &state() {
    return records_memory().audit;
}

int64_t bound_ms() {
    if (!state().read) {
        state().read = true;
        state().bound_ms = kDefaultBoundMs;
        const char *text = std::getenv("IPMI_REDIS_AUDIT_MS");
        if (text != nullptr && text[0] != '\0') {
            long long ms = 0;
            if (host::setting_number(text, kMaxBoundMs, ms)) {
                state().bound_ms = ms;
            } else {
                log::EscapedText shown;
                IPMI_REDIS_LOG_ERROR(log::msg::kAuditSecondsInvalid,
                                     "IPMI_REDIS_AUDIT_MS \"%s\" is not a number of "
                                     "milliseconds from 0 to %lld: the audit checks every key "
                                     "within %lld ms",
                                     log::escaped(text, shown), static_cast<long long>(kMaxBoundMs),
                                     static_cast<long long>(kDefaultBoundMs));
            }
        }
    }
    return state().bound_ms;
}

bool in_slice(int unit) {
    if (state().size <= 0) return false;
    const int end = state().begin + state().size;
    if (unit >= state().begin && unit < end) return true;
    // The slice wraps round to the first units.
    return state().last_units > 0 && end > state().last_units && unit < end - state().last_units;
}

int64_t ms_between(const timespec &from, const timespec &to) {
    return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000 +
           (to.tv_nsec - from.tv_nsec) / 1000000;
}

// This pass's slice, from the units of the last one and the time since its start.
void start_slice() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const bool first = state().last_start.tv_sec == 0 && state().last_start.tv_nsec == 0;
    const int64_t period_ms = first ? 0 : ms_between(state().last_start, now);
    state().last_start = now;
    const int units = state().units;
    state().units = 0;
    state().pass_unit_taken = false;
    const int64_t bound = bound_ms();
    if (bound == 0 || units == 0) {
        // The first pass of all, or one that handled nothing: the next one
        // starts over from the first unit.
        state().begin = 0;
        state().size = bound == 0 ? 0 : 1;
        state().last_units = units;
        return;
    }
    int begin = state().begin + state().size;
    if (begin >= units) begin = 0;
    // Round up: each unit noted at least once per bound.
    int64_t size = (int64_t{units} * (period_ms > 0 ? period_ms : 1) + bound - 1) / bound;
    if (size < 1) size = 1;
    if (size > units) size = units;
    state().begin = begin;
    state().size = static_cast<int>(size);
    state().last_units = units;
}

}  // namespace

bool next_unit() {
    if (bound_ms() == 0) return false;
    return in_slice(state().units++);
}

bool pass_unit() {
    if (state().pass_unit_taken) return false;
    state().pass_unit_taken = true;
    return next_unit();
}

void expect_bytes(void *target, const void *unknown, std::size_t size, SameState same,
                  const char *const *keys, int count, StillWritten still_written) {
    if (size > sizeof(AuditCheck::unknown)) return;
    AuditCheck check{};
    for (int i = 0; i < count && check.count < kMaxKeys; ++i) {
        if (keys[i] != nullptr && keys[i][0] != '\0') check.keys[check.count++] = keys[i];
    }
    if (check.count == 0) return;
    check.target = target;
    check.size = size;
    check.same = same;
    check.still_written = still_written;
    std::memcpy(check.unknown, unknown, size);
    try {
        state().noted.push_back(std::move(check));
    } catch (...) {
        // No memory for the check: the unit waits for its next turn.
    }
}

void add_checks(store::QueryBatch &reads) {
    state().due.swap(state().noted);
    state().noted.clear();
    for (const AuditCheck &check : state().due) {
        const std::string *k = check.keys;
        switch (check.count) {
            case 1:
                reads.add("EXISTS %s", k[0].c_str());
                break;
            case 2:
                reads.add("EXISTS %s %s", k[0].c_str(), k[1].c_str());
                break;
            case 3:
                reads.add("EXISTS %s %s %s", k[0].c_str(), k[1].c_str(), k[2].c_str());
                break;
            case 4:
                reads.add("EXISTS %s %s %s %s", k[0].c_str(), k[1].c_str(), k[2].c_str(),
                          k[3].c_str());
                break;
            case 5:
                reads.add("EXISTS %s %s %s %s %s", k[0].c_str(), k[1].c_str(), k[2].c_str(),
                          k[3].c_str(), k[4].c_str());
                break;
            default:
                reads.add("EXISTS %s %s %s %s %s %s", k[0].c_str(), k[1].c_str(), k[2].c_str(),
                          k[3].c_str(), k[4].c_str(), k[5].c_str());
                break;
        }
    }
}

void take_results(store::QueryBatch &reads, std::size_t first, bool resync) {
    int repaired = 0;
    const char *first_missing = nullptr;
    for (std::size_t i = 0; i < state().due.size(); ++i) {
        const store::Reply reply = reads.take(first + i);
        if (resync) continue;
        AuditCheck &check = state().due[i];
        // An error reply or none says nothing about the keys.
        if (!store::is_kind(reply.get(), store::Kind::kInteger) || reply->integer >= check.count)
            continue;
        // A unit already unknown (its publication failed) is published
        // again anyway: not the audit's finding.
        if (check.same(check.target, check.unknown)) continue;
        // Nor is a key whose write was refused after it was noted.
        if (check.still_written != nullptr && !check.still_written()) continue;
        std::memcpy(check.target, check.unknown, check.size);
        if (first_missing == nullptr) first_missing = check.keys[0].c_str();
        ++repaired;
    }
    if (repaired > 0) note_audit_republished(static_cast<uint64_t>(repaired));
    // At the error level, like the restart and loss lines: keys went
    // missing. At once, then at most once a minute while passes find more.
    const Recurrence::Due due = state().lines.pass(monotonic_ms(), repaired > 0 ? 1 : 0);
    if (logs(due)) {
        char again[48];
        again_text(again, due, "passes");
        IPMI_REDIS_LOG_ERROR(log::msg::kAuditRepaired,
                             "Audit found %d published units with a key missing "
                             "(the first noted with %s): publishing them again%s",
                             repaired, first_missing, again);
    }
    log_condition_over("Audit findings", due);
    state().due.clear();
    start_slice();
}

}  // namespace ipmi_redis::publisher::audit
