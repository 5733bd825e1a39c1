// SPDX-License-Identifier: Apache-2.0
// Name of a sensor from the ID string of its SDR.
#include "publisher/sdr_view.h"

namespace ipmi_redis::publisher {

bool sdr_id_name(const SdrRecord &sdr, uint8_t record_type, SdrName &name) {
    name[0] = '\0';
    std::size_t code_offset = 0;
    std::size_t header_bytes = 0;  // record bytes before the ID string, less the 5-byte header
    if (record_type == kFullSensorRecord) {
        code_offset = 47;
        header_bytes = 43;
    } else if (record_type == kCompactSensorRecord) {
        code_offset = 31;
        header_bytes = 27;
    } else {
        return false;
    }
    const std::size_t start = code_offset + 1;
    if ((sdr_byte(sdr, code_offset) & 0x1F) > kSdrNameMax || sdr_byte(sdr, start) == 0)
        return false;

    const std::size_t record_length = sdr.record_length;
    std::size_t count = record_length > header_bytes ? record_length - header_bytes : 0;
    if (count > kSdrNameMax) count = kSdrNameMax;
    // The record ends at 64 bytes whatever its length byte claims.
    if (start + count > sizeof(SdrRecord)) count = sizeof(SdrRecord) - start;
    std::size_t n = 0;
    for (; n < count; ++n) {
        const uint8_t byte = sdr_byte(sdr, start + n);
        if (byte == 0) break;
        name[n] = static_cast<char>(byte);
    }
    name[n] = '\0';
    return n > 0;
}

}  // namespace ipmi_redis::publisher
