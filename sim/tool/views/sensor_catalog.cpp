// SPDX-License-Identifier: Apache-2.0
// The platform's account of its sensors, for the viewer (see sensor_catalog.h).
#include "views/sensor_catalog.h"

#include <algorithm>
#include <deque>
#include <map>

#include "input/platform_sensors.h"
#include "ipmi_texts/ipmi_texts.h"

namespace simtool {
namespace {

// Unit bytes of full and compact sensor records, which share their first 24 bytes.
constexpr std::size_t kUnits1 = 20;
constexpr std::size_t kBaseUnit = 21;
constexpr std::size_t kModifierUnit = 22;
constexpr uint8_t kNoAnalogReading = 0xC0;  // units 1, bits 7:6 = 11b

// At most three digits, so the conversion in find cannot overflow; a longer run of digits is
// looked up as a published name instead.
bool is_number(const std::string &text) {
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string spaces_to_underscores(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

}  // namespace

SensorCatalog::SensorCatalog(const SdrRepository &repository) {
    std::map<uint16_t, const RawSdr *> by_record;
    // emplace keeps the first record when a record id repeats. The map points into
    // repository.records, so it serves only while the constructor runs.
    for (const RawSdr &raw : repository.records) by_record.emplace(raw.record_id(), &raw);
    // The host's copies of the SDRs are not needed here.
    std::deque<SdrRecord> discarded;
    // The callback returns a pointer into discarded. A deque's push_back leaves references to
    // earlier elements valid, where a growing vector could move them and leave earlier pointers
    // dangling.
    const std::vector<PlatformSensor> sensors = build_sensors(repository, [&](const SdrRecord &r) {
        discarded.push_back(r);
        return &discarded.back();
    });
    for (const PlatformSensor &p : sensors) {
        CatalogSensor s;
        s.number = p.record.sensor_number;
        s.lun = p.owner_lun;
        s.name = p.name;
        s.sensor_type = p.record.sensor_type;
        s.event_reading_type = p.record.event_reading_type;
        auto raw = by_record.find(p.record_id);
        if (raw != by_record.end()) {
            s.published = spaces_to_underscores(sdr_id_string(*raw->second));
            const std::vector<uint8_t> &b = raw->second->bytes;
            // The size check comes first because a shorter record has no modifier byte at offset
            // 22. Both top bits must be set to rule a unit out: 0x80 & 0xC0 is 0x80, so that
            // record still gets one.
            if (s.threshold() && b.size() > kModifierUnit &&
                (b[kUnits1] & kNoAnalogReading) != kNoAnalogReading) {
                s.unit = reading_unit(b[kUnits1], b[kBaseUnit], b[kModifierUnit]);
            }
        }
        sensors_.push_back(std::move(s));
    }
}

const CatalogSensor *SensorCatalog::find(const std::string &id, std::optional<uint8_t> lun) const {
    if (is_number(id)) {
        const unsigned long number = std::strtoul(id.c_str(), nullptr, 10);
        const CatalogSensor *first = nullptr;
        for (const CatalogSensor &s : sensors_) {
            if (s.number != number) continue;
            // Without a LUN the first sensor of that number wins. With one, an exact match wins,
            // else the first of that number: id "12" on LUN 1, with 12 known on LUNs 0 and 2 in
            // that order, gives LUN 0.
            if (!lun || s.lun == *lun) return &s;
            if (first == nullptr) first = &s;
        }
        return first;
    }
    for (const CatalogSensor &s : sensors_) {
        // A sensor whose record id was not in the repository has an empty published name; the
        // check keeps an empty id from matching it.
        if (!s.published.empty() && s.published == id) return &s;
    }
    return nullptr;
}

}  // namespace simtool
