// SPDX-License-Identifier: Apache-2.0
// The task's pass counters and the optional status key (see pass_status.h).
#include "publisher/reporting/pass_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/events/event_stream.h"
#include "publisher/fields.h"
#include "publisher/reporting/failure_log.h"
#include "publisher/reporting/memory.h"
#include "publisher/utc_text.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/key.h"
#include "store/pipeline.h"

namespace ipmi_redis::publisher {

namespace {

// Counts what the passes of the task come to and, when a key is configured, writes the totals to
// the store. The totals live in the reporting memory and outlast each pass, while a PassStatus
// object holds only its own pass's clock, tally and connection flags. Its constructor opens the
// pass, publish() folds in the replies read so far and sends the status, and ended() records
// whether the connection survived. The destructor folds in the rest, feeds the failure log and
// leaves the connection state for the next pass, so ended() must come before it: without that call
// the pass counts as having lost its connection.
PassStatusMemory &status() {
    return reporting_memory().pass_status;
}

// The pass status, one HSET of the fields of fields.h in their order.
constexpr char kStatusCommand[] =
    "HSET %s Pass %llu Time %s DurationUs %llu SensorsWalked %u Publications %llu "
    "FailedPublications %llu Reconnects %llu Resyncs %llu ResyncsRestart %llu "
    "ResyncsEpoch %llu ResyncsEviction %llu AuditRepublished %llu "
    "RefusedCommands %llu LastResync %s LastRefusal %s LastReconnect %s RunId %s "
    "IntervalMs %d Version %d.%d.%d";
// The build fails when the field names here and the list in fields.h disagree. A new field needs a
// change in both, and its argument at the same place in the send() of publish().
static_assert(fields::fields_follow(kStatusCommand, 2, fields::kPassStatusFields));
constexpr char kEventCountsCommand[] = "HSET %s Events %llu EventsDropped %llu EventsQueued %llu";
static_assert(fields::fields_follow(kEventCountsCommand, 2, fields::kPassStatusEventFields));

// Reads IPMI_REDIS_STATUS_KEY the first time it is asked for.
bool status_key_set() {
    if (status().key_state == StatusKeyState::kUnread) {
        // Set before the variable is looked at, so an unset, empty or too long name leaves kNone.
        // The environment is thus read once, the error is logged once, and a later change of the
        // variable has no effect.
        status().key_state = StatusKeyState::kNone;
        const char *name = std::getenv("IPMI_REDIS_STATUS_KEY");
        if (name != nullptr && name[0] != '\0') {
            if (store::format_key(status().key, sizeof status().key, "%s", name)) {
                status().key_state = StatusKeyState::kSet;
            } else {
                IPMI_REDIS_LOG_ERROR(log::msg::kStatusKeyTooLong,
                                     "IPMI_REDIS_STATUS_KEY has %zu characters, more than "
                                     "a key holds (%zu): no pass status is written",
                                     std::strlen(name), store::kKeySize - 1);
            }
        }
    }
    return status().key_state == StatusKeyState::kSet;
}

timespec clock_now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}

uint64_t microseconds_between(const timespec &from, const timespec &to) {
    // The nanosecond part may be negative and then borrows from the seconds: from 5.9 s to 7.1 s
    // is 2000000 - 800000 = 1200000 us.
    const int64_t us = (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000000 +
                       (to.tv_nsec - from.tv_nsec) / 1000;
    // A negative span becomes 0; cast to unsigned it would be a huge duration.
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

// The UTC text of a noted moment; empty for none.
void time_or_empty(char (&out)[kUtcTextSize], const timespec &at) {
    out[0] = '\0';
    if (at.tv_sec != 0 || at.tv_nsec != 0) format_utc(out, at);
}

}  // namespace

void note_sensor_walked() noexcept {
    ++status().sensors_walked;
}

void note_resync(ResyncCause cause) noexcept {
    status().last_resync = clock_now(CLOCK_REALTIME);
    ++status().resyncs;
    // The cause's enum value is the index, so the order of ResyncCause must match the order in
    // which publish() sends resyncs_by[0] to [2].
    ++status().resyncs_by[static_cast<int>(cause)];
}

void note_audit_republished(uint64_t units) noexcept {
    status().audit_republished += units;
}

PassStatus::PassStatus(int32_t interval_ms) noexcept : interval_ms_(interval_ms) {
    ++status().passes;
    status().sensors_walked = 0;
    start_ = clock_now(CLOCK_MONOTONIC);
}

PassStatus::~PassStatus() {
    // Without a status key this is the pass's whole tally, because publish() then returns before
    // it takes any; otherwise it is what came in after that.
    absorb(store::take_publication_tally());
    // Must run before connection_lost is overwritten below, since it reads there how the previous
    // pass ended.
    if (usable_at_end_) recovered();
    report_pass(tally_, reached_ && usable_at_end_);
    status().connection_lost = !usable_at_end_;
}

void PassStatus::recovered() noexcept {
    // A pass of an outage may connect and then time out or break again: the
    // store is back only when a pass keeps its connection. Counted once,
    // also when both the status write and the end of the pass see it.
    if (!status().connection_lost || recovery_counted_) return;
    // connection_lost keeps its old value until the destructor, so this flag is what stops a
    // second count in the same pass.
    recovery_counted_ = true;
    ++status().reconnects;
    status().last_reconnect = clock_now(CLOCK_REALTIME);
}

void PassStatus::absorb(const store::PublicationTally &tally) noexcept {
    status().publications += tally.made;
    status().failed_publications += tally.failed;
    status().refused_commands += tally.refused;
    if (tally.refused > 0) status().last_refusal = clock_now(CLOCK_REALTIME);
    // Keeps the first error text of the pass: a later tally fills it only while it is still empty.
    if (tally_.first_error[0] == '\0') {
        std::memcpy(tally_.first_error, tally.first_error, sizeof tally_.first_error);
    }
    // The same numbers are added twice on purpose: above to the task's totals, here to the pass's
    // own tally, which the destructor hands to the failure log.
    tally_.made += tally.made;
    tally_.failed += tally.failed;
    tally_.refused += tally.refused;
}

void PassStatus::connected() noexcept {
    reached_ = true;
}

void PassStatus::ended(const redisContext *context) noexcept {
    usable_at_end_ = store::usable(context);
}

void PassStatus::publish(redisContext *context, const char *run_id) noexcept {
    if (!status_key_set()) return;
    // The counters then include every publication of this pass.
    store::drain(context);
    absorb(store::take_publication_tally());
    // Reading the replies may itself have broken the connection. Nothing is sent then, but the
    // tally is already absorbed, so its failures show in a later status.
    if (!store::usable(context)) return;
    // Comes before the fields are gathered, so the status of the pass that ends an outage already
    // counts its own reconnect.
    recovered();
    // Measured on the monotonic clock, so setting the wall clock during a pass does not distort
    // it. The status write itself is not included.
    const uint64_t duration_us = microseconds_between(start_, clock_now(CLOCK_MONOTONIC));
    char time_text[kUtcTextSize];
    format_utc(time_text, clock_now(CLOCK_REALTIME));
    char resync_text[kUtcTextSize], refusal_text[kUtcTextSize], reconnect_text[kUtcTextSize];
    time_or_empty(resync_text, status().last_resync);
    time_or_empty(refusal_text, status().last_refusal);
    time_or_empty(reconnect_text, status().last_reconnect);
    store::send(context, kStatusCommand, status().key,
                static_cast<unsigned long long>(status().passes), time_text,
                static_cast<unsigned long long>(duration_us), status().sensors_walked,
                static_cast<unsigned long long>(status().publications),
                static_cast<unsigned long long>(status().failed_publications),
                static_cast<unsigned long long>(status().reconnects),
                static_cast<unsigned long long>(status().resyncs),
                static_cast<unsigned long long>(status().resyncs_by[0]),
                static_cast<unsigned long long>(status().resyncs_by[1]),
                static_cast<unsigned long long>(status().resyncs_by[2]),
                static_cast<unsigned long long>(status().audit_republished),
                static_cast<unsigned long long>(status().refused_commands), resync_text,
                refusal_text, reconnect_text, run_id, interval_ms_, IPMI_REDIS_VERSION_MAJOR,
                IPMI_REDIS_VERSION_MINOR, IPMI_REDIS_VERSION_PATCH);
    // A second HSET on the same key adds the event fields; with events off they are not written at
    // all.
    if (events::enabled()) {
        store::send(context, kEventCountsCommand, status().key,
                    static_cast<unsigned long long>(events::written()),
                    static_cast<unsigned long long>(events::dropped()),
                    static_cast<unsigned long long>(events::queued()));
    }
}

}  // namespace ipmi_redis::publisher
