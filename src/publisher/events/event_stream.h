// SPDX-License-Identifier: Apache-2.0
// The publisher's event stream: a Redis stream in the store with one entry
// per change the publisher announces (event_table.h).
//
// Opt in: the host's environment names the stream in IPMI_REDIS_EVENTS_KEY
// (for firmware "PLATFORM:IpmiRedis:Events"). Without it, or with it empty,
// raise() and flush() do nothing and no command is added. The stream is
// trimmed to about IPMI_REDIS_EVENTS_MAXLEN entries (default 1000;
// approximate trimming, so the store trims whole nodes of its stream).
//
// An event raised by a stage is queued; flush() writes the queue with one
// XADD per entry, after the commands still pending on the connection, and
// reads their replies together with those, so the event and the state it
// announces reach the store in the same round trip. Nothing lost, nothing
// doubled, and a stream whose last word on each resource is what the store
// holds:
//
// - Each entry's stream ID ("<ms>-<seq>") is chosen here when it is
//   raised, from the wall clock, strictly increasing; its Time never goes
//   back from the entry before it. An XADD whose reply was lost is sent
//   again with the same ID; the store refuses an ID not greater than its
//   stream's last, and when the entry with that ID is there (XRANGE) with
//   every field of this entry the write counts as done. When it is
//   not (the clock was behind the stream, say after a reboot before the
//   time was set, or the ID holds another entry) the queued entries get new
//   IDs after the stream's last and go at the next flush, in their order.
// - Entries that got an error reply or none stay queued in order. After
//   such a failure only the flush at the end of a pass tries again, first
//   with the oldest entry alone, so an outage costs one XADD per pass; the
//   refusals are logged at most once a minute.
// - The queue holds kQueueEntries; two places are kept, for the entry that
//   announces an overflow and for the republish entry. Events raised while
//   it is full are dropped and counted in that one entry, written in its
//   place in the order; the sources whose events were dropped are then
//   announced again as they now are (event_sources.h), after it.
// - An entry whose XADD went out in the pass's pipeline leaves its place in
//   the queue while it waits for its reply, kept as its packed texts: the
//   replies are read with those of the pass's other commands, when the pass
//   reads them anyway, and an entry whose reply says it was not written
//   takes its place again, in its order. Only when the entries in flight
//   would leave too little room for a call's events (kHeldEntries in all,
//   texts within what kQueueEntries of the longest take) is the pipeline
//   read early. The commands are those, and in the order, they were
//   before; only more of a pass's XADDs share a round trip.
// - When the store restarted or lost its data, the republish entry goes
//   after the entries still queued (they are older). When the stream no
//   longer holds the newest entry written before, entries were lost with
//   the store, and every resource the stream spoke of is announced again
//   after the republish entry.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>

#include "publisher/events/event_table.h"

namespace ipmi_redis::publisher::events {

inline constexpr std::size_t kQueueEntries = 64;
inline constexpr long kDefaultMaxLen = 1000;

// What a stage knows of one change. Texts end within their arrays; a text
// longer than its array is cut.
struct EventFields {
    Change change = Change::kReadingNormal;
    char origin[160] = {};    // Redfish path of the resource
    int sensor_number = -1;   // -1: not a sensor
    char name[104] = {};      // sensor or resource name
    char reading[24] = {};    // reading as a number, or the event's value
    char unit[16] = {};       // Redfish ReadingUnits
    char threshold[24] = {};  // crossed threshold as a number, for the threshold messages
    char state[48] = {};      // the state after the change
    char previous[48] = {};   // the state before it; empty at a first publication
    char detail[64] = {};     // the band and what the host says, the discrete state's name
};

// True when the stream is configured (reads the environment once).
bool enabled();

// Queues one event; false when the stream is off or the event was dropped
// because the queue is full.
bool raise(const EventFields &fields);

// When a flush runs.
enum class Moment : uint8_t { kAfterCall, kPassEnd };

// Writes what is queued, as described above.
void flush(redisContext *context, Moment moment);

// The store restarted (true) or otherwise lost data (false) and everything is
// published again.
void note_store_lost(bool restarted);

// Entries written since load, events dropped because the queue was full,
// and entries waiting in the queue (not in flight).
uint64_t written();
uint64_t dropped();
std::size_t queued();

// Whether this many more events of the longest are taken now without a drop.
bool has_room(std::size_t entries);

// Size of the queue in memory, for the documentation and the tests.
std::size_t queue_bytes();

}  // namespace ipmi_redis::publisher::events
