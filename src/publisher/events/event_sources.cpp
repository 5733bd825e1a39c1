// SPDX-License-Identifier: Apache-2.0
// Turning publications into events (see event_sources.h).
#include "publisher/events/event_sources.h"

#include <cstdio>

#include "ipmi_redis.h"
#include "publisher/events/discrete_state_names.h"
#include "publisher/events/event_stream.h"
#include "publisher/publisher_state.h"

namespace ipmi_redis::publisher::events {

namespace {

// Compares each published state with the one remembered for the same sensor number, or for the
// chassis, and turns a difference into one or more EventFields passed to raise. Sensor
// publications first go through availability, then have their level or state bits compared;
// supplies compare the whole status word, power and identify a single code. The remembered state
// lives in memory().event_sources and is updated by the call that finds the change, so repeating a
// publication raises nothing. All the announce functions return at once while the stream is off,
// which leaves the remembered state untouched.
enum Level : uint8_t { kOk, kWarning, kCritical };

// Indexed by Level, so the order must follow the enum.
constexpr const char *kLevelText[] = {"OK", "Warning", "Critical"};

// Severities 1 to 6 are the IPMI threshold states, lower and upper by turns.
constexpr Level level_of(uint8_t severity) {
    // Values above 6 count as OK, like 0, so the default case in crossing() is reached by severity
    // 6 alone.
    if (severity == 0 || severity > 6) return kOk;
    // Events follow the level, not the severity: going from 3 to 5 stays kCritical and raises
    // nothing, while going from 1 to 3 does raise one.
    return severity <= 2 ? kWarning : kCritical;
}

// The detail must be a string that lives for the whole process, because EventFields keeps the
// pointer while the event waits in the queue.
struct Crossing {
    Change change;
    const char *detail;
};

// The message of a threshold sensor reaching `level` from `previous`.
Crossing crossing(Level level, Level previous, uint8_t severity, bool threshold_known) {
    if (level == kOk) return {Change::kReadingNormal, ""};
    // Tested before the switch, which would report an easing sensor as a new warning: severity 3
    // followed by 1 gives kNoLongerCritical with LowerCaution.
    if (level == kWarning && previous == kCritical) {
        return {Change::kNoLongerCritical, severity == 1 ? "LowerCaution" : "UpperCaution"};
    }
    // When the crossed threshold's value is not known, the messages about a particular threshold
    // give way to kReadingWarning or kReadingCritical; the detail still tells which threshold it
    // was.
    switch (severity) {
        case 1:
            return {threshold_known ? Change::kBelowLowerCaution : Change::kReadingWarning,
                    "LowerCaution"};
        case 2:
            return {threshold_known ? Change::kAboveUpperCaution : Change::kReadingWarning,
                    "UpperCaution"};
        case 3:
            return {threshold_known ? Change::kBelowLowerCritical : Change::kReadingCritical,
                    "LowerCritical"};
        case 4:
            return {threshold_known ? Change::kAboveUpperCritical : Change::kReadingCritical,
                    "UpperCritical"};
        case 5:
            return {threshold_known ? Change::kBelowLowerFatal : Change::kReadingCritical,
                    "LowerFatal"};
        default:
            return {threshold_known ? Change::kAboveUpperFatal : Change::kReadingCritical,
                    "UpperFatal"};
    }
}

// Redfish ReadingUnits of the record's IPMI unit, empty when it has none here.
const char *unit_of(const SensorRecord &record) {
    // The percentage bit wins over base_unit, whatever that holds.
    if ((record.sensor_units_1 & 0x01) != 0) return "%";
    switch (record.base_unit) {
        case 1:
            return "Cel";
        case 2:
            return "[degF]";
        case 3:
            return "K";
        case 4:
            return "V";
        case 5:
            return "A";
        case 6:
            return "W";
        case 7:
            return "J";
        case 18:
            return "RPM";
        case 19:
            return "Hz";
        default:
            return "";
    }
}

// Cuts the text to the field's size and always terminates it. Going through "%s" keeps a percent
// sign in a sensor name from being read as a format.
void set(char *out, std::size_t size, const char *text) {
    std::snprintf(out, size, "%s", text);
}

// Fills what the sensor events have in common; callers add reading, state and detail. The id only
// shapes the origin path, while sensor_number comes from the record even when the id is a name.
EventFields sensor_event(Change change, const SensorRecord &record, const char *id,
                         const char *name) {
    EventFields fields;
    fields.change = change;
    std::snprintf(fields.origin, sizeof fields.origin, "/redfish/v1/Chassis/%s/Sensors/%s",
                  env_chassis_name, id);
    fields.sensor_number = record.sensor_number;
    set(fields.name, sizeof fields.name, name);
    return fields;
}

// The sensor's reading came or went. True when the caller goes on to
// compare its state (its reading is there).
bool availability(AnnouncedEvent &seen, const SensorRecord &record, const char *id,
                  const char *name, bool available, const char *previous_state) {
    if (!available) {
        // A sensor that stays without a reading is announced once, not at each publication.
        if (seen.known && !seen.available) return false;
        EventFields fields = sensor_event(Change::kSensorUnavailable, record, id, name);
        set(fields.state, sizeof fields.state, "Absent");
        // The first publication has no earlier state to report, so the previous state is set only
        // for a known sensor.
        if (seen.known) set(fields.previous, sizeof fields.previous, previous_state);
        // Level and word keep their values during the absence, so when the reading returns the
        // caller compares against the state from before it went.
        seen.known = true;
        seen.available = false;
        raise(fields);
        return false;
    }
    // The return of a reading is an event of its own. The caller still compares the state
    // afterwards, so one publication can raise kSensorAvailable and then a threshold or state
    // event.
    if (seen.known && !seen.available) {
        EventFields fields = sensor_event(Change::kSensorAvailable, record, id, name);
        set(fields.state, sizeof fields.state, "Enabled");
        set(fields.previous, sizeof fields.previous, "Absent");
        seen.available = true;
        raise(fields);
    }
    // On a first publication the entry is still unknown here; the caller fills it.
    return true;
}

}  // namespace

void announce_threshold(const SensorRecord &record, const char *id, const char *name,
                        bool available, double reading, const double *threshold) {
    if (!enabled()) return;
    AnnouncedEvent &seen = memory().event_sources.threshold_sensors[record.sensor_number];
    const Level level = level_of(record.severity);
    // Must be read before availability(), which can set known itself.
    const bool first = !seen.known;
    if (!availability(seen, record, id, name, available, kLevelText[seen.level])) return;
    if (first) {
        // A first publication is compared with OK, so a sensor that starts at severity 4 is
        // reported as a crossing, and one that starts OK is only remembered.
        seen = AnnouncedEvent{true, true, kOk, 0};
        if (level == kOk) return;
    } else if (level == seen.level) {
        return;
    }
    const Level previous = static_cast<Level>(seen.level);
    const Crossing c = crossing(level, previous, record.severity, threshold != nullptr);
    EventFields fields = sensor_event(c.change, record, id, name);
    // Six significant digits: 12.3456789 becomes 12.3457.
    std::snprintf(fields.reading, sizeof fields.reading, "%.6g", reading);
    set(fields.unit, sizeof fields.unit, unit_of(record));
    if (threshold != nullptr) {
        std::snprintf(fields.threshold, sizeof fields.threshold, "%.6g", *threshold);
    }
    set(fields.state, sizeof fields.state, kLevelText[level]);
    if (!first) set(fields.previous, sizeof fields.previous, kLevelText[previous]);
    fields.detail = c.detail;
    seen.level = level;
    raise(fields);
}

void announce_discrete(const SensorRecord &record, const char *name, bool available,
                       uint16_t state_bits) {
    if (!enabled()) return;
    AnnouncedEvent &seen = memory().event_sources.discrete_sensors[record.sensor_number];
    char id[8];
    std::snprintf(id, sizeof id, "%d", record.sensor_number);
    const bool first = !seen.known;
    if (!availability(seen, record, id, name, available, "Enabled")) return;
    // Bit 15 is masked off because it is no state; left in, it could show up in the reading text
    // and the remembered word.
    const uint16_t bits = state_bits & 0x7FFF;
    const uint16_t before = first ? 0 : seen.word;
    seen = AnnouncedEvent{true, true, 0, bits};
    // The exclusive or leaves the bits that differ. With 0x0005 before and 0x0006 now it is
    // 0x0003: bit 0 was deasserted and bit 1 asserted, giving two events that both carry the
    // reading 0x0006.
    const uint16_t changed = bits ^ before;
    for (unsigned bit = 0; bit < 15; ++bit) {
        if ((changed & (1u << bit)) == 0) continue;
        const bool asserted = (bits & (1u << bit)) != 0;
        EventFields fields = sensor_event(
            asserted ? Change::kStateAsserted : Change::kStateDeasserted, record, id, name);
        std::snprintf(fields.reading, sizeof fields.reading, "0x%04X", bits);
        set(fields.state, sizeof fields.state, asserted ? "Asserted" : "Deasserted");
        if (!first)
            set(fields.previous, sizeof fields.previous, asserted ? "Deasserted" : "Asserted");
        const char *state_name =
            discrete_state_name(record.event_reading_type, record.sensor_type, bit);
        // The table's pointer is stored, not its text, so the names need static storage; this is
        // also why the fallback below uses fixed strings and not a formatted local buffer.
        fields.detail = state_name != nullptr ? state_name : "";
        if (state_name == nullptr) {
            // No name in the table: the bit's number, as the tool shows it.
            static constexpr const char *kBitNames[] = {
                "state 0",  "state 1",  "state 2",  "state 3",  "state 4",
                "state 5",  "state 6",  "state 7",  "state 8",  "state 9",
                "state 10", "state 11", "state 12", "state 13", "state 14"};
            fields.detail = kBitNames[bit];
        }
        raise(fields);
    }
}

void announce_supply(uint8_t sensor_number, const char *name, uint16_t psu_status) {
    if (!enabled()) return;
    AnnouncedEvent &seen = memory().event_sources.supplies[sensor_number];
    const bool first = !seen.known;
    // The whole word counts: going from 0x0040 to 0x0041 raises another Warning event although the
    // supply was not OK before either.
    if (!first && seen.word == psu_status) return;
    const uint16_t before = seen.word;
    seen = AnnouncedEvent{true, true, 0, psu_status};
    // The word is already remembered at this point, so a supply that starts at 0 is silent now but
    // its next change is compared correctly.
    if (first && psu_status == 0) return;
    EventFields fields;
    fields.change = psu_status == 0 ? Change::kSupplyOk : Change::kSupplyWarning;
    std::snprintf(fields.origin, sizeof fields.origin,
                  "/redfish/v1/Chassis/%s/PowerSubsystem/PowerSupplies/%d", env_chassis_name,
                  sensor_number);
    fields.sensor_number = sensor_number;
    set(fields.name, sizeof fields.name, name);
    std::snprintf(fields.reading, sizeof fields.reading, "0x%04X", psu_status);
    set(fields.state, sizeof fields.state, psu_status == 0 ? "OK" : "Warning");
    if (!first) set(fields.previous, sizeof fields.previous, before == 0 ? "OK" : "Warning");
    fields.detail = (psu_status & 0x0040) != 0 ? "PS Off" : "PS OK";
    raise(fields);
}

void announce_power(uint8_t power) {
    if (!enabled()) return;
    // Any nonzero code means on, so a change between two nonzero codes is no event.
    const bool on = power != 0;
    if (!memory().event_sources.chassis.known ||
        (memory().event_sources.chassis.power != 0) == on) {
        memory().event_sources.chassis.known = true;
        memory().event_sources.chassis.power = power;
        return;
    }
    memory().event_sources.chassis.power = power;
    // One power change raises two events, one for the chassis and one for the system, each with
    // its own origin path.
    const char *paths[][2] = {{"Chassis", env_chassis_name}, {"Systems", env_systems_name}};
    for (const auto &path : paths) {
        EventFields fields;
        fields.change = on ? Change::kPoweredOn : Change::kPoweredOff;
        std::snprintf(fields.origin, sizeof fields.origin, "/redfish/v1/%s/%s", path[0], path[1]);
        set(fields.name, sizeof fields.name, path[1]);
        set(fields.state, sizeof fields.state, on ? "On" : "Off");
        set(fields.previous, sizeof fields.previous, on ? "Off" : "On");
        raise(fields);
    }
}

void announce_identify(uint8_t code) {
    if (!enabled()) return;
    // The first code seen is only stored, as there is nothing to compare it with.
    if (!memory().event_sources.chassis.identify_known ||
        memory().event_sources.chassis.identify == code) {
        memory().event_sources.chassis.identify_known = true;
        memory().event_sources.chassis.identify = code;
        return;
    }
    const auto text = [](uint8_t value) {
        return value == 0x20 ? "Lit" : value == 0x10 ? "Blinking" : "Off";
    };
    EventFields fields;
    fields.change = Change::kIdentifyChanged;
    std::snprintf(fields.origin, sizeof fields.origin, "/redfish/v1/Chassis/%s", env_chassis_name);
    set(fields.name, sizeof fields.name, "IndicatorLED");
    set(fields.state, sizeof fields.state, text(code));
    set(fields.previous, sizeof fields.previous, text(memory().event_sources.chassis.identify));
    fields.detail = "IndicatorLED";
    // Stored only after the previous text was taken from it above; earlier, PreviousState would
    // repeat the new state.
    memory().event_sources.chassis.identify = code;
    raise(fields);
}

}  // namespace ipmi_redis::publisher::events
