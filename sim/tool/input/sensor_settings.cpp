// SPDX-License-Identifier: Apache-2.0
// Scenario settings on SensorRecords (see sensor_settings.h).
#include "input/sensor_settings.h"

#include <algorithm>
#include <map>
#include <string>

namespace simtool {

// Scans the whole list even after a match, with sensors.size() standing for "none yet", so a
// second match is caught rather than the first one silently winning. The returned index is valid
// for this same vector only while its order is unchanged.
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

namespace {

// The library asks the host for one supply per power-supply sensor that is
// not a threshold sensor, counting from 0 at every pass and wrapping after
// 6: these are the indexes it can ask for.
unsigned supplies_asked_for(const std::vector<PlatformSensor> &sensors) {
    unsigned count = 0;
    for (const PlatformSensor &s : sensors) {
        if (!s.threshold() && s.record.sensor_type == kPowerSupplySensorType) ++count;
    }
    // The count is capped because the indexes wrap: two such sensors can ask for supplies 0 and 1,
    // while eight still ask only for 0 to 5.
    return std::min(count, kSupplyIndexes);
}

// asked_for is a count, so the valid indexes lie strictly below it; with 0, any entry at all is an
// error.
void check_supplies(const std::vector<PsuEntry> &psus, unsigned asked_for) {
    for (const PsuEntry &psu : psus) {
        if (psu.index < asked_for) continue;
        const std::string where = psu.path + ".index: ";
        // Zero has its own message, thrown first, because asked_for - 1 below is unsigned and
        // would wrap to a huge number.
        if (asked_for == 0) {
            throw ScenarioError(where + "the platform has no discrete power-supply sensor, so " +
                                "the library asks for no supply");
        }
        throw ScenarioError(
            where + "the library never asks for supply " + std::to_string(psu.index) +
            ": the platform's " + std::to_string(asked_for) +
            " discrete power-supply sensors ask for supplies 0.." + std::to_string(asked_for - 1));
    }
}

}  // namespace

void check_sensor_refs(const Scenario &scenario, const std::vector<PlatformSensor> &sensors) {
    // Keyed by the resolved index, not by the sensor number, so an entry with a LUN and one
    // without it still collide when they mean the same sensor. The value is the path of the first
    // entry, for the message.
    std::map<std::size_t, std::string> set_at;
    for (const SensorEntry &entry : scenario.sensors) {
        const auto [it, first] = set_at.emplace(resolve_sensor(sensors, entry.ref), entry.ref.path);
        if (!first) {
            throw ScenarioError(entry.ref.path + ".number: sensor " +
                                std::to_string(entry.ref.number) + " is already set at " +
                                it->second);
        }
    }
    // Resolved only for the exception it may throw. Events may name a sensor again, since changing
    // it over time is no duplicate.
    for (const TimelineEvent &event : scenario.timeline) {
        if (event.sensor) resolve_sensor(sensors, event.sensor->ref);
    }
    for (const SensorName &name : scenario.sensor_names) {
        resolve_sensor(sensors, SensorRef{name.number, name.lun, name.path});
    }
    const unsigned asked_for = supplies_asked_for(sensors);
    check_supplies(scenario.psus, asked_for);
    for (const TimelineEvent &event : scenario.timeline) check_supplies(event.psus, asked_for);
}

// Changes only the fields whose setting is present, so settings can be applied on top of earlier
// ones.
void apply_settings(SensorRecord &record, const SensorSettings &s) {
    if (s.raw_reading) record.raw_reading = *s.raw_reading;
    if (s.reading_status) record.reading_status = *s.reading_status;
    // Comes after reading_status so that available decides bits 6 and 5 when both are given. The
    // mask clears just those two: 0xE0 becomes 0x80 before the new bits are added.
    if (s.available) {
        record.reading_status =
            static_cast<uint8_t>((record.reading_status & ~0x60) |
                                 (*s.available ? kReadingAvailable : kReadingUnavailable));
    }
    if (s.severity) record.severity = *s.severity;
    if (s.state_mask) record.state_mask = *s.state_mask;
    if (s.power_on_delay) record.power_on_delay = *s.power_on_delay;
    if (s.sys_reset_delay) record.sys_reset_delay = *s.sys_reset_delay;
    // Only bit 7 of the flags carries skip: 0x01 becomes 0x81 when set and 0x01 again when
    // cleared.
    if (s.skip) {
        record.record_flags = static_cast<uint8_t>(*s.skip ? record.record_flags | 0x80
                                                           : record.record_flags & ~0x80);
    }
}

}  // namespace simtool
