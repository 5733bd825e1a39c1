// SPDX-License-Identifier: Apache-2.0
// Power-supply publication: the details of one power supply under the
// chassis's PowerSupplies collection, rewritten on every pass.
//
// Which supply is asked for comes from PSUIndex, which counts the passes
// through this stage and wraps after 5. The task sets it to 0 at the start
// of every pass, so the k-th supply sensor of a pass asks for supply k;
// direct calls outside the task let it run on. The keys are always named by
// the sensor's number.
//
// The details last written under each supply key are kept, so that when
// their write did not reach the store, or the store lost data since, they
// come back at the key's next handling even if the host has no data for it
// then.
//
// The details are strings, which SET replaces whatever their type; the
// collection is a set, and when another client makes it another type (SET
// it to a string) every SADD gets WRONGTYPE and no supply is listed again.
// The handling after such a failure deletes the collection once, for every
// supply whose publication met it, and has every kept supply published
// again, so each is listed anew.
#include "publisher/stages/power_supply.h"

#include <cstdio>
#include <cstring>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/events/event_sources.h"
#include "publisher/keys.h"
#include "publisher/stages/key_claims.h"
#include "publisher/stages/memory.h"
#include "publisher/stages/stages.h"
#include "publisher/stages/supply_properties.h"
#include "publisher/stages/wrong_type.h"
#include "store/command.h"
#include "store/publication.h"
#include "store/set_under.h"

