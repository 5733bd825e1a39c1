// SPDX-License-Identifier: Apache-2.0
// The telemetry delay timer, decided once per process at the end of the
// first complete sensor walk.
//
// By then every sensor's power-on and system-reset delays have been folded
// into PowerOnDelay and SysResetDelay. The flag is set before the store is
// asked, so the decision is never made again: a stored value or a zero
// delay means this task writes no timer. A value it did decide to write
// is kept, and written again (unless the store holds a value by then) when
// its write did not reach the store or the store lost data since.
#include "publisher/stages/delay_timer.h"

#include "ipmi_redis.h"
#include "publisher/keys.h"
#include "publisher/records/audit.h"
#include "publisher/stages/memory.h"
#include "store/command.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

DelayTimerMemory &timer() {
    return stages_memory().delay_timer;
}

// The decided value, unknown again when its write does not reach the store.
void write_timer(redisContext *context) {
    store::Publication publication(context, store::Publication::Tally::kNotCounted);
    store::send(context, keys::kSetInteger, keys::kDelayTimer, timer().written_timer);
    timer().timer_unknown = false;
    publication.mark_on_failure(timer().timer_unknown, true);
}

void write_timer_if_missing(redisContext *context) {
    const store::Reply stored = store::query(context, keys::kGet, keys::kDelayTimer);
    if (store::is_value(stored.get())) return;
    write_timer(context);
}

}  // namespace

void decide_delay_timer(redisContext *context) {
    delay_values_set = 1;
    const store::Reply stored = store::query(context, keys::kGet, keys::kDelayTimer);
    if (store::is_value(stored.get())) return;
    const uint8_t power_on = PowerOnDelay;
    const uint8_t sys_reset = SysResetDelay;
    if (power_on == 0 || sys_reset == 0) return;
    timer().written_timer = power_on < sys_reset ? power_on : sys_reset;
    write_timer(context);
}

void restore_delay_timer(redisContext *context) {
    if (timer().timer_unknown && timer().written_timer != 0) write_timer_if_missing(context);
    // One unit of the rolling audit in every pass, written or not.
    if (audit::next_unit() && timer().written_timer != 0 && !timer().timer_unknown) {
        audit::expect(timer().timer_unknown, true, {keys::kDelayTimer});
    }
}

void republish_delay_timer() {
    if (timer().written_timer != 0) timer().timer_unknown = true;
}

}  // namespace ipmi_redis::publisher
