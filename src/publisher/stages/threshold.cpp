// SPDX-License-Identifier: Apache-2.0
// Threshold publication: reading, physical context, state and health of a
// threshold sensor, written only when its raw reading or severity changed.
//
// Change detection runs against threshold_old_data, indexed by the sensor's
// position in the pass (sensor_count), not by sensor. An entry only
// publishes for the sensor that already owns it, so a sensor meeting
// another's entry after the sensor set changed claims it silently first.
// An entry whose publication did not fully reach the store becomes unknown
// (store/publication.h), so its sensor publishes its whole state again.
#include "publisher/stages/threshold.h"

#include <cstdio>
#include <cstring>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/events/event_sources.h"
#include "publisher/keys.h"
#include "publisher/records/audit.h"
#include "publisher/records/republish.h"
#include "publisher/stages/classify.h"
#include "publisher/stages/key_claims.h"
#include "publisher/stages/memory.h"
#include "publisher/stages/sensor_classes.h"
#include "publisher/stages/sensor_tables.h"
#include "publisher/stages/stages.h"
#include "publisher/stages/telemetry_start.h"
#include "publisher/stages/wrong_type.h"
#include "store/command.h"
#include "store/key.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

constexpr uint8_t kAbsentLevel = 1;
constexpr uint8_t kHealthPublished = 2;
constexpr uint16_t kAbsentReading = 0xFFFF;
constexpr uint8_t kAbsentSeverity = 0xFF;

// The keys of a sensor, built only when it publishes.
struct SensorKeys {
    store::KeyBuffer type;
    store::KeyBuffer context;
    store::KeyBuffer number;
    store::KeyBuffer name;
    bool built = false;
    // Whether the number key is this sensor's in the pass (key_claims.h):
    // one that shares its number with an earlier sensor keeps to its type key.
    bool number_ours = true;
    // The number key when it is this sensor's, else null.
    const char *own_number() const { return number_ours ? number : nullptr; }
};

// The class of a sensor published by number; null for one published only
// by name (it has no type key).
const SensorClass *numbered_class(uint8_t type) {
    const SensorClass *row = sensor_class(type);
    return row != nullptr && row->by_number ? row : nullptr;
}

// The class's reading key suffix; null for types without a reading key
// (power-supply sensors keep their value in their Sensors hash only).
const char *reading_suffix(uint8_t type) {
    const SensorClass *row = numbered_class(type);
    return row != nullptr ? row->reading.suffix : nullptr;
}

// Whether every key of the sensor fits its buffer, known from their lengths
// so that a sensor that does not publish formats none of them; the first one
// that does not fit is logged, in the order build_keys() builds them.
bool keys_fit(const SensorRecord &record, const KeyPrefixes &prefixes,
              const Classification &sensor) {
    using store::decimal_width;
    using store::key_fits_or_log;
    std::size_t type = 0;  // "%s%s%d%s%d": prefix, word, number, "_", qualifier
    if (const SensorClass *row = numbered_class(record.sensor_type)) {
        type = std::strlen(row->below == Below::kThermal ? prefixes.thermal : prefixes.power) +
               std::strlen(row->word) + decimal_width(record.sensor_number) + 1 +
               decimal_width(record.sensor_qualifier);
        if (!key_fits_or_log(type, row->type_key_message)) return false;
    }
    const std::size_t sensors = std::strlen(prefixes.sensors);
    return key_fits_or_log(type + std::strlen(":PhysicalContext"), log::msg::kContextKeyOverflow) &&
           key_fits_or_log(sensors + 1 + decimal_width(record.sensor_number) + 4,
                           log::msg::kNumberKeyOverflow) &&
           (!sensor.named() || key_fits_or_log(sensors + 1 + std::strlen(sensor.key_name()) + 4,
                                               log::msg::kNameKeyOverflow));
}

// Builds the keys keys_fit() found fitting.
void build_keys(const SensorRecord &record, const KeyPrefixes &prefixes,
                const Classification &sensor, SensorKeys &keys) {
    using store::format_key;
    keys.type[0] = '\0';  // named sensors of other types have no type key
    if (const SensorClass *row = numbered_class(record.sensor_type)) {
        format_key(keys.type, sizeof keys.type, "%s%s%d%s%d",
                   row->below == Below::kThermal ? prefixes.thermal : prefixes.power, row->word,
                   record.sensor_number, "_", record.sensor_qualifier);
    }
    format_key(keys.context, sizeof keys.context, "%s%s", keys.type, keys::kPhysicalContextSuffix);
    format_key(keys.number, sizeof keys.number, keys::kSensorByNumber, prefixes.sensors,
               record.sensor_number);
    keys.name[0] = '\0';
    if (sensor.named()) {
        format_key(keys.name, sizeof keys.name, keys::kSensorByName, prefixes.sensors,
                   sensor.key_name());
    }
    keys.built = true;
}

