// SPDX-License-Identifier: Apache-2.0
// Setting up the simulated host for a platform: the sensor table and list
// of BMC instance 0, the chassis state, the power supplies, the names and
// feature switches of a scenario; and the store keys a platform comes with.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/platform_sensors.h"
#include "input/scenario.h"
#include "input/sdr_repository.h"
#include "store/store_client.h"

namespace simtool {

inline constexpr int kInstance = 0;

struct Platform {
    SdrRepository repository;
    std::vector<PlatformSensor> sensors;
};

// Builds the sensors of repository, storing its SDRs in the simulated host.
Platform make_platform(SdrRepository repository);

// Fills the host for the platform and scenario (sensor settings applied to
// the platform's records). Throws ScenarioError (InputError naming the
// scenario's file, when it has one) for a scenario that does not fit the
// platform (check_sensor_refs) and std::runtime_error when the table cannot
// hold it.
void install_host(Platform &platform, const Scenario &scenario);

// The sensors part of install_host alone: the platform's sensors (the
// scenario's settings applied) into the host's table, list and names, as
// when a live BMC's repository changed while the task runs. Call it where
// the task reads no table (between its passes).
void install_sensors(Platform &platform, const Scenario &scenario);

// Changes sensor index of the host's table under its sensor mutex, the way
// the host's scan updates a sensor.
void update_host_sensor(std::size_t index, const std::function<void(SensorRecord &)> &change);
SensorRecord host_sensor(std::size_t index);

void set_identify(Identify identify);
void set_dcmi(const DcmiPower &dcmi);

// Writes keys into the store, each replaced whole.
void seed_keys(StoreClient &store, const std::vector<std::pair<std::string, StoreValue>> &keys);

// Writes the scenario's inventory (its sorted sets replaced whole) and then
// its store keys (each replaced whole).
void seed_scenario_keys(StoreClient &store, const Scenario &scenario);

// Writes the scenario's inventory and store keys, its identifiers and the
// polling interval.
void seed_store(StoreClient &store, const Scenario &scenario, unsigned polling_interval_ms);

}  // namespace simtool
