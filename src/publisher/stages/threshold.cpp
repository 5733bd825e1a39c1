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

// One key of a sensor's set: its length, measured on every call before any
// key is built, and its text, formatted only when the sensor publishes.
struct SetKey {
    store::KeyBuffer text;
    std::size_t length = 0;
    store::KeyPart part() const { return {text, length}; }
};

// A key under the type key, formatted at its first use in the publication.
struct UnderTypeKey {
    store::KeyBuffer text;
    bool built = false;
};

// The keys of a sensor: the set every call measures (type, PhysicalContext,
// by number, by name), and its Status hash and reading key, formatted when
// a step needs them and then used by every later step of the publication.
struct SensorKeys {
    SetKey type;
    SetKey context;
    SetKey number;
    SetKey name;
    bool built = false;
    UnderTypeKey status;
    UnderTypeKey reading;
    // Whether the number key is this sensor's in the pass (key_claims.h):
    // one that shares its number with an earlier sensor keeps to its type key.
    bool number_ours = true;
    // The number key when it is this sensor's, else null.
    const char *own_number() const { return number_ours ? number.text : nullptr; }
};

// The class of a sensor published by number; null for one published only
// by name (it has no type key).
const SensorClass *numbered_class(uint8_t type) {
    const SensorClass *row = sensor_class(type);
    return row != nullptr && row->by_number ? row : nullptr;
}

// The class's reading key; null for types without one (power-supply
// sensors keep their value in their Sensors hash only).
const ReadingKey *reading_of(uint8_t type) {
    const SensorClass *row = numbered_class(type);
    return row != nullptr && row->reading.suffix != nullptr ? &row->reading : nullptr;
}

// The sensor's set in the order its keys are built, each from its format
// in the catalogue: make(message, key, recipe) measures the key (keys_fit)
// or formats it (build_keys), and the set stops at the first key for which
// it answers false. A named sensor of a class without a type key has an
// empty one.
template <typename Make>
bool each_key(Make &&make, const SensorRecord &record, const KeyPrefixes &prefixes,
              const Classification &sensor, SensorKeys &keys) {
    using store::key_recipe;
    keys.type.text[0] = '\0';
    keys.name.text[0] = '\0';
    if (const SensorClass *row = numbered_class(record.sensor_type)) {
        const char *prefix = row->below == Below::kThermal ? prefixes.thermal : prefixes.power;
        if (!make(row->type_key_message, keys.type,
                  key_recipe<keys::kTypeKey>(prefix, row->word, record.sensor_number,
                                             keys::kTypeKeySeparator, record.sensor_qualifier)))
            return false;
    }
    return make(log::msg::kContextKeyOverflow, keys.context,
                key_recipe<keys::kUnderTypeKey>(keys.type.part(), keys::kPhysicalContextSuffix)) &&
           make(log::msg::kNumberKeyOverflow, keys.number,
                key_recipe<keys::kSensorByNumber>(prefixes.sensors, record.sensor_number)) &&
           (!sensor.named() ||
            make(log::msg::kNameKeyOverflow, keys.name,
                 key_recipe<keys::kSensorByName>(prefixes.sensors, sensor.key_name())));
}

// Whether every key of the set fits its buffer, known from their measured
// lengths so that a sensor that does not publish formats none of them; the
// first one that does not fit is logged.
bool keys_fit(const SensorRecord &record, const KeyPrefixes &prefixes, const Classification &sensor,
              SensorKeys &keys) {
    const auto measure = [](int message, SetKey &key, const auto &recipe) {
        key.length = recipe.length();
        return store::key_fits_or_log(key.length, message);
    };
    return each_key(measure, record, prefixes, sensor, keys);
}

// Formats the set keys_fit() measured fitting, once per call.
void build_keys(const SensorRecord &record, const KeyPrefixes &prefixes,
                const Classification &sensor, SensorKeys &keys) {
    if (keys.built) return;
    const auto format = [](int, SetKey &key, const auto &recipe) {
        return recipe.format(key.text, sizeof key.text);
    };
    keys.built = each_key(format, record, prefixes, sensor, keys);
}

// The step a key under the type key is needed for: its overflow is logged
// under the step's message; the audit and the deletion of wrong-typed
// hashes leave a key that does not fit out, unlogged.
enum class Step : uint8_t { kAbsence, kReading, kQuiet };

// The key under the type key with suffix, formatted once, after
// build_keys(); null when it does not fit, logged under message unless the
// step is quiet (and then logged by the step that needs it).
const char *under_type(const SensorKeys &keys, const char *suffix, Step step, int message,
                       UnderTypeKey &key) {
    if (!key.built) {
        key.built = step == Step::kQuiet
                        ? store::format_key(key.text, sizeof key.text, keys::kUnderTypeKey,
                                            keys.type.text, suffix)
                        : store::format_key_or_log(message, key.text, sizeof key.text,
                                                   keys::kUnderTypeKey, keys.type.text, suffix);
    }
    return key.built ? key.text : nullptr;
}

// The sensor's Status hash; null when it does not fit.
const char *status_key(SensorKeys &keys, Step step) {
    const int message =
        step == Step::kAbsence ? log::msg::kAbsentStatusKeyOverflow : log::msg::kStatusKeyOverflow;
    return under_type(keys, keys::kStatusSuffix, step, message, keys.status);
}

// The class's reading key: "" for a class without one, null when it does
// not fit.
const char *reading_key(const SensorRecord &record, SensorKeys &keys, Step step) {
    const ReadingKey *reading = reading_of(record.sensor_type);
    if (reading == nullptr) return "";
    const int message = step == Step::kAbsence ? reading->absent_message : reading->reading_message;
    return under_type(keys, reading->suffix, step, message, keys.reading);
}

