// SPDX-License-Identifier: Apache-2.0
// The simulated host's tables for a platform and scenario (see host_setup.h).
#include "driver/host_setup.h"

#include <pthread.h>

#include <stdexcept>

#include "input/input_file.h"
#include "input/sensor_settings.h"
#include "population.h"
#include "publisher/keys.h"
#include "sim_host.h"

namespace simtool {

namespace {

// The instance's sensor mutex, held for a scope.
class SensorMutex {
  public:
    // Keeps a pointer to the instance's mutex, so info must outlive this object. The destructor
    // unlocks on every way out of the scope, an exception included.
    explicit SensorMutex(BMCInfo_T &info) : mutex_(&info.sensor_mutex) {
        pthread_mutex_lock(mutex_);
    }
    ~SensorMutex() { pthread_mutex_unlock(mutex_); }
    // A copy would unlock the same mutex a second time when destroyed.
    SensorMutex(const SensorMutex &) = delete;
    SensorMutex &operator=(const SensorMutex &) = delete;

  private:
    pthread_mutex_t *mutex_;
};

// A sensor as the platform's SDR gave it (the scenario's settings applied),
// for the one population of the simulated host. The host names it by its
// SDR ID string unless the scenario says otherwise.
sim::SensorSpec loaded_sensor(const PlatformSensor &sensor) {
    sim::SensorSpec spec;
    spec.loaded = sensor.record;
    // At most 15 characters are kept: "CPU1 Temperature" has 16 and becomes "CPU1 Temperatur".
    spec.host_name = sensor.name.substr(0, 15);
    return spec;
}

}  // namespace

// build_sensors passes SDRs to the callback, which stores them in the host. The repository is
// moved into the platform only afterwards, because build_sensors still reads it.
Platform make_platform(SdrRepository repository) {
    Platform platform;
    platform.sensors =
        build_sensors(repository, [](const SdrRecord &sdr) { return sim::add_sdr(sdr); });
    platform.repository = std::move(repository);
    return platform;
}

// The index is not checked here, so it must lie within the host's table. The change runs with the
// mutex held and must not call back into this function or host_sensor.
void update_host_sensor(std::size_t index, const std::function<void(SensorRecord &)> &change) {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    pthread_mutex_lock(&info.sensor_mutex);
    change(info.sensor_table_1[index]);
    pthread_mutex_unlock(&info.sensor_mutex);
}

// Returns a snapshot copied under the mutex; later scans do not alter it.
SensorRecord host_sensor(std::size_t index) {
    SensorRecord copy{};
    update_host_sensor(index, [&](SensorRecord &r) { copy = r; });
    return copy;
}

// Both fields are written each time, so no earlier state lingers: lit gives 1 and 0, blinking 0
// and 15, anything else 0 and 0.
void set_identify(Identify identify) {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    info.identify_force_on = identify == Identify::kLit ? 1 : 0;
    info.identify_interval = identify == Identify::kBlinking ? 15 : 0;
}

// A value the scenario leaves out keeps what the host already has.
void set_dcmi(const DcmiPower &dcmi) {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    if (dcmi.min) info.dcmi_min_power = *dcmi.min;
    if (dcmi.max) info.dcmi_max_power = *dcmi.max;
    if (dcmi.avg) info.dcmi_avg_power = *dcmi.avg;
}

// The sensors go first because that step can reject the scenario, and then none of the chassis,
// feature or supply state below has been changed.
void install_host(Platform &platform, const Scenario &scenario) {
    install_sensors(platform, scenario);
    BMCInfo_T &info = g_BMCInfo[kInstance];
    info.sensor_monitoring = 1;
    set_identify(scenario.identify);
    set_dcmi(scenario.dcmi);
    sim::set_power_state(scenario.power_state);
    for (const auto &[name, enabled] : scenario.features) sim::set_feature(name, enabled);
    g_corefeatures.thread_monitor_switch = scenario.thread_monitor ? 1 : 0;
    for (const PsuEntry &psu : scenario.psus) sim::set_psu_info(psu.index, psu.info);
}

void install_sensors(Platform &platform, const Scenario &scenario) {
    std::vector<PlatformSensor> &sensors = platform.sensors;
    if (sensors.size() > IPMI_REDIS_MAX_SENSORS) {
        throw std::runtime_error("the platform has " + std::to_string(sensors.size()) +
                                 " sensors; the host's table holds " +
                                 std::to_string(IPMI_REDIS_MAX_SENSORS));
    }
    try {
        check_sensor_refs(scenario, sensors);
    } catch (const ScenarioError &error) {
        // A scenario without a source file has no name to prefix, so the original exception
        // continues with its type intact.
        if (scenario.source.empty()) throw;
        throw InputError(scenario.source + ": " + error.what());
    }
    // The settings are written into the platform's own records and stay there, so a later install
    // with another scenario starts from them. If two entries name one sensor, the later is applied
    // over the earlier.
    for (const SensorEntry &entry : scenario.sensors) {
        apply_settings(sensors[resolve_sensor(sensors, entry.ref)].record, entry.settings);
    }

    {
        // The population is declared after the lock and so destroyed before it is released, which
        // keeps all its work, destructor included, under the mutex.
        const SensorMutex held(g_BMCInfo[kInstance]);
        sim::Population population;
        for (const PlatformSensor &s : sensors) population.add(loaded_sensor(s));
    }
    for (const SensorName &n : scenario.sensor_names) sim::set_sensor_name(n.number, n.lun, n.name);
}

// The scenario's own keys are written last, so one that names the polling interval or an
// identifier replaces the value set here.
void seed_store(StoreClient &store, const Scenario &scenario, unsigned polling_interval_ms) {
    namespace keys = ipmi_redis::publisher::keys;
    store.command({"SET", keys::kSensorPollingInterval, std::to_string(polling_interval_ms)});
    if (scenario.chassis) store.command({"SET", keys::kChassisIdentifier, *scenario.chassis});
    if (scenario.system) store.command({"SET", keys::kSystemIdentifier, *scenario.system});
    seed_scenario_keys(store, scenario);
}

void seed_scenario_keys(StoreClient &store, const Scenario &scenario) {
    if (scenario.inventory) {
        store.pipeline(sim::inventory_commands(*scenario.inventory, sim::SortedSets::kReplaced));
    }
    seed_keys(store, scenario.store);
}

void seed_keys(StoreClient &store, const std::vector<std::pair<std::string, StoreValue>> &keys) {
    for (const auto &[key, value] : keys) {
        // SADD, ZADD and HSET add to what a key holds and fail on a key of another type, so the
        // old value is deleted first. Deleting an absent key does no harm.
        store.command({"DEL", key});
        switch (value.kind) {
            case StoreValue::Kind::kString:
                store.command({"SET", key, value.text});
                break;
            case StoreValue::Kind::kSet: {
                std::vector<std::string> argv{"SADD", key};
                argv.insert(argv.end(), value.members.begin(), value.members.end());
                store.command(argv);
                break;
            }
            case StoreValue::Kind::kSortedSet: {
                std::vector<std::string> argv{"ZADD", key};
                // The score is the member's position, so a, b, c is sent as 0 a 1 b 2 c and the
                // sorted set reads back in list order.
                for (std::size_t i = 0; i < value.members.size(); ++i) {
                    argv.push_back(std::to_string(i));
                    argv.push_back(value.members[i]);
                }
                store.command(argv);
                break;
            }
            case StoreValue::Kind::kHash: {
                std::vector<std::string> argv{"HSET", key};
                for (const auto &[field, text] : value.fields) {
                    argv.push_back(field);
                    argv.push_back(text);
                }
                store.command(argv);
                break;
            }
        }
    }
}

}  // namespace simtool
