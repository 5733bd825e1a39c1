// SPDX-License-Identifier: Apache-2.0
// Stage 1 of every GetredisConnecton call: PWM limits, key prefixes, and the
// chassis/system power and identify-LED state, published on change.
//
// The last published power and identify states are one pair for the whole
// process. They start at 0 (off), so a state that is off from the start is
// never written until it has changed once, and they are updated only by a
// call that got past the prefixes, so a change is never lost to an
// overflowing chassis name: the next call that gets through publishes it.
#include "publisher/stages/power_identify.h"

#include <cstdint>
#include <cstring>

#include "host/log.h"
#include "ipmi_redis.h"
#include "ipmi_redis_host.h"
#include "publisher/events/event_sources.h"
#include "publisher/keys.h"
#include "publisher/records/audit.h"
#include "publisher/stages/account_cleanup.h"
#include "publisher/stages/memory.h"
#include "publisher/stages/stages.h"
#include "store/command.h"
#include "store/key.h"
#include "store/pipeline.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

PowerIdentifyMemory &memory() {
    return stages_memory().power_identify;
}

constexpr uint8_t kIdentifyLit = 0x20;
constexpr uint8_t kIdentifyBlinking = 0x10;
constexpr uint8_t kIdentifyOff = 0x00;

uint8_t query_power_state(int bmc_instance) {
    const auto hook = reinterpret_cast<PDKPowerStateHook>(g_PDKHandle[PDK_HOOK_POWER_STATE]);
    return hook != nullptr ? static_cast<uint8_t>(hook(bmc_instance)) : 0;
}

// The chassis identify state code: indefinite on, temporary on, or off.
uint8_t identify_state(int bmc_instance) {
    const BMCInfo_T &info = g_BMCInfo[bmc_instance];
    if (info.identify_force_on != 0) return kIdentifyLit;
    if (info.identify_interval != 0) return kIdentifyBlinking;
    return kIdentifyOff;
}

bool build_prefixes(KeyPrefixes &prefixes) {
    using log::msg::kPowerPrefixOverflow, log::msg::kSensorsPrefixOverflow,
        log::msg::kSupplyCollectionOverflow, log::msg::kThermalPrefixOverflow;
    using store::format_key_or_log;
    const char *chassis = env_chassis_name;
    return format_key_or_log(kThermalPrefixOverflow, prefixes.thermal, sizeof prefixes.thermal,
                             keys::kThermalPrefix, chassis) &&
           format_key_or_log(kSupplyCollectionOverflow, prefixes.psu_collection,
                             sizeof prefixes.psu_collection, keys::kSupplyCollection, chassis) &&
           format_key_or_log(kPowerPrefixOverflow, prefixes.power, sizeof prefixes.power,
                             keys::kPowerPrefix, chassis) &&
           format_key_or_log(kSensorsPrefixOverflow, prefixes.sensors, sizeof prefixes.sensors,
                             keys::kSensorsPrefix, chassis);
}

// The prefixes built from the chassis name they were built for: the name
// changes once per process, if at all, while every call needs the prefixes.
// One per thread, as a host may call in from threads of its own.
struct PrefixCache {
    char chassis[sizeof env_chassis_name];
    KeyPrefixes prefixes;
    bool built;
};
thread_local PrefixCache t_prefix_cache;

// The prefixes of the current chassis name; null (the overflow logged) when
// one does not fit.
const KeyPrefixes *current_prefixes() {
    PrefixCache &cache = t_prefix_cache;
    if (cache.built && std::memcmp(cache.chassis, env_chassis_name, sizeof cache.chassis) == 0) {
        return &cache.prefixes;
    }
    cache.built = false;
    if (!build_prefixes(cache.prefixes)) return nullptr;
    std::memcpy(cache.chassis, env_chassis_name, sizeof cache.chassis);
    cache.built = true;
    return &cache.prefixes;
}

void publish_power_on(redisContext *context) {
    store::send(context, keys::kSetChassisPowerState, env_chassis_name, "On");
    store::send(context, keys::kSetSystemPowerState, env_systems_name, "On");
    store::send(context, keys::kSetSystemState, env_systems_name, "Enabled");
}

void publish_power_off(redisContext *context) {
    store::send(context, keys::kDelete, keys::kHostBootingStatus);
    store::send(context, keys::kSetChassisPowerState, env_chassis_name, "Off");
    store::send(context, keys::kSetSystemPowerState, env_systems_name, "Off");
    store::send(context, keys::kSetSystemState, env_systems_name, "StandbyOffline");
}

