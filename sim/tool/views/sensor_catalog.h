// SPDX-License-Identifier: Apache-2.0
// What a platform's SDR repository says about each sensor that the store
// does not: its ID string (the store has a Name only for some sensors),
// its unit, its sensor type and event/reading type. The viewer joins it to
// the store's sensors by number (and LUN, where the key carries it) or by
// the published name, so a reading can be shown with its name and unit and
// a discrete sensor's state word with the meaning of its bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/sdr_repository.h"

namespace simtool {

struct CatalogSensor {
    uint8_t number = 0;
    uint8_t lun = 0;
    std::string name;       // ID string, with the instance modifier of a shared record
    std::string published;  // the name a named sensor is published under: spaces made '_'
    uint8_t sensor_type = 0;
    uint8_t event_reading_type = 0;
    std::string unit;  // reading unit of a threshold sensor; empty when the SDR gives none
    bool threshold() const { return event_reading_type == 1; }
};

class SensorCatalog {
  public:
    SensorCatalog() = default;  // knows no sensor
    explicit SensorCatalog(const SdrRepository &repository);

    bool empty() const { return sensors_.empty(); }
    // The sensor published under store id: a decimal number (with lun when
    // the store's keys tell it) or a published name. Null when unknown.
    const CatalogSensor *find(const std::string &id, std::optional<uint8_t> lun) const;

  private:
    std::vector<CatalogSensor> sensors_;
};

}  // namespace simtool
