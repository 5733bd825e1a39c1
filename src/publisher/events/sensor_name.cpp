// SPDX-License-Identifier: Apache-2.0
// A sensor's name with its shared record's instance (see sensor_name.h).
#include "publisher/events/sensor_name.h"

#include "publisher/events/fixed_text.h"
#include "publisher/sdr_view.h"

namespace ipmi_redis::publisher::events {

namespace {

// Compact record: the sensor number, the sharing byte (count in bits 3:0,
// modifier type in bits 5:4, 1 alphabetic) and the modifier offset.
constexpr std::size_t kNumber = 7;
constexpr std::size_t kSharing = 23;
constexpr std::size_t kModifier = 24;

}  // namespace

void sensor_name(const SdrRecord &sdr, uint8_t record_type, uint8_t sensor_number,
                 const char *id_string, char *out, std::size_t size) {
    FixedText(out, size).text(id_string);
    if (record_type != kCompactSensorRecord) return;
    const unsigned share = sdr_byte(sdr, kSharing) & 0x0F;
    const unsigned first = sdr_byte(sdr, kNumber);
    if (share < 2 || sensor_number < first || sensor_number - first >= share) return;
    unsigned value = (sdr_byte(sdr, kModifier) & 0x7F) + (sensor_number - first);
    char modifier[12];
    if (((sdr_byte(sdr, kSharing) >> 4) & 0x03) == 0x01) {
        char letters[8];
        std::size_t n = 0;
        do {
            letters[n++] = static_cast<char>('A' + value % 26);
            value /= 26;
        } while (value != 0 && n < sizeof letters);
        for (std::size_t i = 0; i < n; ++i) modifier[i] = letters[n - 1 - i];
        modifier[n] = '\0';
    } else {
        FixedText(modifier).number(value);
    }
    FixedText(out, size).text(id_string).text(modifier);
}

}  // namespace ipmi_redis::publisher::events
