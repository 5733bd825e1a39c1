// SPDX-License-Identifier: Apache-2.0
// Reading the library's event stream back, and showing its entries as a
// person or a script wants them: one decoded line each, its severity
// coloured on a terminal, or one JSON object each (MessageArgs as an array,
// SensorNumber as a number).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/store_client.h"

namespace simtool {

inline constexpr const char *kDefaultEventsKey = "PLATFORM:IpmiRedis:Events";

struct EventEntry {
    std::string id;
    std::map<std::string, std::string> fields;

    // The field's value; empty when the entry has none.
    std::string field(const std::string &name) const;
    // The fields the commands read, under the library's names: when the
    // entry was made (ISO 8601 UTC), how severe it is ("OK", "Warning",
    // "Critical") and the state it tells; for a Redfish Event, its registry
    // message, the message's arguments (a JSON array of strings) and the
    // resource it is about.
    std::string time() const;
    std::string severity() const;
    std::string state() const;
    std::string message_id() const;
    std::string message_args() const;
    std::string origin() const;
};

// 0 for an entry of severity OK (or none), 1 Warning, 2 Critical: what a
// filter of "this severity or worse" compares.
int severity_rank(const EventEntry &entry);

// The sensor an entry marks a change of, for a plot: the last segment of
// its OriginOfCondition below Sensors (a number or a name), when the entry
// tells a change of the sensor's health or its absence; none for any other
// entry.
std::optional<std::string> marked_sensor(const EventEntry &entry);

// The entries after `since` (all of them when none), oldest first. A key
// that does not exist holds none; one of another type is refused.
std::vector<EventEntry> read_events(StoreClient &store, const std::string &key,
                                    const std::optional<std::string> &since);

// The entries from an XRANGE start ("-", "(<id>" after an ID, "<ms>-0").
std::vector<EventEntry> read_events_from(StoreClient &store, const std::string &key,
                                         const std::string &start);

// Whether text is a whole stream ID, "<ms>-<seq>" in decimal digits, as a
// client names the last entry it read.
bool is_stream_id(const std::string &text);

// Waits up to block_ms for entries after `after` ("$" for only new ones).
std::vector<EventEntry> wait_events(StoreClient &store, const std::string &key,
                                    const std::string &after, int block_ms);

// How long a follower's wait_events blocks: less than the command timeout,
// so a quiet stream is not taken for a hung store; a second at the most.
int event_block_ms();

// The newest entry's ID ("0-0" when the stream has none): where a follower
// that is to see only what comes next starts, so that entries written
// while it reconnects are not skipped.
std::string newest_event_id(StoreClient &store, const std::string &key);

// "2026-12-25T10:04:40.144Z  Warning   CPU0_Temp (sensor 1): OK -> Warning, 90 Cel above
// its upper caution threshold 88  [SensorEvent.1.0.ReadingAboveUpperCautionThreshold]"
std::string format_event_text(const EventEntry &entry, bool colour);

// One line of JSON with the entry's ID and fields. A SensorNumber that is
// no IPMI sensor number (0 to 255) is given as null.
std::string format_event_json(const EventEntry &entry);

// What of the entry cannot be read as the library writes it (a
// SensorNumber that is no sensor number), for a warning beside the entry;
// empty when it is sound. The views show such an entry with what could be
// read, so one bad entry hides none of the others.
std::string event_entry_fault(const EventEntry &entry);

}  // namespace simtool