// Builds the type's reading key; an empty key for types without one.
bool build_reading_key(const SensorRecord &record, const SensorKeys &keys, bool absence,
                       store::KeyBuffer &reading_key) {
    reading_key[0] = '\0';
    const SensorClass *row = numbered_class(record.sensor_type);
    if (row == nullptr || row->reading.suffix == nullptr) return true;
    const ReadingKey &reading = row->reading;
    return store::format_key_or_log(absence ? reading.absent_message : reading.reading_message,
                                    reading_key, sizeof reading_key, "%s%s", keys.type,
                                    reading.suffix);
}

void publish_named_absence(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                           const Classification &sensor, const SensorKeys &keys) {
    const char *id = sensor.key_name();
    store::send(c, keys::kDelSensorReadingByName, prefixes.sensors, id);
    if (const char *context = physical_context(record.entity_id)) {
        store::send(c, "HSET %s %s %s", keys.name, keys::kPhysicalContextField, context);
    }
    store::send(c, "HDEL %s %s %s", keys.name, keys::kReadingField, keys::kHealthField);
    store::send(c, "HMSET %s %s %s %s %s %s %s", keys.name, keys::kIdField, id, keys::kNameField,
                sensor.sdr_name, keys::kStateField, "Absent");
}

bool publish_numbered_absence(redisContext *c, const SensorRecord &record, const SensorKeys &keys) {
    store::KeyBuffer reading_key;
    if (!build_reading_key(record, keys, true, reading_key)) return false;
    if (const char *context = physical_context(record.entity_id)) {
        store::send(c, "SET %s %s", keys.context, context);
        if (keys.number_ours)
            store::send(c, "HSET %s %s %s", keys.number, keys::kPhysicalContextField, context);
    }
    if (reading_key[0] != '\0') store::send(c, "del %s", reading_key);
    store::KeyBuffer status_key;
    if (!store::format_key_or_log(log::msg::kAbsentStatusKeyOverflow, status_key, sizeof status_key,
                                  "%s%s", keys.type, keys::kStatusSuffix)) {
        return false;
    }
    store::send(c, "HSET %s %s %s", status_key, keys::kStatusStateField, "Absent");
    store::send(c, "HDEL %s %s", status_key, keys::kStatusHealthField);
    if (!keys.number_ours) return true;
    store::send(c, "HDEL %s %s", keys.number, keys::kReadingField);
    store::send(c, "HSET %s %s %s", keys.number, keys::kStateField, "Absent");
    store::send(c, "HDEL %s %s", keys.number, keys::kHealthField);
    return true;
}

void publish_named_reading(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                           const Classification &sensor, const SensorKeys &keys, bool health_due) {
    const char *id = sensor.key_name();
    store::send(c, keys::kSetSensorReadingByName, prefixes.sensors, id, sensor.reading_value);
    if (const char *context = physical_context(record.entity_id)) {
        store::send(c, "HSET %s %s %s", keys.name, keys::kPhysicalContextField, context);
    }
    store::send(c, "HMSET %s %s %s %s %s %s %f", keys.name, keys::kIdField, id, keys::kNameField,
                sensor.sdr_name, keys::kReadingField, sensor.reading_value);
    if (!health_due) return;
    store::send(c, "HMSET %s %s %s %s %s", keys.name, keys::kStateField, "Enabled",
                keys::kHealthField, health_text(record.severity));
    state_level = kHealthPublished;
}

