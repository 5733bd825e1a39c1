// Stage 1 of every GetredisConnecton call: PWM limits, key prefixes, and the
// chassis/system power and identify-LED state, published on change.
//
// The last published power and identify states are one pair for the whole
// process. They start at 0 (off), so a state that is off from the start is
// never written until it has changed once, and they are updated only by a
// call that got past the prefixes, so a change is never lost to an
// overflowing chassis name: the next call that gets through publishes it.
#include <cstdint>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "publisher/account_cleanup.h"
#include "publisher/stages.h"
#include "store/command.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

uint8_t last_power_state;
uint8_t last_identify_state;
// Set when the store lost what was published: the next call that gets past
// the prefixes publishes both states whatever they were.
bool republish_states;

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

// Passes on whether a prefix fitted; logs its overflow line when not.
bool fitted(bool fits, int line) {
    if (!fits)
        IDBG_LINUXAPP_DbgOut(log::kError, "[%s:%d]!!-- Buffer OverFlow --!!", log::kModule, line);
    return fits;
}

bool build_prefixes(KeyPrefixes &prefixes) {
    using store::format_key;
    const char *chassis = env_chassis_name;
    return fitted(format_key(prefixes.thermal, sizeof prefixes.thermal,
                             "Redfish:Chassis:%s:Thermal:", chassis),
                  932) &&
           fitted(format_key(prefixes.psu_collection, sizeof prefixes.psu_collection,
                             "Redfish:Chassis:%s:PowerSubsystem:PowerSupplies", chassis),
                  938) &&
           fitted(format_key(prefixes.power, sizeof prefixes.power,
                             "Redfish:Chassis:%s:Power:", chassis),
                  944) &&
           fitted(format_key(prefixes.sensors, sizeof prefixes.sensors,
                             "Redfish:Chassis:%s:Sensors", chassis),
                  950);
}

void publish_power_on(redisContext *context) {
    store::send(context, "SET Redfish:Chassis:%s:PowerState On", env_chassis_name);
    store::send(context, "SET Redfish:Systems:%s:PowerState On", env_systems_name);
    store::send(context, "SET Redfish:Systems:%s:Status:State Enabled", env_systems_name);
}

void publish_power_off(redisContext *context) {
    clean_up_host_interface_account(context);
    store::send(context, "DEL %s", "Redfish:HostBooting:Status");
    store::send(context, "SET Redfish:Chassis:%s:PowerState Off", env_chassis_name);
    store::send(context, "SET Redfish:Systems:%s:PowerState Off", env_systems_name);
    store::send(context, "SET Redfish:Systems:%s:Status:State StandbyOffline", env_systems_name);
}

void publish_identify(redisContext *context, uint8_t code) {
    switch (code) {
        case kIdentifyLit:
            store::send(context, "SET Redfish:Chassis:%s:IndicatorLED Lit", env_chassis_name);
            store::send(context, "SET Redfish:Systems:%s:IndicatorLED Lit", env_systems_name);
            break;
        case kIdentifyBlinking:
            store::send(context, "SET Redfish:Chassis:%s:IndicatorLED Blinking", env_chassis_name);
            store::send(context, "SET Redfish:Systems:%s:IndicatorLED Blinking", env_systems_name);
            break;
        default:
            store::send(context, "SET Redfish:Chassis:%s:IndicatorLED Off", env_chassis_name);
            store::send(context, "SET Redfish:Systems:%s:IndicatorLED Off", env_systems_name);
            break;
    }
}

}  // namespace

bool publish_power_and_identify(redisContext *context, int bmc_instance, KeyPrefixes &prefixes) {
    const uint8_t power = query_power_state(bmc_instance);
    const uint8_t identify = identify_state(bmc_instance);

    store::send(context, "SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS %d", 2);
    store::send(context, "SET PLATFORM:MAX_PWM_OUTPUTS %d", 16);
    if (!build_prefixes(prefixes)) return false;

    const bool republish = republish_states;
    republish_states = false;
    // A state the store refused or never took is put back, so the next call
    // publishes it again; a forced publication puts back a value that
    // differs from any state, which forces it again.
    const uint8_t power_before = republish ? static_cast<uint8_t>(~power) : last_power_state;
    store::Publication power_publication(context);
    if (power != last_power_state || republish) {
        if (power != 0) {
            publish_power_on(context);
        } else {
            publish_power_off(context);
        }
    }
    last_power_state = power;
    power_publication.restore_on_failure(last_power_state, power_before);

    const uint8_t identify_before =
        republish ? static_cast<uint8_t>(~identify) : last_identify_state;
    store::Publication identify_publication(context);
    if (identify != last_identify_state || republish) publish_identify(context, identify);
    last_identify_state = identify;
    identify_publication.restore_on_failure(last_identify_state, identify_before);
    return true;
}

void republish_power_and_identify() {
    republish_states = true;
}

}  // namespace ipmi_redis::publisher
