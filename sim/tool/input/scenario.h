// SPDX-License-Identifier: Apache-2.0
// A scenario: what a platform's SDRs cannot say. Per sensor its reading,
// status, severity, state mask and delays; the chassis state (power,
// identify, DCMI power values); the power supplies and the names the PSU
// stage asks for; the host's feature switches; the fixture inventory and
// the other store keys a platform comes with (sensor-name sets); and a
// timeline of changes by pass number.
//
// A scenario is a JSON document. It is checked against the shape below as a
// whole before anything runs; the first fault is reported with its JSON
// path, e.g. "$.sensors[3].raw_reading: expected an integer 0..65535".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "inventory.h"
#include "ipmi_redis_host.h"

namespace simtool {

class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which sensor an entry means: its number and, when numbers repeat across
// LUNs, its LUN (the host's sensor_qualifier).
struct SensorRef {
    uint8_t number = 0;
    std::optional<uint8_t> lun;
    std::string path;  // JSON path of the entry, for later messages
};

// Changes to one sensor's SensorRecord; unset fields stay as they are.
struct SensorSettings {
    std::optional<uint16_t> raw_reading;
    std::optional<uint8_t> reading_status;
    std::optional<bool> available;  // sets bits 6:5 of reading_status to 10b or 01b
    std::optional<uint8_t> severity;
    std::optional<uint16_t> state_mask;
    std::optional<uint8_t> power_on_delay;
    std::optional<uint8_t> sys_reset_delay;
    std::optional<bool> skip;  // record_flags bit 7
};

struct SensorEntry {
    SensorRef ref;
    SensorSettings settings;
};

enum class Identify { kOff, kLit, kBlinking };

struct DcmiPower {
    std::optional<uint16_t> min, max, avg;
};

struct PsuEntry {
    uint8_t index = 0;
    PsuInfo info{};
    std::string path;  // JSON path of the entry, for later messages
};

struct SensorName {
    uint8_t number = 0;
    uint8_t lun = 0;
    std::string name;
    std::string path;  // JSON path of the entry, for later messages
};

struct StoreValue {
    enum class Kind { kString, kSet, kSortedSet, kHash } kind = Kind::kString;
    std::string text;                                         // kString
    std::vector<std::string> members;                         // kSet, kSortedSet (in score order)
    std::vector<std::pair<std::string, std::string>> fields;  // kHash
};

struct TimelineEvent {
    unsigned pass = 0;  // applied just before this pass runs
    std::string path;
    std::optional<SensorEntry> sensor;
    std::optional<uint8_t> power_state;
    std::optional<Identify> identify;
    DcmiPower dcmi;
    // Supplies the entry changes, each with all its details as they are
    // from this pass on (the fields the entry leaves out as they were).
    std::vector<PsuEntry> psus;
};

struct Scenario {
    std::string source;  // the file it was read from; empty for none
    std::string description;
    std::optional<std::string> chassis;  // ENV:ChassisSelf
    std::optional<std::string> system;   // ENV:SystemSelf
    std::optional<unsigned> polling_interval_ms;
    uint8_t power_state = 0;
    Identify identify = Identify::kOff;
    DcmiPower dcmi;
    std::map<std::string, int> features;
    bool thread_monitor = false;
    std::vector<SensorEntry> sensors;
    std::vector<PsuEntry> psus;
    std::vector<SensorName> sensor_names;
    std::optional<sim::Inventory> inventory;  // written before the store keys
    std::vector<std::pair<std::string, StoreValue>> store;
    std::vector<TimelineEvent> timeline;  // sorted by pass, stable
};

// A scenario file is read whole; none comes near this size.
inline constexpr std::size_t kMaxScenarioBytes = 16u << 20;

// Parses and checks a scenario document; throws ScenarioError.
Scenario parse_scenario(const std::string &text);
// Reads a scenario file; throws InputError naming the file.
Scenario load_scenario_file(const std::string &path);

}  // namespace simtool
