// SPDX-License-Identifier: Apache-2.0
// Between the event sources' files: raising an entry about a source and
// bringing a threshold sensor's stream state up to what it published.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "publisher/events/event_stream.h"
#include "publisher/events/fixed_text.h"
#include "publisher/events/memory.h"

namespace ipmi_redis::publisher::events {

inline constexpr const char *kLevelText[] = {"OK", "Warning", "Critical"};

inline void set_text(char *out, std::size_t size, const char *text) {
    FixedText(out, size).text(text);
}

// Takes the source's call to be announced again from the start, clearing
// it and its staleness: the sync about to run brings the stream up to what
// the source now publishes.
inline bool take_restate(AnnouncedSource &source) {
    const bool restate = source.restate;
    source.stale = false;
    source.restate = false;
    return restate;
}

// Raises one entry about a source; a dropped one leaves the source stale,
// to be announced again once the queue has room.
inline bool emit(AnnouncedSource &source, const EventFields &fields) {
    if (raise(fields)) {
        source.in_stream = true;
        return true;
    }
    source.stale = true;
    return false;
}

// The entries that bring the stream from what it was told of the threshold
// sensor to what it published (threshold_events.cpp).
void sync_threshold(uint8_t sensor_number);

}  // namespace ipmi_redis::publisher::events
