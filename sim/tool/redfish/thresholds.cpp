// SPDX-License-Identifier: Apache-2.0
// Sensor thresholds from the SDRs (see thresholds.h).
#include "redfish/thresholds.h"

#include <cmath>

#include "ipmi_conversion.h"

namespace simtool::redfish {
namespace {

// Bytes of a full sensor record (0-based, header included).
constexpr std::size_t kOwnerLun = 6, kNumber = 7, kEventReadingType = 13, kReadableMask = 18,
                      kUnits1 = 20, kLinearization = 23, kMLsb = 24, kMMsb = 25, kBLsb = 26,
                      kBMsb = 27, kExponents = 29, kFirstThreshold = 36;
constexpr uint8_t kNoAnalogReading = 0xC0;
// Readable-mask bit of each Redfish threshold (kThresholdNames' order), and
// the threshold's byte after kFirstThreshold (UNR, UC, UNC, LNR, LC, LNC).
constexpr unsigned kMaskBit[6] = {0, 1, 2, 3, 4, 5};
constexpr std::size_t kByteOffset[6] = {5, 4, 3, 2, 1, 0};

}  // namespace

ThresholdTable::ThresholdTable(const SdrRepository &repository) {
    for (const RawSdr &raw : repository.records) {
        const std::vector<uint8_t> &b = raw.bytes;
        if (raw.type() != static_cast<uint8_t>(SdrType::kFullSensor) ||
            b.size() <= kFirstThreshold + 5 || b[kEventReadingType] != 0x01 ||
            (b[kUnits1] & kNoAnalogReading) == kNoAnalogReading)
            continue;
        const sim::ConversionFactors factors{b[kUnits1], b[kLinearization], b[kMLsb],     b[kMMsb],
                                             b[kBLsb],   b[kBMsb],          b[kExponents]};
        Thresholds t;
        bool any = false;
        for (std::size_t i = 0; i < 6; ++i) {
            if ((b[kReadableMask] >> kMaskBit[i] & 1) == 0) continue;
            const double value = sim::ipmi_convert(b[kFirstThreshold + kByteOffset[i]], factors);
            if (!std::isfinite(value)) continue;
            t.values[i] = value;
            any = true;
        }
        if (any) sensors_[{b[kNumber], static_cast<uint8_t>(b[kOwnerLun] & 3)}] = t;
    }
}

const Thresholds *ThresholdTable::find(uint8_t number, uint8_t lun) const {
    auto it = sensors_.find({number, lun});
    return it == sensors_.end() ? nullptr : &it->second;
}

}  // namespace simtool::redfish