bool publish_numbered_reading(redisContext *c, const SensorRecord &record,
                              const KeyPrefixes &prefixes, const Classification &sensor,
                              const SensorKeys &keys, bool health_due) {
    store::KeyBuffer reading_key;
    if (!build_reading_key(record, keys, false, reading_key)) return false;
    if (const char *context = physical_context(record.entity_id)) {
        store::send(c, "SET %s %s", keys.context, context);
        if (keys.number_ours)
            store::send(c, "HSET %s %s %s", keys.number, keys::kPhysicalContextField, context);
    }
    if (reading_key[0] != '\0') store::send(c, "SET %s %f", reading_key, sensor.reading_value);
    if (keys.number_ours)
        store::send(c, keys::kSetSensorByNumberNumber, prefixes.sensors, record.sensor_number,
                    keys::kReadingField, sensor.reading_value);
    if (!health_due) return true;

    store::KeyBuffer status_key;
    if (!store::format_key_or_log(log::msg::kStatusKeyOverflow, status_key, sizeof status_key,
                                  "%s%s", keys.type, keys::kStatusSuffix)) {
        return false;
    }
    const char *health = health_text(record.severity);
    store::send(c, "HSET %s %s %s", status_key, keys::kStatusStateField, "Enabled");
    if (keys.number_ours)
        store::send(c, keys::kSetSensorByNumberText, prefixes.sensors, record.sensor_number,
                    keys::kStateField, "Enabled");
    if (threshold_state(record.severity))
        store::send(c, "HSET %s %s %s", status_key, keys::kStatusHealthField, health);
    if (keys.number_ours)
        store::send(c, keys::kSetSensorByNumberText, prefixes.sensors, record.sensor_number,
                    keys::kHealthField, health);
    state_level = kHealthPublished;
    return true;
}

// The one-shot telemetry starts: the first CUPS sensor reading, and the
// first fan published by number.
void run_trigger(const SensorRecord &record, const Classification &sensor) {
    if (sensor.named()) {
        if (sensor.cups_match && init_telemetry_cups == 0) {
            init_telemetry_cups = 1;
            start_telemetry(4);
        }
    } else if (record.sensor_type == sensor_type::kFan && init_telemetry_fan == 0) {
        init_telemetry_fan = 1;
        start_telemetry(3);
    }
}

// The published sensor's events: its resource under its name when named,
// else its number; its name as the SDR gives it. A sensor whose number key
// is another's announces nothing: the resource of that number is the other's.
void announce(const SensorRecord &record, const Classification &sensor, bool available) {
    events::ThresholdSensor facts;
    facts.named = sensor.named();
    facts.key_name = sensor.key_name();
    facts.name = sensor.id_string;
    facts.reading = sensor.reading_value;
    facts.thresholds = &sensor.thresholds;
    events::announce_threshold(record, facts, available);
}

// Hands the entry to this sensor; false when a key overflowed on the way.
bool handle_absence(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                    const Classification &sensor, SensorKeys &keys, old_data_entry &entry) {
    if (entry.published_level != kAbsentLevel && entry.sensor_number == record.sensor_number) {
        build_keys(record, prefixes, sensor, keys);
        note_threshold_published(sensor_count);
        if (sensor.named()) {
            publish_named_absence(c, record, prefixes, sensor, keys);
        } else if (!publish_numbered_absence(c, record, keys)) {
            return false;
        }
        if (keys.number_ours) announce(record, sensor, false);
    }
    const uint8_t old_owner = entry.sensor_number;
    entry.sensor_number = record.sensor_number;
    if (old_owner != 0) {
        entry.reading = kAbsentReading;
        entry.severity = kAbsentSeverity;
        entry.published_level = kAbsentLevel;
    }
    return true;
}

bool handle_reading(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                    const Classification &sensor, SensorKeys &keys, old_data_entry &entry) {
    const bool changed = record.raw_reading != entry.reading || record.severity != entry.severity;
    if (changed && entry.sensor_number == record.sensor_number) {
        build_keys(record, prefixes, sensor, keys);
        const bool health_due =
            !(entry.published_level == kHealthPublished && record.severity == entry.severity);
        note_threshold_published(sensor_count);
        if (sensor.named()) {
            publish_named_reading(c, record, prefixes, sensor, keys, health_due);
        } else if (!publish_numbered_reading(c, record, prefixes, sensor, keys, health_due)) {
            return false;
        }
        if (keys.number_ours) announce(record, sensor, true);
        entry.reading = record.raw_reading;
        entry.severity = record.severity;
        run_trigger(record, sensor);
    }
    const uint8_t old_owner = entry.sensor_number;
    entry.sensor_number = record.sensor_number;
    if (old_owner != 0) entry.published_level = state_level;
    return true;
}