void publish_named_absence(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                           const Classification &sensor, const SensorKeys &keys) {
    const char *id = sensor.key_name();
    store::send(c, keys::kDelSensorReadingByName, prefixes.sensors, id);
    if (const char *context = physical_context(record.entity_id)) {
        store::send(c, keys::kHashSetText, keys.name.text, keys::kPhysicalContextField, context);
    }
    store::send(c, keys::kHashDeleteTwo, keys.name.text, keys::kReadingField, keys::kHealthField);
    store::send(c, keys::kHashSetThreeTexts, keys.name.text, keys::kIdField, id, keys::kNameField,
                sensor.sdr_name, keys::kStateField, "Absent");
}

// The physical context of a sensor published by number: its own key, and
// the number key's field when that key is this sensor's.
void publish_numbered_context(redisContext *c, const SensorRecord &record, const SensorKeys &keys) {
    const char *context = physical_context(record.entity_id);
    if (context == nullptr) return;
    store::send(c, keys::kSetText, keys.context.text, context);
    if (keys.number_ours)
        store::send(c, keys::kHashSetText, keys.number.text, keys::kPhysicalContextField, context);
}

bool publish_numbered_absence(redisContext *c, const SensorRecord &record, SensorKeys &keys) {
    const char *reading = reading_key(record, keys, Step::kAbsence);
    if (reading == nullptr) return false;
    const char *number = keys.number.text;
    publish_numbered_context(c, record, keys);
    if (reading[0] != '\0') store::send(c, keys::kDeleteLowerCase, reading);
    const char *status = status_key(keys, Step::kAbsence);
    if (status == nullptr) return false;
    store::send(c, keys::kHashSetText, status, keys::kStatusStateField, "Absent");
    store::send(c, keys::kHashDelete, status, keys::kStatusHealthField);
    if (!keys.number_ours) return true;
    store::send(c, keys::kHashDelete, number, keys::kReadingField);
    store::send(c, keys::kHashSetText, number, keys::kStateField, "Absent");
    store::send(c, keys::kHashDelete, number, keys::kHealthField);
    return true;
}

void publish_named_reading(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                           const Classification &sensor, const SensorKeys &keys, bool health_due) {
    const char *id = sensor.key_name();
    const char *name = keys.name.text;
    store::send(c, keys::kSetSensorReadingByName, prefixes.sensors, id, sensor.reading_value);
    if (const char *context = physical_context(record.entity_id)) {
        store::send(c, keys::kHashSetText, name, keys::kPhysicalContextField, context);
    }
    store::send(c, keys::kHashSetTwoTextsReading, name, keys::kIdField, id, keys::kNameField,
                sensor.sdr_name, keys::kReadingField, sensor.reading_value);
    if (!health_due) return;
    store::send(c, keys::kHashSetTwoTexts, name, keys::kStateField, "Enabled", keys::kHealthField,
                health_text(record.severity));
    state_level = kHealthPublished;
}

bool publish_numbered_reading(redisContext *c, const SensorRecord &record,
                              const Classification &sensor, SensorKeys &keys, bool health_due) {
    const char *reading = reading_key(record, keys, Step::kReading);
    if (reading == nullptr) return false;
    const char *number = keys.number.text;
    publish_numbered_context(c, record, keys);
    if (reading[0] != '\0') store::send(c, keys::kSetReading, reading, sensor.reading_value);
    if (keys.number_ours)
        store::send(c, keys::kHashSetReading, number, keys::kReadingField, sensor.reading_value);
    if (!health_due) return true;

    const char *status = status_key(keys, Step::kReading);
    if (status == nullptr) return false;
    const char *health = health_text(record.severity);
    store::send(c, keys::kHashSetText, status, keys::kStatusStateField, "Enabled");
    if (keys.number_ours) store::send(c, keys::kHashSetText, number, keys::kStateField, "Enabled");
    if (threshold_state(record.severity))
        store::send(c, keys::kHashSetText, status, keys::kStatusHealthField, health);
    if (keys.number_ours) store::send(c, keys::kHashSetText, number, keys::kHealthField, health);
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
        } else if (!publish_numbered_reading(c, record, sensor, keys, health_due)) {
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
                    const Classification &sensor, SensorKeys &keys, old_data_entry &entry) {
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
        audit::expect(entry, unknown, {keys.name.text, reading_key});
        return;
    }
    const char *reading = absent ? "" : reading_key(record, keys, Step::kQuiet);
    const char *status = status_key(keys, Step::kQuiet);
    if (reading == nullptr || status == nullptr) return;
    const char *context =
        physical_context(record.entity_id) != nullptr ? keys.context.text : nullptr;
    audit::expect(entry, unknown, {keys.own_number(), status, context, reading});
}

// The sensor's last publication got WRONGTYPE: its hashes go, and the
// whole state (the entry is unknown) writes them anew.
void delete_hashes(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                   const Classification &sensor, SensorKeys &keys) {
    build_keys(record, prefixes, sensor, keys);
    if (sensor.named()) {
        delete_wrong_typed(c, {keys.name.text});
        return;
    }
    delete_wrong_typed(c, {keys.own_number(), status_key(keys, Step::kQuiet)});
}

}  // namespace

void publish_threshold(redisContext *context, const SensorRecord &record,
                       const KeyPrefixes &prefixes, const Classification &sensor) {
    SensorKeys keys;
    if (!keys_fit(record, prefixes, sensor, keys)) return;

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
        build_keys(record, prefixes, sensor, keys);
        note_for_audit(record, prefixes, sensor, keys, entry);
    }
    ++sensor_count;
}

}  // namespace ipmi_redis::publisher