void publish_identify(redisContext *context, uint8_t code) {
    switch (code) {
        case kIdentifyLit:
            store::send(context, keys::kSetChassisIndicatorLed, env_chassis_name, "Lit");
            store::send(context, keys::kSetSystemIndicatorLed, env_systems_name, "Lit");
            break;
        case kIdentifyBlinking:
            store::send(context, keys::kSetChassisIndicatorLed, env_chassis_name, "Blinking");
            store::send(context, keys::kSetSystemIndicatorLed, env_systems_name, "Blinking");
            break;
        default:
            store::send(context, keys::kSetChassisIndicatorLed, env_chassis_name, "Off");
            store::send(context, keys::kSetSystemIndicatorLed, env_systems_name, "Off");
            break;
    }
}

// The keys the power and LED states this process published left in the
// store, for the rolling audit.
void note_for_audit() {
    if (memory().power_published && !memory().power_unknown) {
        store::KeyBuffer chassis, systems, state;
        if (store::format_key(chassis, sizeof chassis, keys::kChassisPowerState,
                              env_chassis_name) &&
            store::format_key(systems, sizeof systems, keys::kSystemPowerState, env_systems_name) &&
            store::format_key(state, sizeof state, keys::kSystemState, env_systems_name)) {
            audit::expect(memory().power_unknown, true, {chassis, systems, state});
        }
    }
    if (memory().identify_published && !memory().identify_unknown) {
        store::KeyBuffer chassis, systems;
        if (store::format_key(chassis, sizeof chassis, keys::kChassisIndicatorLed,
                              env_chassis_name) &&
            store::format_key(systems, sizeof systems, keys::kSystemIndicatorLed,
                              env_systems_name)) {
            audit::expect(memory().identify_unknown, true, {chassis, systems});
        }
    }
    audit_cleanup_flag();
}

}  // namespace

const KeyPrefixes *publish_power_and_identify(redisContext *context, int bmc_instance) {
    const uint8_t power = query_power_state(bmc_instance);
    const uint8_t identify = identify_state(bmc_instance);

    // The same two commands on every call: laid out once.
    static const store::LaidOutCommand kFanPwmLimit(keys::kSetInteger, keys::kFanPwmOutputs, 2);
    static const store::LaidOutCommand kPwmLimit(keys::kSetInteger, keys::kPwmOutputs, 16);
    store::send(context, kFanPwmLimit);
    store::send(context, kPwmLimit);
    const KeyPrefixes *prefixes = current_prefixes();
    if (prefixes == nullptr) return nullptr;
    events::announce_power(power);
    events::announce_identify(identify);

    // A state whose publication did not fully reach the store stays unknown,
    // so the next call publishes it again.
    const uint32_t scope = store::scope_serial();
    const bool power_due = power != memory().last_power_state ||
                           (memory().power_unknown && memory().power_sent_in != scope);
    if (power != 0) {
        forget_host_interface_cleanup();
    } else if (power_due || host_interface_cleanup_due()) {
        // Before the power-off commands, as a publication of its own: one
        // that did not commit is run again while the power stays off.
        clean_up_host_interface_account(context);
    }
    if (power_due) {
        store::Publication publication(context);
        memory().power_sent_in = scope;
        if (power != 0) {
            publish_power_on(context);
        } else {
            publish_power_off(context);
        }
        memory().power_unknown = false;
        memory().power_published = true;
        publication.mark_on_failure(memory().power_unknown, true);
    }
    memory().last_power_state = power;

    if (identify != memory().last_identify_state ||
        (memory().identify_unknown && memory().identify_sent_in != scope)) {
        store::Publication publication(context);
        memory().identify_sent_in = scope;
        publish_identify(context, identify);
        memory().identify_unknown = false;
        memory().identify_published = true;
        publication.mark_on_failure(memory().identify_unknown, true);
    }
    memory().last_identify_state = identify;
    restore_cleanup_flag(context);
    if (audit::pass_unit()) note_for_audit();
    return prefixes;
}

void republish_power_and_identify() {
    memory().power_unknown = memory().power_published;
    memory().identify_unknown = memory().identify_published;
    republish_cleanup_flag();
}

}  // namespace ipmi_redis::publisher
