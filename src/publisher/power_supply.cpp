// Power-supply publication: the details of one power supply under the
// chassis's PowerSupplies collection, rewritten on every pass.
//
// Which supply is asked for comes from PSUIndex, which counts the passes
// through this stage and wraps after 5. The task sets it to 0 at the start
// of every pass, so the k-th supply sensor of a pass asks for supply k;
// direct calls outside the task let it run on. The keys are always named by
// the sensor's number.
#include <cstdio>
#include <cstring>

#include "publisher/sensor_stages.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

namespace {

constexpr int kSupplyIndexes = 6;
constexpr uint16_t kNoData = 0xFFFF;
constexpr uint16_t kSupplyOff = 0x0040;

// A text field of the host's record, up to its NUL and never past the field.
template <std::size_t N>
struct FieldText {
    char text[N + 1] = {};
    explicit FieldText(const char (&field)[N]) { std::memcpy(text, field, strnlen(field, N)); }
};

// Millivolts or milliamperes to volts or amperes, in single precision as
// the firmware has always computed them, widened for printing.
double scaled(uint32_t milli) {
    return static_cast<double>(static_cast<float>(milli) / 1000.0f);
}

void publish_supply(redisContext *c, const SensorRecord &record, const KeyPrefixes &prefixes,
                    const char *sensor_name, const PsuInfo &info) {
    char supply_id[10] = {};
    std::snprintf(supply_id, sizeof supply_id, "%d", record.sensor_number);
    store::send(c, "SADD %s %s:%s", prefixes.psu_collection, prefixes.psu_collection, supply_id);
    char key[256] = {};
    std::snprintf(key, sizeof key, "%s:%s", prefixes.psu_collection, supply_id);

    const FieldText manufacturer(info.manufacturer);
    const FieldText model(info.model);
    const FieldText serial(info.serial_number);
    const FieldText firmware(info.firmware_version);
    store::send(c, "SET %s:HealthState %s", key, info.psu_status == 0 ? "OK" : "Warning");
    store::send(c, "SET %s:Name %s", key, sensor_name);
    store::send(c, "SET %s:PowerSupplyStatus %s", key,
                (info.psu_status & kSupplyOff) != 0 ? "PS Off" : "PS OK");
    store::send(c, "SET %s:Manufacturer %s", key, manufacturer.text);
    store::send(c, "SET %s:Model %s", key, model.text);
    store::send(c, "SET %s:SerialNumber %s", key, serial.text);
    store::send(c, "SET %s:MaxRatedOutputPower %d", key,
                static_cast<int>(info.max_rated_output_power));
    store::send(c, "SET %s:OutputPower %d", key, static_cast<int>(info.output_power));
    store::send(c, "SET %s:InputPower %d", key, static_cast<int>(info.input_power));
    store::send(c, "SET %s:OutputVoltage %.1f", key, scaled(info.output_voltage));
    store::send(c, "SET %s:OutputCurrent %.3f", key, scaled(info.output_current));
    store::send(c, "SET %s:InputVoltage %.1f", key, scaled(info.input_voltage));
    store::send(c, "SET %s:InputCurrent %.3f", key, scaled(info.input_current));
    store::send(c, "SET %s:TemperatureReadingsCelsius_1 %d", key,
                static_cast<int>(info.temperature_1));
    store::send(c, "SET %s:TemperatureReadingsCelsius_2 %d", key,
                static_cast<int>(info.temperature_2));
    store::send(c, "SET %s:FanRotationSpeedRPM_1 %d", key, static_cast<int>(info.fan_speed_1));
    store::send(c, "SET %s:FanRotationSpeedRPM_2 %d", key, static_cast<int>(info.fan_speed_2));
    store::send(c, "SET %s:FirmwareVersion %s", key, firmware.text);
}

}  // namespace

void publish_power_supply(redisContext *context, const SensorRecord &record, int bmc_instance,
                          const KeyPrefixes &prefixes) {
    // One byte more than the host may fill, so the name always ends.
    char sensor_name[17] = {};
    QOR_PDK_GetSensorName(record.sensor_number, record.sensor_qualifier, sensor_name, bmc_instance);

    if (PSUIndex < 0 || PSUIndex >= kSupplyIndexes) PSUIndex = 0;
    uint8_t request = static_cast<uint8_t>(PSUIndex & 0xFF);
    PsuInfo info{};
    QOR_CMD_GetPSUInfo(&request, 0, &info, bmc_instance);
    if (info.psu_status != kNoData && info.completion_code == 0) {
        publish_supply(context, record, prefixes, sensor_name, info);
    }
    ++PSUIndex;
}

}  // namespace ipmi_redis::publisher
