// SPDX-License-Identifier: Apache-2.0
// Thresholds out of a full SDR and the band of a reading (see threshold_bands.h).
#include "publisher/events/threshold_bands.h"

#include <cmath>
#include <cstddef>

#include "publisher/events/event_stream.h"
#include "publisher/sdr_view.h"

namespace ipmi_redis::publisher::events {

namespace {

// Full SDR: the readable-threshold mask, and each threshold's byte, in the
// order of Threshold.
constexpr std::size_t kReadableMask = 18;
constexpr std::size_t kOffsets[kThresholds] = {41, 40, 39, 38, 37, 36};

}  // namespace

ThresholdSet read_thresholds(const SensorRecord &record, const SdrRecord &full) {
    ThresholdSet set;
    if (!enabled()) return set;
    const uint8_t mask = sdr_byte(full, kReadableMask) & 0x3F;
    const SdrConversionBytes bytes = conversion_bytes(full);
    for (int t = 0; t < kThresholds; ++t) {
        if ((mask & (1u << t)) == 0) continue;
        double value = 0.0;
        ipmi_conv_reading(kFullSensorRecord, sdr_byte(full, kOffsets[t]), &value, bytes.min_reading,
                          bytes.max_reading, record.sensor_units_1, bytes.linearization,
                          record.m_lsb, record.b_lsb, record.m_msb_tolerance, record.b_msb_accuracy,
                          record.r_b_exponents);
        // A threshold that converts to no number is as good as unreadable.
        if (!std::isfinite(static_cast<float>(value))) continue;
        set.value[t] = static_cast<float>(value);
        set.readable = static_cast<uint8_t>(set.readable | (1u << t));
    }
    return set;
}

Band band_of(float reading, const ThresholdSet &t) {
    if (t.readable == 0) return Band::kUnknown;
    if (t.has(kUpperFatal) && reading >= t.value[kUpperFatal]) return Band::kUpperFatal;
    if (t.has(kLowerFatal) && reading <= t.value[kLowerFatal]) return Band::kLowerFatal;
    if (t.has(kUpperCritical) && reading >= t.value[kUpperCritical]) return Band::kUpperCritical;
    if (t.has(kLowerCritical) && reading <= t.value[kLowerCritical]) return Band::kLowerCritical;
    if (t.has(kUpperCaution) && reading >= t.value[kUpperCaution]) return Band::kUpperCaution;
    if (t.has(kLowerCaution) && reading <= t.value[kLowerCaution]) return Band::kLowerCaution;
    return Band::kNormal;
}

int band_level(Band band) {
    switch (band) {
        case Band::kUpperCaution:
        case Band::kLowerCaution:
            return 1;
        case Band::kUpperCritical:
        case Band::kUpperFatal:
        case Band::kLowerCritical:
        case Band::kLowerFatal:
            return 2;
        case Band::kUnknown:
        case Band::kNormal:
            break;
    }
    return 0;
}

const char *band_name(Band band) {
    constexpr const char *kNames[] = {
        "",           "Normal",       "UpperCaution",  "UpperCritical",
        "UpperFatal", "LowerCaution", "LowerCritical", "LowerFatal"};
    return kNames[static_cast<std::size_t>(band)];
}

}  // namespace ipmi_redis::publisher::events
