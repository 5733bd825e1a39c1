// The demo's tables of what the publisher left in the store: one row per
// sensor, one per power supply, then the power metrics and the power,
// identify LED and account state. Everything is read back from the keys
// the Redfish service reads; nothing comes from the library's memory.
#pragma once

#include <hiredis/hiredis.h>

#include <string>

namespace demo {

// The sensors under "Redfish:Chassis:<chassis>:Sensors", with the reading
// and unit from their Thermal/Power type keys where they have one.
void print_sensor_table(redisContext *c, const std::string &chassis);

// The members of the chassis's power-supply collection and their keys.
void print_power_supplies(redisContext *c, const std::string &chassis);

// Power metrics, power state, identify LED, PWM limits, delay timer and
// the host-interface account.
void print_platform_state(redisContext *c, const std::string &chassis, const std::string &systems);

}  // namespace demo
