// What the store holds, the way the firmware's Redfish service sees it:
// chassis and system power state and indicator LED, the sensors with their
// reading, unit, State, Health and PhysicalContext, the power supplies, the
// power metrics and the inventory digest. Read with the tool's own store
// connection only; nothing is written.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store_client.h"

namespace simtool {

struct SensorView {
    std::string id;  // sensor number, or name for a named sensor
    std::string name;
    std::optional<double> reading;
    std::string unit;  // from the sensor's type keys; empty when unknown
    std::string state, health, physical_context;
};

struct PowerSupplyView {
    std::string id;
    std::map<std::string, std::string> properties;
};

struct StoreView {
    std::string chassis, system;
    std::optional<std::string> chassis_power, chassis_led;
    std::optional<std::string> system_power, system_state, system_led;
    std::vector<SensorView> sensors;
    std::vector<PowerSupplyView> power_supplies;
    std::map<std::string, std::string> power_metrics;
    std::optional<std::string> inventory_digest;
};

StoreView read_store_view(StoreClient &store);
std::string format_text(const StoreView &view);
std::string format_json(const StoreView &view);

}  // namespace simtool
