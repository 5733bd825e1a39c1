// SPDX-License-Identifier: Apache-2.0
// The band a threshold sensor's reading is in, from the thresholds its full
// SDR marks readable: what its events say, whatever severity the host gives.
#pragma once

#include <cstdint>

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher::events {

// The six IPMI thresholds, in the order of the SDR's readable-threshold mask.
enum Threshold : uint8_t {
    kLowerCaution,   // lower non-critical
    kLowerCritical,  // lower critical
    kLowerFatal,     // lower non-recoverable
    kUpperCaution,   // upper non-critical
    kUpperCritical,  // upper critical
    kUpperFatal,     // upper non-recoverable
};
inline constexpr int kThresholds = 6;

// The readable thresholds of a sensor, converted like its reading.
struct ThresholdSet {
    uint8_t readable = 0;  // bit t: threshold t is readable
    float value[kThresholds] = {};

    bool has(Threshold t) const { return (readable & (1u << t)) != 0; }
};

// Where a reading is. kUnknown: the SDR gives no readable threshold.
enum class Band : uint8_t {
    kUnknown,
    kNormal,
    kUpperCaution,
    kUpperCritical,
    kUpperFatal,
    kLowerCaution,
    kLowerCritical,
    kLowerFatal,
};

// With sdr_mutex held: the readable thresholds of the full SDR. Empty when
// the stream is off (nothing is converted then).
ThresholdSet read_thresholds(const SensorRecord &record, const SdrRecord &full);

// The band of a reading: beyond a threshold is at or above an upper one,
// at or below a lower one; the most severe readable threshold passed wins.
Band band_of(float reading, const ThresholdSet &thresholds);

// 0 normal, 1 caution, 2 critical or non-recoverable: the health the band
// stands for (OK, Warning, Critical).
int band_level(Band band);

// "UpperCaution", "LowerFatal", "Normal", ... for the entry's Detail.
const char *band_name(Band band);

}  // namespace ipmi_redis::publisher::events