// The keys the sensor's published state left in the store, for the rolling
// audit: its hash, and for a sensor published by number its Status hash,
// physical context and reading key; a reading key only while it is not
// absent.
void note_for_audit(const SensorRecord &record, const KeyPrefixes &prefixes,
                    const Classification &sensor, const SensorKeys &keys, old_data_entry &entry) {
    if (!threshold_was_published(sensor_count) || entry.sensor_number != record.sensor_number)
        return;
    const bool absent = entry.published_level == kAbsentLevel;
    const old_data_entry unknown = unknown_threshold_entry(entry);
    if (sensor.named()) {
        store::KeyBuffer reading_key;
        if (absent ||
            !store::format_key(reading_key, sizeof reading_key, keys::kSensorReadingByName,
                               prefixes.sensors, sensor.key_name())) {
            reading_key[0] = '\0';
        }
        audit::expect(entry, unknown, {keys.name, reading_key});
        return;
    }
    store::KeyBuffer status_key;
    store::KeyBuffer reading_key;
    reading_key[0] = '\0';
    const char *suffix = reading_suffix(record.sensor_type);
    if (!absent && suffix != nullptr &&
        !store::format_key(reading_key, sizeof reading_key, "%s%s", keys.type, suffix)) {
        return;
    }
    if (!store::format_key(status_key, sizeof status_key, "%s%s", keys.type, keys::kStatusSuffix))
        return;
    const char *context = physical_context(record.entity_id) != nullptr ? keys.context : nullptr;
    audit::expect(entry, unknown, {keys.own_number(), status_key, context, reading_key});
}

// The sensor's last publication got WRONGTYPE: its hashes go, and the
// whole state (the entry is unknown) writes them anew.
void delete_hashes(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                   const Classification &sensor, SensorKeys &keys) {
    build_keys(record, prefixes, sensor, keys);
    if (sensor.named()) {
        delete_wrong_typed(c, {keys.name});
        return;
    }
    store::KeyBuffer status_key;
    if (!store::format_key(status_key, sizeof status_key, "%s%s", keys.type, keys::kStatusSuffix))
        status_key[0] = '\0';
    delete_wrong_typed(c, {keys.own_number(), status_key});
}

}  // namespace

void publish_threshold(redisContext *context, const SensorRecord &record,
                       const KeyPrefixes &prefixes, const Classification &sensor) {
    if (!keys_fit(record, prefixes, sensor)) return;

    if (sensor_count < 0 || sensor_count >= IPMI_REDIS_OLD_DATA_ENTRIES) {
        // More threshold sensors in the pass than the table has entries: the
        // rest are not published rather than compared against memory that is
        // not theirs.
        if (!stages_memory().threshold.table_full_logged) {
            stages_memory().threshold.table_full_logged = true;
            IPMI_REDIS_LOG_ERROR(log::msg::kThresholdTableFull,
                                 "Threshold table full: sensor %d at position %d not published",
                                 record.sensor_number, sensor_count);
        }
        return;
    }
    if (sensor_count == 0) stages_memory().threshold.table_full_logged = false;

    // Keys an earlier sensor of the pass has are not written again; a sensor
    // left without any is not handled, as one whose keys do not fit.
    NumberedClaim claim;
    if (sensor.named()) {
        if (!claim_name(record, sensor.name_slot, sensor.key_name())) return;
    } else {
        claim = claim_numbered(record);
        if (!claim.type) return;
    }

    old_data_entry &entry = threshold_old_data[sensor_count];
    SensorKeys keys;
    keys.number_ours = claim.number;
    const bool wrong_type = store::Publication::take_wrong_type(&entry);
    // A publication the store refused or never answered leaves the entry
    // unknown, so the next pass publishes the sensor's whole state again.
    store::Publication publication(context);
    if (wrong_type) delete_hashes(context, record, prefixes, sensor, keys);
    // A conversion that gave no number is a reading the sensor does not have.
    const bool available = reading_available(record) && !sensor.reading_not_finite;
    const bool done = available ? handle_reading(context, record, prefixes, sensor, keys, entry)
                                : handle_absence(context, record, prefixes, sensor, keys, entry);
    if (!done) return;
    publication.mark_on_failure(entry, unknown_threshold_entry(entry));
    if (audit::next_unit()) {
        if (!keys.built) build_keys(record, prefixes, sensor, keys);
        note_for_audit(record, prefixes, sensor, keys, entry);
    }
    ++sensor_count;
}

}  // namespace ipmi_redis::publisher
