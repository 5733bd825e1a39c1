// SPDX-License-Identifier: Apache-2.0
// Turning publications into events (see event_sources.h): discrete sensors,
// supplies, power and the identify LED here, threshold sensors in
// threshold_events.cpp; and announcing again what the stream missed.
#include "publisher/events/event_sources.h"

#include <cstdio>

#include "ipmi_redis.h"
#include "publisher/events/discrete_state_names.h"
#include "publisher/events/source_sync.h"

namespace ipmi_redis::publisher::events {

namespace {

// The state the stream starts a source from, or starts again from when
// its entries may be lost: nothing asserted, the reading there.
AnnouncedState from_state(const AnnouncedSource &source) {
    // Both callers ask this before take_restate(), since the answer depends on the restate flag.
    if (source.streamed.known && !source.restate) return source.streamed;
    return AnnouncedState{false, true, 0, 0, 0};
}

// Fills what the availability and state entries of one sensor share; the caller adds state,
// previous, reading and detail.
EventFields sensor_fields(Change change, uint8_t number, const char *name) {
    EventFields fields;
    fields.change = change;
    FixedText(fields.origin)
        .text("/redfish/v1/Chassis/")
        .segment(env_chassis_name)
        .text("/Sensors/")
        .number(number)
        .whole_or_none();
    fields.sensor_number = number;
    set_text(fields.name, sizeof fields.name, name);
    return fields;
}

// Names of the bits without a name in the table, as the tool shows them.
constexpr const char *kBitNames[] = {"state 0",  "state 1",  "state 2",  "state 3",  "state 4",
                                     "state 5",  "state 6",  "state 7",  "state 8",  "state 9",
                                     "state 10", "state 11", "state 12", "state 13", "state 14"};

// Brings what the stream has heard (source.streamed) up to what was last published.
// announce_discrete() calls it after each publication and catch_up() calls it later for what was
// missed. Lost availability is told alone, regained availability before the states, then one entry
// for each changed bit.
void sync_discrete(uint8_t number) {
    AnnouncedDiscrete &d = events_memory().event_sources.discrete_sensors[number];
    AnnouncedSource &source = d.source;
    const AnnouncedState to = source.published;
    const AnnouncedState from = from_state(source);
    // Keeps the word the stream last heard even when from_state() starts over from 0; a
    // restatement needs it to find the states that have since gone.
    const uint16_t before = source.streamed.known ? source.streamed.word : 0;
    const bool restate = take_restate(source);
    if (!to.available) {
        if (!from.available && !restate) return;
        EventFields fields = sensor_fields(Change::kSensorUnavailable, number, source.name);
        set_text(fields.state, sizeof fields.state, "Absent");
        set_text(fields.previous, sizeof fields.previous,
                 !from.known      ? ""
                 : from.available ? "Enabled"
                                  : "Absent");
        // The old word is kept through the absence, so a sensor that left with 0x0001 and returns
        // with 0x0003 raises only bit 1. When emit() refuses, streamed stays as it was.
        if (emit(source, fields)) source.streamed = {true, false, 0, 0, from.word};
        return;
    }
    // Needs from.known, so that a sensor seen for the first time is not announced as one that came
    // back.
    if (from.known && !from.available) {
        EventFields fields = sensor_fields(Change::kSensorAvailable, number, source.name);
        set_text(fields.state, sizeof fields.state, "Enabled");
        set_text(fields.previous, sizeof fields.previous, "Absent");
        // Without the availability entry the states must not follow. Streamed still says absent,
        // so the next call starts again here.
        if (!emit(source, fields)) return;
        source.streamed.available = true;
    }
    // Restating: every state asserted now, and every one the stream last
    // heard asserted that no longer is.
    uint16_t bits = static_cast<uint16_t>(to.word ^ from.word);
    // With 0x0005 heard and 0x0004 published, from.word is 0 and the result is 0x0005: bit 2 is
    // told as asserted, bit 0 as deasserted.
    if (restate) bits = static_cast<uint16_t>(bits | to.word | before);
    AnnouncedState streamed = from;
    streamed.known = true;
    streamed.available = true;
    // Stops at bit 14: kBitNames has 15 entries, and announce_discrete() masks bit 15 away.
    for (unsigned bit = 0; bit < 15; ++bit) {
        const uint16_t mask = static_cast<uint16_t>(1u << bit);
        if ((bits & mask) == 0) continue;
        const bool asserted = (to.word & mask) != 0;
        EventFields fields = sensor_fields(
            asserted ? Change::kStateAsserted : Change::kStateDeasserted, number, source.name);
        // Each entry carries the whole state word, not just its own bit.
        FixedText(fields.reading).hex_word(to.word);
        set_text(fields.state, sizeof fields.state, asserted ? "Asserted" : "Deasserted");
        // Left unset on a first sighting or a restatement, when the earlier state cannot be
        // vouched for.
        if (from.known && !restate)
            set_text(fields.previous, sizeof fields.previous, asserted ? "Deasserted" : "Asserted");
        const char *state_name = discrete_state_name(d.event_reading_type, d.sensor_type, bit);
        set_text(fields.detail, sizeof fields.detail,
                 state_name != nullptr ? state_name : kBitNames[bit]);
        // One refused entry does not hold back the other bits; its own bit in streamed keeps the
        // old value.
        if (!emit(source, fields)) continue;
        // Takes over this one bit: streamed 0x0001, published 0x0006 and mask 0x0002 give 0x0003.
        streamed.word = static_cast<uint16_t>((streamed.word & ~mask) | (to.word & mask));
    }
    // Reached even when no bit changed, so a sensor first seen with no state asserted becomes
    // known without an entry.
    source.streamed = streamed;
}

void sync_supply(uint8_t number) {
    AnnouncedSource &source = events_memory().event_sources.supplies[number];
    const AnnouncedState to = source.published;
    const AnnouncedState from = from_state(source);
    const bool restate = take_restate(source);
    // An unknown supply is compared with word 0, so one first seen at 0 is recorded without an
    // entry.
    if (from.word == to.word && !restate) {
        source.streamed = to;
        return;
    }
    const bool ok = to.word == 0;
    // Health is only zero or non-zero. 0x0002 to 0x0042 stays a warning and gives kSupplyChanged;
    // 0x0042 to 0 gives kSupplyOk. An unknown start counts as a change of health.
    const bool health_changed = ok != (from.word == 0) || !from.known;
    EventFields fields;
    fields.change =
        health_changed ? (ok ? Change::kSupplyOk : Change::kSupplyWarning) : Change::kSupplyChanged;
    FixedText(fields.origin)
        .text("/redfish/v1/Chassis/")
        .segment(env_chassis_name)
        .text("/PowerSubsystem/PowerSupplies/")
        .number(number)
        .whole_or_none();
    fields.sensor_number = number;
    set_text(fields.name, sizeof fields.name, source.name);
    FixedText(fields.reading).hex_word(to.word);
    set_text(fields.state, sizeof fields.state, ok ? "OK" : "Warning");
    if (from.known)
        set_text(fields.previous, sizeof fields.previous, from.word == 0 ? "OK" : "Warning");
    set_text(fields.detail, sizeof fields.detail, (to.word & 0x0040) != 0 ? "PS Off" : "PS OK");
    if (emit(source, fields)) source.streamed = to;
}

// One change raises two entries, for the chassis and for the system. Streamed moves on only when
// both were accepted; otherwise both are raised again at the next call.
void sync_power() {
    AnnouncedSource &source = events_memory().event_sources.power;
    const AnnouncedState to = source.published;
    const bool restate = take_restate(source);
    if (source.streamed.word == to.word && !restate) return;
    const bool on = to.word != 0;
    const char *paths[][2] = {{"Chassis", env_chassis_name}, {"Systems", env_systems_name}};
    bool all = true;
    for (const auto &path : paths) {
        EventFields fields;
        fields.change = on ? Change::kPoweredOn : Change::kPoweredOff;
        FixedText(fields.origin)
            .text("/redfish/v1/")
            .text(path[0])
            .text("/")
            .segment(path[1])
            .whole_or_none();
        set_text(fields.name, sizeof fields.name, path[1]);
        set_text(fields.state, sizeof fields.state, on ? "On" : "Off");
        if (!restate)
            set_text(fields.previous, sizeof fields.previous,
                     source.streamed.word != 0 ? "On" : "Off");
        // emit() stands on the left so that the second entry is still tried after the first was
        // refused.
        all = emit(source, fields) && all;
    }
    if (all) source.streamed = to;
}

const char *identify_text(uint16_t code) {
    return code == 0x20 ? "Lit" : code == 0x10 ? "Blinking" : "Off";
}

void sync_identify() {
    AnnouncedSource &source = events_memory().event_sources.identify;
    const AnnouncedState to = source.published;
    const bool restate = take_restate(source);
    if (source.streamed.word == to.word && !restate) return;
    EventFields fields;
    fields.change = Change::kIdentifyChanged;
    FixedText(fields.origin).text("/redfish/v1/Chassis/").segment(env_chassis_name).whole_or_none();
    set_text(fields.name, sizeof fields.name, "IndicatorLED");
    set_text(fields.state, sizeof fields.state, identify_text(to.word));
    if (!restate)
        set_text(fields.previous, sizeof fields.previous, identify_text(source.streamed.word));
    set_text(fields.detail, sizeof fields.detail, "IndicatorLED");
    if (emit(source, fields)) source.streamed = to;
}

// The first value seen is where the record starts: no entry for it.
bool start_chassis_source(AnnouncedSource &source, uint16_t value) {
    // Returns true when there is nothing to announce. Otherwise it only stores the new value, and
    // the caller goes on to compare it with streamed.
    if (source.published.known) {
        source.published.word = value;
        return false;
    }
    source.published = {true, true, 0, 0, value};
    // Making both sides equal is what keeps the starting value from looking like a change.
    source.streamed = source.published;
    return true;
}

bool due(const AnnouncedSource &source) {
    return source.stale || source.restate;
}

// Room for the most entries one source can raise (a discrete sensor's 15
// states and its availability), besides the two places the queue keeps: a
// catch-up never drops what it raises.
bool room() {
    return has_room(16);
}

}  // namespace

void announce_discrete(const SensorRecord &record, const char *name, bool available,
                       uint16_t state_bits) {
    if (!enabled()) return;
    AnnouncedDiscrete &d = events_memory().event_sources.discrete_sensors[record.sensor_number];
    set_text(d.source.name, sizeof d.source.name, name);
    // Kept because sync_discrete() looks state names up by these types, and catch_up() calls it
    // without a SensorRecord.
    d.event_reading_type = record.event_reading_type;
    d.sensor_type = record.sensor_type;
    AnnouncedState &published = d.source.published;
    published.known = true;
    published.available = available;
    // An unavailable reading keeps the states it had.
    if (available) published.word = state_bits & 0x7FFF;
    sync_discrete(record.sensor_number);
}

void announce_supply(uint8_t sensor_number, const char *name, uint16_t psu_status) {
    if (!enabled()) return;
    AnnouncedSource &source = events_memory().event_sources.supplies[sensor_number];
    set_text(source.name, sizeof source.name, name);
    source.published = {true, true, 0, 0, psu_status};
    sync_supply(sensor_number);
}

void announce_power(uint8_t power) {
    if (!enabled()) return;
    // Every non-zero power value becomes 1, so a move between two of them is no change.
    if (start_chassis_source(events_memory().event_sources.power, power != 0 ? 1 : 0)) return;
    sync_power();
}

void announce_identify(uint8_t code) {
    if (!enabled()) return;
    if (start_chassis_source(events_memory().event_sources.identify, code)) return;
    sync_identify();
}

void catch_up() {
    EventSourcesMemory &sources = events_memory().event_sources;
    // Cleared before the walk, because the walk sets it again for each source that finds no room.
    sources.catch_up_due = false;
    // What finds no room now waits for the next flush.
    const auto run = [&](const AnnouncedSource &source, auto &&sync) {
        if (!due(source)) return;
        // Asked anew for each source, since the one before may have used up places.
        if (!room()) {
            sources.catch_up_due = true;
            return;
        }
        sync();
    };
    run(sources.power, [] { sync_power(); });
    run(sources.identify, [] { sync_identify(); });
    // Counts in an unsigned, as a uint8_t would wrap to 0 and never reach 256.
    for (unsigned n = 0; n < 256; ++n) {
        const auto number = static_cast<uint8_t>(n);
        run(sources.threshold_sensors[n].source, [number] { sync_threshold(number); });
        run(sources.discrete_sensors[n].source, [number] { sync_discrete(number); });
        run(sources.supplies[n], [number] { sync_supply(number); });
    }
}

// Raises nothing itself: it marks the sources whose in_stream is set, and a later catch_up()
// writes their entries.
void restate_all() {
    EventSourcesMemory &sources = events_memory().event_sources;
    const auto restate = [&](AnnouncedSource &source) {
        if (!source.in_stream) return;
        source.restate = true;
        sources.catch_up_due = true;
    };
    restate(sources.power);
    restate(sources.identify);
    for (AnnouncedThreshold &t : sources.threshold_sensors) restate(t.source);
    for (AnnouncedDiscrete &d : sources.discrete_sensors) restate(d.source);
    for (AnnouncedSource &s : sources.supplies) restate(s);
}

}  // namespace ipmi_redis::publisher::events
