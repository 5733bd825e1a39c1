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
// doubled:
//
// - Each entry's stream ID ("<ms>-<seq>") is chosen here when it is
//   raised, from the wall clock, strictly increasing. An XADD whose reply
//   was lost is sent again with the same ID; the store refuses an ID not
//   greater than its stream's last, and when the entry with that ID is
//   there (XRANGE) the write counts as done. When it is not (the clock was
//   behind the stream, say after a reboot before the time was set) the
//   queued entries get new IDs after the stream's last and go at the next
//   flush.
// - Entries that got an error reply or none stay queued in order. After
//   such a failure only the flush at the end of a pass tries again, first
//   with the oldest entry alone, so an outage costs one XADD per pass.
// - The queue holds kQueueEntries; one place is kept for the entry that
//   announces an overflow. Events raised while it is full are dropped and
//   counted in that one entry, written in its place in the order.
// - When the store restarted or lost its data the stream starts again: the
//   republish entry goes first, the entries still queued follow it with new
//   IDs. No entry is made up for state the store merely lost.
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
    const char *detail = "";  // static text: the threshold crossed, the discrete state's name
};

// True when the stream is configured (reads the environment once).
bool enabled();

// Queues one event (no-op when the stream is off).
void raise(const EventFields &fields);

// When a flush runs.
enum class Moment : uint8_t { kAfterCall, kPassEnd };

// Writes what is queued, as described above.
void flush(redisContext *context, Moment moment);

// The store restarted (true) or otherwise lost data (false) and everything is
// published again.
void note_store_lost(bool restarted);

// Entries written since load, and events dropped because the queue was full.
uint64_t written();
uint64_t dropped();

// Size of the queue in memory, for the documentation and the tests.
std::size_t queue_bytes();

}  // namespace ipmi_redis::publisher::events
