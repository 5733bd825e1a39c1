// SPDX-License-Identifier: Apache-2.0
// Classification of a threshold sensor: its SDR, converted reading and
// the name list it belongs to.
//
// The SDR pointer the host returns is only valid while the instance's
// sdr_mutex is held, so the conversion and the name copy happen inside the
// lock; the caller already holds sensor_mutex (lock order sensor, then SDR).
#include "publisher/stages/classify.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/log.h"
#include "host/mutex_lock.h"
#include "ipmi_redis.h"
#include "publisher/sdr_view.h"
#include "publisher/stages/memory.h"
#include "publisher/stages/sensor_classes.h"
#include "publisher/stages/stages.h"
#include "store/decimal.h"

namespace ipmi_redis::publisher {

namespace {

bool in_list(const char *name, char *const *slots, int count) {
    if (slots == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (slots[i] != nullptr && std::strcmp(slots[i], name) == 0) return true;
    }
    return false;
}

bool tries_cups(const SensorRecord &record) {
    const SensorClass *row = sensor_class(record.sensor_type);
    return row != nullptr && (row->lists & kCupsList) != 0;
}

// A sensor in Watts may be in the Node Manager lists whatever its type.
bool tries_node_manager(const SensorRecord &record) {
    const SensorClass *row = sensor_class(record.sensor_type);
    return (row != nullptr && (row->lists & kNodeManagerList) != 0) ||
           record.base_unit == kWattsUnit;
}

void match_lists(const SensorRecord &record, const NameLists &lists, Classification &result) {
    const char *name = result.sdr_name;
    if (tries_cups(record) && in_list(name, lists.cups, kCupsSlots)) {
        result.cups_match = true;
    } else if (tries_node_manager(record)) {
        if (in_list(name, lists.nm_power, kNmPowerSlots)) {
            result.nm_power_match = true;
        } else if (in_list(name, lists.nm_temp, kNmTempSlots)) {
            result.nm_temp_match = true;
        }
    }
}

// A named sensor whose name is all digits would write the keys of the
// sensor of that number ("...:Sensors:1:Key"), over its hash: it is
// published under kDigitsNamePrefix and the digits instead. No other sensor
// can have that key: no number gives it (it is not all digits), no other
// renamed sensor (the digits follow one fixed prefix), and no SDR name,
// since the prefix alone has as many characters as the longest SDR name, so
// the renamed form has more. Sensors with the same name are left to the
// claims of the pass (key_claims.h).
static_assert(sizeof kDigitsNamePrefix - 1 >= kSdrNameMax,
              "a renamed name must be longer than any SDR name");
void keep_apart_from_numbers(const SensorRecord &record, Classification &result) {
    if (!result.named() || !store::all_digits(result.sdr_name)) return;
    std::snprintf(result.renamed, sizeof result.renamed, "%s%s", kDigitsNamePrefix,
                  result.sdr_name);
    std::bitset<256> &logged = stages_memory().classify.renamed_logged;
    if (logged.test(record.sensor_number)) return;
    logged.set(record.sensor_number);
    IPMI_REDIS_LOG_ERROR(log::msg::kNameLikeNumber,
                         "Sensor %d: name \"%s\" is the key of a sensor published by "
                         "number: published as \"%s\"",
                         record.sensor_number, result.sdr_name, result.renamed);
}

// The first slot over the three lists that holds the name, counted from 0
// across them in the order the lists are tried; -1 when none does.
int first_slot(const char *name, const NameLists &lists) {
    struct List {
        char *const *slots;
        int count;
    };
    const List all[] = {
        {lists.cups, kCupsSlots}, {lists.nm_power, kNmPowerSlots}, {lists.nm_temp, kNmTempSlots}};
    int base = 0;
    for (const List &list : all) {
        for (int i = 0; list.slots != nullptr && i < list.count; ++i) {
            if (list.slots[i] != nullptr && std::strcmp(list.slots[i], name) == 0) return base + i;
        }
        base += list.count;
    }
    return -1;
}

// Everything that needs the SDR; runs with sdr_mutex held. False when the
// host has no SDR for the sensor.
bool read_sdr(const SensorRecord &record, int bmc_instance, const NameLists &lists,
              Classification &result) {
    const SdrRecord *sdr = GetSDRRec(record_id(*record.sdr_ref), bmc_instance);
    if (sdr == nullptr) return false;
    if (record.sdr_ref->record_type != kFullSensorRecord) return true;

    if (record.raw_reading != 0) {
        const SdrConversionBytes bytes = conversion_bytes(*sdr);
        ipmi_conv_reading(kFullSensorRecord, static_cast<uint8_t>(record.raw_reading & 0xFF),
                          &result.reading_value, bytes.min_reading, bytes.max_reading,
                          record.sensor_units_1, bytes.linearization, record.m_lsb, record.b_lsb,
                          record.m_msb_tolerance, record.b_msb_accuracy, record.r_b_exponents);
        if (!finite_or_log(record, result.reading_value)) {
            result.reading_not_finite = true;
            result.reading_value = 0.0;
        }
    }
    result.thresholds = events::read_thresholds(record, *sdr);
    if (sdr_id_name(*sdr, kFullSensorRecord, result.sdr_name)) {
        std::memcpy(result.id_string, result.sdr_name, sizeof result.id_string);
        replaceSpacesWithUnderscores(result.sdr_name);
        match_lists(record, lists, result);
        if (result.named()) result.name_slot = first_slot(result.sdr_name, lists);
        keep_apart_from_numbers(record, result);
    }
    return true;
}

}  // namespace

bool classified(const SensorRecord &record) {
    const SensorClass *row = sensor_class(record.sensor_type);
    return (row != nullptr && row->looked_up) || record.base_unit == kWattsUnit;
}

bool classify(const SensorRecord &record, int bmc_instance, const NameLists &lists,
              Classification &result) {
    // Without an SDR reference the host has no SDR for the sensor.
    if (record.sdr_ref == nullptr) return false;
    host::MutexLock lock(g_BMCInfo[bmc_instance].sdr_mutex, log::msg::kClassifyLockFailed,
                         log::msg::kClassifyUnlockFailed);
    if (!lock.held()) {
        IPMI_REDIS_LOG_ERROR(log::msg::kClassifyLockFailedNote, "Error in Acquiring Mutex lock");
        return false;
    }
    const bool found = read_sdr(record, bmc_instance, lists, result);
    // An unlock that failed leaves the sensor unpublished in this pass.
    if (!lock.release()) return false;
    return found;
}

bool finite_or_log(const SensorRecord &record, double reading) {
    if (std::isfinite(reading)) return true;
    std::bitset<256> &logged = stages_memory().classify.not_finite_logged;
    if (!logged.test(record.sensor_number)) {
        logged.set(record.sensor_number);
        IPMI_REDIS_LOG_ERROR(log::msg::kReadingNotFinite,
                             "Sensor %d: raw reading %d converts to %f, not a number: "
                             "published as unavailable",
                             record.sensor_number, record.raw_reading & 0xFF, reading);
    }
    return false;
}

void fold_delays(const SensorRecord &record) {
    if (delay_values_set != 0) return;
    if (record.power_on_delay > PowerOnDelay) PowerOnDelay = record.power_on_delay;
    if (record.sys_reset_delay > SysResetDelay) SysResetDelay = record.sys_reset_delay;
}

}  // namespace ipmi_redis::publisher
