// SPDX-License-Identifier: Apache-2.0
// Discrete publication: a sensor's number, SDR name, reading and state in
// its Sensors hash, written when its raw reading, its severity or its
// availability changed: a sensor that stops (or starts) reporting shows it
// at once, rather than keeping its last state as Enabled.
//
// Change detection runs against discrete_old_data, indexed by sensor
// number, so two sensors sharing a number share one entry. For a discrete
// sensor the reading is its state word; for a threshold sensor with a full
// SDR it is the converted reading. The exported entry has no field for
// availability, so it is kept in published_level, which a discrete entry
// does not use otherwise: 0 available (as in an entry fresh at load), 1 not,
// 2 available but converted to no number (published as not available).

#include "publisher/stages/discrete.h"

#include "host/log.h"
#include "host/mutex_lock.h"
#include "ipmi_redis.h"
#include "publisher/events/event_sources.h"
#include "publisher/events/event_stream.h"
#include "publisher/events/memory.h"
#include "publisher/events/sensor_name.h"
#include "publisher/keys.h"
#include "publisher/records/audit.h"
#include "publisher/records/republish.h"
#include "publisher/sdr_view.h"
#include "publisher/stages/classify.h"
#include "publisher/stages/key_claims.h"
#include "publisher/stages/sensor_tables.h"
#include "publisher/stages/stages.h"
#include "publisher/stages/wrong_type.h"
#include "store/command.h"
#include "store/key.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

// The two state bytes of a discrete Get Sensor Reading response, masked to
// the states the sensor reports, with the reserved bit 7 of the second set
// as the response carries it.
constexpr uint16_t state_word(uint16_t raw_reading, uint16_t state_mask) {
    const unsigned low = raw_reading & state_mask & 0x00FF;
    const unsigned high = (((raw_reading >> 8) & (state_mask >> 8)) | 0x80) & 0xFF;
    return static_cast<uint16_t>((high << 8) | low);
}

// What the SDR contributes, copied out while sdr_mutex is held.
struct SdrFacts {
    SdrName name{};
    char event_name[kEventNameSize]{};  // with a shared record's instance
    bool full_threshold = false;        // threshold sensor with a full SDR: converted reading
    double converted = 0.0;             // its reading converted, 0 for a raw reading of 0
};

constexpr uint8_t kUnavailable = 1;
// Available, but its converted reading was no number: published as
// unavailable, and not again while the raw reading and severity stay.
constexpr uint8_t kNotANumber = 2;

constexpr uint8_t availability(const SensorRecord &record) {
    return reading_available(record) ? 0 : kUnavailable;
}

// The host's conversion may read its SDR tables, which sdr_mutex guards: it
// runs here, with the lock held, as every other conversion does.
double converted_reading(const SensorRecord &record, const SdrRecord &sdr) {
    double value = 0.0;
    if (record.raw_reading == 0) return value;
    const SdrConversionBytes conversion = conversion_bytes(sdr);
    ipmi_conv_reading(kFullSensorRecord, static_cast<uint8_t>(record.raw_reading & 0xFF), &value,
                      conversion.min_reading, conversion.max_reading, record.sensor_units_1,
                      conversion.linearization, record.m_lsb, record.b_lsb, record.m_msb_tolerance,
                      record.b_msb_accuracy, record.r_b_exponents);
    return value;
}

// Looks the SDR up and copies what is needed. False when the call ends.
bool read_sdr(const SensorRecord &record, int bmc_instance, SdrFacts &facts) {
    host::MutexLock lock(g_BMCInfo[bmc_instance].sdr_mutex, log::msg::kDiscreteLockFailed,
                         log::msg::kDiscreteUnlockFailed);
    if (!lock.held()) {
        IPMI_REDIS_LOG_ERROR(log::msg::kDiscreteLockFailedNote, "Error in Acquiring Mutex lock");
        return false;
    }
    // A record without an SDR reference is treated like a missing SDR.
    const uint16_t id = record.sdr_ref != nullptr ? record_id(*record.sdr_ref) : kNoRecordId;
    const SdrRecord *sdr = record.sdr_ref != nullptr ? GetSDRRec(id, bmc_instance) : nullptr;
    if (sdr == nullptr || id == kNoRecordId) {
        IPMI_REDIS_LOG_RUNTIME(log::msg::kDiscreteInvalidSdr, "Invalid SDR: %d", id);
        lock.ends_at(log::msg::kDiscreteUnlockNoSdr);
        return false;
    }
    const uint8_t type = record.sdr_ref->record_type;
    sdr_id_name(*sdr, type, facts.name);
    if (events::enabled())
        events::sensor_name(*sdr, type, record.sensor_number, facts.name, facts.event_name,
                            sizeof facts.event_name);
    if (record.event_reading_type == 1 && type == kFullSensorRecord) {
        facts.full_threshold = true;
        facts.converted = converted_reading(record, *sdr);
    }
    return true;
}

