// SPDX-License-Identifier: Apache-2.0
// The thresholds of the platform's threshold sensors, as Redfish's Sensor
// gives them: each readable threshold of a full sensor record, converted
// from its raw byte with the record's own factors as a BMC converts a
// reading. The store holds no thresholds; without the platform's SDRs a
// sensor has none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "input/sdr_repository.h"

namespace simtool::redfish {

struct Thresholds {
    // LowerCaution, LowerCritical, LowerFatal, UpperCaution, UpperCritical,
    // UpperFatal: Redfish's names, in the order of kThresholdNames.
    std::optional<double> values[6];
};

inline constexpr const char *kThresholdNames[6] = {"LowerCaution", "LowerCritical", "LowerFatal",
                                                   "UpperCaution", "UpperCritical", "UpperFatal"};

class ThresholdTable {
  public:
    ThresholdTable() = default;
    explicit ThresholdTable(const SdrRepository &repository);
    // The thresholds of sensor number on lun; null when the SDRs give none.
    const Thresholds *find(uint8_t number, uint8_t lun) const;

  private:
    std::map<std::pair<uint8_t, uint8_t>, Thresholds> sensors_;
};

}  // namespace simtool::redfish
