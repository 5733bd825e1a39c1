// SPDX-License-Identifier: Apache-2.0
// Reading a sensor data record by its IPMI byte offsets.
//
// The host hands out SDRs as raw 64-byte records; every field the publisher
// needs is read here, by offset, and never past the end of the record, so a
// record whose length byte or ID type/length code is wrong cannot make the
// publisher read beyond it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher {

inline constexpr uint8_t kFullSensorRecord = 1;
inline constexpr uint8_t kCompactSensorRecord = 2;
inline constexpr uint16_t kNoRecordId = 0xFFFF;

// Longest name taken from an ID string, and a buffer that holds it.
inline constexpr std::size_t kSdrNameMax = 16;
using SdrName = char[kSdrNameMax + 1];

// The start of a named sensor's name in its keys when its SDR name is all
// digits (stages/classify.cpp says why), and a buffer that holds a named
// sensor's name in its keys, renamed or not.
inline constexpr char kDigitsNamePrefix[] = "SdrNameOfDigits_";
using KeyName = char[sizeof kDigitsNamePrefix + kSdrNameMax];

inline uint16_t record_id(const SdrRecord &sdr) {
    return static_cast<uint16_t>(sdr.record_id[0] | (sdr.record_id[1] << 8));
}

// Byte at an offset of the record; offsets are those of the IPMI layout.
inline uint8_t sdr_byte(const SdrRecord &sdr, std::size_t offset) {
    return offset < sizeof(SdrRecord) ? reinterpret_cast<const uint8_t *>(&sdr)[offset] : 0;
}

// Conversion bytes that only the SDR holds (full records).
struct SdrConversionBytes {
    uint8_t min_reading;
    uint8_t max_reading;
    uint8_t linearization;
};

inline SdrConversionBytes conversion_bytes(const SdrRecord &full) {
    return {sdr_byte(full, 35), sdr_byte(full, 34), sdr_byte(full, 23)};
}

// Copies the name of the record's ID string into name, read at the place
// for record_type (full or compact). name is left empty when the ID string
// gives none: a first byte of zero, a length code above 16, or another
// record type. Returns whether a name was taken.
bool sdr_id_name(const SdrRecord &sdr, uint8_t record_type, SdrName &name);

}  // namespace ipmi_redis::publisher