// The reading to publish; false when the conversion gave no number.
bool reading_of(const SensorRecord &record, const SdrFacts &facts, double &value) {
    if (!facts.full_threshold) {
        value = state_word(record.raw_reading, record.state_mask);
        return true;
    }
    value = facts.converted;
    if (finite_or_log(record, value)) return true;
    value = 0.0;
    return false;
}

bool has_sdr_reference(const SensorRecord &record) {
    return record.sdr_ref != nullptr && record_id(*record.sdr_ref) != kNoRecordId;
}

}  // namespace

void publish_discrete(redisContext *context, const SensorRecord &record, int bmc_instance,
                      const KeyPrefixes &prefixes) {
    // The number key is measured on every call and formatted only when the
    // sensor publishes or is audited, at most once.
    const auto number_recipe =
        store::key_recipe<keys::kSensorByNumber>(prefixes.sensors, record.sensor_number);
    if (!store::key_fits_or_log(number_recipe.length(), log::msg::kDiscreteKeyOverflow)) return;
    // A number whose key an earlier sensor of the pass has: this one leaves
    // the key, and the change entry of that number, to it. A record without
    // an SDR reference publishes nothing (its SDR is invalid), so it claims
    // nothing either.
    if (has_sdr_reference(record) && !claim_number(record)) return;
    store::KeyBuffer number_key;
    bool number_built = false;
    const auto build_number_key = [&] {
        if (!number_built) number_built = number_recipe.format(number_key, sizeof number_key);
    };
    old_data_entry &entry = discrete_old_data[record.sensor_number];
    // A publication the store refused or never answered leaves the entry
    // unknown, so the next pass publishes the sensor again.
    const bool wrong_type = store::Publication::take_wrong_type(&entry);
    store::Publication publication(context);
    if (wrong_type) {
        // Its hash held another type: it goes, and the unknown entry
        // publishes it anew below.
        build_number_key();
        delete_wrong_typed(context, {number_key});
    }
    const bool same_availability =
        entry.published_level == availability(record) ||
        (entry.published_level == kNotANumber && availability(record) == 0);
    const bool unchanged = entry.sensor_number == record.sensor_number &&
                           entry.reading == record.raw_reading &&
                           entry.severity == record.severity && same_availability;
    uint8_t published = unchanged ? entry.published_level : availability(record);
    if (!unchanged) {
        SdrFacts facts;
        if (!read_sdr(record, bmc_instance, facts)) return;
        double reading = 0.0;
        const bool number = reading_of(record, facts, reading);
        const char *state = "Enabled";
        if (availability(record) == kUnavailable || !number) {
            reading = 0.0;
            state = "Disabled";
        }
        if (availability(record) != kUnavailable && !number) published = kNotANumber;
        build_number_key();
        note_discrete_published(record.sensor_number);
        if (const char *physical = physical_context(record.entity_id)) {
            store::send(context, keys::kHashSetText, number_key, keys::kPhysicalContextField,
                        physical);
        }
        store::send(context, keys::kHashSetDiscrete, number_key, keys::kIdField,
                    record.sensor_number, keys::kNameField, facts.name, keys::kReadingField,
                    reading, keys::kStateField, state);
        if (!facts.full_threshold) {
            events::announce_discrete(record, facts.event_name, reading_available(record),
                                      state_word(record.raw_reading, record.state_mask));
        }
    }
    entry.sensor_number = record.sensor_number;
    entry.reading = record.raw_reading;
    entry.severity = record.severity;
    entry.published_level = published;
    publication.mark_on_failure(entry, unknown_discrete_entry(record.sensor_number));
    if (audit::next_unit() && discrete_was_published(record.sensor_number)) {
        build_number_key();
        audit::expect(entry, unknown_discrete_entry(record.sensor_number), {number_key});
    }
}

}  // namespace ipmi_redis::publisher