namespace ipmi_redis::publisher {

namespace {

constexpr int kSupplyIndexes = 6;
constexpr uint16_t kNoData = 0xFFFF;
constexpr uint16_t kSupplyOff = 0x0040;

// The kept record of the sensor's key, a free one, or null.
WrittenSupply *kept_supply(uint8_t sensor_number) {
    WrittenSupply *free_slot = nullptr;
    for (WrittenSupply &slot : stages_memory().power_supply.written) {
        if (slot.used && slot.sensor_number == sensor_number) return &slot;
        if (!slot.used && free_slot == nullptr) free_slot = &slot;
    }
    if (free_slot == nullptr && !stages_memory().power_supply.table_full_logged) {
        stages_memory().power_supply.table_full_logged = true;
        IPMI_REDIS_LOG_ERROR(log::msg::kSupplyTableFull,
                             "More than %d supply keys: sensor %d's details are not kept",
                             kKeptSupplies, sensor_number);
    }
    return free_slot;
}

// Whether a supply's last publication met the collection of another type;
// forgets it for all of them, as one deletion repairs the key for all.
bool collection_of_another_type() {
    bool any = false;
    for (WrittenSupply &slot : stages_memory().power_supply.written)
        any = store::Publication::take_wrong_type(&slot.unknown) || any;
    return any;
}

// A text field of the host's record, up to its NUL and never past the field.
template <std::size_t N>
struct FieldText {
    char text[N + 1] = {};
    explicit FieldText(const char (&field)[N]) { std::memcpy(text, field, strnlen(field, N)); }
};

// Millivolts or milliamperes to volts or amperes, in single precision as
// the firmware has always computed them, widened for printing.
double scaled(uint32_t milli) {
    return static_cast<double>(static_cast<float>(milli) / 1000.0f);
}

void publish_supply(redisContext *c, uint8_t sensor_number, const KeyPrefixes &prefixes,
                    const char *sensor_name, const PsuInfo &info) {
    char supply_id[10] = {};
    std::snprintf(supply_id, sizeof supply_id, "%d", sensor_number);
    store::send(c, keys::kAddSupplyMember, prefixes.psu_collection, prefixes.psu_collection,
                supply_id);
    char key[256] = {};
    std::snprintf(key, sizeof key, keys::kSupplyMember, prefixes.psu_collection, supply_id);

    const FieldText manufacturer(info.manufacturer);
    const FieldText model(info.model);
    const FieldText serial(info.serial_number);
    const FieldText firmware(info.firmware_version);
    // The key and the "SET" laid out once for the eighteen details.
    const store::SetUnder set(key);
    set.send(c, supply_property(kSupplyHealthState), info.psu_status == 0 ? "OK" : "Warning");
    set.send(c, supply_property(kSupplyName), sensor_name);
    set.send(c, supply_property(kSupplyStatus),
             (info.psu_status & kSupplyOff) != 0 ? "PS Off" : "PS OK");
    set.send(c, supply_property(kSupplyManufacturer), manufacturer.text);
    set.send(c, supply_property(kSupplyModel), model.text);
    set.send(c, supply_property(kSupplySerialNumber), serial.text);
    set.send(c, supply_property(kSupplyMaxRatedOutputPower),
             static_cast<int>(info.max_rated_output_power));
    set.send(c, supply_property(kSupplyOutputPower), static_cast<int>(info.output_power));
    set.send(c, supply_property(kSupplyInputPower), static_cast<int>(info.input_power));
    set.send(c, supply_property(kSupplyOutputVoltage), scaled(info.output_voltage), 1);
    set.send(c, supply_property(kSupplyOutputCurrent), scaled(info.output_current), 3);
    set.send(c, supply_property(kSupplyInputVoltage), scaled(info.input_voltage), 1);
    set.send(c, supply_property(kSupplyInputCurrent), scaled(info.input_current), 3);
    set.send(c, supply_property(kSupplyTemperature1), static_cast<int>(info.temperature_1));
    set.send(c, supply_property(kSupplyTemperature2), static_cast<int>(info.temperature_2));
    set.send(c, supply_property(kSupplyFanSpeed1), static_cast<int>(info.fan_speed_1));
    set.send(c, supply_property(kSupplyFanSpeed2), static_cast<int>(info.fan_speed_2));
    set.send(c, supply_property(kSupplyFirmwareVersion), firmware.text);
}

}  // namespace

void publish_power_supply(redisContext *context, const SensorRecord &record, int bmc_instance,
                          const KeyPrefixes &prefixes) {
    // One byte more than the host may fill, so the name always ends.
    char sensor_name[17] = {};
    QOR_PDK_GetSensorName(record.sensor_number, record.sensor_qualifier, sensor_name, bmc_instance);

    if (PSUIndex < 0 || PSUIndex >= kSupplyIndexes) PSUIndex = 0;
    uint8_t request = static_cast<uint8_t>(PSUIndex & 0xFF);
    PsuInfo info{};
    QOR_CMD_GetPSUInfo(&request, 0, &info, bmc_instance);
    // A supply key an earlier sensor of the pass has stays its own; this
    // sensor's index is still asked for, so every later supply sensor keeps
    // the index it has.
    if (!claim_supply(record)) {
        ++PSUIndex;
        return;
    }
    const bool valid = info.psu_status != kNoData && info.completion_code == 0;
    WrittenSupply *kept = kept_supply(record.sensor_number);
    if (valid || (kept != nullptr && kept->used && kept->unknown)) {
        store::Publication publication(context, store::Publication::Tally::kNotCounted);
        if (collection_of_another_type()) {
            delete_wrong_typed(context, {prefixes.psu_collection});
            republish_supplies();
        }
        if (valid) {
            publish_supply(context, record.sensor_number, prefixes, sensor_name, info);
            events::announce_supply(record.sensor_number, sensor_name, info.psu_status);
        } else {
            publish_supply(context, kept->sensor_number, prefixes, kept->sensor_name, kept->info);
        }
        if (kept != nullptr) {
            if (valid) {
                kept->used = true;
                kept->sensor_number = record.sensor_number;
                std::memcpy(kept->sensor_name, sensor_name, sizeof kept->sensor_name);
                kept->info = info;
            }
            kept->unknown = false;
            publication.mark_on_failure(kept->unknown, true);
        }
    }
    ++PSUIndex;
}

void republish_supplies() {
    for (WrittenSupply &slot : stages_memory().power_supply.written) slot.unknown = slot.used;
}

}  // namespace ipmi_redis::publisher
