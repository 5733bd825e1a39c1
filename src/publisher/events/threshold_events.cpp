// SPDX-License-Identifier: Apache-2.0
// A threshold sensor's events: the message of each move between the bands
// of its readable thresholds, or of its health without one (see
// event_sources.h).
#include <cstdio>

#include "ipmi_redis.h"
#include "publisher/events/event_sources.h"
#include "publisher/events/source_sync.h"

namespace ipmi_redis::publisher::events {

namespace {

// Severities 1 to 6 are the IPMI threshold states: 1, 2 warning, 3 to 6 critical.
constexpr uint8_t level_of(uint8_t severity) {
    if (severity == 0 || severity > 6) return 0;
    return severity <= 2 ? 1 : 2;
}

// Redfish ReadingUnits of the record's IPMI unit, empty when it has none here.
const char *unit_of(const SensorRecord &record) {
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

struct Step {
    Change change;
    int threshold;  // the message's threshold argument; -1 none
};

constexpr int kNone = -1;

// 0 normal, 1 caution, 2 critical, 3 non-recoverable; the side apart.
constexpr int rank(Band band) {
    switch (band) {
        case Band::kUpperCaution:
        case Band::kLowerCaution:
            return 1;
        case Band::kUpperCritical:
        case Band::kLowerCritical:
            return 2;
        case Band::kUpperFatal:
        case Band::kLowerFatal:
            return 3;
        default:
            return 0;
    }
}

constexpr bool upper(Band band) {
    return band == Band::kUpperCaution || band == Band::kUpperCritical || band == Band::kUpperFatal;
}

// The message of a move from one band to another (both from readable
// thresholds): into a band beyond, the message of its threshold; back
// towards normal on the same side, the "now below/above" message of the
// readable threshold just passed on the way back.
Step band_step(Band from, Band to, const ThresholdSet &t) {
    if (to == Band::kNormal) return {Change::kReadingNormal, kNone};
    const bool up = upper(to);
    const bool back = upper(from) == up && rank(from) > rank(to);
    if (back) {
        if (rank(to) == 1 && t.has(up ? kUpperCritical : kLowerCritical))
            return up ? Step{Change::kBelowUpperCritical, kUpperCritical}
                      : Step{Change::kAboveLowerCritical, kLowerCritical};
        return up ? Step{Change::kBelowUpperFatal, kUpperFatal}
                  : Step{Change::kAboveLowerFatal, kLowerFatal};
    }
    switch (to) {
        case Band::kUpperCaution:
            return {Change::kAboveUpperCaution, kUpperCaution};
        case Band::kUpperCritical:
            return {Change::kAboveUpperCritical, kUpperCritical};
        case Band::kUpperFatal:
            return {Change::kAboveUpperFatal, kUpperFatal};
        case Band::kLowerCaution:
            return {Change::kBelowLowerCaution, kLowerCaution};
        case Band::kLowerCritical:
            return {Change::kBelowLowerCritical, kLowerCritical};
        default:
            return {Change::kBelowLowerFatal, kLowerFatal};
    }
}

// Without a readable threshold: the message of a move between healths.
Step level_step(uint8_t from, uint8_t to) {
    if (to == 0) return {Change::kReadingNormal, kNone};
    if (to == 1) return {from == 2 ? Change::kNoLongerCritical : Change::kReadingWarning, kNone};
    return {Change::kReadingCritical, kNone};
}

constexpr Change health_change(uint8_t level) {
    return level == 0   ? Change::kHealthOk
           : level == 1 ? Change::kHealthWarning
                        : Change::kHealthCritical;
}

EventFields sensor_fields(const AnnouncedThreshold &t, uint8_t number, Change change) {
    EventFields fields;
    fields.change = change;
    FixedText origin(fields.origin);
    origin.text("/redfish/v1/Chassis/").segment(env_chassis_name).text("/Sensors/");
    if (t.named) {
        origin.segment(t.key_name);
    } else {
        origin.number(number);
    }
    origin.whole_or_none();
    fields.sensor_number = number;
    set_text(fields.name, sizeof fields.name, t.source.name);
    return fields;
}

// The band and, where the host's health is not the band's, what it says.
void band_detail(EventFields &fields, Band band, uint8_t level) {
    if (band == Band::kUnknown) return;
    if (band_level(band) == level) {
        set_text(fields.detail, sizeof fields.detail, band_name(band));
    } else {
        FixedText(fields.detail)
            .text(band_name(band))
            .text(", host health ")
            .text(kLevelText[level]);
    }
}

}  // namespace

void sync_threshold(uint8_t number) {
    AnnouncedThreshold &t = events_memory().event_sources.threshold_sensors[number];
    AnnouncedSource &source = t.source;
    const AnnouncedState to = source.published;
    const bool restate = take_restate(source);
    AnnouncedState from = source.streamed;
    if (!from.known || restate) {
        from = AnnouncedState{false, true, 0, 0, 0};
        from.band = static_cast<uint8_t>(
            static_cast<Band>(to.band) == Band::kUnknown ? Band::kUnknown : Band::kNormal);
    }
    const char *previous = from.known ? kLevelText[from.level] : "";

    if (!to.available) {
        if (!from.available && !restate) return;
        EventFields fields = sensor_fields(t, number, Change::kSensorUnavailable);
        set_text(fields.state, sizeof fields.state, "Absent");
        set_text(fields.previous, sizeof fields.previous, from.available ? previous : "Absent");
        if (emit(source, fields)) source.streamed = {true, false, from.band, from.level, 0};
        return;
    }
    if (from.known && !from.available) {
        EventFields fields = sensor_fields(t, number, Change::kSensorAvailable);
        set_text(fields.state, sizeof fields.state, "Enabled");
        set_text(fields.previous, sizeof fields.previous, "Absent");
        if (!emit(source, fields)) return;
        source.streamed.available = true;
    }

    const Band to_band = static_cast<Band>(to.band);
    Band from_band = static_cast<Band>(from.band);
    if (to_band != Band::kUnknown && from_band == Band::kUnknown) from_band = Band::kNormal;
    Step step{Change::kReadingNormal, kNone};
    if (to_band == Band::kUnknown) {
        if (from.level == to.level && !restate) {
            source.streamed = to;
            return;
        }
        step = level_step(from.level, to.level);
    } else if (from_band != to_band) {
        step = band_step(from_band, to_band, t.thresholds);
    } else if (from.level != to.level) {
        step = {health_change(to.level), kNone};
    } else if (restate) {
        step = band_step(Band::kNormal, to_band, t.thresholds);
    } else {
        source.streamed = to;
        return;
    }
    EventFields fields = sensor_fields(t, number, step.change);
    FixedText(fields.reading).general(static_cast<double>(t.reading), 6);
    set_text(fields.unit, sizeof fields.unit, t.unit);
    if (step.threshold != kNone) {
        FixedText(fields.threshold)
            .general(static_cast<double>(t.thresholds.value[step.threshold]), 6);
    }
    set_text(fields.state, sizeof fields.state, kLevelText[to.level]);
    set_text(fields.previous, sizeof fields.previous, previous);
    band_detail(fields, to_band, to.level);
    if (emit(source, fields)) source.streamed = to;
}

void announce_threshold(const SensorRecord &record, const ThresholdSensor &sensor, bool available) {
    if (!enabled()) return;
    AnnouncedThreshold &t = events_memory().event_sources.threshold_sensors[record.sensor_number];
    t.named = sensor.named;
    set_text(t.key_name, sizeof t.key_name, sensor.key_name);
    if (sensor.name != nullptr && sensor.name[0] != '\0') {
        set_text(t.source.name, sizeof t.source.name, sensor.name);
    } else {
        std::snprintf(t.source.name, sizeof t.source.name, "%u", record.sensor_number);
    }
    t.unit = unit_of(record);
    AnnouncedState &published = t.source.published;
    published.known = true;
    published.available = available;
    // An unavailable reading keeps the band and health it had.
    if (available) {
        t.reading = static_cast<float>(sensor.reading);
        t.thresholds = sensor.thresholds != nullptr ? *sensor.thresholds : ThresholdSet{};
        published.band = static_cast<uint8_t>(band_of(t.reading, t.thresholds));
        published.level = level_of(record.severity);
    }
    sync_threshold(record.sensor_number);
}

}  // namespace ipmi_redis::publisher::events
