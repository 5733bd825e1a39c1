// SPDX-License-Identifier: Apache-2.0
// What the publisher task's passes came to, and the store key that shows it.
//
// An operator of a running BMC cannot tell from the store alone whether the
// publisher runs, when it last published, or whether the store takes its
// writes. When the host's environment names a key in IPMI_REDIS_STATUS_KEY,
// every pass that reaches the store ends with one HSET of that key:
//
//   Pass                passes made since the task started, counting those
//                       that could not reach the store
//   Time                when this pass ended (its last reply was read), UTC,
//                       ISO 8601 with milliseconds
//   DurationUs          this pass, from opening its connection to its last
//                       reply, in microseconds
//   SensorsWalked       sensors this pass handed to the per-sensor call
//   Publications        publications made since the task started: each
//                       change of a sensor's reading, state or health, of the
//                       power state or of the identify LED written to the store
//   FailedPublications  of those, the ones a command of which got an error
//                       reply or none (each is published again later)
//   Reconnects          recoveries since the task started: passes that kept a
//                       usable connection to their end after one or more
//                       passes that had none or lost it (one per outage,
//                       however many passes it lasted)
//   Resyncs             times since the task started that the store was
//                       found to have lost or rolled back data and
//                       everything was published again; by cause:
//   ResyncsRestart        a new run_id (a restart)
//   ResyncsEpoch          the write epoch missing or not the last token
//                         written (flush, swap, reload, resync, deletion)
//   ResyncsEviction       evicted_keys grown since the last pass
//   AuditRepublished    units (a sensor, or the power and LED states) the
//                       rolling audit found with a key missing, each
//                       published again
//   RefusedCommands     commands the store refused since the task started
//                       (OOM, MISCONF, READONLY, LOADING, ...), whether
//                       publications or writes every pass makes (the write
//                       epoch's, the PWM limits, the statistics), so a store
//                       out of memory shows while no reading changes
//   LastResync          when the last resync was found, UTC like Time;
//   LastRefusal         the last pass with a refused command;
//   LastReconnect       the last reconnect; each empty while there was none.
//                       With Time they tell whether the last minute saw
//                       any, from one read of the hash
//   RunId               the store's run_id as the task last read it
//   IntervalMs          the polling interval the task waits between passes
//   Version             the library's version, major.minor.patch
//
// The counters are totals, so failures during an outage the status write
// itself could not get through still show once the store takes writes
// again. Without the variable (or with it empty) no command is added and
// nothing is waited for. A key that does not fit the key buffer is logged
// once and no status is written.
//
// Whether or not the key is set, every pass feeds the rate-limited failure
// and recovery lines of failure_log.h.
#pragma once

#include <hiredis/hiredis.h>

#include <cstdint>
#include <ctime>

#include "store/publication_tally.h"

namespace ipmi_redis::publisher {

// The walk handed one more sensor to the per-sensor call.
void note_sensor_walked() noexcept;

enum class ResyncCause { kRestart, kEpoch, kEviction };

// The pass found the store restarted, emptied or rolled back, and publishes
// everything again.
void note_resync(ResyncCause cause) noexcept;

// The rolling audit found this many units with a key missing.
void note_audit_republished(uint64_t units) noexcept;

// One pass of the task, from before its connection is opened until its last
// reply has been read. Destroyed after the pass's connection.
class PassStatus {
  public:
    // Counts the pass and starts its clock.
    explicit PassStatus(int32_t interval_ms) noexcept;
    // Takes what is left of the pass's tally, reports the pass to the
    // failure log and remembers whether the pass kept its connection.
    ~PassStatus();
    PassStatus(const PassStatus &) = delete;
    PassStatus &operator=(const PassStatus &) = delete;

    // The pass has a usable connection.
    void connected() noexcept;
    // The pass's last command, inside its scope: when the status key is
    // set, reads every reply still pending and sends the status HSET, with
    // the store's run_id as the pass found it (pass/store_identity.h).
    void publish(redisContext *context, const char *run_id) noexcept;
    // After the pass's scope has ended: the connection's state at the end.
    void ended(const redisContext *context) noexcept;

  private:
    void absorb(const store::PublicationTally &tally) noexcept;
    // The pass has a usable connection after its replies were read.
    void recovered() noexcept;

    int32_t interval_ms_;
    timespec start_{};
    bool reached_ = false;  // connected() was called
    bool usable_at_end_ = false;
    bool recovery_counted_ = false;
    store::PublicationTally tally_{};  // the pass's own
};

}  // namespace ipmi_redis::publisher
