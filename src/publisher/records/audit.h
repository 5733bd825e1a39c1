// SPDX-License-Identifier: Apache-2.0
// The rolling audit: a few of the published keys checked each pass, so that
// a key lost without any other sign (another client's DEL, an eviction the
// store's counter did not show) is found within a bounded time.
//
// The pass's publishable units (each sensor handled, and the power and LED
// states with the clean-up flag, as one unit per pass) are numbered in the
// order the pass handles them. Each pass a slice of them, in turn, notes
// the keys its state implies in the store; the next pass checks those keys
// with one EXISTS per unit in its first round trip (with INFO and the write
// epoch) and, for a unit with a key missing, marks its record unknown, so
// the same pass publishes that unit's whole state again.
//
// The slice is sized so that every unit is noted once within the bound:
// units of the last pass x time between pass starts / bound, at least one.
// A key lost just after its check is thus found at most one bound plus one
// pass later and written again in that pass. IPMI_REDIS_AUDIT_MS sets
// the bound in milliseconds (default 60000, at most a day); 0 turns the
// audit off (no command is added). A value that is not such a number is
// logged and the default is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "ipmi_redis.h"
#include "store/batch.h"

namespace ipmi_redis::publisher::audit {

inline constexpr int64_t kDefaultBoundMs = 60000;
inline constexpr int64_t kMaxBoundMs = 86400000;
// At most this many keys per unit.
inline constexpr int kMaxKeys = 6;

// A unit of the pass is handled: true when it is in this pass's slice and
// should note its keys with expect(). Call once per unit.
bool next_unit();

// The first unit of the pass that is not a sensor (power, LED and flag): as
// next_unit(), once per pass, false for every later call of the pass.
bool pass_unit();

// Notes keys (nulls and empty texts skipped) that must exist at the next
// pass's start, and what `target` becomes when one is missing.

// Whether two states of a record are the same (a record already unknown is
// not the audit's finding).
inline bool same_state(bool a, bool b) {
    return a == b;
}
inline bool same_state(const old_data_entry &a, const old_data_entry &b) {
    return a.sensor_number == b.sensor_number && a.reading == b.reading &&
           a.severity == b.severity && a.published_level == b.published_level;
}

using SameState = bool (*)(const void *, const void *);
// Whether the keys are still this process's to have written, asked when
// their check's reply is in: a write that was refused after the keys were
// noted must not count as a key the store lost.
using StillWritten = bool (*)();

void expect_bytes(void *target, const void *unknown, std::size_t size, SameState same,
                  const char *const *keys, int count, StillWritten still_written);

template <typename T>
void expect(T &target, const T &unknown, std::initializer_list<const char *> keys,
            StillWritten still_written = nullptr) {
    static_assert(std::is_trivially_copyable_v<T>);
    const SameState same = [](const void *a, const void *b) {
        return same_state(*static_cast<const T *>(a), *static_cast<const T *>(b));
    };
    expect_bytes(&target, &unknown, sizeof(T), same, keys.begin(), static_cast<int>(keys.size()),
                 still_written);
}

// At the start of a pass, before its first round trip: adds the checks
// noted by the last pass to `reads`.
void add_checks(store::QueryBatch &reads);

// After the round trip: marks the units with a missing key unknown, counts
// and logs them, and starts this pass's slice. `first` is the index in
// `reads` of the first check. A pass that publishes everything anyway
// (`resync`) only takes the replies: its findings are not the audit's.
void take_results(store::QueryBatch &reads, std::size_t first, bool resync);

}  // namespace ipmi_redis::publisher::audit
