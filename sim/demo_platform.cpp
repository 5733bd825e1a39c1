// SPDX-License-Identifier: Apache-2.0
// The demo platform: sensors, SDRs, PSU data and their changes over time.
#include "demo_platform.h"

#include <pthread.h>

#include <cmath>
#include <cstring>

#include "sdr_builder.h"
#include "sim_host.h"

namespace sim {

namespace {

constexpr int kInstance = 0;

// Sensor indexes in instance 0's table (also their walk order).
enum Index : uint16_t {
    // The values start at 0 and are used directly as slots of sensor_table_1, so a new entry in
    // the middle moves the sensors after it and needs a row in kSpecs.
    kCpu0Temp,
    kCpu1Temp,
    kInletTemp,
    kOutletTemp,
    kDimmTemp,
    kFan1,
    kFan2,
    kFan3,
    kP12V,
    kP3V3,
    kP5V,
    kPsu1,
    kPsu2,
    kPsu1Current,
    kCpuPower,
    kCpuUtil,
    kIntrusion,
    kWatchdog,
    kCpu0Status,
    kSensorCount
};

struct Spec {
    Index index;
    bool full;  // full SDR (threshold) or compact (discrete)
    SdrFields fields;
    // The starting reading before scaling; for a discrete sensor it holds the state bits.
    uint16_t raw;
    uint16_t state_mask;
};

// The factors turn a raw reading into a value as raw times m times ten to the power r_exp. P12V
// with raw 200, m 6 and exponent -2 stands for 12.00 V, and FAN1 with raw 62 and m 100 for 6200
// RPM.
SdrFields threshold(uint8_t number, uint8_t type, uint8_t unit, uint8_t entity, const char *id,
                    int m, int r_exp) {
    SdrFields f;
    // Derives the record ID from the number, so sensor 10 gets 0x10A. IDs are distinct as long as
    // the sensor numbers are.
    f.record_id = static_cast<uint16_t>(0x100 + number);
    f.sensor_number = number;
    f.sensor_type = type;
    f.event_reading_type = 1;
    f.base_unit = unit;
    f.entity_id = entity;
    f.id = id;
    f.m = m;
    f.r_exponent = r_exp;
    return f;
}

// Leaves the scaling factors at their defaults, because state bits are not a measured quantity.
SdrFields discrete(uint8_t number, uint8_t type, uint8_t entity, const char *id) {
    SdrFields f;
    f.record_id = static_cast<uint16_t>(0x100 + number);
    f.sensor_number = number;
    f.sensor_type = type;
    f.event_reading_type = 0x6F;  // sensor-specific states
    f.base_unit = 0;
    f.entity_id = entity;
    f.id = id;
    return f;
}

// IPMI codes used below.
constexpr uint8_t kTemperature = 1, kVoltage = 2, kCurrent = 3, kFan = 4, kSecurity = 5,
                  kProcessor = 7, kPowerSupply = 8, kOtherUnits = 11, kWatchdog2 = 0x23;
constexpr uint8_t kCelsius = 1, kVolts = 4, kAmps = 5, kWatts = 6, kRpm = 18, kPercent = 19;
constexpr uint8_t kCpuEntity = 3, kBoard = 7, kPowerUnit = 19, kMemory = 32, kFanDevice = 29,
                  kChassis = 23;

// Each row gives the slot, the record kind, the SDR fields, the starting raw value and the state
// mask. The kind flag has to agree with the helper used: true with threshold, false with discrete.
const Spec kSpecs[] = {
    {kCpu0Temp, true, threshold(1, kTemperature, kCelsius, kCpuEntity, "CPU0 Temp", 1, 0), 52, 0},
    {kCpu1Temp, true, threshold(2, kTemperature, kCelsius, kCpuEntity, "CPU1 Temp", 1, 0), 49, 0},
    {kInletTemp, true, threshold(3, kTemperature, kCelsius, kBoard, "Inlet Temp", 1, 0), 24, 0},
    {kOutletTemp, true, threshold(4, kTemperature, kCelsius, kBoard, "Outlet Temp", 1, 0), 38, 0},
    {kDimmTemp, true, threshold(5, kTemperature, kCelsius, kMemory, "DIMM A1 Temp", 1, 0), 41, 0},
    {kFan1, true, threshold(10, kFan, kRpm, kFanDevice, "FAN1", 100, 0), 62, 0},
    {kFan2, true, threshold(11, kFan, kRpm, kFanDevice, "FAN2", 100, 0), 60, 0},
    {kFan3, true, threshold(12, kFan, kRpm, kFanDevice, "FAN3", 100, 0), 61, 0},
    {kP12V, true, threshold(20, kVoltage, kVolts, kBoard, "P12V", 6, -2), 200, 0},
    {kP3V3, true, threshold(21, kVoltage, kVolts, kBoard, "P3V3", 2, -2), 165, 0},
    {kP5V, true, threshold(22, kVoltage, kVolts, kBoard, "P5V", 3, -2), 167, 0},
    {kPsu1, false, discrete(30, kPowerSupply, kPowerUnit, "PSU1 Status"), 0x0001, 0x007F},
    {kPsu2, false, discrete(31, kPowerSupply, kPowerUnit, "PSU2 Status"), 0x0001, 0x007F},
    {kPsu1Current, true, threshold(40, kCurrent, kAmps, kPowerUnit, "PSU1 Current", 5, -1), 72, 0},
    {kCpuPower, true, threshold(41, kOtherUnits, kWatts, kCpuEntity, "CPU Power", 2, 0), 93, 0},
    {kCpuUtil, true, threshold(42, kProcessor, kPercent, kCpuEntity, "CPU Util", 1, 0), 35, 0},
    {kIntrusion, false, discrete(50, kSecurity, kChassis, "Chassis Intru"), 0x0000, 0x0001},
    {kWatchdog, false, discrete(51, kWatchdog2, kBoard, "Watchdog2"), 0x0000, 0x010F},
    {kCpu0Status, false, discrete(52, kProcessor, kCpuEntity, "CPU0 Status"), 0x0080, 0x00FF},
};

// Derives the other figures from the output current. For 18500 mA the input current is 1450 + 925
// = 2375 mA.
PsuFields supply(int which, uint32_t output_ma) {
    PsuFields p;
    p.input_voltage_mv = which == 0 ? 229800 : 230400;
    p.input_current_ma = 1450 + output_ma / 20;
    p.output_voltage_mv = 12150;
    p.output_current_ma = output_ma;
    p.temperature_1 = which == 0 ? 34 : 36;
    p.temperature_2 = which == 0 ? 41 : 43;
    p.fan_speed_1 = which == 0 ? 8200 : 8350;
    p.fan_speed_2 = which == 0 ? 8150 : 8300;
    // Millivolts times milliamperes give microwatts, hence the division by a million: 12150 times
    // 18500 yields 224 W after truncation, and the next line makes 237 W of input from it. The ull
    // suffix keeps the product in 64 bits.
    p.output_power = static_cast<int32_t>(12150ull * output_ma / 1000000ull);
    p.input_power = p.output_power * 106 / 100;
    p.max_rated_output_power = 1600;
    p.manufacturer = "Northwind Power";
    p.model = "NW-1600T Titanium";
    p.serial_number = which == 0 ? "NW16T0A1123" : "NW16T0A1187";
    p.firmware_version = "2.04 build 311";
    return p;
}

// Supply data for every index the library may ask for: even indexes are
// the first supply, odd ones the second, as the two sensors cycle.
void load_supplies(uint32_t first_ma, uint32_t second_ma, uint16_t second_status) {
    for (uint8_t index = 0; index < 6; ++index) {
        PsuInfo info = psu_info(index % 2 == 0 ? supply(0, first_ma) : supply(1, second_ma));
        // Only the odd indexes, the second supply, take the given status; the even ones keep what
        // psu_info set.
        if (index % 2 == 1) info.psu_status = second_status;
        set_psu_info(index, info);
    }
}

// Returns a reference into the table shared with the task, so the caller has to hold sensor_mutex
// for as long as it uses the record.
SensorRecord &sensor(Index index) {
    return g_BMCInfo[kInstance].sensor_table_1[index];
}

// What a pass changes; kept as data so the demo can narrate it.
struct Change {
    Index index;
    uint16_t raw;
    uint8_t severity;
    // 0x40 accompanies a valid reading and 0x20 one that is unavailable.
    uint8_t reading_status;
    // The demo prints a text only if the pass before did not have it, so a lasting state needs the
    // same wording in each pass.
    const char *what;
};

// Depends on nothing but the pass number. That lets step_demo_platform and demo_changes call it
// separately and agree, and lets the demo ask again about an earlier pass.
std::vector<Change> changes_at(int pass) {
    std::vector<Change> out;
    const double wave = std::sin(pass * 0.7);
    // Swings around the base by at most the amplitude. In pass 1 the wave is about 0.644, so CPU0
    // Temp becomes 52 + 3 = 55. The base has to exceed the amplitude, or the unsigned result would
    // wrap.
    const auto drift = [&](int base, int amplitude) {
        return static_cast<uint16_t>(base + static_cast<int>(std::lround(wave * amplitude)));
    };
    out.push_back({kCpu0Temp, drift(52, 4), 0, 0x40, "CPU0 Temp drifts"});
    out.push_back({kCpu1Temp, drift(49, 3), 0, 0x40, "CPU1 Temp drifts"});
    out.push_back({kFan1, drift(62, 2), 0, 0x40, "FAN1 follows the load"});
    out.push_back({kCpuPower, drift(93, 12), 0, 0x40, "CPU Power follows the load"});
    out.push_back({kCpuUtil, drift(35, 20), 0, 0x40, "CPU Util follows the load"});
    // The outlet runs warm for a while, then critical, then recovers.
    const int phase = pass % 12;
    if (phase >= 4 && phase < 6) {
        out.push_back(
            {kOutletTemp, 47, 1, 0x40, "Outlet Temp above its upper non-critical threshold"});
    } else if (phase == 6) {
        out.push_back({kOutletTemp, 56, 4, 0x40, "Outlet Temp above its upper critical threshold"});
    } else {
        // The normal state is written out too, since the table keeps the values of the last pass
        // until they are overwritten.
        out.push_back({kOutletTemp, 38, 0, 0x40, "Outlet Temp normal"});
    }
    // FAN3 drops out for three passes and comes back.
    if (phase >= 7 && phase < 10) {
        out.push_back({kFan3, 0, 0, 0x20, "FAN3 reading unavailable (absent)"});
    } else {
        out.push_back({kFan3, 61, 0, 0x40, "FAN3 present"});
    }
    // The chassis is opened once in a while.
    out.push_back({kIntrusion, static_cast<uint16_t>(phase == 9 ? 0x0001 : 0x0000), 0, 0x40,
                   phase == 9 ? "Chassis intrusion asserted" : "Chassis closed"});
    return out;
}

}  // namespace

DemoStoreSeed load_demo_platform() {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    // Held over the whole load, so that no other holder of the mutex sees a half-filled table.
    pthread_mutex_lock(&info.sensor_mutex);
    info.sensor_list_count = 0;
    for (const Spec &spec : kSpecs) {
        SensorRecord record =
            spec.full ? add_full_sensor(spec.fields) : add_compact_sensor(spec.fields);
        record.raw_reading = spec.raw;
        record.state_mask = spec.state_mask;
        // CPU0 Temp is the one sensor with delays; the others get 0.
        record.power_on_delay = spec.index == kCpu0Temp ? 30 : 0;
        record.sys_reset_delay = spec.index == kCpu0Temp ? 20 : 0;
        place_sensor(kInstance, spec.index, record);
    }
    info.sensor_monitoring = 1;
    info.dcmi_min_power = 142;
    info.dcmi_max_power = 388;
    info.dcmi_avg_power = 231;
    pthread_mutex_unlock(&info.sensor_mutex);

    set_sensor_name(30, 0, "PSU1");
    set_sensor_name(31, 0, "PSU2");
    load_supplies(18500, 17900, 0);

    // Nothing is written to the store here. The caller gets the sets and adds them itself.
    DemoStoreSeed seed;
    // Set members name the sensor in their fifth colon-separated segment.
    seed.sets["Redfish:NodeManager_Power:Sensors"] = {"Redfish:Chassis:Self:Sensors:CPU_Power"};
    seed.sets["Redfish:NodeManager_Temp:Sensors"] = {"Redfish:Chassis:Self:Sensors:Inlet_Temp"};
    seed.sets["Redfish:Oem:Olk:CupsService:Sensors"] = {"Redfish:Chassis:Self:Sensors:CPU_Util"};
    return seed;
}

void step_demo_platform(int pass) {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    for (const Change &change : changes_at(pass)) {
        // Locked per sensor, so the three fields of a record change together, but a reader may see
        // some sensors of a pass before the rest.
        pthread_mutex_lock(&info.sensor_mutex);
        SensorRecord &record = sensor(change.index);
        record.raw_reading = change.raw;
        record.severity = change.severity;
        record.reading_status = change.reading_status;
        pthread_mutex_unlock(&info.sensor_mutex);
    }
    // The second supply loses its input for a few passes.
    const bool second_off = pass % 12 >= 2 && pass % 12 < 4;
    // Ranges from 16500 to 19500 mA around a base of 18000; pass 1 gives 18966.
    const uint32_t load = static_cast<uint32_t>(18000 + 1500 * std::sin(pass * 0.7));
    // While the second supply is out, the first carries both shares: about 38956 mA in pass 2
    // against 0 for the other.
    load_supplies(second_off ? load * 2 : load, second_off ? 0 : load, second_off ? 0x0040 : 0);
    pthread_mutex_lock(&info.sensor_mutex);
    // PSU2 Status is not among the changes of changes_at, so it is set here. Both bits lie within
    // its state mask 0x007F.
    sensor(kPsu2).raw_reading = second_off ? 0x0009 : 0x0001;  // presence plus input lost
    // Stays between 191 and 271, inside the minimum of 142 and maximum of 388 set at load.
    info.dcmi_avg_power = static_cast<uint16_t>(231 + 40 * std::sin(pass * 0.7));
    pthread_mutex_unlock(&info.sensor_mutex);
}

std::vector<std::string> demo_changes(int pass) {
    std::vector<std::string> out;
    for (const Change &change : changes_at(pass)) out.emplace_back(change.what);
    // Repeats the test in step_demo_platform, true in phases 2 and 3. Both have to change
    // together, or the printed text would no longer match the platform.
    const bool second_off = pass % 12 >= 2 && pass % 12 < 4;
    out.emplace_back(second_off ? "PSU2 input lost (PS Off)" : "PSU2 on");
    return out;
}

}  // namespace sim
