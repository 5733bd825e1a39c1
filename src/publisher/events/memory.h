// SPDX-License-Identifier: Apache-2.0
// The memory of events, not exported: what the event sources last announced
// (event_sources.cpp) and the stream's queue and setting (event_stream.cpp).
// Like the exported tables (pass/state.cpp), all of it is zero at load and
// is written only by the one publisher task; each group names the file that
// owns it, and no other file touches a group. The one instance is built at
// load and never destroyed (memory.cpp); reset_memory() (pass/memory.h) puts
// every room's memory back for a test fixture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "publisher/events/event_stream.h"
#include "publisher/events/threshold_bands.h"
#include "publisher/rate_limit.h"
#include "publisher/sdr_view.h"
#include "publisher/utc_text.h"
#include "store/key.h"

namespace ipmi_redis::publisher {

// events/event_sources.cpp: each source's state as last published and as
// the stream was last told it, and what an entry about it needs.
struct AnnouncedState {
    bool known;      // set since load
    bool available;  // the reading was available
    uint8_t band;    // events::Band of a threshold sensor's reading
    uint8_t level;   // host health: 0 OK, 1 Warning, 2 Critical
    uint16_t word;   // discrete state bits, supply status, power, LED code
};
inline constexpr std::size_t kEventNameSize = 24;
struct AnnouncedSource {
    AnnouncedState published;  // what the stage last published
    AnnouncedState streamed;   // what the newest entry queued for it said
    bool in_stream;            // an entry of it was queued since load
    bool stale;                // streamed may differ from published: bring it up to date
    bool restate;              // the stream may have lost its entries: state it again
    char name[kEventNameSize];
};
struct AnnouncedThreshold {
    AnnouncedSource source;
    bool named;        // its resource goes by its name
    KeyName key_name;  // as classify.h gives it
    const char *unit;  // static text
    float reading;
    events::ThresholdSet thresholds;
};
struct AnnouncedDiscrete {
    AnnouncedSource source;
    uint8_t event_reading_type;
    uint8_t sensor_type;
};
struct EventSourcesMemory {
    AnnouncedThreshold threshold_sensors[256];
    AnnouncedDiscrete discrete_sensors[256];
    AnnouncedSource supplies[256];
    AnnouncedSource power;
    AnnouncedSource identify;
    bool catch_up_due;  // some source is stale
};

namespace events {

// events/event_stream.cpp: the queue of entries not yet in the stream, and
// what the stream is known to hold.
struct StreamId {
    uint64_t ms;
    uint64_t seq;
};
// An entry whose XADD went out in the pass's pipeline: waiting for its
// reply, or what the reply said, until the writer takes it in.
enum class Flight : uint8_t { kIdle, kPending, kWritten, kRefused, kError, kNoReply };
// An entry held: its ID and state here, its texts in the stream's text
// store (StreamMemory::texts), in the order of EntryText, each as its length
// (a byte), its bytes and a NUL.
struct StreamEntry {
    StreamId id;
    uint64_t count;  // an overflow entry: events it stands for
    uint32_t tag;    // which pipelined XADD of this entry the reply answers
    uint16_t texts;  // where its texts begin
    uint16_t bytes;  // and their size
    Change change;
    bool sent;      // an XADD of this ID went out and its fate is not known
    Flight flight;  // kIdle unless its XADD went out pipelined
};
enum EntryText : uint8_t {
    kTimeText,
    kArgsText,  // MessageArgs, a JSON array
    kOriginText,
    kNumberText,
    kNameText,
    kReadingText,
    kUnitText,
    kStateText,
    kPreviousText,
    kDetailText,
    kEntryTexts
};
inline constexpr std::size_t kArgsSize = 224;
// The most one entry's texts take: each within its array of EventFields.
inline constexpr std::size_t kMaxEntryBytes =
    kUtcTextSize + kArgsSize + sizeof EventFields::origin + 12 + sizeof EventFields::name +
    sizeof EventFields::reading + sizeof EventFields::unit + sizeof EventFields::state +
    sizeof EventFields::previous + sizeof EventFields::detail + kEntryTexts;
// Entries held: those queued (at most kQueueEntries) and those whose XADD is
// in flight in the pass's pipeline.
inline constexpr std::size_t kHeldEntries = 256;
// The newest entry the store confirmed: after a restart or a loss, whether
// the stream still holds it tells whether entries were lost with the store.
struct WrittenMark {
    bool set;
    StreamId id;
    char time[kUtcTextSize];
    Change change;
};
enum class StreamSetting : uint8_t { kUnread, kOff, kOn };
struct StreamMemory {
    StreamSetting setting;
    store::KeyBuffer key;
    char max_len[24];
    std::size_t key_size;  // their lengths
    std::size_t max_len_size;
    bool started;          // the started entry was raised
    bool failing;          // the last write failed; retry at the end of a pass only
    StreamId last_id;      // the greatest ID handed out or seen in the stream
    int64_t last_time_ms;  // the newest entry's Time: Times never go back
    UtcSecond utc_second;  // the second of the newest Time, as text
    WrittenMark last_written;
    bool verify_due;          // the store was lost: check last_written at the next flush
    RateLimit refused_lines;  // "events not written" lines
    uint64_t written;
    uint64_t dropped;
    std::size_t size;  // entries held, oldest first
    // Of them, by their flight: waiting for their reply, written, and
    // refused or failed, not taken in yet.
    std::size_t flights_pending;
    std::size_t flights_written;
    std::size_t flights_failed;
    std::size_t text_bytes;  // of the text store in use
    std::size_t send_from;   // entries before it are in flight (a hint)
    std::size_t reply_from;  // where the next reply's entry is looked for (a hint)
    uint32_t next_tag;       // of the next pipelined XADD
    StreamEntry queue[kHeldEntries];
    // The texts of the entries held, in their order: room for kQueueEntries
    // of the longest; those in flight take what the queue leaves.
    char texts[kQueueEntries * kMaxEntryBytes];
};

}  // namespace events

struct EventsMemory {
    EventSourcesMemory event_sources;
    events::StreamMemory event_stream;
};

namespace detail {
extern EventsMemory &g_events_memory;
}  // namespace detail

inline EventsMemory &events_memory() {
    return detail::g_events_memory;
}

}  // namespace ipmi_redis::publisher
