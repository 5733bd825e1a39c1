// SPDX-License-Identifier: Apache-2.0
// Reading the crossed threshold out of a full SDR (see crossed_threshold.h).
#include "publisher/events/crossed_threshold.h"

#include "publisher/events/event_stream.h"
#include "publisher/sdr_view.h"

namespace ipmi_redis::publisher::events {

namespace {

// Full SDR: the readable-threshold mask, and each threshold's byte.
constexpr std::size_t kReadableMask = 18;

struct ThresholdPlace {
    uint8_t readable_bit;
    std::size_t offset;
};

// Indexed by severity - 1: LNC, UNC, LC, UC, LNR, UNR.
constexpr ThresholdPlace kPlaces[] = {{0x01, 41}, {0x08, 38}, {0x02, 40},
                                      {0x10, 37}, {0x04, 39}, {0x20, 36}};

}  // namespace

bool crossed_threshold(const SensorRecord &record, const SdrRecord &full, double &value) {
    if (!enabled() || record.severity < 1 || record.severity > 6) return false;
    const ThresholdPlace &place = kPlaces[record.severity - 1];
    if ((sdr_byte(full, kReadableMask) & place.readable_bit) == 0) return false;
    const SdrConversionBytes bytes = conversion_bytes(full);
    value = 0.0;
    ipmi_conv_reading(kFullSensorRecord, sdr_byte(full, place.offset), &value, bytes.min_reading,
                      bytes.max_reading, record.sensor_units_1, bytes.linearization, record.m_lsb,
                      record.b_lsb, record.m_msb_tolerance, record.b_msb_accuracy,
                      record.r_b_exponents);
    return true;
}

}  // namespace ipmi_redis::publisher::events
