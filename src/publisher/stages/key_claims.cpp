// SPDX-License-Identifier: Apache-2.0
// Which sensor of a pass writes a key: the first of the walk that claims it
// (key_claims.h has the families and why they are disjoint).
#include "publisher/stages/key_claims.h"

#include <cstdio>

#include "host/log.h"
#include "host/log_text.h"
#include "publisher/stages/memory.h"

namespace ipmi_redis::publisher {

namespace {

enum Family : int { kNumberFamily, kTypeFamily, kNameFamily, kSupplyFamily };

KeyClaimsMemory &claims() {
    return stages_memory().key_claims;
}

// Once per sensor and family for the process: the same sensor is left out
// the same way at every pass.
void log_left_out(const SensorRecord &record, Family family, const char *what, const char *key) {
    std::bitset<256> &logged = claims().logged[family];
    if (logged.test(record.sensor_number)) return;
    logged.set(record.sensor_number);
    // A name is the BMC's text: a line end in it would split the line.
    log::EscapedText shown;
    IPMI_REDIS_LOG_ERROR(log::msg::kKeyOfAnotherSensor,
                         "Sensor %d: %s \"%s\" is another sensor's in this pass: not written",
                         record.sensor_number, what, log::escaped(key, shown));
}

void log_number(const SensorRecord &record, Family family, const char *what) {
    char number[4];
    std::snprintf(number, sizeof number, "%d", record.sensor_number);
    log_left_out(record, family, what, number);
}

// Claims bit `index` of a family's set; false when an earlier sensor has it.
template <std::size_t N>
bool take(std::bitset<N> &claimed, std::size_t index) {
    if (claimed.test(index)) return false;
    claimed.set(index);
    return true;
}

// The type key of (type, number, qualifier): "%s%s%d_%d" prints the two
// numbers in decimal either side of the "_", which neither holds, so two
// type keys of one class are equal exactly when both numbers are.
bool take_type(const SensorRecord &record) {
    KeyClaimsMemory &memory = claims();
    const TypeKeyClaim claim{record.sensor_type, record.sensor_number, record.sensor_qualifier};
    if (memory.typed_numbers.test(record.sensor_number)) {
        for (uint16_t i = 0; i < memory.type_count; ++i) {
            const TypeKeyClaim &held = memory.types[i];
            if (held.type == claim.type && held.number == claim.number &&
                held.qualifier == claim.qualifier)
                return false;
        }
    }
    // The threshold stage claims only for positions inside its table, so the
    // list has room for every sensor that reaches it.
    if (memory.type_count >= IPMI_REDIS_OLD_DATA_ENTRIES) return false;
    memory.types[memory.type_count++] = claim;
    memory.typed_numbers.set(record.sensor_number);
    return true;
}

}  // namespace

ClaimsPass::ClaimsPass() {
    KeyClaimsMemory &memory = claims();
    memory.numbers.reset();
    memory.supplies.reset();
    memory.names.reset();
    memory.typed_numbers.reset();
    memory.type_count = 0;
    memory.active = true;
}

ClaimsPass::~ClaimsPass() {
    claims().active = false;
}

NumberedClaim claim_numbered(const SensorRecord &record) {
    NumberedClaim claim;
    if (!claims().active) return claim;
    claim.type = take_type(record);
    claim.number = take(claims().numbers, record.sensor_number);
    if (!claim.type) {
        char type_key[8];
        std::snprintf(type_key, sizeof type_key, "%d_%d", record.sensor_number,
                      record.sensor_qualifier);
        log_left_out(record, kTypeFamily, "type key", type_key);
    } else if (!claim.number) {
        log_number(record, kNumberFamily, "number key");
    }
    return claim;
}

bool claim_name(const SensorRecord &record, int slot, const char *key_name) {
    if (!claims().active) return true;
    if (slot < 0 || slot >= kListSlots) return false;
    if (take(claims().names, static_cast<std::size_t>(slot))) return true;
    log_left_out(record, kNameFamily, "name key", key_name);
    return false;
}

bool claim_number(const SensorRecord &record) {
    if (!claims().active || take(claims().numbers, record.sensor_number)) return true;
    log_number(record, kNumberFamily, "number key");
    return false;
}

bool claim_supply(const SensorRecord &record) {
    if (!claims().active || take(claims().supplies, record.sensor_number)) return true;
    log_number(record, kSupplyFamily, "supply key");
    return false;
}

}  // namespace ipmi_redis::publisher
