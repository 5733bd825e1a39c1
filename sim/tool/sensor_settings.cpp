// Scenario settings on SensorRecords (see sensor_settings.h).
#include "sensor_settings.h"

#include <string>

namespace simtool {

// Matches a scenario's sensor entries to the platform's sensors and changes their records. A
// search goes on past its first match, so that an ambiguous number throws instead of quietly
// meaning the first sensor; the table's size stands for "not found yet". check_sensor_refs runs
// the same search over the sensor entries and the timeline only for its errors, and drops the
// indexes.
std::size_t resolve_sensor(const std::vector<PlatformSensor> &sensors, const SensorRef &ref) {
    std::size_t found = sensors.size();
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const SensorRecord &r = sensors[i].record;
        if (r.sensor_number != ref.number) continue;
        if (ref.lun && r.sensor_qualifier != *ref.lun) continue;
        if (found != sensors.size()) {
            throw ScenarioError(ref.path + ".number: sensor " + std::to_string(ref.number) +
                                " is on more than one LUN; give its \"lun\"");
        }
        found = i;
    }
    if (found == sensors.size()) {
        std::string which = "sensor " + std::to_string(ref.number);
        if (ref.lun) which += " on LUN " + std::to_string(*ref.lun);
        throw ScenarioError(ref.path + ".number: no " + which + " in the SDR repository");
    }
    return found;
}

void check_sensor_refs(const Scenario &scenario, const std::vector<PlatformSensor> &sensors) {
    for (const SensorEntry &entry : scenario.sensors) resolve_sensor(sensors, entry.ref);
    for (const TimelineEvent &event : scenario.timeline) {
        if (event.sensor) resolve_sensor(sensors, event.sensor->ref);
    }
}

// A setting that is not given leaves its field alone, so several settings can be applied to one
// record in turn.
void apply_settings(SensorRecord &record, const SensorSettings &s) {
    if (s.raw_reading) record.raw_reading = *s.raw_reading;
    if (s.reading_status) record.reading_status = *s.reading_status;
    // Comes after reading_status, so it replaces bits 5 and 6 of a status given in the same
    // settings.
    if (s.available) {
        record.reading_status =
            static_cast<uint8_t>((record.reading_status & ~0x60) |
                                 (*s.available ? kReadingAvailable : kReadingUnavailable));
    }
    if (s.severity) record.severity = *s.severity;
    if (s.state_mask) record.state_mask = *s.state_mask;
    if (s.power_on_delay) record.power_on_delay = *s.power_on_delay;
    if (s.sys_reset_delay) record.sys_reset_delay = *s.sys_reset_delay;
    if (s.skip) {
        // Changes bit 7 alone: 0x81 becomes 0x01 when skip is false.
        record.record_flags = static_cast<uint8_t>(*s.skip ? record.record_flags | 0x80
                                                           : record.record_flags & ~0x80);
    }
}

}  // namespace simtool
