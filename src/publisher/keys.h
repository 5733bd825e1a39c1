// SPDX-License-Identifier: Apache-2.0
// Every key, and key format, the publisher writes or reads, in one place, each
// with the Redfish property it feeds where it feeds one, and the formats of
// the commands the stages send on a key built from them. A stage names the
// key and the command by their constants here; adding a key is a line here
// and its send in the stage.
// The formats are printf-style and stay arrays or pointers to literals, so the
// compiler still checks the values passed to the store commands built from
// them. Where a command of a fixed form is sent with a key that has the chassis
// or system identifier in it, the command is written out whole beside its key
// (a fixed value passed as a "%s" argument: the bytes sent are those of the
// command written with the value in it) and a static_assert ties the two
// spellings together.
// The type keys and reading keys of the sensor classes are the rows of
// sensor_classes.h; the power-supply properties those of supply_properties.h.
#pragma once

#include <cstddef>
#include <string_view>

namespace ipmi_redis::publisher::keys {

// --- Read at start-up -------------------------------------------------------

// The chassis and system identifiers inside every key ("Self" when missing).
inline constexpr char kChassisIdentifier[] = "ENV:ChassisSelf";
inline constexpr char kSystemIdentifier[] = "ENV:SystemSelf";
// The pass interval in ms, as the Redfish service configures it.
inline constexpr char kSensorPollingInterval[] = "Redfish:SensorPollingInterval";

// --- Name lists: sensors published by name ----------------------------------

inline constexpr char kCupsSensors[] = "Redfish:Oem:Olk:CupsService:Sensors";
inline constexpr char kNodeManagerPowerSensors[] = "Redfish:NodeManager_Power:Sensors";
inline constexpr char kNodeManagerTempSensors[] = "Redfish:NodeManager_Temp:Sensors";

// --- Platform (no Redfish property) ------------------------------------------

// Platform fan-control limits, written on every call.
inline constexpr char kFanPwmOutputs[] = "PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS";
inline constexpr char kPwmOutputs[] = "PLATFORM:MAX_PWM_OUTPUTS";
// The write epoch: the publisher's own check that the store still holds its writes.
inline constexpr char kEpoch[] = "PLATFORM:IpmiRedis:Epoch";

// --- Key prefixes of one chassis (%s: the chassis identifier) ----------------

// Chassis Thermal: Temperatures[], Fans[] members follow ("Temperatures:1_0").
inline constexpr char kThermalPrefix[] = "Redfish:Chassis:%s:Thermal:";
// Chassis Power: Voltages[], PowerSupplies[] members follow.
inline constexpr char kPowerPrefix[] = "Redfish:Chassis:%s:Power:";
// Chassis PowerSubsystem PowerSupplies collection (a set of its members' keys),
// and the prefix of every supply key.
inline constexpr char kSupplyCollection[] = "Redfish:Chassis:%s:PowerSubsystem:PowerSupplies";
// Chassis Sensors/{n} and Sensors/{name}: the prefix of the sensor hashes.
inline constexpr char kSensorsPrefix[] = "Redfish:Chassis:%s:Sensors";

// --- Under a prefix (the first %s: the prefix built above) -------------------

// Chassis Thermal or Power member of a class published by number: the prefix,
// the class's word ("Temperatures:"), the sensor number, the separator and
// the sensor's qualifier ("...:Thermal:Temperatures:12_0").
inline constexpr char kTypeKey[] = "%s%s%d%s%d";
inline constexpr char kTypeKeySeparator[] = "_";

// Chassis Sensors/{n}: Id, Name, Reading, PhysicalContext, Status.State, Status.Health.
inline constexpr char kSensorByNumber[] = "%s:%d:Key";
// Chassis Sensors/{name}: the same properties, for a sensor published by name.
inline constexpr char kSensorByName[] = "%s:%s:Key";
// Chassis Sensors/{name} Reading.
inline constexpr char kSensorReadingByName[] = "%s:%s:Reading";
// Under a type key (the first %s), a suffix: the member's PhysicalContext,
// its Status hash (Status.State, Status.Health) and the reading key of its
// class (sensor_classes.h: ":ReadingCelsius").
inline constexpr char kUnderTypeKey[] = "%s%s";
inline constexpr char kPhysicalContextSuffix[] = ":PhysicalContext";
inline constexpr char kStatusSuffix[] = ":Status";
// A named sensor's reading key in the commands that take it whole, beside
// the values (it is not built into a key buffer for them).
inline constexpr char kDelSensorReadingByName[] = "DEL %s:%s:Reading";
inline constexpr char kSetSensorReadingByName[] = "SET %s:%s:Reading %f";
// A supply key: the collection, then the sensor's number ("...:PowerSupplies:6"),
// and the command that adds it to the collection.
inline constexpr char kSupplyMember[] = "%s:%s";
inline constexpr char kAddSupplyMember[] = "SADD %s %s:%s";

// --- Commands on a key built above (the first %s) -----------------------------

// A string key's value: a text, a reading (six decimals), an integer.
inline constexpr char kSetText[] = "SET %s %s";
inline constexpr char kSetReading[] = "SET %s %f";
inline constexpr char kSetInteger[] = "SET %s %d";
inline constexpr char kGet[] = "GET %s";
inline constexpr char kDelete[] = "DEL %s";
// The same DEL, GET and KEYS in the lower case that the reading key's
// deletion at an absence and the account clean-up have always sent (a
// MONITOR shows it).
inline constexpr char kDeleteLowerCase[] = "del %s";
inline constexpr char kGetLowerCase[] = "get %s";
inline constexpr char kKeysLowerCase[] = "keys %s";
// One field of a hash, then its value: a text, a reading, an integer.
inline constexpr char kHashSetText[] = "HSET %s %s %s";
inline constexpr char kHashSetReading[] = "HSET %s %s %f";
inline constexpr char kHashSetInteger[] = "HSET %s %s %d";
// Fields and values of a hash in one command: two texts; a named sensor's
// Id, Name and state, or Id, Name and reading; a discrete sensor's Id,
// Name, reading and state.
inline constexpr char kHashSetTwoTexts[] = "HMSET %s %s %s %s %s";
inline constexpr char kHashSetThreeTexts[] = "HMSET %s %s %s %s %s %s %s";
inline constexpr char kHashSetTwoTextsReading[] = "HMSET %s %s %s %s %s %s %f";
inline constexpr char kHashSetDiscrete[] = "HMSET %s %s %d %s %s %s %f %s %s";
// One field of a hash deleted, or two.
inline constexpr char kHashDelete[] = "HDEL %s %s";
inline constexpr char kHashDeleteTwo[] = "HDEL %s %s %s";

// --- Hash fields ---------------------------------------------------------------

// The fields of a Sensors hash: Sensor Id, Name, Reading, PhysicalContext,
// Status.State and Status.Health.
inline constexpr char kIdField[] = "Id";
inline constexpr char kNameField[] = "Name";
inline constexpr char kReadingField[] = "Reading";
inline constexpr char kPhysicalContextField[] = "PhysicalContext";
inline constexpr char kStateField[] = "Status:State";
inline constexpr char kHealthField[] = "Status:Health";
// The fields of a type key's Status hash: the member's Status.State, Status.Health.
inline constexpr char kStatusStateField[] = "State";
inline constexpr char kStatusHealthField[] = "Health";
// The fields of the PowerMetrics hash: PowerControl[0].PowerMetrics
// MinConsumedWatts, MaxConsumedWatts, AverageConsumedWatts.
inline constexpr char kMinConsumedWattsField[] = "MinConsumedWatts";
inline constexpr char kMaxConsumedWattsField[] = "MaxConsumedWatts";
inline constexpr char kAverageConsumedWattsField[] = "AverageConsumedWatts";

// --- Power and identify (%s: the chassis or the system identifier) -----------

// Chassis PowerState.
inline constexpr char kChassisPowerState[] = "Redfish:Chassis:%s:PowerState";
inline constexpr char kSetChassisPowerState[] = "SET Redfish:Chassis:%s:PowerState %s";
// ComputerSystem PowerState.
inline constexpr char kSystemPowerState[] = "Redfish:Systems:%s:PowerState";
inline constexpr char kSetSystemPowerState[] = "SET Redfish:Systems:%s:PowerState %s";
// ComputerSystem Status.State.
inline constexpr char kSystemState[] = "Redfish:Systems:%s:Status:State";
inline constexpr char kSetSystemState[] = "SET Redfish:Systems:%s:Status:State %s";
// Chassis IndicatorLED.
inline constexpr char kChassisIndicatorLed[] = "Redfish:Chassis:%s:IndicatorLED";
inline constexpr char kSetChassisIndicatorLed[] = "SET Redfish:Chassis:%s:IndicatorLED %s";
// ComputerSystem IndicatorLED.
inline constexpr char kSystemIndicatorLed[] = "Redfish:Systems:%s:IndicatorLED";
inline constexpr char kSetSystemIndicatorLed[] = "SET Redfish:Systems:%s:IndicatorLED %s";
// The service's own host-boot status, deleted at every change to power off.
inline constexpr char kHostBootingStatus[] = "Redfish:HostBooting:Status";

// --- Accounts (the host-interface account's clean-up at power off) -----------

// AccountService Accounts: one string key per field, "...:{id}:UserName".
inline constexpr std::string_view kAccountPrefix = "Redfish:AccountService:Accounts:";
inline constexpr std::string_view kUserNameSuffix = ":UserName";
inline constexpr std::string_view kMemberIdSuffix = ":MemberId";
inline constexpr char kAccountUserNames[] = "Redfish:AccountService:Accounts:*:UserName";
inline constexpr char kAccountRoleIds[] = "Redfish:AccountService:Accounts:*:RoleId";
inline constexpr char kGetAccountRoleId[] = "get Redfish:AccountService:Accounts:%s:RoleId";
inline constexpr char kGetAccountUserName[] = "get Redfish:AccountService:Accounts:%s:UserName";
inline constexpr char kKeysOfAccount[] = "keys Redfish:AccountService:Accounts:%s:*";
// The service's account cache, set "true" after the account is deleted.
inline constexpr char kDeleteAccountsCache[] = "Redfish:DeleteHIAccountsCache";

// --- Power metrics and telemetry ----------------------------------------------

// Chassis Power PowerControl[0].PowerMetrics: MinConsumedWatts, MaxConsumedWatts,
// AverageConsumedWatts.
inline constexpr char kPowerMetrics[] = "Redfish:Chassis:%s:Power:PowerControl:0:PowerMetrics";
// TelemetryService MetricDefinitions: the service's delay timer.
inline constexpr char kDelayTimer[] = "Redfish:TelemetryService:MetricDefinitions:DelayTimer";

// A command spelled whole is its verb, the key's own format and what follows:
// the two spellings of a key cannot drift apart.
constexpr bool spells(std::string_view command, std::string_view verb, std::string_view key,
                      std::string_view rest) {
    return command.size() == verb.size() + key.size() + rest.size() &&
           command.substr(0, verb.size()) == verb &&
           command.substr(verb.size(), key.size()) == key &&
           command.substr(verb.size() + key.size()) == rest;
}
static_assert(spells(kSetChassisPowerState, "SET ", kChassisPowerState, " %s"));
static_assert(spells(kSetSystemPowerState, "SET ", kSystemPowerState, " %s"));
static_assert(spells(kSetSystemState, "SET ", kSystemState, " %s"));
static_assert(spells(kSetChassisIndicatorLed, "SET ", kChassisIndicatorLed, " %s"));
static_assert(spells(kSetSystemIndicatorLed, "SET ", kSystemIndicatorLed, " %s"));
static_assert(spells(kAddSupplyMember, "SADD %s ", kSupplyMember, ""));
static_assert(spells(kDelSensorReadingByName, "DEL ", kSensorReadingByName, ""));
static_assert(spells(kSetSensorReadingByName, "SET ", kSensorReadingByName, " %f"));

// The keys the library writes, in the form the host guide lists them: the
// format, the format it goes under (or nullptr), and what each conversion
// stands for ("{C}" chassis, "{S}" system, "{n}" number, "{name}" SDR name).
struct WrittenKey {
    const char *format;
    const char *under;
    const char *fills[2];
};

inline constexpr WrittenKey kWrittenKeys[] = {
    {kFanPwmOutputs, nullptr, {}},
    {kPwmOutputs, nullptr, {}},
    {kEpoch, nullptr, {}},
    {kChassisPowerState, nullptr, {"{C}"}},
    {kSystemPowerState, nullptr, {"{S}"}},
    {kSystemState, nullptr, {"{S}"}},
    {kChassisIndicatorLed, nullptr, {"{C}"}},
    {kSystemIndicatorLed, nullptr, {"{S}"}},
    {kDeleteAccountsCache, nullptr, {}},
    {kSensorByNumber, kSensorsPrefix, {"{C}", "{n}"}},
    {kSensorByName, kSensorsPrefix, {"{C}", "{name}"}},
    {kSensorReadingByName, kSensorsPrefix, {"{C}", "{name}"}},
    {kSupplyCollection, nullptr, {"{C}"}},
    {kPowerMetrics, nullptr, {"{C}"}},
    {kDelayTimer, nullptr, {}},
};

}  // namespace ipmi_redis::publisher::keys
